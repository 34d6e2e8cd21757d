"""check-contributing.py ROOT

CONTRIBUTING.md's table of the checks ./test.sh runs against what ctest
runs: for the build of each architecture Wine runs (cmake/architectures.txt,
build/windows-ARCH), every test `ctest -N` lists must be named by a row (by
its name in backticks, less the architecture's "ARCH/" before it, or, for
the cases GoogleTest discovery adds, by the program they run), the rows
must come in the order ctest lists the tests (it runs them as many at once
as what they share allows), and every row must name a test some
architecture runs. Rows before the first Windows test (the static checks,
the native presets) are test.sh's own.
Prints what disagrees; exits 1 if anything does.
"""

import json
import ntpath
import os
import re
import subprocess
import sys


def table(root):
    """The rows of the table after "listed in ctest's order:", each as the
    list of backticked names in its first cell."""
    with open(os.path.join(root, "CONTRIBUTING.md"), encoding="utf-8") as file:
        text = file.read()
    after = text.split("listed in ctest's order:", 1)
    if len(after) != 2:
        raise SystemExit('CONTRIBUTING.md has no table after "listed in ctest\'s order:"')
    rows = []
    for line in after[1].lstrip("\n").split("\n"):
        if not line.startswith("|"):
            break
        first = line.split("|")[1]
        if set(first.strip()) <= {"-"} or first.strip() == "Check":
            continue
        rows.append(re.findall(r"`([^`]+)`", first))
    return rows


def ctest_tests(build):
    """(name, program) of each test ctest would run, in its order."""
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True,
                            check=True, stdin=subprocess.DEVNULL).stdout
    tests = []
    for test in json.loads(listed)["tests"]:
        command = test.get("command", [])
        # The discovered cases run the program with a filter, through the emulator.
        program = next((ntpath.basename(word) for word in command if word.endswith(".exe")), "")
        filtered = any(word.startswith("--gtest_filter=") for word in command)
        tests.append((test["name"], program if filtered else ""))
    return tests


def wine_architectures(root):
    with open(os.path.join(root, "cmake", "architectures.txt"), encoding="utf-8") as file:
        rows = [line.split() for line in file if line.strip() and not line.startswith("#")]
    return [row[0] for row in rows if row[3] != "-"]


def main(root):
    arches = wine_architectures(root)
    rows = table(root)
    problems = []
    used = set()
    for arch in arches:
        build = os.path.join(root, "build", f"windows-{arch}")
        if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
            problems.append(f"{arch}: no build in {build}")
            continue
        tests = ctest_tests(build)
        before = len(problems)
        last = 0
        for name, program in tests:
            # ./test.sh runs every architecture's tests in one ctest run,
            # where a name without its architecture would be another's too.
            if not name.startswith(arch + "/"):
                problems.append(f"{arch}: ctest runs {name}, whose name does not begin with {arch}/")
                continue
            name = name[len(arch) + 1:]
            at = next((i for i, names in enumerate(rows) if name in names or (program and program in names)), None)
            if at is None:
                problems.append(f"{arch}: ctest runs {name}, which no row of the table names")
                continue
            if at < last:
                problems.append(f"{arch}: ctest runs {name} after the tests of row {last + 1} "
                                f"({', '.join(rows[last])}), but the table has it before, in row {at + 1}")
            last = max(last, at)
            used.add(at)
        if len(problems) == before:
            print(f"{arch}: {len(tests)} ctest tests, each named by the table, in its order")
    first = min(used) if used else 0
    for at in range(first, len(rows)):
        if at not in used:
            problems.append(f"row {at + 1} ({', '.join(rows[at])}) names no test ctest runs")
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
