#!/usr/bin/env bash
# A navigator runs once per folder. The first copy, started headless as "zerv go pos LON LAT",
# plans a route, drives an NMEA simulation and records a track ("Menu", "Tracks", the record
# toggle). While it records, a second copy is started on the same folder: it ends at once with
# status 1 and says why, the first is asked for its window, and the second opens no file of the
# folder but the lock (strace's log of its file calls, where strace can trace). The first then
# ends as the user ends it: its database is whole and holds the one track, every point a second
# after the one before and at least those recorded before the second start, and its stored
# route is the one it planned.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
# enter_program_folder, fail, start_program, stop_program, wait_for, wait_for_end
source "$(dirname "$0")/drive_common.sh"
drive=$(realpath "$drive")
enter_program_folder "$zerv"
cp "$drive" drive.nmea || exit 1
printf '\n[GPS]\nprotocol = "NMEA"\nsimulator = "drive.nmea"\ntrace = 1\n' >> sys.txt
safety="$HOME/Documents/Zerv 2006/_temp_.gps"
# The terms, then "Menu", "Tracks" and the record toggle (the buttons' centres on the
# double-resolution display).
printf '6000 key RETURN\n7000 tap 336 610\n8000 tap 344 344\n9000 tap 104 444\n' > input.txt

# The points of the safety file: 12 bytes each after the 20 leading bytes (the last of them the
# header's length), the header and the count.
points() {
    python3 - "$safety" << 'PYTHON'
import struct, sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    data = b""
header = struct.unpack_from("<I", data, 16)[0] if len(data) >= 20 else 0
print(max(0, (len(data) - 24 - header) // 12))
PYTHON
}

start_program go pos "$lon" "$lat"
first_pid=$pid
first_errors=$errors
# Until the recording holds a few points and the route is stored.
for _ in $(seq 300); do
    [ -f route.dat ] && [ "$(points)" -ge 5 ] && break
    kill -0 "$first_pid" 2> /dev/null || fail "the first copy ended"
    sleep 0.2
done
[ -f route.dat ] || fail "the first copy stored no route"
[ "$(points)" -ge 5 ] || fail "the first copy recorded no track"
route_before=$(sha256sum < route.dat)
recorded=$(points)

# The second copy on the same folder, under strace where it can trace.
second_errors=$(mktemp)
tracer=()
if command -v strace > /dev/null && strace -f -qq -o /dev/null true 2> /dev/null; then
    tracer=(strace -f -qq -o second.strace -e trace=%file,truncate,ftruncate)
fi
started=$(date +%s.%N)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ${tracer[@]+"${tracer[@]}"} \
    ./zerv go pos "$lon" "$lat" 2> "$second_errors"
status=$?
ended=$(date +%s.%N)
second=$(grep -v '^ALSA' "$second_errors")
rm -f "$second_errors"
[ "$status" = 1 ] || fail "the second copy ended with status $status, not 1: $second"
echo "$second" | grep -q "zerv: the navigator already runs in this folder (process $first_pid)" ||
    fail "the second copy did not say why it ended: $second"
python3 -c "import sys; t = float(sys.argv[2]) - float(sys.argv[1]); assert t < 5, t" \
    "$started" "$ended" || fail "the second copy did not end at once"
kill -0 "$first_pid" 2> /dev/null || fail "the first copy ended with the second"
wait_for "zqos: another start asked for the window" || fail "the first copy was not asked"
if [ ${#tracer[@]} -gt 0 ]; then
    # Every path the second copy named, which lies in the folder: only the lock.
    python3 - "$folder" << 'PYTHON' || fail "the second copy touched the first one's files"
import os, re, sys
folder = os.path.realpath(sys.argv[1])
touched = set()
lines = {}
for line in open("second.strace"):
    # "PID call(...", "call(..." (strace names the process only once it follows several), or
    # a call strace cut in two on a busy machine: "PID <... call resumed>".
    call = re.match(r"(?:\d+\s+)?(?:<\.\.\.\s+)?(\w+)", line)
    if call and call.group(1) in ("execve", "execveat"):
        continue  # the program itself, with its arguments
    for name in re.findall(r'"((?:[^"\\]|\\.)*)"', line):
        path = os.path.normpath(os.path.join(folder, name))
        if path.startswith(folder + "/"):
            touched.add(os.path.relpath(path, folder))
            lines.setdefault(os.path.relpath(path, folder), line.strip())
extra = touched - {"zerv", "zerv.lock"}
assert not extra, [lines[name] for name in sorted(extra)]
assert "zerv.lock" in touched, "the lock was not tried"
print("the second copy named only", sorted(touched))
PYTHON
fi
[ "$(sha256sum < route.dat)" = "$route_before" ] || fail "the stored route changed at the second start"

# The first copy records on and ends as the user ends it.
sleep 3
stop_program "the first copy"
[ -e zerv.lock ] && fail "the first copy left its lock file"
[ "$(sqlite3 Zerv.db 'PRAGMA integrity_check')" = ok ] || fail "the database is not whole"
python3 - "$recorded" << 'PYTHON' || fail "the recording is not whole"
import sqlite3, struct, sys
rows = sqlite3.connect("Zerv.db").execute("SELECT DATA FROM TRACKS_V1").fetchall()
assert len(rows) == 1, "%d tracks stored" % len(rows)
data = rows[0][0]
points = [struct.unpack_from("<Iii", data, i) for i in range(0, len(data), 12)]
assert len(points) >= int(sys.argv[1]), "%d points stored, %s recorded" % (len(points), sys.argv[1])
for n in range(1, len(points)):
    assert points[n][0] == points[n - 1][0] + 1, "point %d is not a second after the one before" % n
print("the track holds %d points" % len(points))
PYTHON
[ "$(sha256sum < route.dat)" = "$route_before" ] || fail "the stored route is not the one planned"
echo "the second copy ended with status 1 in $(python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$started" "$ended") s and touched nothing of the first"
