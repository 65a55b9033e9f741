#!/usr/bin/env bash
# Tracks and the route menu in a headless drive. The program plans its route at the start
# ("zerv go pos LON LAT") and drives an NMEA simulation, and taps through the skin (the route menu's
# "Tracks"): the toggle records part of the drive, a second flip stores it as "Track saved
# at ..." in TRACKS_V1, "Export" writes it as "tracks/<name>.gpx" (xmllint reads it) and
# "Replay" plays it as the receiver: the map follows it (two screenshots differ) and the
# capture stays silent while it plays, though the planned route is still guided. A second run
# taps "Skip", "Bypass" and an itinerary row's "Avoid": each starts a new route search, which
# the trace names.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
# enter_program_folder (this script's own fail follows)
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
rm -rf tracks lumora_error.txt gpstracelog.txt zqscreen_*.bmp
cp "$drive" drive.nmea || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
# The GPS log names the recording, the stored track and the driver's replay state.
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\ntrace = 1\n"
open("sys.txt", "w").write(text)
PYTHON
mkdir voicepack && (cd voicepack && unzip -q ../voice/english_m1_us.zip) || exit 1
pid=
fail() {
    echo "$1"
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null
    grep -v '^ALSA\|^I18N\|^AutoZoom\|state lock' "$errors" | tail -40
    [ -f lumora_error.txt ] && cat lumora_error.txt
    exit 1
}
# Waits up to $1 tenths of a second for the command that follows to succeed.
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
# Output frames of the capture so far (16-bit mono after the 44-byte header).
frames() {
    echo $((($(stat -c %s capture.wav) - 44) / 2))
}
traced() {
    grep -qF "$1" "$errors"
}
logged() {
    grep -qF "$1" gpstracelog.txt 2> /dev/null
}
shots() {
    [ "$(ls zqscreen_*.bmp 2> /dev/null | wc -l)" -ge "$1" ]
}

# ---- Recording, export and replay -------------------------------------------------------
# The terms are accepted once the route, planned while they wait, is there, so the map stays on
# the screen (a route planned after that would bring the cockpit). Then the buttons' centres
# on the double-resolution display: "Menu", "Tracks", the record toggle (on, and 12 s later
# off), the list's first row, "Export" (its box answered with RETURN), "Replay" (back to the
# map), then a screenshot every second.
cat > input.txt << 'INPUT'
6000 key RETURN
7000 tap 336 610
8000 tap 344 344
9000 tap 104 444
21000 tap 104 444
22000 tap 240 92
23000 tap 344 512
23500 key RETURN
24000 tap 344 444
26000 key F8
27000 key F8
28000 key F8
29000 key F8
30000 key F8
INPUT
start
wait_for 300 logged "Start new track recording." || fail "no recording started"
wait_for 300 logged "Store records track" || fail "the recording was not stored"
wait_for 100 logged "driver state changed: TRACK_PLAY" || fail "no replay started"
# The replay's span in the capture's time line, which runs on the program's own clock from the
# capture's start: the file grows only while the output is open (it closes when idle, and the
# silence is filled in when it opens again or the program ends), so its size while the
# replay plays says nothing. The span is taken by the clock and placed on the time line once
# the program has ended, its whole length then known. The replay's own start (the tap's
# click) is left out of the quiet part: a second.
played=$(date +%s.%N)
notes_played=$(wc -l < capture.wav.txt)
wait_for 200 shots 5 || fail "no screenshots of the replay"
shot=$(date +%s.%N)
# Every prompt is noted the moment it starts: none may start while the replay plays.
spoken=$(tail -n +$((notes_played + 1)) capture.wav.txt)
[ -z "$spoken" ] || fail "spoken during the replay: $spoken"
stop
ended=$(date +%s.%N)
read -r first last < <(python3 -c "
import sys
played, shot, ended, frames = map(float, sys.argv[1:])
origin = ended - frames / 22050
print(int((played + 1 - origin) * 22050), int((shot - origin) * 22050))
" "$played" "$shot" "$ended" "$(frames)")
sed -n '/driver state changed: TRACK_PLAY/,$p' gpstracelog.txt | grep -q "changed: SIMULATION_PLAY" &&
    fail "the simulation came back during the replay"

rows=$(sqlite3 Zerv.db "SELECT hex(HDR) FROM TRACKS_V1") || fail "no TRACKS_V1"
python3 - "$rows" << 'PYTHON' || fail "TRACKS_V1 holds no \"Track saved at ...\""
import sys
rows = sys.argv[1].split()
assert len(rows) == 1, rows
assert "Track saved at ".encode("utf-16-le") in bytes.fromhex(rows[0])
PYTHON
gpx=$(ls tracks/*.gpx 2> /dev/null)
[ "$(echo "$gpx" | grep -c .)" = 1 ] || fail "not one exported track: $gpx"
case "$gpx" in "tracks/Track saved at "*.gpx) ;; *) fail "the GPX is misnamed: $gpx" ;; esac
xmllint --noout "$gpx" || fail "xmllint refuses $gpx"
points=$(grep -o "<trkpt" "$gpx" | wc -l)
[ "$points" -ge 5 ] || fail "only $points points in $gpx"
python3 - zqscreen_*.bmp << 'PYTHON' || fail "the map did not follow the replay"
import sys
shots = [open(name, "rb").read() for name in sys.argv[1:]]
# The receiver is out of play: a map that moves from one second to the next follows the
# replay. Most of the frame changes then.
def changed(a, b):
    return sum(1 for x, y in zip(a[54:], b[54:]) if x != y) / len(a)
moves = [changed(a, b) for a, b in zip(shots, shots[1:])]
print("the map changed by", ["%.2f" % m for m in moves])
assert sum(m > 0.1 for m in moves) >= 2
PYTHON
python3 - "$first" "$last" << 'PYTHON' || fail "the replay was not silent"
import struct, sys, wave
first, last = int(sys.argv[1]), int(sys.argv[2])
assert last - first > 22050, "the capture hardly advanced: %d frames" % (last - first)
for line in open("capture.wav.txt"):
    frame, name = line.split()
    assert not first - 22050 <= int(frame) <= last, "%s spoken during the replay" % name
w = wave.open("capture.wav")
w.setpos(first)
frames = w.readframes(last - first)
loudest = max(abs(v) for v in struct.unpack("<%dh" % (len(frames) // 2), frames))
assert loudest <= 64, "level %d during the replay" % loudest
print("replay silent over %d frames" % (last - first))
PYTHON
echo "a recorded drive was stored, exported and replayed silently with the map following"

# ---- The route menu's re-plans ----------------------------------------------------------
# A new user again; the terms, "Menu", "Skip", "Bypass", "Itinerary", its first row, "Avoid".
rm -rf registry.ini Zerv.db route.dat capture.wav capture.wav.txt gpstracelog.txt
cat > input.txt << 'INPUT'
6000 key RETURN
7000 tap 336 610
8000 tap 136 184
10000 tap 344 184
12000 tap 136 104
13000 tap 240 96
14000 tap 344 512
INPUT
start
for command in SKIPNEXTVIAPOINT BYPASSROUTE ITINER_AVOID; do
    wait_for 300 traced "Route search started by $command." || fail "$command started no search"
done
# The avoiding search ends in the map; the program goes on driving.
navigating() {
    traced "Activate state: ST_NAVIGATE"
}
wait_for 100 navigating || fail "the new route is not driven"
stop
[ -f route.dat ] || fail "no route.dat"
echo "skip, bypass and avoid each started a new route search"
