"""check-readme-batch.py ARCH

The cmd.exe examples of README.md, docs/scripting.md and
docs/monitoring.md, taken from their text, run under Wine's cmd.exe against fixture services in the build's
prefix, with the exes laid out in the folder the MSI installs them in
(C:\\Program Files\\Brindlepost\\, last on PATH, as the MSI puts it). Only
the service's names are put in place of the spooler's: each case's fixture
stands for it. Checked:

- the %ERRORLEVEL% snippet: the exact bytes of the line and of the branch
  that runs, for an active, a stopped and a missing service;
- the README's first check and the guide's "this computer" example, each
  against the line its text shows for it;
- the loop over computers.txt, the list and the batch file as printed,
  saved in a folder of their own and called from another: against the
  output the guide shows with every spooler running, and for a stopped and
  a missing service the line or report of each listed computer with the
  branch the guide names after it;
- a doubled % in a .cmd (and a single one, which asks for another name);
- a name outside the OEM code page: it cannot be saved in one; saved as
  ANSI or UTF-8 it fails with 1060, while the same name given on a
  Unicode command line answers;
- the scheduled task's batch file, saved where its schtasks line says, run
  as the task runs it: C:\\Logs made, the log kept, the stopped service
  started through sc with the computer's name, eventcreate on a failure;
- the monitoring guide's --list into a file, whole, and its Zabbix
  agent's UserParameter commands as that agent runs them on Windows
  (cmd /C "COMMAND"), its Timeout above the plugin's -t: the listing, a
  key, and SQL Server's fixed command on a computer without it, on one
  like SQL Server Express (its Agent disabled: OK) and with its automatic
  service stopped (CRITICAL).

What Wine lacks, said as the check runs, and checked to be still lacking
(so that the check fails once Wine can run the real thing): schtasks /sc
(the task is not registered; its batch file runs as the task would run
it), eventcreate (a stand-in records its arguments), a computer name for sc
(a stand-in drops it and runs Wine's sc, whose service manager is the one
checked: Wine ignores computer names), a for /f that leaves out a line
beginning with ";" (the guide keeps its list to names), a hash from
certutil and a findstr
that finds (the README's hash line does not run), and elevation (Wine runs everything as an
administrator). The guide's IF commands are bracketed for a reason of
Wine's own: its cmd.exe takes a /i anywhere in an unbracketed IF line
(eventcreate's /id) for IF's /I and fails the line; Windows' does not.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from doc_blocks import ROOT, block, block_after, doc  # noqa: E402

WINE = os.path.join(ROOT, "scripts", "wine.sh")
PREFIX = os.path.join(ROOT, "build", "wine")
DRIVE_C = os.path.join(PREFIX, "drive_c")
INSTALLED = "C:\\Program Files\\Brindlepost"
STAMP = rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:"
# Fixture keys begin with this, apart from the end-to-end suite's.
KEY_PREFIX = "BrindlepostDocs"
failures = []
# The fixtures whose start Wine's loader lost (start_fixture).
LOST = []


def wine(*args, check=False):
    result = subprocess.run([WINE, *args], stdin=subprocess.DEVNULL, capture_output=True)
    if check and result.returncode != 0:
        raise SystemExit(f"wine {' '.join(args)}: status {result.returncode}: {result.stdout!r} {result.stderr!r}")
    return result


def start_wine():
    """A server that stays up between the short programs this check runs,
    with Wine's background processes (services.exe and the rest) started
    away from its pipes: started by a program whose output is captured,
    they would hold that pipe open, and the read would never end. True if
    this check started the server (./test.sh starts one of its own)."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    started = subprocess.run([WINE, "wineserver", "-p"], **quiet).returncode == 0
    subprocess.run([WINE, "cmd", "/c", "exit"], **quiet)
    return started


def unix(windows_path):
    """C:\\... inside the prefix, as a Linux path."""
    assert windows_path[:3].upper() == "C:\\"
    return os.path.join(DRIVE_C, *windows_path[3:].split("\\"))


def windows(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def fail(what):
    failures.append(what)
    print("FAILED: " + what)


def state(key):
    """The service's state number, or None once it is not registered."""
    out = wine("sc", "query", key).stdout.decode("ascii", "replace")
    found = re.search(r"STATE\s*:\s*(\d+)", out)
    return int(found.group(1)) if found else None


def await_state(key, wanted):
    # A start returns at the service's first report, a stop before the
    # process ends: wait for the manager to show the state, as a caller would.
    for _ in range(400):
        if state(key) == wanted:
            return True
        time.sleep(0.05)
    return False


def unregister(key):
    if state(key) is None:
        return
    if state(key) != 1:
        wine("sc", "stop", key)
        await_state(key, 1)
    wine("sc", "delete", key)
    if not await_state(key, None):
        raise SystemExit(f"cannot remove the fixture {key}")


def register(key, display, start=False, start_type="demand"):
    """A fixture service that, once started, reports running."""
    unregister(key)
    wine("sc", "create", key, "binPath=", f"{FIXTURE} {key}", "DisplayName=", display, "start=", start_type,
         check=True)
    wine("reg", "add", f"HKLM\\SYSTEM\\CurrentControlSet\\Services\\{key}", "/v", "BrindlepostCommand",
         "/t", "REG_SZ", "/d", "4 1", "/f", check=True)
    if start:
        start_fixture(key)
        if not await_state(key, 4):
            raise SystemExit(f"the fixture {key} did not start")


def start_fixture(key):
    """sc start KEY. Under load Wine's loader now and then loses the start
    of the service's program before it runs (CONTRIBUTING.md says how
    often): sc start then fails, the service is still stopped and its
    program never wrote BrindlepostApplied. Such a start is made again,
    and counted in LOST; any other failure, or a third loss, ends the
    check."""
    for _ in range(3):
        started = wine("sc", "start", key)
        if started.returncode == 0 or state(key) in (2, 4):
            return
        ran = wine("reg", "query", f"HKLM\\SYSTEM\\CurrentControlSet\\Services\\{key}",
                   "/v", "BrindlepostApplied").returncode == 0
        if state(key) != 1 or ran:
            raise SystemExit(f"sc start {key}: status {started.returncode}, state {state(key)}, "
                             f"its program {'ran' if ran else 'never ran'}")
        LOST.append(key)
        print(f"Wine lost the start of {key}'s program (still stopped, it never ran); starting it again")
        if len(LOST) > 2:
            break
    raise SystemExit(f"Wine lost {len(LOST)} starts of fixture programs: {', '.join(LOST)}")


def run_batch(body, encoding, path_first=""):
    """Saves BODY as a .cmd in ENCODING (CR LF, as a Windows editor saves
    it) and runs it through cmd.exe with the install folder on PATH; its
    standard output as bytes. A one-line example gets the "@echo off" of
    the guide's batch files, so that cmd does not echo it."""
    if not body.startswith("@echo off"):
        body = "@echo off\n" + body
    with open(os.path.join(WORK, "example.cmd"), "wb") as file:
        file.write(body.replace("\n", "\r\n").encode(encoding))
    return run_cmd(f"call {windows(os.path.join(WORK, 'example.cmd'))}", path_first)


def run_cmd(line, path_first=""):
    """Runs LINE from a batch file of its own that first sets PATH: the
    install folder last, as the MSI puts it, with PATH_FIRST before all."""
    with open(os.path.join(WORK, "run.cmd"), "wb") as file:
        file.write((f'@set "PATH={path_first}%PATH%;{INSTALLED}"\r\n'
                    f"@{line}\r\n").encode("utf-8"))
    # Wine's launcher would escape inner quotes, which cmd.exe keeps: the
    # file's path goes unquoted (the build tree's path holds no space).
    result = subprocess.run([WINE, "cmd", "/c", windows(os.path.join(WORK, "run.cmd"))],
                            cwd=WORK, stdin=subprocess.DEVNULL, capture_output=True)
    return result.stdout


def read(path):
    """A file's bytes; none for a file that is not there."""
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as file:
        return file.read()


def expect(name, out, pattern):
    if re.fullmatch(pattern, out, re.DOTALL):
        print(f"{name}: {out!r}")
    else:
        fail(f"{name}: {out!r} does not match {pattern!r}")


def line(computer, display, active):
    answer = b"is active." if active else b"is not active."
    return STAMP + re.escape(f'"{computer}.{display}" '.encode("cp1252") + answer) + rb"\r\n"


REPORT_1060 = (rb"Brindlepost is failed\.\r\n" + STAMP
               + rb"GetServiceKeyName\(The specified service does not exist\(1060\)\)\r\n")


def main(arch):
    global WORK, FIXTURE
    build = os.path.join(ROOT, "build", f"windows-{arch}")
    FIXTURE = windows(os.path.join(build, "tests", "fixture_service.exe"))
    text = doc("docs/scripting.md")
    WORK = tempfile.mkdtemp(prefix="docs-batch.", dir=os.path.join(ROOT, "build"))
    # The installed folder, as the MSI lays it out.
    installed = unix(INSTALLED + "\\")
    os.makedirs(installed, exist_ok=True)
    for exe in ("brindlepost.exe", "check_brindlepost.exe"):
        shutil.copy(os.path.join(build, "app", exe), installed)
    started = start_wine()
    keys = []
    try:
        cases(text, keys)
    finally:
        for key in keys:
            unregister(key)
        if started:
            wine("wineserver", "-k")
        shutil.rmtree(installed, ignore_errors=True)
        shutil.rmtree(unix("C:\\Logs"), ignore_errors=True)
        shutil.rmtree(WORK, ignore_errors=True)
    if failures:
        print(f"{len(failures)} examples of the README and the guides did not run as printed")
        return 1
    print("every cmd.exe example of the README, the scripting guide and the monitoring guide runs as printed")
    return 0


def cases(text, keys):
    """Runs every case; KEYS gathers the fixtures it registers, for removal
    whatever happens."""

    def fixture(display, start, start_type="demand"):
        key = f"{KEY_PREFIX}{len(keys) + 1}"
        keys.append(key)
        register(key, display, start, start_type)
        return key

    running, stopped, missing = "Brindlepost Docs Running", "Brindlepost Docs Stopped", "Brindlepost Docs Missing"
    running_key = fixture(running, True)
    fixture(stopped, False)

    # The %ERRORLEVEL% snippet, each branch.
    snippet = block(text, "bat", ["if %ERRORLEVEL% EQU 1", 'brindlepost.exe SRV01 "Print Spooler"'])
    for display, active, branch in [(running, True, b"running"), (stopped, False, b"not running"),
                                    (missing, None, b"check failed")]:
        out = run_batch(snippet.replace('"Print Spooler"', f'"{display}"'), "cp437")
        answer = REPORT_1060 if active is None else line("SRV01", display, active)
        expect(f"%ERRORLEVEL% snippet, {display}", out, answer + re.escape(branch) + rb"\r\n")

    many_computers(text, running, stopped, missing)

    # This computer: the line each text shows for it, with the fixture's name.
    for shown_in in (doc("README.md"), text):
        local = block(shown_in, "bat", ['brindlepost.exe "" "Print Spooler"'])
        shown = re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:(.*)", block_after(shown_in, local).strip("\n"))
        if not shown:
            fail(f"{shown_in.name} shows no line after its \"\" example")
        else:
            answer = shown.group(1).replace("Print Spooler", running).encode("ascii")
            expect(f'"" checks this computer, as {shown_in.name} shows',
                   run_batch(local.replace("Print Spooler", running), "cp437"), STAMP + re.escape(answer) + rb"\r\n")
    not_here_hash(doc("README.md"))

    # A doubled %, and what a single one asks for instead.
    percent = block(text, "bat", ["%%", "Brindle"])
    named = re.search(r'"([^"]*%%[^"]*)"', percent).group(1)
    fixture(named.replace("%%", "%"), True)
    fixture(named.replace("%%", ""), False)
    expect(f"{named} in a .cmd", run_batch(percent, "cp437"), line("", named.replace("%%", "%"), True))
    expect(f"{named.replace('%%', '%')} (a single %) in a .cmd", run_batch(percent.replace("%%", "%"), "cp437"),
           line("", named.replace("%%", ""), False))

    # A name outside the OEM code page.
    apostrophe = re.search(r"`([^`]*’[^`]*)`\)", text).group(1)
    fixture(apostrophe, True)
    for oem in ("cp437", "cp850"):
        try:
            apostrophe.encode(oem)
            fail(f"{apostrophe!r} can be saved in {oem}, which the scripting guide says it cannot")
        except UnicodeEncodeError:
            print(f"{apostrophe!r} cannot be saved in {oem}")
    # The local check, as the "this computer" example gives it.
    check = local.replace("Print Spooler", apostrophe)
    for saved in ("cp1252", "utf-8"):
        out = run_batch(check + "echo status %ERRORLEVEL%\n", saved)
        expect(f"{apostrophe} in a .cmd saved as {saved}", out, REPORT_1060 + rb"status -1\r\n")
    out = subprocess.run([WINE, unix(INSTALLED + "\\brindlepost.exe"), "", apostrophe],
                         stdin=subprocess.DEVNULL, capture_output=True).stdout
    expect(f"{apostrophe} on a Unicode command line", out, line("", apostrophe, True))

    scheduled_task(text, fixture)
    monitoring(doc("docs/monitoring.md"), fixture, running_key)


def many_computers(text, running, stopped, missing):
    """The loop over computers.txt: the list and the batch file as the guide
    prints them, in a folder of their own, called from WORK, so that the
    list is found beside the batch file and not in the current folder.
    Every computer is answered by the prefix's one manager (Wine ignores
    the computer name), so each case is one service for all of them."""
    listed = block(text, "text", ["SRV01"])
    loop = block(text, "bat", ["for /f", "call :check"])
    shown = block_after(text, loop).strip("\n").split("\n")
    computers = []
    for shown_line in shown:
        found = re.fullmatch(r'\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:"(.*)\.Print Spooler" is active\.', shown_line)
        if not found:
            fail(f"the output shown after the computers.txt loop holds {shown_line!r}, not an active line")
            return
        computers.append(found.group(1))
    folder = os.path.join(WORK, "many computers")
    os.makedirs(folder, exist_ok=True)
    batch = os.path.join(folder, "check-spoolers.cmd")

    def run(display, names=listed):
        with open(os.path.join(folder, "computers.txt"), "wb") as file:
            file.write(names.replace("\n", "\r\n").encode("cp437"))
        with open(batch, "wb") as file:
            file.write(loop.replace('"Print Spooler"', f'"{display}"').replace("\n", "\r\n").encode("cp437"))
        return run_cmd(f'call "{windows(batch)}"')

    # As the guide shows it, the fixture in the spooler's place.
    as_shown = b"".join(STAMP + re.escape(shown_line.split(":", 3)[3].replace("Print Spooler", running).encode("ascii"))
                        + rb"\r\n" for shown_line in shown)
    expect("the computers.txt loop, every service running", run(running), as_shown)
    expect("the computers.txt loop, the service stopped", run(stopped),
           b"".join(line(computer, stopped, False) + re.escape(f"{computer}: not running".encode("ascii")) + rb"\r\n"
                    for computer in computers))
    expect("the computers.txt loop, no such service", run(missing),
           b"".join(REPORT_1060 + re.escape(f"{computer}: check failed".encode("ascii")) + rb"\r\n"
                    for computer in computers))
    # Windows' for /f leaves out a line beginning with ";"; Wine's reads it.
    commented = run(running, "; the print servers\n" + listed)
    if re.fullmatch(as_shown, commented, re.DOTALL):
        fail("Wine's for /f now leaves out a line beginning with \";\": the scripting guide says it does not")
    else:
        print(f"not here: Wine's for /f reads a line beginning with \";\" ({commented[:120]!r}...), "
              "so the guide's list holds names alone")


def not_here_hash(readme):
    """The README's hash line needs certutil's hash and findstr, neither of
    which Wine has (its certutil prints no hash, its findstr is a stub that
    finds nothing): said, and checked to be still so."""
    line = block(readme, "bat", ["certutil -hashfile", "SHA256SUMS"])
    sample = os.path.join(WORK, "sample.bin")
    with open(sample, "wb") as file:
        file.write(b"Brindlepost found\r\n")
    out = wine("certutil", "-hashfile", windows(sample), "SHA256").stdout.decode("ascii", "replace")
    digest = hashlib.sha256(b"Brindlepost found\r\n").hexdigest()
    if digest in out.replace(" ", "").lower():
        fail("Wine's certutil now prints a file's SHA-256: run the README's hash line "
             f"({line.splitlines()[0][:40]}...) against a SHA256SUMS")
    else:
        print("not run here: Wine's certutil prints no hash, so the README's hash line does not run")
    found = run_cmd(f'findstr /i /b /c:"Brindlepost " {windows(sample)}')
    if b"Brindlepost found" in found:
        fail(f"Wine's findstr now finds a line ({found!r}): run the README's hash line "
             f"({line.splitlines()[0][:40]}...) against a SHA256SUMS")
    else:
        print(f"not run here: Wine's findstr finds nothing ({found!r}), so the README's hash line does not run")


def scheduled_task(text, fixture):
    body = block(text, "bat", ["@echo off", "C:\\Logs\\spooler.log"])
    register_line = block(text, "bat", ["schtasks /create"]).strip("\n")
    saved_as = re.search(r'/tr "\\"([^"\\]*(?:\\[^"][^"\\]*)*)\\""', register_line)
    if not saved_as:
        fail(f"the schtasks line names no quoted batch file: {register_line}")
        return
    saved_as = saved_as.group(1)
    if f"Save it as `{saved_as}`" not in text.replace("\n", " "):
        fail(f"docs/scripting.md does not say to save the batch file as {saved_as}, which its schtasks line runs")
    if f'"{INSTALLED}\\brindlepost.exe"' not in body:
        fail(f"the task's batch file does not run {INSTALLED}\\brindlepost.exe")

    # Wine's schtasks registers no task with a schedule.
    with open(os.path.join(WORK, "register.cmd"), "wb") as file:
        file.write((register_line + "\r\n").encode("cp437"))
    registered = wine("cmd", "/c", windows(os.path.join(WORK, "register.cmd")))
    if registered.returncode == 0:
        fail("Wine's schtasks took the guide's task: check the task it made, not just its batch file")
    else:
        print(f"not run here: Wine's schtasks takes no /sc (status {registered.returncode}); "
              "the batch file runs as the task would run it")
    if os.path.exists(os.path.join(DRIVE_C, "windows", "system32", "eventcreate.exe")):
        fail("Wine now has eventcreate.exe: run it in place of the stand-in")
    stopped_key = fixture("Brindlepost Docs Task Stopped", False)
    if wine("sc", "\\\\SRV01", "query", stopped_key).returncode == 0:
        fail("Wine's sc now takes a computer name: run it in place of the stand-in")
    print("not here: eventcreate (a stand-in records its arguments), a computer name for sc "
          "(a stand-in drops it and runs Wine's sc), elevation (Wine runs everything as an administrator)")

    standins = os.path.join(WORK, "standins")
    os.makedirs(standins)
    calls = os.path.join(WORK, "calls.txt")
    with open(os.path.join(standins, "sc.cmd"), "wb") as file:
        file.write(("@echo off\r\n"
                    f"echo sc %*>> {windows(calls)}\r\n"
                    'set "first=%~1"\r\n'
                    'if "%first:~0,2%"=="\\\\" shift\r\n'
                    '"%SystemRoot%\\system32\\sc.exe" %1 %2 %3 %4 %5\r\n').encode("ascii"))
    with open(os.path.join(standins, "eventcreate.cmd"), "wb") as file:
        file.write(f"@echo eventcreate %*>> {windows(calls)}\r\n".encode("ascii"))

    task = unix(saved_as)
    logs = unix("C:\\Logs")
    log = os.path.join(logs, "spooler.log")
    shutil.rmtree(logs, ignore_errors=True)

    os.makedirs(os.path.dirname(task), exist_ok=True)

    def run_task(display, key):
        with open(task, "wb") as file:
            file.write(body.replace('"Print Spooler"', f'"{display}"')
                       .replace(" start spooler", f" start {key}").replace("\n", "\r\n").encode("cp437"))
        if os.path.exists(calls):
            os.remove(calls)
        run_cmd(f'call "{saved_as}"', path_first=windows(standins) + ";")
        return read(log), read(calls)

    stopped = "Brindlepost Docs Task Stopped"
    logged, made = run_task(stopped, stopped_key)
    if not os.path.isdir(logs):
        fail("the task's batch file did not make C:\\Logs")
    expect("the task, the service stopped: the log", logged, line("SRV01", stopped, False) + rb".*")
    expect("the task, the service stopped: what it ran", made,
           re.escape(f"sc \\\\SRV01 start {stopped_key}".encode("ascii")) + rb" ?\r\n")
    if await_state(stopped_key, 4):
        print("the task started the stopped service it checked")
    else:
        fail(f"the task did not start {stopped_key}: state {state(stopped_key)}")

    before = logged
    logged, made = run_task(stopped, stopped_key)
    expect("the task again, the service running: what the log gained", logged[len(before):],
           line("SRV01", stopped, True))
    expect("the task again, the service running: what it ran", made, b"")

    missing = "Brindlepost Docs Task Missing"
    before = logged
    logged, made = run_task(missing, "BrindlepostDocsTaskMissing")
    expect("the task, the check failed: what the log gained", logged[len(before):], REPORT_1060)
    expect("the task, the check failed: what it ran", made,
           re.escape(b'eventcreate /t warning /id 100 /so Brindlepost /l application /d "spooler check failed"')
           + rb" ?\r\n")


def monitoring(text, fixture, running_key):
    """The monitoring guide's lines for cmd.exe: the scheduled task's
    --list into a file, read back whole; and each UserParameter of its
    zabbix_agentd.conf as Zabbix's Windows agent runs it, cmd /C "COMMAND"
    (a [*] one with the running fixture's key for $1), its Timeout above
    the plugin's -t. The SQL Server one on a computer like SQL Server
    Express (an automatic service the pattern MSSQL* matches, running, and
    a disabled one SQLAgent* matches) must be OK, and CRITICAL once the
    automatic one is stopped."""
    task = block(text, "bat", ["--list %COMPUTERNAME%"]).strip("\n")
    target = re.search(r'> "([^"]+)"', task).group(1)
    os.makedirs(os.path.dirname(unix(target)), exist_ok=True)
    try:
        run_cmd(task)
        written = read(unix(target))
    finally:
        shutil.rmtree(os.path.dirname(unix(target)), ignore_errors=True)
    direct = subprocess.run([WINE, unix(INSTALLED + "\\check_brindlepost.exe"), "--list", ""],
                            stdin=subprocess.DEVNULL, capture_output=True).stdout
    try:
        keys = sorted(service["key"] for service in json.loads(written))
        if keys != sorted(service["key"] for service in json.loads(direct)):
            fail(f"the task's --list file lists {keys}, not what --list \"\" lists")
        else:
            print(f"the task's --list into {target}: {len(written)} bytes, {len(keys)} services, whole")
    except ValueError as error:
        fail(f"the task's --list file is not JSON ({error}): {written[:200]!r}")

    conf = block(text, "ini", ["UserParameter=brindlepost.discovery"])
    timeout = int(re.search(r"^Timeout=(\d+)$", conf, re.MULTILINE).group(1))
    commands = dict(re.findall(r"^UserParameter=([^,]+),(.*)$", conf, re.MULTILINE))
    for key, command in commands.items():
        waits = re.search(r"(?:-t|--timeout)[ =]?(\d+)", command)
        plugin_timeout = 8 if waits is None else int(waits.group(1))
        if not plugin_timeout < timeout <= 30:
            fail(f"{key}: the agent's Timeout={timeout} is not above the plugin's -t and at most 30")

    def agent(key):
        return run_cmd(f'cmd /C "{commands[key].replace("$1", running_key)}"')

    listed = agent("brindlepost.discovery")
    try:
        if running_key not in [service["key"] for service in json.loads(listed)]:
            fail(f"brindlepost.discovery does not list {running_key}")
        else:
            print(f"brindlepost.discovery through cmd /C: {len(listed)} bytes of JSON, {running_key} in it")
    except ValueError as error:
        fail(f"brindlepost.discovery through cmd /C is not JSON ({error}): {listed[:200]!r}")
    expect("brindlepost.check[*] through cmd /C", agent("brindlepost.check[*]"),
           rb"OK - " + STAMP + re.escape(f'".{running_key}" is active.'.encode("ascii"))
           + rb" \| time=\d+\.\d{3}s\n")

    expect("brindlepost.sql through cmd /C, no SQL Server", agent("brindlepost.sql"),
           rb"OK - [^\n]*\| time=\S+ all_running=0 automatic_not_running=0 ignored=0 excluded=0 unknown=0 missing=2\n.*")
    server = fixture("MSSQL Brindlepost Docs Express", True, "auto")
    fixture("SQLAgent Brindlepost Docs Express", False, "disabled")
    expect("brindlepost.sql through cmd /C, like SQL Server Express (its Agent disabled)", agent("brindlepost.sql"),
           rb"OK - all automatic services are running \| time=\S+ all_running=1 automatic_not_running=0 "
           rb"ignored=0 excluded=0 unknown=0 missing=0\nOK: "
           + re.escape(f'".MSSQL Brindlepost Docs Express" is active. ({server})'.encode("ascii")) + rb"\n")
    wine("sc", "stop", server)
    if not await_state(server, 1):
        fail(f"{server} did not stop")
    expect("brindlepost.sql through cmd /C, its automatic service stopped", agent("brindlepost.sql"),
           rb"CRITICAL - 1 automatic service critical: \"MSSQL Brindlepost Docs Express\" \| .*\nCRITICAL: "
           + re.escape(f'".MSSQL Brindlepost Docs Express" is not active. ({server}: stopped, exit code'.encode("ascii"))
           + rb".*")


if __name__ == "__main__":
    sys.exit(main(*(sys.argv[1:] or ["x64"])))
