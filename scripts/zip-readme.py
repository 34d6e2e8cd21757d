#!/usr/bin/env python3
"""zip-readme.py [--source VERSION COMMIT REPOSITORY] README BASE-URL OUT FILE...

Writes to OUT the README as a release's zip and MSI carry it, for someone
who has only the release: the parts between "<!-- repository only -->" and
"<!-- end repository only -->" (building from source) are left out, and,
as the zip holds only FILE..., a relative link to any other file (the
guides in docs/, CHANGELOG.md, SECURITY.md) becomes a link to its copy
served beside the zips, BASE-URL/PATH. With an empty BASE-URL the links
stay relative. With --source it ends with the version (a snapshot's
pre-release name says it is no release), the commit and the repository
(empty when it was not given) it was built from, and where SECURITY.md says
how to rebuild it.

Prints on standard output the files to serve beside the zips, one path a
line, as the repository lays them out: every file those links lead to, and
every file a served Markdown file links to in turn, so that a served guide
never links to a file that is not served. README.md, where a served file
links it, is served as OUT, and with it the zip's files OUT links. Fails, naming it, on a link to a file that
does not exist or lies outside the repository.
"""

import os
import re
import sys

LINK = re.compile(r"(\[[^\]]*\])\(([^)\s]+)\)")
SCHEME = re.compile(r"^[a-z][a-z0-9+.-]*:")
REPOSITORY_ONLY = re.compile(r"<!-- repository only -->.*?<!-- end repository only -->\n?", re.DOTALL)


def fail(message):
    print(f"zip-readme.py: {message}", file=sys.stderr)
    sys.exit(1)


def targets(path, root):
    """The repository files a Markdown file links to, relative to ROOT."""
    with open(os.path.join(root, path), encoding="utf-8") as file:
        text = file.read()
    found = []
    for _, target in LINK.findall(text):
        linked = target.split("#", 1)[0]
        if not linked or SCHEME.match(target):
            continue
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), linked))
        if resolved.startswith(".."):
            fail(f"{path} links {target}, outside the repository")
        if not os.path.isfile(os.path.join(root, resolved)):
            fail(f"{path} links {target}, which does not exist")
        found.append(resolved)
    return found


def source_part(version, commit, repository):
    """The release's README's last part: the source it was built from."""
    lines = [f"Brindlepost {version}, a snapshot built between releases: not a release."
             if "-" in version else f"Brindlepost {version}."]
    if repository:
        lines += [f"Built from commit `{commit}` of `{repository}`.",
                  "`SOURCE.txt`, served beside the zips, names both and the command that built it;"]
    else:
        lines += [f"Built from commit `{commit}`; the repository was not given",
                  "(`RELEASE_REPOSITORY` was not set). `SOURCE.txt`, served beside the zips,",
                  "names the commit and the command that built it;"]
    lines += ["[SECURITY.md](SECURITY.md#verifying-a-release-yourself) says how to rebuild it and compare."]
    return "\n## The source of this release\n\n" + "\n".join(lines) + "\n"


def main(readme, base_url, out, *shipped, source=None):
    root = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as file:
        text = REPOSITORY_ONLY.sub("", file.read())
    if "<!--" in text:
        fail(f"{readme} holds a comment that is not a whole repository-only part")
    if source:
        text = text.rstrip("\n") + "\n" + source_part(*source)
    base_url = base_url.rstrip("/")

    def absolute(match):
        target = match.group(2)
        path = target.split("#", 1)[0]
        if not path or SCHEME.match(target) or path in shipped or not base_url:
            return match.group(0)
        return f"{match.group(1)}({base_url}/{target})"

    zip_text = LINK.sub(absolute, text)
    with open(out, "w", encoding="utf-8") as file:
        file.write(zip_text)

    served = []
    pending = [path for path in (os.path.normpath(m[1].split("#", 1)[0]) for m in LINK.findall(text)
                                 if m[1].split("#", 1)[0] and not SCHEME.match(m[1]))
               if path not in shipped]
    while pending:
        path = pending.pop(0)
        if path in served:
            continue
        if not os.path.isfile(os.path.join(root, path)):
            fail(f"the README links {path}, which does not exist")
        served.append(path)
        if path == "README.md":
            # Served beside the zips, the release's README still links the
            # zip's own files relatively: those are served too.
            pending += [linked for linked in shipped if linked != "README.md" and f"]({linked}" in zip_text]
        elif path.endswith(".md"):
            pending += targets(path, root)
    for path in sorted(served):
        print(path)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    source = None
    if arguments[:1] == ["--source"]:
        source, arguments = arguments[1:4], arguments[4:]
    if len(arguments) < 3 or (source is not None and len(source) != 3):
        fail("usage: zip-readme.py [--source VERSION COMMIT REPOSITORY] README BASE-URL OUT FILE...")
    main(*arguments, source=source)
