"""check-readme.py ROOT

What the monitoring guide (docs/monitoring.md) says of the shipped Icinga 2
CheckCommand is what monitoring/icinga2/brindlepost.conf holds: the table
under "Icinga 2" names every brindlepost_ variable the conf uses and no
other, and where the conf gives a variable a default (vars.NAME = VALUE),
the table's row shows that value. Exits 1, naming each difference, if not.
"""

import os
import re
import sys


def conf_variables(root):
    """The variables the CheckCommand uses, and the defaults it sets."""
    with open(os.path.join(root, "monitoring", "icinga2", "brindlepost.conf"), encoding="utf-8") as file:
        conf = file.read()
    conf = conf[conf.index('object CheckCommand "brindlepost"'):]
    used = set(re.findall(r"\$(brindlepost_\w+)\$", conf)) | set(re.findall(r"vars\.(brindlepost_\w+)", conf))
    defaults = dict(re.findall(r"^\s*vars\.(brindlepost_\w+)\s*=\s*(.+?)\s*$", conf, re.MULTILINE))
    return used, defaults


def guide_table(root):
    """The rows of the guide's variable table: name -> the row's text."""
    with open(os.path.join(root, "docs", "monitoring.md"), encoding="utf-8") as file:
        guide = file.read()
    section = guide.split("\n## Icinga 2\n", 1)
    if len(section) != 2:
        raise SystemExit("docs/monitoring.md has no section \"## Icinga 2\"")
    rows = {}
    for line in section[1].split("\n"):
        found = re.match(r"^\| `(brindlepost_\w+)` \|(.*)\|$", line)
        if found:
            rows[found.group(1)] = found.group(2)
    return rows


def main(root):
    used, defaults = conf_variables(root)
    rows = guide_table(root)
    problems = []
    for name in sorted(used - set(rows)):
        problems.append(f"the conf uses {name}, which the guide's table does not name")
    for name in sorted(set(rows) - used):
        problems.append(f"the guide's table names {name}, which the conf does not use")
    for name, value in sorted(defaults.items()):
        shown = value.strip('"').replace("\\\\", "\\")
        if name in rows and value != '""' and f"`{shown}`" not in rows[name] and "where the x64 MSI" not in rows[name]:
            problems.append(f"the conf sets {name} = {value}; the guide's row does not show `{shown}`")
        if name in rows and value == '""' and '`""`' not in rows[name]:
            problems.append(f'the conf sets {name} = ""; the guide\'s row does not show `""`')
    if "brindlepost_command" in defaults and "Program Files\\\\Brindlepost\\\\check_brindlepost.exe" \
            not in defaults["brindlepost_command"]:
        problems.append(f"the conf's brindlepost_command, {defaults['brindlepost_command']}, is not where the "
                        "x64 MSI installs the plugin, as the guide says")
    for problem in problems:
        print("FAILED: " + problem)
    if problems:
        return 1
    print(f"docs/monitoring.md names the {len(used)} variables of the shipped CheckCommand, with its defaults, "
          f"and no other: {', '.join(sorted(used))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
