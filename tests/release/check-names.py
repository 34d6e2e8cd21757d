"""check-names.py DIST NAME ARCHITECTURES-FILE [OTHER-DIST]

What a build of release.sh in DIST calls itself, everywhere an
administrator or Windows Installer reads it, is NAME (a release's version,
or a snapshot's pre-release name): its zips and MSIs are
brindlepost-NAME-ZIP.zip and .msi, one of each for each architecture and
no other; each exe of each zip has NAME as its version resource's
FileVersion and ProductVersion and NAME's numbers as its file version;
check_brindlepost.exe holds NAME for -V; each MSI's ProductVersion is
NAME's numbers and its summary names NAME; SOURCE.txt's first line names
NAME. With OTHER-DIST (the release a snapshot in DIST came after), no zip
or MSI of DIST bears a name one of OTHER-DIST's bears, and no MSI of DIST
has the product code of one of OTHER-DIST's. Prints each fault; exits 1 if
there was one.
"""

import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXES = ["brindlepost.exe", "check_brindlepost.exe"]


def build_msi():
    """installer/build-msi.py, whose readers of an exe's version resource
    are the ones the MSI is built with."""
    found = importlib.util.spec_from_file_location(
        "build_msi", os.path.join(HERE, "..", "..", "installer", "build-msi.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def suffixes(path):
    with open(path, encoding="utf-8") as file:
        return [fields[1] for fields in (line.split() for line in file) if fields and not fields[0].startswith("#")]


def packages(dist):
    return sorted(name for name in os.listdir(dist) if name.endswith((".zip", ".msi")))


def msiinfo(*arguments):
    return subprocess.run(["msiinfo", *arguments], check=True, stdout=subprocess.PIPE, text=True).stdout


def product_code(msi):
    rows = (line.rstrip("\r").split("\t") for line in msiinfo("export", msi, "Property").split("\n"))
    return {row[0]: row[1] for row in rows if len(row) == 2}.get("ProductCode")


def main(dist, name, arch_file, other=None):
    reader = build_msi()
    numbers = reader.numbers(name)
    faults = []
    wanted = sorted(f"brindlepost-{name}-{suffix}.{kind}" for suffix in suffixes(arch_file) for kind in ("zip", "msi"))
    if packages(dist) != wanted:
        faults.append(f"the zips and MSIs are {packages(dist)}, not {wanted}")
    for package in wanted:
        path = os.path.join(dist, package)
        if not os.path.isfile(path):
            continue
        if package.endswith(".zip"):
            with zipfile.ZipFile(path) as archive, tempfile.TemporaryDirectory() as work:
                for exe in EXES:
                    archive.extract(exe, work)
                    extracted = os.path.join(work, exe)
                    for key in ("FileVersion", "ProductVersion"):
                        value = reader.resource_string(extracted, key)
                        if value != name:
                            faults.append(f"{package} {exe}: its {key} is {value}, not {name}")
                    if reader.file_version(extracted) != numbers + ".0":
                        faults.append(f"{package} {exe}: its file version is {reader.file_version(extracted)}, "
                                      f"not {numbers}.0")
                    with open(extracted, "rb") as file:
                        if exe == "check_brindlepost.exe" and name.encode() not in file.read():
                            faults.append(f"{package} {exe}: -V cannot say {name}, which it does not hold")
        else:
            version = re.search(r"^ProductVersion\t(.*?)\r?$", msiinfo("export", path, "Property"), re.MULTILINE)
            if not version or version.group(1) != numbers:
                faults.append(f"{package}: its ProductVersion is {version and version.group(1)}, not {numbers}")
            comments = re.search(r"^Comments: (.*)$", msiinfo("suminfo", path), re.MULTILINE)
            if not comments or f"Brindlepost {name} " not in comments.group(1):
                faults.append(f"{package}: its summary says {comments and comments.group(1)!r}, not {name}")
    with open(os.path.join(dist, "SOURCE.txt"), encoding="utf-8") as file:
        first = file.readline().rstrip("\n")
    if not first.startswith(f"Brindlepost {name} ") and not first.startswith(f"Brindlepost {name},"):
        faults.append(f"SOURCE.txt's first line is {first!r}, which does not name {name}")
    if other:
        shared = sorted(set(packages(dist)) & set(packages(other)))
        if shared:
            faults.append(f"{', '.join(shared)}: named as the release before it")
        theirs = {product_code(os.path.join(other, msi)): msi for msi in packages(other) if msi.endswith(".msi")}
        for msi in (package for package in packages(dist) if package.endswith(".msi")):
            code = product_code(os.path.join(dist, msi))
            if code in theirs:
                faults.append(f"{msi} has the product code {code} of the release's {theirs[code]}")
    for fault in faults:
        print(fault)
    print(f"{dist}: {len(packages(dist))} zips and MSIs named {name}, {len(faults)} faults"
          + (f"; none named as, nor the product of, {other}'s" if other and not faults else ""))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
