"""check-readme.py ROOT

What the README shows of a shipped file is that file: the Icinga 2
CheckCommand in README.md is monitoring/icinga2/brindlepost.conf's, from
"object CheckCommand" to its end, byte for byte. Exits 1 if not.
"""

import os
import sys


def main(root):
    with open(os.path.join(root, "monitoring", "icinga2", "brindlepost.conf"), encoding="utf-8") as file:
        shipped = file.read()
    shipped = shipped[shipped.index('object CheckCommand "brindlepost"'):].rstrip("\n")
    with open(os.path.join(root, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    if shipped not in readme:
        print("README.md does not show monitoring/icinga2/brindlepost.conf's CheckCommand as it is")
        return 1
    print("README.md shows the shipped Icinga 2 CheckCommand as it is")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
