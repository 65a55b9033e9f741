#!/usr/bin/env bash
# Two copies of the navigator in two program folders of one user share the documents folder,
# where the track recorder keeps its safety file. The first copy, started headless as
# "zerv go pos LON LAT", records a track along an NMEA simulation ("Menu", "Tracks", the record
# toggle). While it records, a copy of the program in a second folder starts and records too:
# it keeps the first one's live safety file out of its database and never writes it. The second
# ends as the user ends it, with its own track stored; the first is killed, and its next start
# takes its whole track back from the safety file: every point a second after the one before,
# at least those recorded before the second copy started.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
# enter_program_folder, fail, start_program, stop_program, wait_for
source "$(dirname "$0")/drive_common.sh"
drive=$(realpath "$drive")
enter_program_folder "$zerv"
cp "$drive" drive.nmea || exit 1
printf '\n[GPS]\nprotocol = "NMEA"\nsimulator = "drive.nmea"\ntrace = 1\n' >> sys.txt
safety="$HOME/Documents/Zerv 2006/_temp_.gps"
# The terms, then "Menu", "Tracks" and the record toggle (the buttons' centres on the
# double-resolution display).
printf '6000 key RETURN\n7000 tap 336 610\n8000 tap 344 344\n9000 tap 104 444\n' > input.txt
# The second program folder: the same program and settings, its own database and route.
second=$(mktemp -d)
second_errors=$(mktemp)
cp -a "$folder/." "$second/" || exit 1
rm -rf "$second/home"
cleanup_second() {
    [ -n "${second_pid:-}" ] && kill -KILL "$second_pid" 2> /dev/null
    rm -rf "$second" "$second_errors"
    leave_program_folder
}
trap cleanup_second EXIT

# The points of the safety file and the time of its first one: 12 bytes each after the 20
# leading bytes (the last of them the header's length), the header and the count.
safety_state() {
    python3 - "$safety" << 'PYTHON'
import struct, sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    data = b""
header = struct.unpack_from("<I", data, 16)[0] if len(data) >= 20 else 0
first = 24 + header
points = max(0, (len(data) - first) // 12)
print(points, struct.unpack_from("<I", data, first)[0] if points else 0)
PYTHON
}
# The tracks of a database: each one's point count, and whether every point is a second after
# the one before.
tracks_of() {
    python3 - "$1" << 'PYTHON'
import sqlite3, struct, sys
for (data,) in sqlite3.connect(sys.argv[1]).execute("SELECT DATA FROM TRACKS_V1"):
    p = [struct.unpack_from("<Iii", data, i) for i in range(0, len(data), 12)]
    print(len(p), all(p[n][0] == p[n - 1][0] + 1 for n in range(1, len(p))))
PYTHON
}

start_program go pos "$lon" "$lat"
first_pid=$pid
for _ in $(seq 300); do
    read -r n _ <<< "$(safety_state)"
    [ "$n" -ge 5 ] && break
    kill -0 "$first_pid" 2> /dev/null || fail "the first copy ended"
    sleep 0.2
done
read -r recorded first_time <<< "$(safety_state)"
[ "$recorded" -ge 5 ] || fail "the first copy recorded no track"

# The second copy, in its own folder with the same home, records too.
(cd "$second" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 \
    ./zerv go pos "$lon" "$lat" 2> "$second_errors") &
second_pid=$!
said="Track safety file is kept by another copy of the program"
for _ in $(seq 300); do
    grep -q "$said" "$second_errors" && break
    kill -0 "$second_pid" 2> /dev/null || fail "the second copy ended: $(tail -20 "$second_errors")"
    sleep 0.2
done
grep -q "$said" "$second_errors" || fail "the second copy did not leave the safety file alone"
# The second copy's recording runs, and the first records a few more points beside it.
for _ in $(seq 300); do
    grep -qs "Start new track recording" "$second/gpstracelog.txt" && break
    kill -0 "$second_pid" 2> /dev/null || fail "the second copy ended: $(tail -20 "$second_errors")"
    sleep 0.2
done
grep -qs "Start new track recording" "$second/gpstracelog.txt" ||
    fail "the second copy did not start recording"
read -r beside _ <<< "$(safety_state)"
for _ in $(seq 300); do
    read -r n _ <<< "$(safety_state)"
    [ "$n" -ge $((beside + 5)) ] && break
    sleep 0.2
done
read -r now now_first <<< "$(safety_state)"
[ "$now_first" = "$first_time" ] || fail "the safety file is not the first copy's any more"
[ "$now" -ge "$recorded" ] || fail "the first copy's safety file lost points ($now of $recorded)"
kill -TERM "$second_pid"
wait "$second_pid"
status=$?
second_pid=""
[ "$status" = 0 ] || fail "the second copy ended with status $status"
second_tracks=$(tracks_of "$second/Zerv.db")
[ "$(echo "$second_tracks" | wc -l)" = 1 ] ||
    fail "the second copy's database does not hold its one track: $second_tracks"
read -r n whole <<< "$second_tracks"
[ "$n" -ge 1 ] && [ "$whole" = True ] || fail "the second copy's track: $second_tracks"

# The first copy is killed while it records; its next start takes the whole track back.
read -r recorded _ <<< "$(safety_state)"
kill -KILL "$first_pid"
wait "$first_pid" 2> /dev/null
pid=""
printf '' > input.txt
start_program
wait_for "Track safety file recovered" || fail "the first copy's next start recovered nothing"
wait_for "MAIN SCREEN SHOWN" || fail "the first copy's next start did not go on"
stop_program "the first copy's next start"
tracks=$(tracks_of Zerv.db)
[ "$(echo "$tracks" | wc -l)" = 1 ] || fail "the first copy's database holds: $tracks"
read -r n whole <<< "$tracks"
[ "$whole" = True ] || fail "the recovered track is not whole"
[ "$n" -ge "$recorded" ] || fail "the recovered track holds $n points of $recorded"
echo "the copy in the second folder left the first one's safety file alone; the first's track"
echo "came back whole ($n points) and the second stored its own"
