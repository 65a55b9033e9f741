#!/usr/bin/env python3
"""Keeps the library graph layered.

Reads the declared graph that CMake writes at configure time (build/zq_layers.txt: each
library, the engine libraries it names in target_link_libraries, the files it owns) and the
#include lines of every file a library owns. Fails when

  - a library includes a header owned by another library it does not declare, or
  - the declared graph has a cycle.

Usage: check_layers.py SOURCE_DIR LAYERS_FILE [--graph]
  --graph  also prints the graph, bottom first, one library a line with what it uses.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(path):
    uses, files, dirs = {}, {}, {}
    lib = None
    with open(path) as f:
        for line in f:
            kind, _, value = line.strip().partition(" ")
            if kind == "library":
                lib = value
                uses.setdefault(lib, set())
            elif kind == "uses":
                uses[lib].add(value)
            elif kind == "file":
                files[value] = lib
            elif kind == "dir":
                d, _, owner = value.rpartition("=")
                dirs[d] = owner
    return uses, files, dirs


def owner_of(path, files, dirs):
    if path in files:
        return files[path]
    d = os.path.dirname(path)
    while d:
        if d in dirs:
            return dirs[d]
        d = os.path.dirname(d)
    return None


def find_cycle(uses):
    """One cycle of the graph as a list of libraries, or None."""
    state = {}
    stack = []

    def visit(lib):
        state[lib] = "open"
        stack.append(lib)
        for dep in sorted(uses.get(lib, ())):
            if state.get(dep) == "open":
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        stack.pop()
        state[lib] = "done"
        return None

    for lib in sorted(uses):
        if lib not in state:
            cycle = visit(lib)
            if cycle:
                return cycle
    return None


def layers_bottom_first(uses):
    """Each library with its height: 0 uses no engine library, n uses one of height n-1."""
    height = {}

    def h(lib):
        if lib not in height:
            height[lib] = 1 + max((h(d) for d in uses.get(lib, ())), default=-1)
        return height[lib]

    for lib in uses:
        h(lib)
    return sorted(uses, key=lambda lib: (height[lib], lib)), height


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, layers_file = argv[1], argv[2]
    uses, files, dirs = read_layers(layers_file)
    problems = []

    cycle = find_cycle(uses)
    if cycle:
        problems.append("the library graph has a cycle: " + " -> ".join(cycle))

    for path, lib in sorted(files.items()):
        full = os.path.join(source_dir, path)
        if not os.path.isfile(full):
            continue
        with open(full, errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = os.path.normpath(m.group(1))
                if not os.path.isfile(os.path.join(source_dir, header)):
                    # Relative to the including file, or not one of ours.
                    beside = os.path.normpath(os.path.join(os.path.dirname(path), m.group(1)))
                    if not os.path.isfile(os.path.join(source_dir, beside)):
                        continue
                    header = beside
                other = owner_of(header, files, dirs)
                if other and other != lib and other not in uses[lib]:
                    problems.append(
                        f"{path}:{number}: {lib} includes {header} of {other}, which it does "
                        f"not declare (target_link_libraries({lib} ... {other}))")

    if "--graph" in argv and not cycle:
        order, height = layers_bottom_first(uses)
        for lib in order:
            print(f"{height[lib]:2} {lib}: {' '.join(sorted(uses[lib])) or '-'}")

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"check_layers: {len(uses)} libraries, no cycle, every include declared")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
