#!/usr/bin/env bash
# A new user finds an address on the demo map, routes there and watches the demo drive. The
# program, started headless without a receiver, takes its input from a script: the terms of use
# accepted, the map's Find button, "vaduz" typed and the first place chosen, "stadtle" typed
# and the first street chosen, the house number 5 (the demo map has no numbers on Städtle: the
# street's middle is taken), Done; then "Route here" on the result page, which plans from the
# last known position (where the map started) and shows the route in the cockpit; the Home key
# back to the map, its Route button and the route menu's "Simulate". The demo drive speaks into
# the sound system's WAV capture to the arrival; SIGTERM then ends it with status 0. Checked:
# every page was entered, the planned route was stored, the chosen address is the newest
# destination of the history and Vaduz a recent city, no prompt lacked a sample, and the
# capture holds the prompts of its side file, the last one the arrival (the short drive through
# Vaduz speaks them back to back, so prompts and bursts that follow within 0.3 s are compared
# as one). A second start finds the address again and taps "Simulate" on the result page at
# once: it plans the route and drives it, speaking every prompt to the arrival.
set -u
zerv=$1
# enter_program_folder, fail, drive_to_arrival, check_capture, unpack_voice,
# find_staedtle_input
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
unpack_voice

# The terms of use first; after "Route here" the route search runs in the idle frames and the
# finished route opens the cockpit; the desktop's Home key (36, the map or cockpit key) brings
# the map back before the route menu opens.
{
    echo "0 key RETURN"
    find_staedtle_input
    echo "11000 tap 104 528"
    echo "15000 key 36"
    echo "17000 tap 240 610"
    echo "19000 tap 88 232"
} > input.txt
drive_to_arrival

for state in ST_FIND_CITY ST_FIND_STREET ST_FIND_HOUSE ST_FIND_DONE ST_ROUTE_MENU ST_NAVIGATE; do
    grep -qi "Activate state: $state\$" "$errors" || fail "the page $state was never entered"
done
[ -f route.dat ] || fail "no route.dat"
[ -f missing_audio.txt ] && [ -s missing_audio.txt ] && fail "samples missing: $(cat missing_audio.txt)"
# The newest destination (the last row) is the address on Städtle, in the middle of Vaduz near
# 9.52 E 47.14 N (map units, 2^23 to the degree, at the start of its row); the city history
# holds Vaduz. Texts are UTF-16 in the rows.
python3 - << 'PYTHON' || fail "the histories do not hold the chosen address"
import sqlite3, struct
db = sqlite3.connect("Zerv.db")
rows = db.execute("SELECT F1, F2, DATA FROM HISTORY_V4 ORDER BY F1").fetchall()
assert rows, "no destination in the history"
data = bytes(rows[-1][2])
print("newest destination:", data.hex())
assert "St\u00e4dtle".encode("utf-16-le") in data, "the newest destination is not on the street"
x, y = struct.unpack_from("<ii", data, 0)
assert abs(x / 8388608 - 9.52) < 0.02 and abs(y / 8388608 - 47.14) < 0.02, (x, y)
cities = db.execute("SELECT DATA FROM CITYHISTORY_V3").fetchall()
assert any("Vaduz".encode("utf-16-le") in bytes(c[0]) for c in cities), "Vaduz is no recent city"
PYTHON
check_capture --joined
echo "the address was found, routed to and driven to with every prompt"

# Again, now the terms are accepted: "Simulate" on the result page plans the route to the
# address itself and starts the demo drive once the route is there.
{
    find_staedtle_input
    echo "11000 tap 376 528"
} > input.txt
drive_to_arrival
grep -q "Activate state: ST_XML_LEGAL_SCREEN" "$errors" && fail "the terms of use came again"
grep -qi "Activate state: ST_ROUTE_MENU" "$errors" && fail "the route menu was opened"
grep -q "Activate state: ST_NAVIGATE" "$errors" || fail "the cockpit was never shown"
check_capture --joined
echo "the result page's Simulate drove to the address with every prompt"
