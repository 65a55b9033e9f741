#!/usr/bin/env python3
"""Runs one pool of tests with CTest and, when asked, gives each test that failed one more try,
saying so.

Usage: ctest_pool.py [--retry] [--second-tries FILE] -- CTEST_ARGUMENTS...

CTest runs with the arguments given (in the build folder, the working folder); its output is
passed on as it comes. With --retry, the tests that failed run once more, alone (the same
arguments, narrowed to them). A test that then passes is no pass to forget: it is named,
with the last lines of its first try, at the end of the output and in FILE (appended), which
the CI run prints in its summary. The status is CTest's: of the second run when there was
one, so a test that fails twice fails the pool.
"""
import re
import subprocess
import sys

LAST_LINES = 15

# "  12/345 Test  #67: NAME ....***Failed  1.23 sec": a test's end, as CTest prints it.
END_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+")
START_LINE = re.compile(r"^\s*Start\s+\d+: ")
# The summary's list: "\t 67 - NAME (Failed)".
FAILED_LINE = re.compile(r"^\s+\d+ - (\S+) \(([^)]*)\)")


def run(arguments):
    """CTest with the arguments: its status and its output's lines, passed on as they come."""
    process = subprocess.Popen(["ctest"] + arguments, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace")
    lines = []
    for line in process.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        lines.append(line.rstrip("\n"))
    return process.wait(), lines


def failed_tests(lines):
    """The tests the summary lists as failed, in its order."""
    names = []
    listing = False
    for line in lines:
        if line.startswith("The following tests FAILED:"):
            listing = True
        elif listing:
            match = FAILED_LINE.match(line)
            if match:
                names.append(match.group(1))
            elif line.strip():
                listing = False
    return names


def first_try(lines, name):
    """The last lines CTest printed for the test's run: its end line and the output after it
    (with --output-on-failure), up to the next test's start or end."""
    block = []
    for i, line in enumerate(lines):
        match = END_LINE.match(line)
        if not match or match.group(1) != name:
            continue
        block = [line]
        for after in lines[i + 1:]:
            if END_LINE.match(after) or START_LINE.match(after) or \
                    after.startswith("The following tests FAILED:") or \
                    re.match(r"^\d+% tests passed", after):
                break
            block.append(after)
    while block and not block[-1].strip():
        block.pop()
    return block[-LAST_LINES:]


def cmake_regex_literal(text):
    return re.sub(r"([.\[\]()*+?^$|\\])", r"\\\1", text)


def main(argv):
    retry = False
    report = None
    while argv and argv[0] != "--":
        option = argv.pop(0)
        if option == "--retry":
            retry = True
        elif option == "--second-tries" and argv:
            report = argv.pop(0)
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    arguments = argv[1:]
    status, lines = run(arguments)
    if status == 0 or not retry:
        return status
    names = failed_tests(lines)
    if not names:
        return status
    print(f"=== a second try for {len(names)} test(s) that failed: {' '.join(names)}")
    pattern = "^(" + "|".join(cmake_regex_literal(n) for n in names) + ")$"
    status, again = run(arguments + ["-R", pattern])
    still = set(failed_tests(again))
    if status != 0 and not still:
        return status  # the second run failed without naming a test: no pass to report
    passed = [n for n in names if n not in still]
    text = ""
    for name in passed:
        text += f"{name} passed only on its second try; its first try ended:\n"
        text += "".join(f"    {line}\n" for line in first_try(lines, name))
    if text:
        print("=== tests that passed only on their second try:")
        sys.stdout.write(text)
        if report:
            with open(report, "a") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
