#!/usr/bin/env python3
"""compare-msi.py PUBLISHED REBUILT

How two Windows Installer packages differ, read as Windows Installer reads
them: every table, row by row (the Environment table holds the PATH entry,
CustomAction and InstallExecuteSequence the actions that set and order
it), each file the package installs, the summary, and every other stream
(a signature among them). release.sh runs it with RELEASE_VERIFY on a
published MSI that is not its own build of the same commit; anyone can run
it on two MSIs. Prints each difference; exits 1 if there is one.
"""

import hashlib
import os
import subprocess
import sys
import tempfile


def msiinfo(*arguments):
    return subprocess.run(["msiinfo", *arguments], check=True, stdout=subprocess.PIPE).stdout


def tables(msi):
    """Table name -> the set of its exported rows (after the three lines of
    column names, types and keys, which are compared as one more row)."""
    found = {}
    for name in msiinfo("tables", msi).decode().split():
        if name.startswith("_"):
            continue
        lines = msiinfo("export", msi, name).decode("utf-8", "replace").replace("\r", "").split("\n")
        found[name] = {"columns: " + " | ".join(lines[:3])} | {line for line in lines[3:] if line}
    return found


def streams(msi):
    """Stream name -> its SHA-256, but the cabinets', whose files are
    compared one by one instead, and the summary's, read as text."""
    found = {}
    for name in msiinfo("streams", msi).decode().split("\n"):
        if name and not name.endswith(".cab") and name != "SummaryInformation":
            found[name] = hashlib.sha256(msiinfo("extract", msi, name)).hexdigest()
    return found


def files(msi, folder):
    """The path of each file the package installs -> its SHA-256."""
    subprocess.run(["msiextract", "-C", folder, msi], check=True, stdout=subprocess.DEVNULL)
    found = {}
    for place, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(place, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder)] = hashlib.sha256(file.read()).hexdigest()
    return found


def summary(msi):
    return {line for line in msiinfo("suminfo", msi).decode("utf-8", "replace").split("\n") if line}


def main(published, rebuilt):
    names = (published, rebuilt)
    differences = []
    ours, theirs = tables(published), tables(rebuilt)
    for table in sorted(set(ours) | set(theirs)):
        only = [sorted(ours.get(table, set()) - theirs.get(table, set())),
                sorted(theirs.get(table, set()) - ours.get(table, set()))]
        for side in range(2):
            for row in only[side]:
                differences.append(f"table {table}: only {names[side]} has the row {row!r}")
    with tempfile.TemporaryDirectory() as work:
        installed = [files(published, os.path.join(work, "1")), files(rebuilt, os.path.join(work, "2"))]
    for path in sorted(set(installed[0]) | set(installed[1])):
        if path not in installed[1]:
            differences.append(f"file {path}: only in {names[0]}")
        elif path not in installed[0]:
            differences.append(f"file {path}: only in {names[1]}")
        elif installed[0][path] != installed[1][path]:
            differences.append(f"file {path}: other bytes")
    held = [streams(published), streams(rebuilt)]
    for name in sorted(set(held[0]) | set(held[1])):
        if held[0].get(name) != held[1].get(name):
            present = [side for side in range(2) if name in held[side]]
            differences.append(f"stream {name}: " + ("other bytes" if len(present) == 2
                                                       else f"only in {names[present[0]]}"))
    described = [summary(published), summary(rebuilt)]
    for side in range(2):
        for line in sorted(described[side] - described[1 - side]):
            differences.append(f"summary: only {names[side]} says {line!r}")
    for difference in differences:
        print(difference)
    print(f"{names[0]} and {names[1]}: {len(differences)} differences in their tables, files, streams and summary")
    return 1 if differences else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n", 1)[0])
    sys.exit(main(*sys.argv[1:]))
