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
# enter_program_folder (this script's own fail follows)
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
rm -rf tracks lumora_error.txt gpstracelog.txt
cp "$drive" drive.nmea || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\ntrace = 1\n"
open("sys.txt", "w").write(text)
PYTHON
pid=
fail() {
    echo "$1"
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    grep -v '^ALSA\|^I18N\|^AutoZoom\|state lock' "$errors" | tail -40
    [ -f lumora_error.txt ] && cat lumora_error.txt
    exit 1
}
wait_for() {
    local n=$1
    shift
    for _ in $(seq "$n"); do
        "$@" && return 0
        kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
        sleep 0.1
    done
    return 1
}
start() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv go pos "$lon" "$lat" \
        2> "$errors" &
    pid=$!
}
stop() {
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    pid=
    [ "$status" = 0 ] || fail "exit status $status, expected 0"
}
traced() {
    grep -qF "$1" "$errors"
}
logged() {
    grep -qF "$1" gpstracelog.txt 2> /dev/null
}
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
start
wait_for 300 logged "Store records track" || fail "the recording was not stored"
wait_for 200 traced "Activate state: st_track_rename" || fail "the rename page was not shown"
wait_for 100 traced "Run script: [sc_trackren_ok]" || fail "the rename was not confirmed"
sleep 1
stop
[ "$(names)" = "Alps" ] || fail "after the rename the track is named: $(names)"

# The second start with the same user data reads the tracks again and ends as the user ends it.
: > input.txt
start
wait_for 200 traced "Activate state: " || fail "the second start showed no screen"
sleep 3
stop
[ "$(names)" = "Alps" ] || fail "after a restart the track is named: $(names)"
echo "the renamed track kept its name after a restart"
