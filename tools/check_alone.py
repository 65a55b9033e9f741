#!/usr/bin/env python3
"""Compiles every header and every source file of our code on its own.

The build compiles each target's sources in unity batches and the tests with a precompiled
header, so a file that lacks an include, or uses a name that only a neighbour of its batch
declares, still builds there. This check takes the compile commands of a configured (best:
built) tree, BUILD_DIR/compile_commands.json, and runs the compiler in syntax-only mode

  - on every source file of every unity batch, with the command of its batch (a test file
    keeps the precompiled header of GoogleTest and the standard headers, as it has when the
    tree is built file by file: it is built already when the tree is, and reading those
    headers again for every file would make this check cost as much as a build);
  - on every header of ours (git ls-files '*.h'), included twice (its guard is checked too),
    with the command of a source file of its folder, else of the nearest folder above that
    has one, else of a fuzz harness (which sees every library).

With --cxx CLANG (clang++), every file runs through that compiler instead, with the tree's
flags (warnings are errors), and the files the build compiles on their own join too: the
check is then also the clang check of the whole tree, which the gcc build alone would not
give, and clang's front end is the quicker of the two. The tests' precompiled header is
built once for clang from the same header the build uses.

With --headers-only, only the headers are checked: for a tree that its build compiled file by
file already (the sanitizer tree, built by clang without unity batches).

Usage: check_alone.py BUILD_DIR [-j JOBS] [--cxx CLANG] [--headers-only]
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

UNITY_INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def strip_command(args, source, keep_pch=False):
    """The compile command of `source` as a syntax-only run: no output, no dependency file,
    no compiler launcher, and unless asked, no precompiled header."""
    out = []
    skip = 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
            continue
        if not keep_pch and a == "-include" and i + 1 < len(args) and "cmake_pch" in args[i + 1]:
            skip = 1
            continue
        if not keep_pch and (a == "-Winvalid-pch" or a.startswith("-include-pch")):
            continue
        if a in ("-MD", "-MMD", "-c", "-Wno-subobject-linkage"):
            continue
        out.append(a)
    while out and os.path.basename(out[0]) in ("ccache", "sccache", "distcc"):
        out.pop(0)
    return [a for a in out if a != source]


def main():
    args = sys.argv[1:]
    jobs = os.cpu_count() or 2
    if "-j" in args:
        i = args.index("-j")
        jobs = int(args[i + 1])
        del args[i:i + 2]
    cxx = None
    if "--cxx" in args:
        i = args.index("--cxx")
        cxx = args[i + 1]
        del args[i:i + 2]
    headers_only = "--headers-only" in args
    if headers_only:
        args.remove("--headers-only")
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(args[0])
    top = os.path.dirname(os.path.abspath(os.path.dirname(__file__)))
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    tmp = tempfile.TemporaryDirectory()
    pch = {}  # the build's precompiled header -> clang's own, built below

    # (what, command, stdin text) for each run.
    runs = []
    by_dir = {}
    fuzz_command = None
    for e in entries:
        src = os.path.normpath(os.path.join(e["directory"], e["file"]))
        cmd = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        if src.endswith("cmake_pch.hxx.cxx"):
            if cxx:
                pch[cmd[cmd.index("-include") + 1]] = (cmd, src)
            continue
        if src.endswith("cmake/empty.cpp"):
            continue
        if "/Unity/unity_" in src:
            with open(src) as f:
                members = UNITY_INCLUDE.findall(f.read())
        elif src.startswith(top + "/"):
            members = [src]
        else:
            continue
        members = [os.path.normpath(m) for m in members]
        members = [m for m in members if m.startswith(top + "/")]
        for m in members:
            by_dir.setdefault(os.path.dirname(m), (cmd, src))
            if "/tests/fuzz/fuzz_" in m and fuzz_command is None:
                fuzz_command = (cmd, src)
        if headers_only or (len(members) == 1 and not cxx):
            # The build compiled it on its own already.
            continue
        base = strip_command(cmd, src, keep_pch=True)
        for m in members:
            runs.append((os.path.relpath(m, top), base + ["-fsyntax-only", m], None))

    headers = subprocess.run(["git", "ls-files", "*.h"], cwd=top, capture_output=True,
                             text=True, check=True).stdout.split()
    for h in headers:
        d = os.path.dirname(os.path.join(top, h))
        found = None
        while d.startswith(top) and found is None:
            found = by_dir.get(d)
            if d == top:
                break
            d = os.path.dirname(d)
        found = found or fuzz_command
        if found is None:
            print(f"no compile command for {h}", file=sys.stderr)
            return 1
        cmd, src = found
        text = f'#include "{h}"\n#include "{h}"\n'
        # A test helper's header is checked as the test files that include it are, on the
        # tests' precompiled header (reading GoogleTest again per header cost a fifth of the
        # headers' time); a header of the engine or the tools stays on its own.
        runs.append((h, strip_command(cmd, src, keep_pch=h.startswith("tests/")) +
                     ["-fsyntax-only", "-x", "c++", "-"], text))

    if cxx:
        if not build_clang_pch(cxx, pch, tmp.name, build):
            return 1
        runs = [(what, to_clang(cxx, cmd, pch), text) for what, cmd, text in runs]

    def run(item):
        what, cmd, text = item
        p = subprocess.run(cmd, input=text, capture_output=True, text=True, cwd=build)
        return what, p.returncode, p.stdout + p.stderr

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for what, rc, output in pool.map(run, runs):
            if rc != 0:
                failed.append(what)
                print(f"--- {what} does not compile on its own:\n{output}", end="")
    count_headers = len(headers)
    print(f"{len(runs) - count_headers} source files and {count_headers} headers compiled on "
          f"their own, {len(failed)} failed")
    return 1 if failed else 0


def build_clang_pch(cxx, pch, tmpdir, build):
    """Builds, for each precompiled header of the build, clang's own from the same header and
    flags; `pch` then maps the build's header to the flags that use clang's."""
    for n, (header, (cmd, src)) in enumerate(sorted(pch.items())):
        out = os.path.join(tmpdir, f"pch{n}.pch")
        # CMake's header marks itself a system header, which clang only accepts in a header
        # that something includes.
        wrapper = os.path.join(tmpdir, f"pch{n}.h")
        with open(wrapper, "w") as f:
            f.write(f'#include "{header}"\n')
        args = [a for a in strip_command(cmd, src, keep_pch=True)
                if a not in ("-x", "c++-header", "-include", header, "-Winvalid-pch")]
        args = [cxx] + args[1:] + ["-x", "c++-header", wrapper, "-o", out]
        p = subprocess.run(args, capture_output=True, text=True, cwd=build)
        if p.returncode != 0:
            print(f"--- the precompiled header {header} does not build with {cxx}:\n"
                  f"{p.stdout}{p.stderr}", end="")
            return False
        pch[header] = ["-include-pch", out]
    return True


def to_clang(cxx, cmd, pch):
    """A syntax-only gcc command as the same command for clang, on clang's precompiled
    header."""
    # The tree's gcc-only warning options (set for gcc by generator expressions) mean nothing
    # to clang.
    compiler = cxx
    if not os.path.basename(cmd[0]).endswith("++"):
        compiler = re.sub(r"\+\+(-[0-9]+)?$", "", cxx)  # a C source: clang++ -> clang
    out = [compiler, "-Wno-unknown-warning-option"]
    args = cmd[1:]
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-include" and i + 1 < len(args) and args[i + 1] in pch:
            out += pch[args[i + 1]]
            i += 2
            continue
        if a != "-Winvalid-pch":
            out.append(a)
        i += 1
    return out


if __name__ == "__main__":
    sys.exit(main())
