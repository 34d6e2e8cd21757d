#!/usr/bin/env python3
"""msvc-deprecated.py ROOT: calls, in the code the MSVC build compiles, of
C runtime and Windows functions that MSVC marks deprecated (warning C4996,
an error under the windows-msvc preset's /W4 /WX). MSVC cannot run here,
so the calls are found by name: each source is read as MSVC would
preprocess it (_WIN32 and _MSC_VER defined), so a POSIX or mingw branch of
an #if is left out; comments and string literals are too. Prints each
call with its file and line; exits 1 if there was one.

The names are those MSVC's headers deprecate: the "unsafe" ones
(_CRT_SECURE_NO_WARNINGS would silence them) and the POSIX spellings
(_CRT_NONSTDC_NO_DEPRECATE would). Neither macro is defined on purpose:
each call has a form MSVC accepts (wcscpy_s, _fileno, a bounded
snprintf), and the code uses it.
"""

import os
import re
import sys

UNSAFE = """
    strcpy wcscpy _mbscpy strcat wcscat _mbscat strncpy wcsncpy _mbsncpy strncat wcsncat _mbsncat
    sprintf vsprintf swprintf vswprintf _swprintf _vswprintf _snprintf _vsnprintf _snwprintf _vsnwprintf
    scanf wscanf sscanf swscanf fscanf fwscanf vscanf vsscanf vfscanf _cscanf _snscanf
    gets _getws _cgets strtok wcstok _mbstok
    fopen _wfopen freopen _wfreopen tmpfile tmpnam _wtmpnam _tempnam _mktemp _wmktemp _sopen _wsopen
    getenv _wgetenv _searchenv _wsearchenv
    localtime gmtime ctime asctime _wctime _wasctime _localtime32 _localtime64 _gmtime32 _gmtime64
    _ctime32 _ctime64 _strdate _strtime _wstrdate _wstrtime
    strerror _strerror _wcserror __wcserror
    mbstowcs wcstombs mbsrtowcs wcsrtombs wctomb wcrtomb
    _itoa _itow _ltoa _ltow _ultoa _ultow _i64toa _i64tow _ui64toa _ui64tow _ecvt _fcvt _gcvt
    _strlwr _strupr _wcslwr _wcsupr _strset _strnset _wcsset _wcsnset
    _splitpath _wsplitpath _makepath _wmakepath
    GetVersionExA GetVersionExW GetVersionEx
"""
POSIX = """
    access chmod chdir chsize close creat dup dup2 eof fdopen fileno filelength getcwd isatty lseek
    locking mkdir mktemp open read rmdir setmode sopen tell umask unlink write putenv getpid
    strdup wcsdup stricmp strnicmp strcmpi strlwr strupr strset strnset strrev wcsicmp wcsnicmp
    wcslwr wcsupr wcsset wcsnset wcsrev memccpy memicmp swab itoa ltoa ultoa ecvt fcvt gcvt
    getch getche kbhit putch ungetch cgets cputs cprintf cscanf fcloseall fgetchar fputchar
    flushall rmtmp tempnam j0 j1 jn y0 y1 yn
    execl execle execlp execlpe execv execve execvp execvpe spawnl spawnle spawnlp spawnlpe
    spawnv spawnve spawnvp spawnvpe
"""
NAMES = sorted(set(UNSAFE.split()) | set(POSIX.split()))
# A call: the name, not a member (.x, ->x) nor another scope's (Our::x),
# but std:: or the global scope, then its parenthesis.
CALL = re.compile(r"(?<![\w.>:])(?:std::|::)?(" + "|".join(map(re.escape, NAMES)) + r")\s*\(")

# What the windows-msvc preset compiles: every source of ours (the tests and
# benchmarks too); GoogleTest is not ours.
FOLDERS = ["common", "report", "probe", "app", "check", "win32", "tests", "bench"]
# MSVC defines these for every Windows target; any other macro a condition
# tests (__MINGW32__, __linux__) it lacks. A condition on a macro's value is
# unknown, and its branch counted as compiled.
DEFINED = {"_WIN32", "_MSC_VER", "WIN32"}

# Known calls that stay for now, each with its reason, as FILE: the line's
# text. The check fails on an entry that no longer matches a call, so the
# entry goes with the call.
KNOWN = {}


def strip(text):
    """Comments and string and character literals blanked, lines kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                         re.DOTALL)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def condition(expression):
    """True, False or None (unknown) for an #if expression, as MSVC sees it."""
    expression = re.sub(r"defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)",
                        lambda m: "1" if (m.group(1) or m.group(2)) in DEFINED else "0", expression)
    expression = expression.replace("&&", " and ").replace("||", " or ")
    expression = re.sub(r"!(?!=)", " not ", expression)
    if re.search(r"[A-Za-z_]\w*", re.sub(r"\b(and|or|not)\b", "", expression)):
        return None
    try:
        return bool(eval(expression, {"__builtins__": {}}))  # noqa: S307 - digits and operators only
    except SyntaxError:
        return None


def compiled_lines(text):
    """(line number, line) of the lines MSVC would compile."""
    # Each open #if: (this branch compiled: True/False/None, a branch taken yet).
    stack = []
    for number, line in enumerate(text.split("\n"), 1):
        directive = re.match(r"\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", line)
        if directive:
            kind, rest = directive.group(1), directive.group(2).strip()
            if kind == "ifdef":
                stack.append([True if rest in DEFINED else None, False])
            elif kind == "ifndef":
                stack.append([False if rest in DEFINED else None, False])
            elif kind == "if":
                stack.append([condition(rest), False])
            elif kind == "elif" and stack:
                taken = stack[-1][1] or stack[-1][0] is True
                stack[-1] = [False if taken else condition(rest), taken]
            elif kind == "else" and stack:
                taken = stack[-1][1] or stack[-1][0] is True
                state = stack[-1][0]
                stack[-1] = [False if taken else (None if state is None else not state), True]
            elif kind == "endif" and stack:
                stack.pop()
            continue
        if all(state is not False for state, _ in stack):
            yield number, line


def main(root):
    found = []
    known_seen = set()
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as file:
                    original = file.read().split("\n")
                    file.seek(0)
                    text = strip(file.read())
                for number, line in compiled_lines(text):
                    for call in CALL.finditer(line):
                        source = original[number - 1].strip()
                        if source in KNOWN.get(relative, []):
                            known_seen.add((relative, source))
                            continue
                        found.append(f"{relative}:{number}: {call.group(1)}: {source}")
    for relative, lines in KNOWN.items():
        for source in lines:
            if (relative, source) not in known_seen:
                found.append(f"{relative}: the known call {source!r} is gone: drop it from KNOWN")
    for finding in found:
        print(f"deprecated by MSVC (C4996): {finding}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
