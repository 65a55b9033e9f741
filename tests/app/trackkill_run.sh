#!/usr/bin/env bash
# A recording survives a kill. A receiver of ours (the pacer) plays an NMEA drive through Vaduz
# on a pseudo-terminal named COM1, one fix a second; the program finds it, and the skin's
# "Menu", "Tracks" and record toggle, tapped as a user taps them, start a track. About 30 s
# into the recording strace kills the program (SIGKILL) at an exact step of the track's safety
# file: at each of the three writes that append one point, and at a sync of the disk. The next
# start, without a receiver, must store the track from the safety file with every point whose
# append had finished before the kill, counted in the file or not (strace's own log counts
# them), the drive's fixes one
# second apart, and delete the file. Skipped (77) where strace cannot trace.
set -u
zerv=$1
pacer=$(realpath "$2")
log=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# skip_without_strace, enter_program_folder, fail
source "$here/drive_common.sh"
skip_without_strace
enter_program_folder "$zerv"
pid=""
pacer_pid=""
cleanup() {
    [ -f zerv.pid ] && kill -KILL "$(cat zerv.pid)" 2> /dev/null
    [ -n "$pid" ] && wait "$pid" 2> /dev/null
    [ -n "$pacer_pid" ] && kill -TERM "$pacer_pid" 2> /dev/null && wait "$pacer_pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
printf '\n[GPS]\ntrace = 1\n' >> sys.txt
safety="$HOME/Documents/Zerv 2006/_temp_.gps"

# The drive at one fix a second: the pacer sends at the line's 4800 baud (480 bytes a
# second), so every second's sentences are filled up to 480 bytes with text sentences, which
# a receiver sends and the program passes over.
python3 - "$log" drive.nmea << 'PYTHON' || exit 1
import functools, sys
lines = [l.rstrip("\r\n") for l in open(sys.argv[1]) if not l.startswith("#")]
seconds, current = [], []
for line in lines:
    if line.startswith("$GPRMC") and current:
        seconds.append(current)
        current = []
    current.append(line)
seconds.append(current)
def sentence(body):
    return "$%s*%02X" % (body, functools.reduce(lambda a, c: a ^ ord(c), body, 0))
out = []
for group in seconds:
    rest = 480 - sum(len(l) + 2 for l in group)
    # Sentences of 21 to 82 bytes with their line ends.
    count = -(-rest // 82) if rest >= 21 else 0
    for i in range(count):
        size = rest // count + (1 if i < rest % count else 0)
        group.append(sentence("GPTXT,01,01,02," + "." * (size - 21)))
    out.extend(group)
open(sys.argv[2], "w", newline="").write("".join(l + "\r\n" for l in out))
PYTHON

start_pacer() {
    rm -f pacer.ready
    python3 "$pacer" drive.nmea registry.ini 4800 pacer.ready &
    pacer_pid=$!
    for _ in $(seq 100); do
        [ -f pacer.ready ] && return 0
        sleep 0.1
    done
    fail "the pacer did not start"
}
stop_pacer() {
    kill -TERM "$pacer_pid" 2> /dev/null
    wait "$pacer_pid" 2> /dev/null
    pacer_pid=""
}

# The terms of use, then "Menu", "Tracks" and the record toggle (taps at the buttons' centres
# on the double-resolution display).
cat > record.txt << 'INPUT'
0 key RETURN
7000 tap 336 610
8000 tap 344 344
9000 tap 104 444
INPUT
printf '0 key RETURN\n' > plain.txt

# The kills: (system call, its count) about 30 points into the recording. The first point
# makes the file whole; every later one is three writes (the point, the header that holds the
# points' size, the count of points), and the disk is synced every few seconds.
kills="pwrite64:85 pwrite64:86 pwrite64:87 fdatasync:9"
rounds=0
report=""
for kill in $kills; do
    call=${kill%%:*}
    k=${kill##*:}
    rm -rf Zerv.db* registry.ini "$HOME/Documents" strace.txt
    cp record.txt input.txt
    start_pacer
    start_headless strace -f -qq -o strace.txt -P "$safety" -e trace=pwrite64,fdatasync \
        -e inject="$call:signal=KILL:when=$k"
    wait_for_end 1200 0.1 || fail "$call #$k: the recording was never killed"
    stop_pacer
    grep -q "killed by SIGKILL" strace.txt || fail "$call #$k: the program ended, not killed"
    [ -f "$safety" ] || fail "$call #$k: no safety file after the kill"
    # The points of every finished append of points (not the header's rewrite at offset 20,
    # nor the 4-byte count): the next start takes them, counted or not; the first point is
    # the whole file's.
    appended=$(python3 - << 'PYTHON'
import re
n = 0
for line in open("strace.txt"):
    m = re.search(r"pwrite64\(\d+, .*, (\d+), (\d+)\) += (\d+)$", line)
    if m and m.group(1) == m.group(3) and m.group(2) != "20" and m.group(1) != "4":
        n += int(m.group(1)) // 12
print(n)
PYTHON
)
    expected=$((appended + 1))
    [ "$expected" -ge 25 ] || fail "$call #$k: killed after $expected points, not about 30 s in"

    # The next start, without a receiver, stores the track and deletes the file.
    rm -f zerv.pid
    sed -i '/^\[HKEY_LOCAL_MACHINE\\Ports\]/,$d' registry.ini 2> /dev/null
    cp plain.txt input.txt
    start_headless
    for _ in $(seq 300); do
        grep -q "MAIN SCREEN SHOWN" "$errors" && break
        kill -0 "$pid" 2> /dev/null || fail "$call #$k: the next start ended"
        sleep 0.2
    done
    sleep 1
    kill -TERM "$(cat zerv.pid)"
    wait "$pid"
    status=$?
    pid=""
    [ "$status" = 0 ] || fail "$call #$k: the next start ended with status $status"
    [ -f "$safety" ] && fail "$call #$k: the next start left the safety file"
    python3 - "$expected" drive.nmea << 'PYTHON' || fail "$call #$k: the stored track is not the drive"
import calendar, sqlite3, struct, sys
expected = int(sys.argv[1])
rows = sqlite3.connect("Zerv.db").execute("SELECT DATA FROM TRACKS_V1").fetchall()
assert len(rows) == 1, "%d tracks stored" % len(rows)
data = rows[0][0]
points = [struct.unpack_from("<Iii", data, i) for i in range(0, len(data), 12)]
assert len(points) == expected, "%d points stored, %d were written" % (len(points), expected)
# The drive's fixes, by time: every point is one of them, one second after the one before.
fixes = {}
for line in open(sys.argv[2]):
    f = line.split(",")
    if f[0] == "$GPRMC":
        t = calendar.timegm((2000 + int(f[9][4:6]), int(f[9][2:4]), int(f[9][:2]),
                             int(f[1][:2]), int(f[1][2:4]), int(f[1][4:6])))
        lat = (int(f[3][:2]) + float(f[3][2:]) / 60) * 8388608
        lon = (int(f[5][:3]) + float(f[5][3:]) / 60) * 8388608
        fixes[t] = (lon, lat)
for n, (t, lon, lat) in enumerate(points):
    assert t in fixes, "point %d at %d is no fix of the drive" % (n, t)
    assert abs(fixes[t][0] - lon) < 2 and abs(fixes[t][1] - lat) < 2, "point %d moved" % n
    assert n == 0 or t == points[n - 1][0] + 1, "point %d is not a second after the one before" % n
print("stored %d points, the last at %d" % (len(points), points[-1][0]))
PYTHON
    rounds=$((rounds + 1))
    line="killed at $call #$k after $expected points: the next start stored all $expected"
    echo "$line"
    report="$report$line\n"
done
printf "%d rounds:\n$report" "$rounds"
