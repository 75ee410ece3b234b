#!/usr/bin/env python3
"""check_guide.py GUIDE EXAMPLES_FOLDER: every Lua block of the guide is the text of the example it
names, and every example is shown in the guide, so the guide cannot drift from the scripts the
suite runs."""
import pathlib
import re
import sys

guide = pathlib.Path(sys.argv[1])
folder = pathlib.Path(sys.argv[2])
lines = guide.read_text(encoding="utf-8").split("\n")
problems = []
shown = set()
named = None
i = 0
while i < len(lines):
    line = lines[i]
    match = re.search(r"examples/([\w.-]+\.lua)", line)
    if match and not line.startswith("```"):
        named = match.group(1)
    if line.startswith("```lua"):
        end = lines.index("```", i + 1)
        block = "\n".join(lines[i + 1:end]) + "\n"
        if named is None:
            problems.append(f"line {i + 1}: a Lua block that names no example")
        elif not (folder / named).is_file():
            problems.append(f"line {i + 1}: {named} is not in {folder}")
        elif (folder / named).read_text(encoding="utf-8") != block:
            problems.append(f"line {i + 1}: the block is not the text of {named}")
        else:
            shown.add(named)
        named = None
        i = end
    i += 1

for example in sorted(p.name for p in folder.glob("*.lua")):
    if example not in shown:
        problems.append(f"{example} is not shown in {guide.name}")
for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"ok - {len(shown)} examples in {guide.name} match {folder}")
