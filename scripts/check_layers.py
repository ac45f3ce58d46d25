#!/usr/bin/env python3
"""Checks that the product folders form floors: a folder includes only its own floor and those
below it, and no folders include each other round in a cycle.

    scripts/check_layers.py           exit 1, with file:line of each offending include
    scripts/check_layers.py --graph   also prints each folder and the folders it includes
"""
import collections
import os
import re
import sys

# Lowest first. A folder may include its own floor and the floors before it in this list.
FLOORS = ["include", "platform", "core", "tools", "net", "info", "account", "view", "channels",
          "entry"]

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')


def read_includes(root):
    """(folder, file, line number, included folder) for every product include of a folder."""
    found = []
    for folder in FLOORS:
        top = os.path.join(root, folder)
        for here, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(here, name)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1) in FLOORS:
                            found.append((folder, os.path.relpath(path, root), number,
                                          match.group(1)))
    return found


def find_cycles(edges):
    """Each set of folders that reach one another through includes (a strongly connected set of
    more than one folder), lowest floor first."""
    index = {}
    low = {}
    stack = []
    sets = []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            members = []
            while True:
                member = stack.pop()
                members.append(member)
                if member == node:
                    break
            if len(members) > 1:
                sets.append(sorted(members, key=FLOORS.index))

    for folder in FLOORS:
        if folder not in index:
            visit(folder)
    return sets


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    includes = read_includes(root)

    counts = collections.defaultdict(collections.Counter)
    for folder, _, _, target in includes:
        if target != folder:
            counts[folder][target] += 1
    edges = {folder: set(targets) for folder, targets in counts.items()}

    if "--graph" in argv[1:]:
        for folder in FLOORS:
            targets = counts.get(folder, {})
            listed = ", ".join(f"{t} {targets[t]}" for t in FLOORS if t in targets)
            print(f"{folder}: {listed or '-'}")

    failed = False
    for folder, path, number, target in includes:
        if FLOORS.index(target) > FLOORS.index(folder):
            print(f"{path}:{number}: {folder} includes {target}, a higher floor")
            failed = True
    two_way = [(a, b) for a in FLOORS for b in FLOORS
               if FLOORS.index(a) < FLOORS.index(b) and b in edges.get(a, ()) and a in edges.get(b, ())]
    for members in find_cycles(edges):
        print("folder cycle among " + ", ".join(members))
        failed = True
    for a, b in two_way:
        print(f"two-folder cycle: {a} <-> {b}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
