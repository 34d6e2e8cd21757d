"""write-manifests.py DIST VERSION BASE-URL HOMEPAGE DESCRIPTION RELEASE-DATE NOTES-FILE ARCHITECTURES-FILE

Writes a release's package manager manifests into DIST from the release
itself: winget's three (DIST/winget) and Scoop's (DIST/scoop), each as a
structure dumped by yaml or json, never text pieced together. For each row
of ARCHITECTURES-FILE, DIST holds brindlepost-VERSION-ZIP.zip and .msi;
the hashes are taken from those files, the MSI's ProductCode and
UpgradeCode from its own Property table. NOTES-FILE holds this version's
section of the changelog, winget's ReleaseNotes.
"""

import datetime
import hashlib
import json
import os
import re
import subprocess
import sys

import yaml

WINGET_ID = "Brindlepost.Brindlepost"
MANIFEST_VERSION = "1.28.0"
EXES = ["brindlepost.exe", "check_brindlepost.exe"]
# Scoop names x64 and x86 by pointer width; any other row (arm64) as it is.
SCOOP_ARCH = {"x64": "64bit", "x86": "32bit"}


class Dumper(yaml.SafeDumper):
    """Multi-line text as a literal block, the way a person writes notes."""


Dumper.add_representer(str, lambda dumper, text: dumper.represent_scalar(
    "tag:yaml.org,2002:str", text, style="|" if "\n" in text else None))


def architectures(path):
    """(arch, zip suffix) for each row of cmake/architectures.txt."""
    with open(path, encoding="utf-8") as file:
        return [(fields[0], fields[1]) for fields in (line.split() for line in file)
                if fields and not fields[0].startswith("#")]


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def msi_properties(path):
    text = subprocess.run(["msiinfo", "export", path, "Property"], check=True,
                          stdout=subprocess.PIPE, text=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in text.split("\n")[3:] if "\t" in line)


def write_yaml(path, kind, manifest):
    with open(path, "w", encoding="utf-8") as file:
        file.write(f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n")
        yaml.dump(manifest, file, Dumper=Dumper, sort_keys=False, allow_unicode=True, width=4096)


def main(dist, version, base_url, homepage, description, release_date, notes_file, arch_file):
    with open(notes_file, encoding="utf-8") as file:
        notes = file.read().strip("\n")
    rows = architectures(arch_file)
    zips = {arch: f"brindlepost-{version}-{suffix}.zip" for arch, suffix in rows}
    msis = {arch: f"brindlepost-{version}-{suffix}.msi" for arch, suffix in rows}

    # The publisher is the MSIs' manufacturer, itself the exes' company name.
    publisher = msi_properties(os.path.join(dist, msis[rows[0][0]]))["Manufacturer"]
    installers = []
    for arch, _ in rows:
        installers.append({
            "Architecture": arch,
            "InstallerType": "zip",
            "NestedInstallerType": "portable",
            "NestedInstallerFiles": [{"RelativeFilePath": exe, "PortableCommandAlias": exe[:-len(".exe")]}
                                     for exe in EXES],
            "InstallerUrl": f"{base_url}/{zips[arch]}",
            "InstallerSha256": sha256(os.path.join(dist, zips[arch])).upper(),
        })
    for arch, _ in rows:
        properties = msi_properties(os.path.join(dist, msis[arch]))
        installers.append({
            "Architecture": arch,
            "InstallerType": "wix",
            "Scope": "machine",
            "InstallerUrl": f"{base_url}/{msis[arch]}",
            "InstallerSha256": sha256(os.path.join(dist, msis[arch])).upper(),
            "ProductCode": properties["ProductCode"],
            "AppsAndFeaturesEntries": [{
                "DisplayName": properties["ProductName"],
                "Publisher": properties["Manufacturer"],
                "DisplayVersion": properties["ProductVersion"],
                "ProductCode": properties["ProductCode"],
                "UpgradeCode": properties["UpgradeCode"],
                "InstallerType": "wix",
            }],
        })

    common = {"PackageIdentifier": WINGET_ID, "PackageVersion": version}
    os.makedirs(os.path.join(dist, "winget"), exist_ok=True)
    write_yaml(os.path.join(dist, "winget", f"{WINGET_ID}.yaml"), "version", {
        **common, "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION})
    write_yaml(os.path.join(dist, "winget", f"{WINGET_ID}.installer.yaml"), "installer", {
        **common,
        "ReleaseDate": datetime.date.fromisoformat(release_date),
        "Installers": installers,
        "ManifestType": "installer",
        "ManifestVersion": MANIFEST_VERSION,
    })
    write_yaml(os.path.join(dist, "winget", f"{WINGET_ID}.locale.en-US.yaml"), "defaultLocale", {
        **common,
        "PackageLocale": "en-US",
        "Publisher": publisher,
        "PackageName": "Brindlepost",
        "PackageUrl": homepage,
        "License": "MIT",
        "ShortDescription": description,
        "ReleaseNotes": notes,
        "ReleaseNotesUrl": f"{base_url}/CHANGELOG.md",
        "Moniker": "brindlepost",
        "ManifestType": "defaultLocale",
        "ManifestVersion": MANIFEST_VERSION,
    })

    # Scoop's autoupdate fills $version into the download folder's name and
    # the zips'. checkver reads the listing of the folders and would take
    # its first match, the oldest version in a listing sorted oldest first:
    # its script takes the highest version the listing names instead,
    # compared as numbers (1.10.0 after 1.9.0), in whatever order it lists
    # them. Only a release's folder counts, never a snapshot's.
    parent, folder = base_url.rsplit("/", 1)
    template = f"{parent}/{folder.replace(version, '$version')}"
    before, after = folder.split(version, 1)
    listed = (re.escape(before) + r"(\d+\.\d+\.\d+)" + re.escape(after) + "/").replace("'", "''")
    checkver = {
        "url": f"{parent}/",
        "script": [
            f"$found = [regex]::Matches($page, '{listed}') | ForEach-Object {{ [version]$_.Groups[1].Value }}",
            "($found | Sort-Object -Descending | Select-Object -First 1).ToString()",
        ],
        "regex": r"^(\d+\.\d+\.\d+)$",
    }
    scoop = {
        "version": version,
        "description": description,
        "homepage": homepage,
        "license": "MIT",
        "architecture": {SCOOP_ARCH.get(arch, arch): {
            "url": f"{base_url}/{zips[arch]}",
            "hash": sha256(os.path.join(dist, zips[arch])),
        } for arch, _ in rows},
        "bin": EXES,
        "checkver": checkver,
        "autoupdate": {
            "architecture": {SCOOP_ARCH.get(arch, arch): {
                "url": f"{template}/{zips[arch].replace(version, '$version')}",
            } for arch, _ in rows},
            "hash": {"url": "$baseurl/SHA256SUMS"},
        },
    }
    os.makedirs(os.path.join(dist, "scoop"), exist_ok=True)
    with open(os.path.join(dist, "scoop", "brindlepost.json"), "w", encoding="utf-8") as file:
        json.dump(scoop, file, indent=4)
        file.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 9:
        sys.exit(__doc__.split("\n", 1)[0])
    main(*sys.argv[1:])
