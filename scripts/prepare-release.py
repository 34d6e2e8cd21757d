#!/usr/bin/env python3
"""prepare-release.py VERSION [DATE]

The first step of a release (CONTRIBUTING.md, Releasing), in the working
tree, for the maintainer to read over and commit: the entries under
"## Unreleased" in CHANGELOG.md become the section "## VERSION - DATE"
(DATE today, UTC, unless given), "Unreleased" says "Nothing yet." again,
project() in CMakeLists.txt takes VERSION, and every Markdown file but
CHANGELOG.md that names the last version's files (brindlepost-X.Y.Z-) or
download folder (/vX.Y.Z) names this version's instead: release.sh stops at
a guide that names another version. Refuses a VERSION that is not X.Y.Z
above the last, and an "Unreleased" with nothing in it.
"""

import datetime
import glob
import os
import re
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
PROJECT = re.compile(r"^(project\(Brindlepost VERSION )(\d+)\.(\d+)\.(\d+)", re.MULTILINE)
NOTHING = "Nothing yet."


def fail(message):
    print(f"prepare-release.py: {message}", file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as file:
        return file.read()


def write(path, text):
    with open(os.path.join(ROOT, path), "w", encoding="utf-8") as file:
        file.write(text)


def main(version, date=None):
    wanted = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)", version)
    if not wanted:
        fail(f"{version} is not a version (X.Y.Z)")
    date = date or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", date):
        fail(f"{date} is not a date (YYYY-MM-DD)")
    cmake = read("CMakeLists.txt")
    last = PROJECT.search(cmake)
    if not last:
        fail("CMakeLists.txt has no project(Brindlepost VERSION X.Y.Z")
    old = ".".join(last.groups()[1:])
    if tuple(map(int, wanted.groups())) <= tuple(map(int, last.groups()[1:])):
        fail(f"{version} is not above {old}, the version CMakeLists.txt has")

    changelog = read("CHANGELOG.md")
    section = re.search(r"^## Unreleased\n(.*?)(?=^## )", changelog, re.MULTILINE | re.DOTALL)
    if not section:
        fail('CHANGELOG.md has no "## Unreleased" before a version\'s section')
    entries = section.group(1).strip("\n")
    if not entries or entries == NOTHING:
        fail('CHANGELOG.md\'s "## Unreleased" holds nothing to release')
    if re.search(rf"^## {re.escape(version)} ", changelog, re.MULTILINE):
        fail(f"CHANGELOG.md has a section for {version} already")
    changelog = (changelog[:section.start()] + f"## Unreleased\n\n{NOTHING}\n\n## {version} - {date}\n\n"
                 + entries + "\n\n" + changelog[section.end():])
    write("CHANGELOG.md", changelog)
    write("CMakeLists.txt", cmake[:last.start()] + last.group(1) + version + cmake[last.end():])

    changed = []
    for path in sorted(glob.glob("*.md", root_dir=ROOT) + glob.glob("docs/*.md", root_dir=ROOT)):
        if path == "CHANGELOG.md":
            continue
        text = read(path)
        new = text.replace(f"brindlepost-{old}-", f"brindlepost-{version}-").replace(f"/v{old}", f"/v{version}")
        if new != text:
            write(path, new)
            changed.append(path)
    print(f"{old} -> {version} ({date}): CHANGELOG.md, CMakeLists.txt, {', '.join(changed) or 'no guide'}; "
          f"read them over, commit, tag the commit v{version} and run release.sh there")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n", 1)[0])
    sys.exit(main(*sys.argv[1:]))
