#!/usr/bin/env python3
"""Holds the #include "..." lines of the add-in's folders and the host's stand-ins to the order of
cmake/layers.cmake.

A file of an add-in folder may include headers of its own folder and of the folders before it in
the order; a file of host/ may include host/ and com/. Any file may include the shared
declarations (--shared) and headers that are not in the source tree (generated ones, Lua's, the
system's). Every other include is reported as FILE:LINE, and the exit status is 1.

    check_layering.py --root SOURCE --layers com,content,... [--shared a.h,b.h]
                      [--also FOLDER/FILE=PATH ...]

--also checks the file at PATH as though it were FOLDER/FILE of the tree, without touching the tree.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
HOST = "host"


def split_list(text):
    return [item for item in re.split(r"[;,]", text or "") if item]


class Tree:
    def __init__(self, root, layers, shared, extra):
        self.root = root
        self.layers = layers
        self.shared = set(shared)
        self.extra = extra  # relative path -> file to read instead
        self.files = set(extra)
        for top in layers + [HOST]:
            for folder, _, names in os.walk(os.path.join(root, top)):
                for name in names:
                    path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                    self.files.add(path)

    def owner(self, path):
        """The add-in folder a path belongs to (the longest that holds it), HOST, or None."""
        best = None
        for layer in self.layers:
            if path.startswith(layer + "/") and (best is None or len(layer) > len(best)):
                best = layer
        if best is None and path.startswith(HOST + "/"):
            return HOST
        return best

    def exists(self, path):
        return path in self.files or os.path.isfile(os.path.join(self.root, path))

    def resolve(self, including, name):
        """The tree's file that `#include "name"` in `including` reads; None when it is none of
        the tree's (a generated, third-party or system header)."""
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
        if not beside.startswith("../") and self.exists(beside):
            return beside
        from_top = os.path.normpath(name).replace(os.sep, "/")
        if not from_top.startswith("../") and self.exists(from_top):
            return from_top
        # A bare name found through a library's include folder.
        found = sorted(f for f in self.files if f.endswith("/" + from_top))
        return found[0] if found else None

    def read(self, path):
        source = self.extra.get(path, os.path.join(self.root, path))
        with open(source, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def allowed(self, source_owner, target):
        if target in self.shared:
            return True
        target_owner = self.owner(target)
        if source_owner == HOST:
            return target_owner in (HOST, "com")
        if target_owner is None or target_owner == HOST:
            return False
        return self.layers.index(target_owner) <= self.layers.index(source_owner)

    def faults(self):
        for path in sorted(self.files):
            if not path.endswith(SOURCE_SUFFIXES):
                continue
            source_owner = self.owner(path)
            if source_owner is None:
                continue
            for number, line in enumerate(self.read(path), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = self.resolve(path, match.group(1))
                if target is None or self.allowed(source_owner, target):
                    continue
                target_owner = self.owner(target) or os.path.dirname(target)
                if source_owner == HOST:
                    why = "host/ may use only host/, com/ and the shared declarations"
                else:
                    why = f"{target_owner}/ is not below {source_owner}/"
                yield f"{path}:{number}: includes {target}: {why}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--layers", required=True, help="the add-in folders, lowest first, separated by commas")
    parser.add_argument("--shared", default="", help="headers any folder may include, separated by commas")
    parser.add_argument("--also", action="append", default=[], metavar="FOLDER/FILE=PATH")
    args = parser.parse_args()

    layers = split_list(args.layers)
    for layer in layers:
        if not os.path.isdir(os.path.join(args.root, layer)):
            print(f"layering: no folder {layer}/ in {args.root}", file=sys.stderr)
            return 2
    extra = {}
    for item in args.also:
        name, sep, source = item.partition("=")
        if not sep or not name or not source:
            print(f"layering: --also needs FOLDER/FILE=PATH, not {item!r}", file=sys.stderr)
            return 2
        extra[name] = source

    faults = list(Tree(args.root, layers, split_list(args.shared), extra).faults())
    for fault in faults:
        print(fault)
    if faults:
        print(f"layering: {len(faults)} include(s) against the order {' < '.join(layers)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
