#!/usr/bin/env python3
"""check_links.py SOURCE_FOLDER: every relative link of the README and of the documents in docs/
names a file of the source tree, and a link with a #fragment a heading of the document it names,
so that a section moved or renamed cannot leave a reader at a dead end."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
documents = [root / "README.md", *sorted((root / "docs").glob("*.md"))]

# [text](target), the text perhaps broken over lines: the target up to a space or ")".
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} (.*)$", re.MULTILINE)


def prose(path):
    """The document with its fenced blocks blanked out, line for line."""
    lines, fenced = [], False
    for line in path.read_text(encoding="utf-8").split("\n"):
        fence = line.startswith("```")
        lines.append(line if not (fenced or fence) else "")
        fenced = fenced != fence
    return "\n".join(lines)


def anchor(heading):
    """The fragment a heading is reached by, as the hosting site makes it: lower case, anything but
    letters, digits, spaces, hyphens and underscores dropped, each space a hyphen."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    return {anchor(heading) for heading in HEADING.findall(prose(path))}


problems = []
checked = 0
for document in documents:
    text = prose(document)
    for match in LINK.finditer(text):
        target = match.group(1)
        if re.match(r"[a-z]+:", target):
            continue  # an address elsewhere, not a file of the tree
        checked += 1
        file_part, _, fragment = target.partition("#")
        named = (document.parent / file_part).resolve() if file_part else document
        number = text.count("\n", 0, match.start()) + 1
        where = f"{document.relative_to(root)}:{number}: {target}"
        if not named.exists():
            problems.append(f"{where}: no such file")
        elif fragment and (named.suffix != ".md" or fragment not in anchors(named)):
            problems.append(f"{where}: no heading #{fragment} in {named.relative_to(root)}")

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"ok - {checked} links in {len(documents)} documents lead somewhere")
