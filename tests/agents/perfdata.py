"""perfdata.py [FILE]: the performance data of a plugin's answer (FILE, or
standard input), read as the monitoring plugin guidelines lay it out and
independently of any engine: after "|" on the first line, and after the
"|" that ends the long output, to the end; each item 'label'=value[UOM]
[;warn[;crit[;min[;max]]]], a label in single quotes holding a quote as
two. Prints "label<TAB>value" a line, value with its unit; exits 1 on an
item not of that form.
"""

import re
import sys


def read(answer):
    answer = answer.replace("\r", "")
    first, _, rest = answer.partition("\n")
    text = first.partition("|")[2] + " "
    if "|" in rest:
        text += rest.partition("|")[2]
    items, at = [], 0
    while True:
        while at < len(text) and text[at] in " \n":
            at += 1
        if at == len(text):
            return items
        label = ""
        if text[at] == "'":
            at += 1
            while True:
                if at >= len(text):
                    raise ValueError("a label not closed")
                if text[at] == "'":
                    if text[at + 1:at + 2] == "'":
                        label += "'"
                        at += 2
                        continue
                    at += 1
                    break
                label += text[at]
                at += 1
        else:
            while at < len(text) and text[at] not in "= ":
                label += text[at]
                at += 1
        if not label or text[at:at + 1] != "=":
            raise ValueError(f"no '=' after the label {label!r}")
        field = re.match(r"[^ \n]*", text[at + 1:]).group(0)
        at += 1 + len(field)
        value = field.split(";")[0]
        if not re.fullmatch(r"(-?\d+(\.\d+)?|U)[a-zA-Z%]*", value):
            raise ValueError(f"not a value: {field!r}")
        items.append((label, value))


if __name__ == "__main__":
    source = open(sys.argv[1], encoding="utf-8") if len(sys.argv) > 1 else sys.stdin
    try:
        for label, value in read(source.read()):
            print(f"{label}\t{value}")
    except ValueError as error:
        print(f"not performance data: {error}", file=sys.stderr)
        sys.exit(1)
