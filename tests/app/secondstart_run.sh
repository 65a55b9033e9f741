#!/usr/bin/env bash
# A new user's first two starts, headless and without a receiver, driven by the input script.
# The first start has no language chosen: the language page takes the script's OK (its times
# count from the page's first frame), the maps load, the terms of use are accepted and the
# script closes the window. The settings now keep a start position inside the map. Before the
# second start "route.dat" is damaged (its entries do not join). The second start goes
# through the loading screen to the map, no page before it, restores no route from the damaged
# file and goes on; the address found on the
# find pages is routed to with "Route here" from where the map started: the cockpit opens and
# the stored route starts at the kept start position.
set -u
zerv=$1
damaged=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, wait_for, find_staedtle_input
source "$here/drive_common.sh"
enter_program_folder "$zerv"
# A first start: no language or voice chosen yet.
sed -i '/^keylanguage = /d; /^keyvoice = /d' sys.txt

# The language page's OK (at its centre on the double-resolution display), then the terms of
# use, then the window's close: the run ends by itself.
printf '800 tap 376 584\n2000 key RETURN\n3000 close\n' > input.txt
start_program
wait_for_end || fail "the first start did not end on the script's close"
[ "$status" = 0 ] || fail "first start: exit status $status, expected 0"
grep -q "Activate state: SETTINGS_LANGUAGE_LANG_START" "$errors" || fail "no language page"
grep -q "MAIN SCREEN SHOWN" "$errors" || fail "the language page's OK never led to the map"
grep -q "Activate state: ST_XML_LEGAL_SCREEN" "$errors" || fail "no terms of use"
# The settings keep the start position: blob values 3 and 4 (after the map index and the POI
# distance), inside Liechtenstein.
start=$(python3 - << 'PYTHON'
import sqlite3, struct
db = sqlite3.connect("Zerv.db")
row = db.execute("SELECT DATA FROM SETTINGS_V1").fetchone()
x, y = struct.unpack_from("<ii", bytes(row[0]), 8)
assert 9.47 < x / 8388608 < 9.64 and 47.04 < y / 8388608 < 47.28, (x / 8388608, y / 8388608)
print(x, y)
PYTHON
) || fail "the settings keep no start position inside the map"

# The second start over a damaged stored route, to an address on the find pages and "Route
# here".
cp "$damaged" route.dat
{
    find_staedtle_input
    echo "11000 tap 104 528"
} > input.txt
start_program
wait_for "Activate state: ST_NAVIGATE" || fail "the route to the address never opened the cockpit"
stop_program "second start"
grep -q "START STEP STARTING" "$errors" || fail "the loading screen's steps did not run"
grep -qi "Activate state: st_start" "$errors" && fail "a page was shown before the map"
grep -q "Can't find any road" "$errors" && fail "no road near the start position"
grep -q "con_next" "$errors" && fail "the damaged route stopped the program"
# The stored route: two waypoints, the first at the kept start position.
python3 - "$start" << 'PYTHON' || fail "the stored route does not start at the kept start position"
import sys
want = [int(v) for v in sys.argv[1].split()]
data = open("route.dat", "rb").read()
bit = 0
def take(n):
    global bit
    v = 0
    for i in range(n):
        v |= ((data[(bit + i) // 8] >> ((bit + i) % 8)) & 1) << i
    bit += n
    return v
def word():
    v = take(32)
    return v - (1 << 32) if v >= 1 << 31 else v
files = 0
def code():
    global files
    c = word()
    if c == files:
        word(); word()
        files += 1
assert word() == 0x1EAB0F05
for _ in range(7): word()
for _ in range(word()):
    code(); word(); word()
for _ in range(6): word()
for _ in range(word()):
    code(); word(); word(); word(); word()
for _ in range(word()):
    kind = take(8)
    for _ in range(2 if kind in (0, 1, 3) else 4): word()
count = word()
assert count == 2, count
word(); word()
x, y = word(), word()
print("route start", x, y, "kept", want)
assert [x, y] == want
PYTHON
echo "the second start routed from the kept start position over a damaged stored route"
