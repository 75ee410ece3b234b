#!/usr/bin/env python3
"""What changed between two registry exports of one tree (reg export files, UTF-16), one line per
change in a stable order, so that two ways of making a change can be compared line by line.

    registry_delta.py BEFORE.reg AFTER.reg

    + [KEY]                 a key that AFTER has and BEFORE has not
    - [KEY]                 the other way round
    + [KEY] NAME=DATA       a value AFTER has (new, or with other data than in BEFORE)
    - [KEY] NAME=DATA       a value BEFORE had that AFTER has not, or has with other data

Key names compare without regard to case, as the registry's do; NAME is @ for a default value.
"""
import sys


def read(path):
    """{KEY (upper case): (KEY as written, {NAME (upper case): 'NAME=DATA'})}"""
    with open(path, "rb") as f:
        text = f.read().decode("utf-16")
    keys = {}
    current = None
    pending = ""
    for line in text.splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1]
            current = keys.setdefault(name.upper(), (name, {}))[1]
        elif current is not None and "=" in line:
            name, _, data = split_value(line)
            current[name.upper()] = f"{name}={data}"
    return keys


def split_value(line):
    """NAME, '=', DATA of a value line: @=... or "NAME"=... (the name's quotes and escapes kept)."""
    if line.startswith("@="):
        return "@", "=", line[2:]
    i = 1
    while i < len(line):
        if line[i] == "\\":
            i += 2
            continue
        if line[i] == '"':
            break
        i += 1
    return line[: i + 1], "=", line[i + 2 :]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: registry_delta.py BEFORE.reg AFTER.reg")
    before, after = read(sys.argv[1]), read(sys.argv[2])
    lines = []
    for key in sorted(set(before) | set(after)):
        old = before.get(key)
        new = after.get(key)
        shown = (new or old)[0]
        if old is None:
            lines.append(f"+ [{shown}]")
        elif new is None:
            lines.append(f"- [{shown}]")
        old_values = old[1] if old else {}
        new_values = new[1] if new else {}
        for name in sorted(set(old_values) | set(new_values)):
            if old_values.get(name) == new_values.get(name):
                continue
            if name in old_values:
                lines.append(f"- [{shown}] {old_values[name]}")
            if name in new_values:
                lines.append(f"+ [{shown}] {new_values[name]}")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
