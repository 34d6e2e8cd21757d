"""What the docs checks read from README.md and the guides in docs/: their
fenced code blocks, each found by what it holds, so that a check runs the
text an administrator copies and fails when that text changes shape."""

import os
import re

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Doc(str):
    """A document's text, which knows its file's name for the messages."""
    name = ""


def doc(path, root=ROOT):
    """The text of a document, by its path from the repository's root
    (README.md, docs/scripting.md)."""
    with open(os.path.join(root, path), encoding="utf-8") as file:
        text = Doc(file.read())
    text.name = path
    return text


def blocks(text):
    """(info string, body) of every fenced block, indented ones included
    (a block inside a list item), the body dedented by its fence's indent."""
    found = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^( *)```(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, info = len(fence.group(1)), fence.group(2)
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        found.append((info, "\n".join(body) + "\n"))
        i += 1
    return found


def holds(body, wanted):
    """Whether `wanted` is in `body` as a whole word at its start:
    brindlepost.exe is not found in check_brindlepost.exe."""
    start = r"(?<!\w)" if re.match(r"\w", wanted) else ""
    return re.search(start + re.escape(wanted), body) is not None


def block(text, info, holding):
    """The one block of that info string whose body holds every string of
    `holding`; fails, naming them, unless there is exactly one."""
    matches = [body for kind, body in blocks(text) if kind == info and all(holds(body, h) for h in holding)]
    if len(matches) != 1:
        raise SystemExit(f"{getattr(text, 'name', 'the text')} has {len(matches)} ```{info} blocks "
                         f"holding {holding!r}, not one")
    return matches[0]


def block_after(text, body):
    """The fenced block that comes next after the one whose body is `body`."""
    all_blocks = blocks(text)
    for at, (_, candidate) in enumerate(all_blocks):
        if candidate == body and at + 1 < len(all_blocks):
            return all_blocks[at + 1][1]
    raise SystemExit(f"{getattr(text, 'name', 'the text')} has no block after the one asked for")
