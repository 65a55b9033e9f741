#!/usr/bin/env python3
"""Checks the shipped sound data; exits 1 with one line per fault.

check_voice.py PACK.zip PLAIN_AUDIO_DIR CONFIG_DIR

- Every sample name of the shipped guidance tables (CONFIG_DIR/commands*.csv and
  distances*.csv), the ordinals 1st to 9th and the event samples has a member
  "audio/<name>.ogg" or "audio/<name>.wav" in the voice pack: the guidance would write a
  "missing_audio.txt" line for any that has none. (Without tables, only the fixed names.)
- The pack's "testsound" names a member.
- No plain file of the program's "audio/" folder bears a voice sample's name: it would be
  found before the pack's.
"""
import csv
import glob
import io
import os
import re
import sys
import zipfile

FIXED = ["1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "ask_for_replan",
         "gps_signal_lost", "gps_disconnected", "recalc", "off_route", "over_speed_limit"]


def sample_tokens(text):
    for token in text.split():
        if token != "_" and not token.startswith("%"):
            yield token


def read_rows(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return list(csv.reader(f))


def table_samples(config):
    names = set()
    for path in sorted(glob.glob(os.path.join(config, "distances*.csv"))):
        for row in read_rows(path)[1:]:
            if len(row) >= 2 and row[0] and row[1]:
                for column in row[1:]:
                    names.update(sample_tokens(column))
    for path in sorted(glob.glob(os.path.join(config, "commands*.csv"))):
        for row in read_rows(path)[1:]:
            if len(row) < 3:
                continue
            if row[1].startswith("call "):
                names.update(list(sample_tokens(row[1][5:]))[1:])
            elif not row[0] and row[1] and not row[2].startswith("*"):
                names.update(sample_tokens(row[2]))
    return names


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    pack, plain, config = sys.argv[1:]
    faults = []
    with zipfile.ZipFile(pack) as z:
        members = set(z.namelist())
        info = z.read("info.ini").decode("utf-16")
    samples = {os.path.splitext(m[len("audio/"):])[0] for m in members
               if m.startswith("audio/") and m.endswith((".ogg", ".wav"))}
    for name in sorted(set(FIXED) | table_samples(config)):
        if name not in samples:
            faults.append(f"english_m1_us: {name}")
    test = re.search(r'^\s*testsound\s*=\s*"([^"]*)"', info, re.M)
    if not test or test.group(1) not in samples:
        faults.append("testsound names no sample of the pack")
    for fname in sorted(os.listdir(plain)) if os.path.isdir(plain) else []:
        base, ext = os.path.splitext(fname)
        if ext in (".ogg", ".wav") and base in samples:
            faults.append(f"audio/{fname} shadows the pack's sample {base}")
    for line in faults:
        print(line)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
