#!/usr/bin/env python3
"""Makes the program's sound samples from a word list (see english_m1_us.words).

make_sounds.py ogg LIST OUTDIR   OUTDIR/<name>.ogg (22,050 Hz mono, Ogg Vorbis quality 2)
make_sounds.py wav LIST OUTDIR   OUTDIR/<name>.wav (22,050 Hz mono, 16-bit)
A fourth argument names the espeak-ng voice that speaks (en-us without one).

Only samples whose line changed or whose file is missing are made again (OUTDIR/.made records
the line each file was made from); files of names no longer listed are removed.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import zlib

RATE = "22050"


def read_list(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3 or parts[1] not in ("say", "tone"):
                sys.exit(f"{path}:{number}: expected '<name> say|tone <arguments>'")
            name = parts[0]
            if "/" in name or "\\" in name or name.startswith(".") or name in entries:
                sys.exit(f"{path}:{number}: bad or repeated name {name!r}")
            entries[name] = (parts[1], parts[2])
    return entries


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make(kind, name, how, outdir, work, voice):
    what, args = how
    raw = os.path.join(work, name + ".raw.wav")
    pcm = os.path.join(work, name + ".wav")
    if what == "say":
        run(["espeak-ng", "-v", voice, "-w", raw, args])
        # Silence trimmed at both ends: the parts of a prompt follow each other closely.
        run(["sox", "-D", raw, "-r", RATE, "-c", "1", "-b", "16", pcm,
             "silence", "1", "0.01", "0.1%", "reverse", "silence", "1", "0.01", "0.1%", "reverse"])
        os.remove(raw)
    else:
        run(["sox", "-D", "-n", "-r", RATE, "-c", "1", "-b", "16", pcm] + args.split())
    target = os.path.join(outdir, name + "." + kind)
    if kind == "wav":
        os.replace(pcm, target)
        return
    # A serial number from the name: the same list makes the same files.
    serial = str(zlib.crc32(name.encode()) & 0x7FFFFFFF)
    run(["oggenc", "-Q", "-q", "2", "-s", serial, "-o", target + ".part", pcm])
    os.replace(target + ".part", target)
    os.remove(pcm)


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("ogg", "wav"):
        sys.exit(__doc__)
    kind, listpath, outdir = sys.argv[1:4]
    voice = sys.argv[4] if len(sys.argv) == 5 else "en-us"
    entries = read_list(listpath)
    work = os.path.join(outdir, ".work")
    os.makedirs(work, exist_ok=True)
    record = os.path.join(outdir, ".made")
    try:
        with open(record, encoding="utf-8") as f:
            made = json.load(f)
    except (OSError, ValueError):
        made = {}
    for fname in os.listdir(outdir):
        base, ext = os.path.splitext(fname)
        if ext == "." + kind and base not in entries:
            os.remove(os.path.join(outdir, fname))
    todo = [n for n, how in entries.items()
            if made.get(n) != list(how) or not os.path.exists(os.path.join(outdir, n + "." + kind))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for future in [pool.submit(make, kind, n, entries[n], outdir, work, voice) for n in todo]:
            future.result()
    with open(record + ".part", "w", encoding="utf-8") as f:
        json.dump({n: list(how) for n, how in entries.items()}, f, indent=0, sort_keys=True)
    os.replace(record + ".part", record)
    if not os.listdir(work):
        os.rmdir(work)


if __name__ == "__main__":
    main()
