"""build-msi.py ARCH VERSION STAGE OUT

Builds Brindlepost's Windows Installer package for one row of
cmake/architectures.txt from the files in STAGE (both exes,
brindlepost.conf, LICENSE, README.md): wixl writes it from
installer/brindlepost.wxs, then msibuild adds what wixl 0.101 cannot
(installer/tables.sql, the exes' file versions, the package code).
VERSION is a release's (1.2.0) or a snapshot's pre-release name
(1.2.1-dev.g0123456789ab): the product and package codes come from the
whole name, so a snapshot is never the release's product, and the
ProductVersion, which Windows Installer reads as three numbers, from its
numbers alone.

Two builds of the same files give the same bytes: every code is derived
(the product code from the version and architecture, the package code from
those, the files and the package's two sources, brindlepost.wxs and
tables.sql), the files carry SOURCE_DATE_EPOCH's time (by default
the commit's) and so does the package's own summary, which wixl takes from
the clock: it runs under faketime, its clock stopped at that time. The
package's manufacturer (Apps and Features' publisher) is the exes' own
CompanyName, so that both say one name.

build-msi.py --company-of EXE prints that name as the exe's version
resource holds it.
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The wxs's components, by the file each one installs.
FILES = {
    "brindlepost.exe": "CommandGuid",
    "check_brindlepost.exe": "PluginGuid",
    "brindlepost.conf": "CheckCommandGuid",
    "LICENSE": "LicenseGuid",
    "README.md": "ReadmeGuid",
}
EXES = ["brindlepost.exe", "check_brindlepost.exe"]
# Every derived code is a name-based UUID in this namespace; changing it
# would change every product and component code ever released.
NAMESPACE = uuid.UUID("790EF94A-A96A-4F49-8231-6827366BCFCD")
# wixl's -a, the summary's platform, the Program Files folder, and whether
# the components are 64-bit. wixl 0.101 knows no other platform (arm64).
PLATFORMS = {
    "x64": ("x64", "x64", "ProgramFiles64Folder", "yes"),
    "x86": ("x86", "Intel", "ProgramFilesFolder", "no"),
}


def fail(message):
    print(f"build-msi.py: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}")


def upgrade_code(arch):
    """The architecture's UpgradeCode, the fifth column of its row."""
    with open(os.path.join(ROOT, "cmake", "architectures.txt"), encoding="utf-8") as file:
        for line in file:
            fields = line.split()
            if fields and not fields[0].startswith("#") and fields[0] == arch:
                if len(fields) < 5:
                    fail(f"the {arch} row of cmake/architectures.txt has no UpgradeCode")
                return str(uuid.UUID(fields[4])).upper()
    fail(f"{arch} is not a row of cmake/architectures.txt")


def file_version(path):
    """The FILEVERSION of an exe's version resource, as a.b.c.d."""
    with open(path, "rb") as file:
        data = file.read()
    # VS_FIXEDFILEINFO begins with this signature, then the structure's
    # version, then the file version's high and low halves.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        fail(f"{path} has no version resource")
    high, low = struct.unpack_from("<II", data, at + 8)
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"


def resource_string(path, key):
    """A string of an exe's version resource, by its key (UTF-16, as the
    resource compiler writes it: the key, its terminator, padding to four
    bytes, then the value and its terminator)."""
    with open(path, "rb") as file:
        data = file.read()
    name = f"{key}\0".encode("utf-16-le")
    at = data.find(name)
    if at < 0:
        fail(f"{path} has no {key} in its version resource")
    at += len(name)
    at += -at % 4
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")


def company_name(path):
    """The CompanyName of an exe's version resource."""
    return resource_string(path, "CompanyName")


def numbers(version):
    """The X.Y.Z of a version or pre-release name, as Windows Installer
    takes a ProductVersion."""
    found = re.match(r"^(\d+)\.(\d+)\.(\d+)(-[0-9A-Za-z.-]+)?$", version)
    if not found:
        fail(f"{version} is no version (X.Y.Z) or pre-release name (X.Y.Z-NAME)")
    return ".".join(found.groups()[:3])


def braced(code):
    return "{" + str(code).upper() + "}"


def main(arch, version, stage, out):
    if arch not in PLATFORMS:
        fail(f"wixl 0.101 builds no package for {arch} (only {', '.join(PLATFORMS)})")
    wixl_arch, platform, program_files, win64 = PLATFORMS[arch]
    present = sorted(os.listdir(stage))
    if present != sorted(FILES):
        fail(f"{stage} holds {present}, not {sorted(FILES)}")
    companies = {exe: company_name(os.path.join(stage, exe)) for exe in EXES}
    if len(set(companies.values())) != 1:
        fail(f"the exes name different companies: {companies}")
    manufacturer = companies[EXES[0]]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", ROOT, "log", "-1", "--format=%ct"], stdout=subprocess.PIPE, text=True).stdout.strip() or 315532800)

    # What the package is made of: the files it installs and its own source.
    contents = hashlib.sha256()
    sources = [(name, os.path.join(stage, name)) for name in sorted(FILES)]
    sources += [(name, os.path.join(HERE, name)) for name in ["brindlepost.wxs", "tables.sql"]]
    for name, path in sources:
        with open(path, "rb") as file:
            contents.update(name.encode() + b"\0" + hashlib.sha256(file.read()).digest())
    product_code = uuid.uuid5(NAMESPACE, f"product {arch} {version}")
    # Another package must not share a package code, even of the same
    # version: Windows Installer takes two packages with one code for one
    # (and reinstalls from the one it has cached).
    package_code = uuid.uuid5(NAMESPACE, f"package {arch} {version} {contents.hexdigest()}")
    defines = {
        "Version": numbers(version),
        "VersionName": version,
        "Arch": arch,
        "Manufacturer": manufacturer,
        "ProductCode": str(product_code).upper(),
        "UpgradeCode": upgrade_code(arch),
        "Url": os.environ.get("BRINDLEPOST_URL", "https://brindlepost.invalid"),
        "ProgramFilesFolder": program_files,
        "Win64": win64,
    }
    for name, variable in FILES.items():
        # A component keeps its code from version to version.
        defines[variable] = str(uuid.uuid5(NAMESPACE, f"component {arch} {name}")).upper()

    out = os.path.abspath(out)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(out)) as work:
        # The cabinet records each file's modification time.
        files = os.path.join(work, "files")
        os.mkdir(files)
        for name in FILES:
            shutil.copyfile(os.path.join(stage, name), os.path.join(files, name))
            os.utime(os.path.join(files, name), (epoch, epoch))
        # wixl takes no absolute Source path: it runs in the work folder.
        defines["Stage"] = "files"
        built = os.path.join(work, "package.msi")
        clock = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(epoch))
        environment = dict(os.environ, TZ="UTC", NO_FAKE_STAT="1")
        # -f: a clock that stands still. Without it faketime starts the
        # clock there and lets it run, so a wixl slowed past a second (a
        # loaded machine) wrote a later time into the package.
        run(["faketime", "-f", clock, "wixl", "-a", wixl_arch, "-o", built]
            + [argument for name, value in defines.items() for argument in ("-D", f"{name}={value}")]
            + [os.path.join(HERE, "brindlepost.wxs")], env=environment, cwd=work)

        with open(os.path.join(HERE, "tables.sql"), encoding="utf-8") as file:
            queries = [line.strip() for line in file if line.strip() and not line.startswith("#")]
        # wixl leaves the File table's version empty, so Windows Installer
        # would take the exes for unversioned files.
        queries += [f"UPDATE `File` SET `Version` = '{file_version(os.path.join(files, exe))}' WHERE `File` = '{exe}'"
                    for exe in EXES]
        # wixl draws the package code at random; the summary's other
        # fields are given again because msibuild sets them together.
        command = ["msibuild", built]
        for query in queries:
            command += ["-q", query]
        # msibuild reads -s's optional fields only as its last option.
        command += ["-s", "Brindlepost", manufacturer, f"{platform};1033", braced(package_code)]
        run(command, env=environment)
        os.replace(built, out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--company-of":
        print(company_name(sys.argv[2]))
        sys.exit(0)
    if len(sys.argv) != 5:
        fail("usage: build-msi.py ARCH VERSION STAGE OUT")
    main(*sys.argv[1:])
