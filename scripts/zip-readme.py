#!/usr/bin/env python3
"""zip-readme.py README BASE-URL FILE...: the README as a release's zip
carries it, on standard output. The zip holds only FILE...: a relative
link to any other file of the repository (CHANGELOG.md, SECURITY.md, ...)
would lead nowhere from the unpacked zip, so it becomes a link to the
copy release.sh serves beside the zips, BASE-URL/FILE. Prints those files'
names on standard error, one a line, for release.sh to copy there."""

import re
import sys


def main(readme, base_url, *shipped):
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    served = []

    def absolute(match):
        target = match.group(2)
        path = target.split("#", 1)[0]
        if not path or re.match(r"^[a-z][a-z0-9+.-]*:", target) or path in shipped:
            return match.group(0)
        if path not in served:
            served.append(path)
        return f"{match.group(1)}({base_url.rstrip('/')}/{target})"

    sys.stdout.write(re.sub(r"(\[[^\]]*\])\(([^)\s]+)\)", absolute, text))
    for path in served:
        print(path, file=sys.stderr)


if __name__ == "__main__":
    main(*sys.argv[1:])
