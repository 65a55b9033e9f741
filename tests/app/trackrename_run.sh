#!/usr/bin/env bash
# A track renamed through the skin keeps its name after a restart. The program drives an NMEA
# simulation headless and takes taps from an input script: the route menu's "Tracks", the record
# toggle on and off (the track is stored as "Track saved at ..."), the list's first row, its
# "Details" page, "Rename" (the field starts empty: the program's own name is not offered),
# "ALPS" typed, the rename confirmed. After a second start with the same user data the user
# database holds the new name, not the old one.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
cp "$drive" drive.nmea || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
# The GPS log names the stored track.
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\ntrace = 1\n"
open("sys.txt", "w").write(text)
PYTHON
# The names the user database holds for its tracks, one a line.
names() {
    sqlite3 Zerv.db "SELECT hex(HDR) FROM TRACKS_V1" | python3 -c '
import sys
for row in sys.stdin.read().split():
    data = bytes.fromhex(row)
    if "Track saved at ".encode("utf-16-le") in data:
        print("Track saved at")
    # The field sets the letters case as it goes.
    if any(w.encode("utf-16-le") in data for w in ("Alps", "ALPS", "alps")):
        print("Alps")'
}

# The centres of the buttons on the double-resolution display: the terms, "Menu", "Tracks",
# the record toggle (on, and 8 s later off), the first row, "Details", "Rename", the letters,
# "Rename" again.
cat > input.txt << 'INPUT'
6000 key RETURN
7000 tap 336 610
8000 tap 344 344
9000 tap 104 444
17000 tap 104 444
18000 tap 240 92
19000 tap 104 372
20000 tap 104 384
21000 key A
21200 key L
21400 key P
21600 key S
22500 tap 376 600
INPUT
start_program go pos "$lon" "$lat"
wait_for "Activate state: st_track_rename" || fail "the rename page was not shown"
wait_for "Run script: \[sc_trackren_ok\]" || fail "the rename was not confirmed"
sleep 1
stop_program "first start"
grep -q "Store records track" gpstracelog.txt || fail "the recording was not stored"
[ "$(names)" = "Alps" ] || fail "after the rename the track is named: $(names)"

# The second start with the same user data reads the tracks again and ends as the user ends it.
: > input.txt
start_program go pos "$lon" "$lat"
wait_for "Activate state: " || fail "the second start showed no screen"
sleep 3
stop_program "second start"
[ "$(names)" = "Alps" ] || fail "after a restart the track is named: $(names)"
echo "the renamed track kept its name after a restart"
