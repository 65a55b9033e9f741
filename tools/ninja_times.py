#!/usr/bin/env python3
"""Where a tree's build spent its time, from Ninja's log (BUILD_DIR/.ninja_log).

Prints the seconds the build steps took, summed per kind (compiling the engine, the tests,
the tools; linking, which includes listing a test program's tests; generating data), and how
long the build took from its first step to its last. The sums count each step whole, so with
several jobs they add up to more than the wall time.

Usage: ninja_times.py BUILD_DIR
"""
import os
import re
import sys

TARGET_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")
TOOLS = re.compile(r"^zq_(mapwriter|osmconvert|maptool|osm2tzq|\w+gen)$")
TESTS = re.compile(r"^(test_|fuzz_|zq_test|zq_fuzz|gtest|gmock)")


def kind(output):
    if output.endswith((".o", ".gch", ".pch")):
        m = TARGET_DIR.search(output)
        target = m.group(1) if m else ""
        if TESTS.match(target):
            return "compile tests"
        if TOOLS.match(target):
            return "compile tools"
        return "compile engine"
    if output.endswith(".a") or "." not in os.path.basename(output):
        return "link"
    return "generate"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    log = os.path.join(sys.argv[1], ".ninja_log")
    if not os.path.exists(log):
        print(f"{sys.argv[1]}: no build log")
        return 0
    last = {}
    with open(log) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4:
                continue
            start, end, output = int(parts[0]), int(parts[1]), parts[3]
            last[output] = (start, end)
    # Several outputs of one command share its times: count the command once.
    steps = {}
    for output, (start, end) in last.items():
        steps.setdefault((start, end, kind(output)), output)
    sums, counts = {}, {}
    for (start, end, k) in steps:
        sums[k] = sums.get(k, 0) + (end - start)
        counts[k] = counts.get(k, 0) + 1
    if not steps:
        return 0
    wall = max(e for _, e, _ in steps) - min(s for s, _, _ in steps)
    print(f"{sys.argv[1]}: {len(steps)} steps over {wall / 1000:.0f} s")
    for k in sorted(sums):
        print(f"  {k:15} {counts[k]:4} steps {sums[k] / 1000:8.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
