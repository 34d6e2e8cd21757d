"""Driving the fixture service (tests/service) in the project's Wine prefix:
register it under a name, tell it which state to report, read the state back
through Wine's own sc, and remove it again. Used by the end-to-end suite and
the benchmark; both set FIXTURE_SERVICE_EXE, WINE_SH and E2E_WORK.
"""

import hashlib
import os
import re
import subprocess
import tempfile
import time

FIXTURE_EXE = os.environ["FIXTURE_SERVICE_EXE"]
WINE = os.environ["WINE_SH"]
WORK = os.environ["E2E_WORK"]


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_wine(args):
    """Runs a Wine program and returns (status, stdout bytes, stderr bytes).

    Output goes to files, not pipes: the first Wine process of a session
    starts Wine's own background processes, which inherit its standard
    handles and would hold a pipe open long after the program has ended.
    """
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run([WINE, *args], stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, timeout=120).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def wine(*args, check=True):
    """Runs a Wine program for its effect; returns its standard output."""
    status, stdout, stderr = run_wine(args)
    if check and status != 0:
        raise AssertionError(f"{args}: status {status}: {stdout!r} {stderr!r}")
    return stdout


def command_file(key):
    # Key names run to 256 characters; a digest keeps the file name short
    # and still one per key.
    return os.path.join(WORK, hashlib.sha256(key.encode()).hexdigest()[:16] + ".command")


def command(key, word):
    """Tells a fixture what to report next; the rename makes it atomic."""
    path = command_file(key)
    with open(path + ".new", "w", encoding="ascii") as file:
        file.write(word)
    os.replace(path + ".new", path)


def current_state(key):
    """The state as Wine's own sc reports it, as an independent reading."""
    out = wine("sc", "query", key, check=False)
    # sc writes the state in hexadecimal (ffffffff for the largest).
    match = re.search(rb"STATE\s*:\s*([0-9a-f]+)", out)
    return int(match.group(1), 16) if match else None


def wait_for_state(key, states, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if current_state(key) in states:
            return
        time.sleep(0.05)
    raise AssertionError(f"{key} never reached {states}; last {current_state(key)}")


def register(key, display):
    binary = f'"{windows_path(FIXTURE_EXE)}" "{windows_path(command_file(key))}"'
    wine("sc", "create", key, "binPath=", binary, "DisplayName=", display)


def remove(key):
    """Stops the service if it runs, then deletes it; quiet if it is gone."""
    if current_state(key) not in (None, 1):
        command(key, "stop")
        wait_for_state(key, {1, None})
    wine("sc", "delete", key, check=False)


def start(key, first_word):
    command(key, first_word)
    wine("sc", "start", key)


def persistent_wineserver():
    """One wineserver for a whole run, so services stay up between the
    short-lived processes of the checks. A server still lingering from an
    earlier program is ended first: the prefix is the project's own."""
    wine("wineserver", "-k", check=False)
    wine("wineserver", "-w", check=False)
    wine("wineserver", "-p")
