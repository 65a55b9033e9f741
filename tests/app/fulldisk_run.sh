#!/usr/bin/env bash
# A full disk while a track is recorded. The program folder and the home folder (where the
# track's safety file lies) are on a small file system of their own (a tmpfs in a user and
# mount namespace: no root needed). The program plans a route at the start, drives an NMEA
# simulation and records a track (the skin's "Menu", "Tracks" and the record toggle, as a
# user taps them); once the safety file holds points the file system is filled up. The
# toggle's second tap stores the track: the insert finds no room and the user is told, in a
# box, that the track could not be saved for lack of space; at the end the settings cannot be
# saved either, and the user is told so. Nothing else changes: no row is added, the database
# is whole, the safety file keeps the points. With room again, the next start stores the
# track from the safety file and deletes it. A second recording on a full disk gets its room
# back while the program runs: the track is stored then, with every point it recorded (none of
# which the full disk let into its safety file).
set -u
zerv=$(realpath "$1")
drive=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZQ_FULLDISK_INSIDE:-}" ]; then
    unshare -rm true 2> /dev/null || { echo "no user namespaces here: skipped"; exit 77; }
    exec unshare -rm env ZQ_FULLDISK_INSIDE=1 "$0" "$@"
fi
# fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
errors=$(mktemp)
capture=$(mktemp)
disk=$(mktemp -d)
size=$(($(du -sm "$(dirname "$zerv")" | cut -f1) + 16))
mount -t tmpfs -o size=${size}m zq_full "$disk" || { echo "no tmpfs here: skipped"; exit 77; }
folder="$disk/app"
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    cd /
    umount "$disk" 2> /dev/null
    rm -rf "$errors" "$capture" "$capture.txt" "$disk"
}
trap cleanup EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -rf "$folder/registry.ini" "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log* \
    "$folder/missing_audio.txt"
mkdir -p "$disk/home"
export HOME="$disk/home"
unset XDG_CONFIG_HOME
cd "$folder" || exit 1
cp "$drive" drive.nmea || exit 1
python3 - "$capture" << 'PYTHON' || exit 1
import sys
text = open("sys.txt").read()
text = text.replace("[interface]\n", "[interface]\nkeylanguage = \"english US\"\n"
                    "keyvoice = \"english_m1_us\"\n", 1)
# The capture lies outside the small file system: only the user's data fills it.
text = text.replace("[debug]\n", "[debug]\ninputscript = \"input.txt\"\n"
                    "sound_capture = \"%s\"\n" % sys.argv[1], 1)
open("sys.txt.nogps", "w").write(text)
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\ntrace = 1\n"
open("sys.txt", "w").write(text)
open("sys.txt.gps", "w").write(text)
PYTHON
safety="$HOME/Documents/Zerv 2006/_temp_.gps"
# The points a safety file counts.
points() {
    python3 - "$safety" << 'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack_from("<I", data, 16)[0]
print(struct.unpack_from("<I", data, 20 + h)[0])
PYTHON
}

# The terms of use, then "Menu", "Tracks" and the record toggle (taps at the buttons' centres
# on the double-resolution display); the toggle again at 40 s stores the track.
cat > input.txt << 'INPUT'
0 key RETURN
7000 tap 336 610
8000 tap 344 344
9000 tap 104 444
40000 tap 104 444
INPUT
start_program go pos 9.5160 47.1440
for _ in $(seq 300); do
    [ -f "$safety" ] && [ "$(points 2> /dev/null || echo 0)" -ge 5 ] && break
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    sleep 0.1
done
[ -f "$safety" ] || fail "the recording wrote no safety file"
sqlite3 Zerv.db "PRAGMA integrity_check" > /dev/null || fail "no database"
rows_before=$(sqlite3 Zerv.db "SELECT count(*) FROM TRACKS_V1" 2> /dev/null || echo 0)
# The disk fills up.
dd if=/dev/zero of="$disk/filler" bs=64k 2> /dev/null
df -k "$disk" | tail -1
wait_for "Not enough space" 600 0.1 || fail "no box before the end"
sleep 1
stop_program
grep -A2 "^\[Not saved\] Not enough space" "$errors" | grep -q "the track could not be saved" ||
    fail "the user was not told that the track could not be saved"
grep -A1 "^\[Not saved\] Not enough space" "$errors" | grep -q "the settings could not be saved" ||
    fail "the user was not told that the settings could not be saved"
[ "$(sqlite3 Zerv.db "PRAGMA integrity_check")" = ok ] || fail "the database is damaged"
[ "$(sqlite3 Zerv.db "SELECT count(*) FROM TRACKS_V1" 2> /dev/null || echo 0)" = "$rows_before" ] ||
    fail "a track row was added on a full disk"
kept=$(points) || fail "the safety file is gone"
[ "$kept" -ge 5 ] || fail "the safety file kept $kept points"

# Room again: the next start stores the track from the safety file.
rm -f "$disk/filler"
cp sys.txt.nogps sys.txt
printf '' > input.txt
start_program
wait_for "MAIN SCREEN SHOWN" || fail "the second start never reached the map"
sleep 2
stop_program "second start"
[ -f "$safety" ] && fail "the safety file was not taken in"
stored=$(sqlite3 Zerv.db "SELECT length(DATA) / 12 FROM TRACKS_V1 ORDER BY ID DESC LIMIT 1")
[ "$stored" = "$kept" ] || fail "the stored track has $stored points, the safety file held $kept"
echo "on a full disk the user was told; the next start stored the $kept points of the safety file"

# Again, with the disk full before the recording starts, so that its safety file gets no
# point; room comes back while the program runs: within seconds the track is stored with every
# point it recorded, and its safety file goes; the next start finds nothing left over.
rm -f Zerv.db* registry.ini
cp sys.txt.gps sys.txt
cat > input.txt << 'INPUT'
0 key RETURN
7000 tap 336 610
8000 tap 344 344
15000 tap 104 444
40000 tap 104 444
INPUT
start_program go pos 9.5160 47.1440
wait_for "MAIN SCREEN SHOWN" || fail "the start never reached the map"
dd if=/dev/zero of="$disk/filler" bs=64k 2> /dev/null
wait_for "the track could not be saved" 600 0.1 || fail "no box the second time"
kept=$(points 2> /dev/null || echo 0)
rm -f "$disk/filler"
for _ in $(seq 300); do
    [ "$(sqlite3 Zerv.db "SELECT count(*) FROM TRACKS_V1" 2> /dev/null || echo 0)" = 1 ] && break
    sleep 0.1
done
stop_program "room again"
[ "$(sqlite3 Zerv.db "SELECT count(*) FROM TRACKS_V1")" = 1 ] ||
    fail "the track was not stored once there was room"
stored=$(sqlite3 Zerv.db "SELECT length(DATA) / 12 FROM TRACKS_V1")
[ "$stored" -gt "$kept" ] ||
    fail "the stored track has $stored points, no more than the $kept the safety file kept"
[ -f "$safety" ] && fail "the stored track's safety file stayed"
cp sys.txt.nogps sys.txt
printf '' > input.txt
start_program
wait_for "MAIN SCREEN SHOWN" || fail "the third start never reached the map"
sleep 2
stop_program "third start"
[ "$(sqlite3 Zerv.db "SELECT count(*) FROM TRACKS_V1")" = 1 ] || fail "the next start added a track"
echo "with room again while the program ran, all $stored points were stored ($kept were in the" \
    "safety file)"
