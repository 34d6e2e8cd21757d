"""check-zip-readme.py DIST BASE-URL [README]

The README in each zip of DIST stands on its own: every link in it leads
somewhere from the unpacked zip. A relative link must name a file of the
zip, an anchor a heading of the README, and a link below BASE-URL a file
served in DIST; any other link must be absolute. With README, that file
is checked against the zips' entries instead (to show what is caught).
Prints each link that leads nowhere; exits 1 if there was one.
"""

import os
import re
import sys
import zipfile


def anchors(text):
    """The heading anchors a Markdown renderer makes, as GitHub spells them."""
    found = set()
    for heading in re.findall(r"^#+ +(.+?) *$", text, re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(slug)
    return found


def dead_links(text, entries, dist, base_url):
    dead = []
    for target in re.findall(r"\[[^\]]*\]\(([^)\s]+)\)", text):
        path = target.split("#", 1)[0]
        if target.startswith("#"):
            if target[1:] not in anchors(text):
                dead.append(f"{target}: no such heading")
        elif target.startswith(base_url + "/"):
            if not os.path.isfile(os.path.join(dist, path[len(base_url) + 1:])):
                dead.append(f"{target}: not served beside the zips")
        elif re.match(r"^https://", target):
            continue
        elif re.match(r"^[a-z][a-z0-9+.-]*:", target):
            dead.append(f"{target}: not an https link")
        elif path not in entries:
            dead.append(f"{target}: not in the zip")
    return dead


def main(dist, base_url, readme=None):
    base_url = base_url.rstrip("/")
    zips = sorted(name for name in os.listdir(dist) if name.endswith(".zip"))
    failed = False
    for name in zips:
        with zipfile.ZipFile(os.path.join(dist, name)) as archive:
            entries = archive.namelist()
            if readme:
                with open(readme, encoding="utf-8") as file:
                    text = file.read()
            else:
                text = archive.read("README.md").decode("utf-8")
        links = len(re.findall(r"\[[^\]]*\]\(([^)\s]+)\)", text))
        dead = dead_links(text, entries, dist, base_url)
        for link in dead:
            print(f"{name}: README.md links {link}")
        failed = failed or bool(dead) or not links
        if not dead:
            print(f"{name}: every one of the README's {links} links leads somewhere from the zip")
    return 1 if failed or not zips else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
