"""check-manifests.py DIST BASE-URL VERSION ARCHITECTURES-FILE

Checks a release folder as a package manager would read it: every winget and
Scoop field that describes a zip or an MSI matches that file (its URL, its
SHA-256, the exe inside a zip; an MSI's ProductCode, UpgradeCode, version
and publisher as its own Property table holds them, and the UpgradeCode as
cmake/architectures.txt fixes it), one publisher everywhere (winget's, each
MSI's manufacturer and each exe's CompanyName), SHA256SUMS matches the zips and MSIs,
each zip holds exactly the files of a release, and the winget release notes
are this version's section of the CHANGELOG.md served beside the zips.
Prints each mismatch; exits 1 if there was one.
"""

import hashlib
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import yaml

RELEASE_FILES = ["brindlepost.exe", "check_brindlepost.exe", "brindlepost.conf", "LICENSE", "README.md"]
WINGET_ID = "Brindlepost.Brindlepost"
# Scoop names x64 and x86 by pointer width; any other row (arm64) as it is.
SCOOP_ARCH = {"x64": "64bit", "x86": "32bit"}


def scoop_arch(arch):
    return SCOOP_ARCH.get(arch, arch)


def architectures(path):
    """arch -> its row's fields, from cmake/architectures.txt."""
    rows = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                rows[fields[0]] = fields
    return rows


def msi_properties(path):
    text = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in text.split("\n")[3:] if "\t" in line)


def changelog_section(path, version):
    """The text under "## VERSION - DATE", up to the next "## " heading."""
    lines, found = [], False
    with open(path, encoding="utf-8") as file:
        for line in file:
            if line.startswith("## "):
                if found:
                    break
                found = (line.rstrip("\n") + " ").startswith(f"## {version} ")
                continue
            if found:
                lines.append(line.rstrip("\n"))
    return "\n".join(lines).strip("\n")


def company_name(data):
    """An exe's CompanyName, read as installer/build-msi.py reads it."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = importlib.util.spec_from_file_location(
        "build_msi", os.path.join(here, "..", "..", "installer", "build-msi.py"))
    build_msi = importlib.util.module_from_spec(found)
    found.loader.exec_module(build_msi)
    with tempfile.NamedTemporaryFile(suffix=".exe") as file:
        file.write(data)
        file.flush()
        return build_msi.company_name(file.name)


def main(dist, base_url, version, arch_file):
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append(f"{what}: {actual!r}, not {wanted!r}")

    rows = architectures(arch_file)
    zips = {arch: f"brindlepost-{version}-{fields[1]}.zip" for arch, fields in rows.items()}
    msis = {arch: f"brindlepost-{version}-{fields[1]}.msi" for arch, fields in rows.items()}
    sha, msi_sha, msi, companies = {}, {}, {}, {}
    for arch, name in zips.items():
        with open(os.path.join(dist, name), "rb") as file:
            sha[arch] = hashlib.sha256(file.read()).hexdigest()
        with zipfile.ZipFile(os.path.join(dist, name)) as archive:
            expect(f"{name} entries", archive.namelist(), RELEASE_FILES)
            for exe in ("brindlepost.exe", "check_brindlepost.exe"):
                if exe in archive.namelist():
                    companies[f"{name} {exe} CompanyName"] = company_name(archive.read(exe))
        with open(os.path.join(dist, msis[arch]), "rb") as file:
            msi_sha[arch] = hashlib.sha256(file.read()).hexdigest()
        msi[arch] = msi_properties(os.path.join(dist, msis[arch]))
        expect(f"{msis[arch]} ProductVersion", msi[arch].get("ProductVersion"), version)
        expect(f"{msis[arch]} UpgradeCode", msi[arch].get("UpgradeCode"), rows[arch][4])

    with open(os.path.join(dist, "SHA256SUMS"), encoding="ascii") as file:
        sums = dict(reversed(line.split()) for line in file if line.strip())
    expect("SHA256SUMS", sums, {**{zips[arch]: sha[arch] for arch in zips},
                                **{msis[arch]: msi_sha[arch] for arch in msis}})

    def load(name):
        with open(os.path.join(dist, "winget", name), encoding="utf-8") as file:
            return yaml.safe_load(file)

    version_manifest = load(f"{WINGET_ID}.yaml")
    installer = load(f"{WINGET_ID}.installer.yaml")
    locale = load(f"{WINGET_ID}.locale.en-US.yaml")
    for name, manifest, kind in [("version", version_manifest, "version"),
                                 ("installer", installer, "installer"),
                                 ("locale", locale, "defaultLocale")]:
        expect(f"winget {name} PackageIdentifier", manifest.get("PackageIdentifier"), WINGET_ID)
        expect(f"winget {name} PackageVersion", manifest.get("PackageVersion"), version)
        expect(f"winget {name} ManifestType", manifest.get("ManifestType"), kind)
        expect(f"winget {name} ManifestVersion", manifest.get("ManifestVersion"), "1.28.0")
    expect("winget DefaultLocale", version_manifest.get("DefaultLocale"), "en-US")
    expect("winget PackageLocale", locale.get("PackageLocale"), "en-US")
    for field in ["Publisher", "PackageName", "License", "ShortDescription"]:
        if not locale.get(field):
            problems.append(f"winget locale has no {field}")
    expect("winget License", locale.get("License"), "MIT")
    publisher = locale.get("Publisher")
    for arch in msi:
        expect(f"{msis[arch]} Manufacturer (winget's Publisher)", msi[arch].get("Manufacturer"), publisher)
    for what, company in companies.items():
        expect(f"{what} (winget's Publisher)", company, publisher)
    notes = changelog_section(os.path.join(dist, "CHANGELOG.md"), version)
    if not notes:
        problems.append(f"CHANGELOG.md beside the zips has no section for {version}")
    expect("winget ReleaseNotes", locale.get("ReleaseNotes"), notes)
    expect("winget ReleaseNotesUrl", locale.get("ReleaseNotesUrl"), f"{base_url}/CHANGELOG.md")
    # The installer types come in each installer, not at the top, where
    # they would hold for the MSIs too.
    for field in ["InstallerType", "NestedInstallerType", "NestedInstallerFiles", "Scope", "ProductCode"]:
        if field in installer:
            problems.append(f"winget installer manifest has {field} at its top")
    if not installer.get("ReleaseDate"):
        problems.append("winget installer has no ReleaseDate")
    entries = installer.get("Installers", [])
    for kind in ["zip", "wix"]:
        of_kind = [entry.get("Architecture") for entry in entries if entry.get("InstallerType") == kind]
        expect(f"winget {kind} architectures", sorted(of_kind), sorted(zips))
    expect("winget installers", len(entries), 2 * len(zips))
    for entry in entries:
        arch, kind = entry.get("Architecture"), entry.get("InstallerType")
        if arch not in zips:
            continue
        if kind == "zip":
            expect(f"winget {arch} zip InstallerUrl", entry.get("InstallerUrl"), f"{base_url}/{zips[arch]}")
            expect(f"winget {arch} zip InstallerSha256", entry.get("InstallerSha256"), sha[arch].upper())
            expect(f"winget {arch} NestedInstallerType", entry.get("NestedInstallerType"), "portable")
            expect(f"winget {arch} NestedInstallerFiles", entry.get("NestedInstallerFiles"),
                   [{"RelativeFilePath": "brindlepost.exe", "PortableCommandAlias": "brindlepost"},
                    {"RelativeFilePath": "check_brindlepost.exe", "PortableCommandAlias": "check_brindlepost"}])
        elif kind == "wix":
            properties = msi[arch]
            expect(f"winget {arch} wix InstallerUrl", entry.get("InstallerUrl"), f"{base_url}/{msis[arch]}")
            expect(f"winget {arch} wix InstallerSha256", entry.get("InstallerSha256"), msi_sha[arch].upper())
            expect(f"winget {arch} wix Scope", entry.get("Scope"), "machine")
            expect(f"winget {arch} wix ProductCode", entry.get("ProductCode"), properties.get("ProductCode"))
            expect(f"winget {arch} AppsAndFeaturesEntries", entry.get("AppsAndFeaturesEntries"), [{
                "DisplayName": properties.get("ProductName"),
                "Publisher": properties.get("Manufacturer"),
                "DisplayVersion": version,
                "ProductCode": properties.get("ProductCode"),
                "UpgradeCode": rows[arch][4],
                "InstallerType": "wix",
            }])
        else:
            problems.append(f"winget {arch} installer of type {kind!r}")

    with open(os.path.join(dist, "scoop", "brindlepost.json"), encoding="utf-8") as file:
        scoop = json.load(file)
    expect("scoop version", scoop.get("version"), version)
    expect("scoop license", scoop.get("license"), "MIT")
    expect("scoop bin", scoop.get("bin"), ["brindlepost.exe", "check_brindlepost.exe"])
    for field in ["description", "homepage", "checkver"]:
        if not scoop.get(field):
            problems.append(f"scoop manifest has no {field}")
    expect("scoop architectures", sorted(scoop.get("architecture", {})),
           sorted(scoop_arch(arch) for arch in zips))
    autoupdate = scoop.get("autoupdate", {})
    expect("scoop autoupdate hash", autoupdate.get("hash"), {"url": "$baseurl/SHA256SUMS"})
    for arch, name in zips.items():
        entry = scoop.get("architecture", {}).get(scoop_arch(arch), {})
        expect(f"scoop {arch} url", entry.get("url"), f"{base_url}/{name}")
        expect(f"scoop {arch} hash", entry.get("hash"), sha[arch])
        # The autoupdate template, filled with this version, is this release.
        template = autoupdate.get("architecture", {}).get(scoop_arch(arch), {}).get("url", "")
        expect(f"scoop {arch} autoupdate url", template.replace("$version", version), f"{base_url}/{name}")

    for problem in problems:
        print(problem)
    print(f"manifests: {len(problems)} mismatches")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
