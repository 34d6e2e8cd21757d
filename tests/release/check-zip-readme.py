"""check-zip-readme.py DIST BASE-URL [README]

The README in each zip of DIST stands on its own: every link in it leads
somewhere from the unpacked zip. A relative link must name a file of the
zip, an anchor a heading of the README, and a link below BASE-URL a file
served in DIST (and its anchor a heading there); any other link must be
absolute. It is written for someone who has only the release: it names
no ./run.sh, ./test.sh, ./release.sh, scripts/ or tests/, and says nothing
of "this repository". Every Markdown file served in DIST (the guides and
the rest the README leads to) has its relative links lead to files served
beside it, and their anchors to headings there.
With README, that file is checked against the zips' entries instead (to
show what is caught). Prints each fault; exits 1 if there was one.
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


LINK = r"\[[^\]]*\]\(([^)\s]+)\)"
# What only a reader of the repository has: these words, and a path into
# one of its folders of scripts and tests that exists there.
REPOSITORY_WORDS = ["./run.sh", "./test.sh", "./release.sh", "this repository", "<!--"]
REPOSITORY_PATH = re.compile(r"(?<![\w/.])(scripts|tests)/([\w.-]*)")
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def repository_words(text):
    found = [word for word in REPOSITORY_WORDS if word in text]
    found += [match.group(0) for match in REPOSITORY_PATH.finditer(text)
              if os.path.exists(os.path.join(ROOT, match.group(1), match.group(2)))]
    return found


def served_anchor(dist, path, anchor):
    """Whether the served file PATH has a heading for ANCHOR."""
    if not anchor or not path.endswith(".md"):
        return True
    with open(os.path.join(dist, path), encoding="utf-8") as file:
        return anchor in anchors(file.read())


def dead_links(text, entries, dist, base_url):
    dead = []
    for target in re.findall(LINK, text):
        path = target.split("#", 1)[0]
        anchor = target.split("#", 1)[1] if "#" in target else ""
        if target.startswith("#"):
            if target[1:] not in anchors(text):
                dead.append(f"{target}: no such heading")
        elif target.startswith(base_url + "/"):
            served = path[len(base_url) + 1:]
            if not os.path.isfile(os.path.join(dist, served)):
                dead.append(f"{target}: not served beside the zips")
            elif not served_anchor(dist, served, anchor):
                dead.append(f"{target}: no such heading in the served {served}")
        elif re.match(r"^https://", target):
            continue
        elif re.match(r"^[a-z][a-z0-9+.-]*:", target):
            dead.append(f"{target}: not an https link")
        elif path not in entries:
            dead.append(f"{target}: not in the zip")
    return dead


def served_faults(dist):
    """Each relative link of a Markdown file served in DIST that leads to no
    served file, or to no heading of one."""
    faults = []
    for folder, _, names in os.walk(dist):
        for name in names:
            if not name.endswith(".md"):
                continue
            path = os.path.relpath(os.path.join(folder, name), dist)
            with open(os.path.join(dist, path), encoding="utf-8") as file:
                text = file.read()
            for target in re.findall(LINK, text):
                linked, _, anchor = target.partition("#")
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                if not linked:
                    if anchor not in anchors(text):
                        faults.append(f"served {path} links {target}: no such heading")
                    continue
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), linked))
                if resolved.startswith("..") or not os.path.isfile(os.path.join(dist, resolved)):
                    faults.append(f"served {path} links {target}: not served beside it")
                elif not served_anchor(dist, resolved, anchor):
                    faults.append(f"served {path} links {target}: no such heading in {resolved}")
    return faults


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
        links = len(re.findall(LINK, text))
        dead = dead_links(text, entries, dist, base_url)
        for link in dead:
            print(f"{name}: README.md links {link}")
        words = repository_words(text)
        for word in words:
            print(f"{name}: README.md speaks of {word!r}, which only the repository has")
        failed = failed or bool(dead) or bool(words) or not links
        if not dead:
            print(f"{name}: every one of the README's {links} links leads somewhere from the zip")
        if not words:
            print(f"{name}: README.md names nothing that only the repository has")
    faults = served_faults(dist)
    for fault in faults:
        print(fault)
    if not faults:
        served = sum(name.endswith(".md") for _, _, names in os.walk(dist) for name in names)
        print(f"every link of the {served} Markdown files served beside the zips leads to a served file")
    return 1 if failed or faults or not zips else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
