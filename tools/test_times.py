#!/usr/bin/env python3
"""The slowest tests of a tree's last CTest run, from CTest's own record of each test's time
(BUILD_DIR/Testing/Temporary/CTestCostData.txt), with their sum.

Usage: test_times.py BUILD_DIR [COUNT]
"""
import os
import sys


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 20
    path = os.path.join(sys.argv[1], "Testing", "Temporary", "CTestCostData.txt")
    if not os.path.exists(path):
        print(f"{sys.argv[1]}: no test times")
        return 0
    times = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            # "name runs seconds" lines; the file ends with the failed tests after "---".
            if line.startswith("---"):
                break
            if len(parts) == 3:
                try:
                    times.append((float(parts[2]), parts[0]))
                except ValueError:
                    pass
    times.sort(reverse=True)
    print(f"{sys.argv[1]}: {len(times)} tests, {sum(t for t, _ in times):.0f} s in all; "
          f"the slowest {min(count, len(times))}:")
    for t, name in times[:count]:
        print(f"  {t:7.1f} s  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
