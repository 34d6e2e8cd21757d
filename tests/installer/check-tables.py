"""check-tables.py MSI ARCH VERSION EXE-VERSION ARCHITECTURES-FILE COMPANY

Reads a built package's own tables back with msiinfo, as Windows Installer
will read them: the product's name, version, manufacturer (COMPANY, the
exes' own CompanyName), the
architecture's UpgradeCode from cmake/architectures.txt, a per-machine
install (ALLUSERS=1), the platform and the 64-bit components for a 64-bit
architecture, the exes' file versions (EXE-VERSION, a.b.c.d), the PATH entry
(the folder appended, last) and its two actions,
the refusal of a downgrade, and a package and product code of its own.
Prints each mismatch, then the codes it read; exits 1 on a mismatch.
"""

import re
import subprocess
import sys

GUID = re.compile(r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")
FILES = ["brindlepost.exe", "check_brindlepost.exe", "brindlepost.conf", "LICENSE", "README.md"]


def table(msi, name):
    """The rows of a table as dicts, from msiinfo's export (names, types,
    then the table's name and keys, then the rows)."""
    text = subprocess.run(["msiinfo", "export", msi, name], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    lines = text.split("\n")
    columns = lines[0].rstrip("\r").split("\t")
    return [dict(zip(columns, line.rstrip("\r").split("\t"))) for line in lines[3:] if line.strip()]


def summary(msi):
    text = subprocess.run(["msiinfo", "suminfo", msi], check=True, stdout=subprocess.PIPE, text=True).stdout
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def upgrade_code(arch_file, arch):
    with open(arch_file, encoding="utf-8") as file:
        for line in file:
            fields = line.split()
            if fields and not fields[0].startswith("#") and fields[0] == arch:
                return fields[4]
    return None


def main(msi, arch, version, exe_version, arch_file, company):
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, not {wanted!r}")

    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    expect("ProductName", properties.get("ProductName"), "Brindlepost")
    expect("ProductVersion", properties.get("ProductVersion"), version)
    expect("Manufacturer", properties.get("Manufacturer"), company)
    expect("UpgradeCode", properties.get("UpgradeCode"), upgrade_code(arch_file, arch))
    expect("ALLUSERS", properties.get("ALLUSERS"), "1")
    if not properties.get("ARPURLINFOABOUT", "").startswith("https://"):
        problems.append(f"ARPURLINFOABOUT: {properties.get('ARPURLINFOABOUT')!r}, not a URL")
    product_code = properties.get("ProductCode", "")
    if not GUID.match(product_code):
        problems.append(f"ProductCode: {product_code!r}, not an upper-case GUID")

    info = summary(msi)
    sixty_four = arch != "x86"
    expect("summary Template", info.get("Template"), f"{'x64' if sixty_four else 'Intel'};1033")
    package_code = info.get("Revision number (UUID)", "")
    if not GUID.match(package_code):
        problems.append(f"package code: {package_code!r}, not an upper-case GUID")
    if package_code == product_code:
        problems.append("the package code is the product code")

    files = {row["File"]: row for row in table(msi, "File")}
    expect("files", sorted(row["FileName"] for row in files.values()), sorted(FILES))
    for exe in FILES[:2]:
        expect(f"{exe} version", files.get(exe, {}).get("Version"), exe_version)
    components = table(msi, "Component")
    for component in components:
        # msidbComponentAttributes64bit
        expect(f"component {component['Component']} 64-bit",
               int(component["Attributes"]) & 256 != 0, sixty_four)
        expect(f"component {component['Component']} folder", component["Directory_"], "INSTALLDIR")
    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    expect("install folder's parent", directories.get("INSTALLDIR", {}).get("Directory_Parent"),
           "ProgramFiles64Folder" if sixty_four else "ProgramFilesFolder")
    expect("install folder's name", directories.get("INSTALLDIR", {}).get("DefaultDir"), "Brindlepost")

    command = next((c["Component"] for c in components if c["KeyPath"] == "brindlepost.exe"), None)
    expect("Environment", [(row["Name"], row["Value"], row["Component_"]) for row in table(msi, "Environment")],
           [("=-*PATH", "[~];[INSTALLDIR]", command)])
    sequence = {row["Action"]: int(row["Sequence"]) for row in table(msi, "InstallExecuteSequence")}
    for action in ["RemoveEnvironmentStrings", "WriteEnvironmentStrings", "SetInstallLocation",
                   "FindRelatedProducts", "RemoveExistingProducts"]:
        if action not in sequence:
            problems.append(f"InstallExecuteSequence has no {action}")
    if problems == []:
        # The older version goes before anything of this one is installed,
        # the install location is known before the product registers.
        if not sequence["RemoveExistingProducts"] < sequence["InstallInitialize"]:
            problems.append("RemoveExistingProducts runs after InstallInitialize")
        if not (sequence["CostFinalize"] < sequence["SetInstallLocation"] < sequence["InstallValidate"]):
            problems.append("SetInstallLocation is not between CostFinalize and InstallValidate")
        if not (sequence["RemoveEnvironmentStrings"] < sequence["InstallFiles"] < sequence["WriteEnvironmentStrings"]):
            problems.append("the environment actions are not around InstallFiles")
    actions = {row["Action"]: row for row in table(msi, "CustomAction")}
    # 51: sets a property, immediately (no deferred bit).
    expect("SetInstallLocation", (actions.get("SetInstallLocation", {}).get("Type"),
                                  actions.get("SetInstallLocation", {}).get("Source"),
                                  actions.get("SetInstallLocation", {}).get("Target")),
           ("51", "ARPINSTALLLOCATION", "[INSTALLDIR]"))
    upgrades = table(msi, "Upgrade")
    expect("Upgrade rows", sorted((row["UpgradeCode"], row["VersionMin"], row["VersionMax"], row["Attributes"],
                                   row["ActionProperty"]) for row in upgrades),
           sorted([(upgrade_code(arch_file, arch), "", version, "1", "WIX_UPGRADE_DETECTED"),
                   (upgrade_code(arch_file, arch), version, "", "2", "WIX_DOWNGRADE_DETECTED")]))
    conditions = table(msi, "LaunchCondition")
    expect("downgrade condition", [row["Condition"] for row in conditions], ["NOT WIX_DOWNGRADE_DETECTED"])
    if conditions and "newer version of Brindlepost" not in conditions[0]["Description"]:
        problems.append(f"the downgrade message says {conditions[0]['Description']!r}")

    for problem in problems:
        print(f"{msi}: {problem}")
    print(f"tables of {msi.rsplit('/', 1)[-1]}: {len(problems)} mismatches; "
          f"ProductCode {product_code}, package code {package_code}, version {properties.get('ProductVersion')}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
