#!/usr/bin/env bash
# A GPX export survives a kill. A track of 3000 points is left in the documents folder as a
# recording's safety file, which the first start stores. Then round after round the skin's
# "Menu", "Tracks", the track's row and "Export" are tapped as a user taps them, under strace,
# which kills the program (SIGKILL) at the k-th write into the export's files, k = 1, 2, ...
# until a run is no longer killed, and at the export's sync and at its rename (renameat2). After every kill
# no file stands under the track's name, and the next start's "Export" writes a whole GPX file
# that xmllint validates against the GPX 1.0 schema, with every point, and leaves no temporary
# file behind. Skipped (77) where strace cannot trace.
set -u
zerv=$1
schema=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# skip_without_strace, enter_program_folder, fail, start_headless, wait_for_end
source "$here/drive_common.sh"
skip_without_strace
[ -f "$schema" ] || { echo "no GPX 1.0 schema ($schema): run make peers"; exit 1; }
enter_program_folder "$zerv"
pid=""
cleanup() {
    [ -f zerv.pid ] && kill -KILL "$(cat zerv.pid)" 2> /dev/null
    [ -n "$pid" ] && wait "$pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
points=3000
gpx="$folder/tracks/Kill test.gpx"
temporary="$folder/tracks/.export.gpx.tmp"

# The safety file of a recording of $points points, one a second, named "Kill test".
mkdir -p "$HOME/Documents/Zerv 2006"
python3 - "$HOME/Documents/Zerv 2006/_temp_.gps" "$points" << 'PYTHON' || exit 1
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
name = "Kill test".encode("utf-16-le")
t0 = 1147176000
header = struct.pack("<6I", 667, 999, 1, 0, 0, len("Kill test")) + name + \
    struct.pack("<3I", 0, count * 12, 0)
data = struct.pack("<5I", 667, 999, t0, t0, len(header)) + header + struct.pack("<I", count)
for i in range(count):
    data += struct.pack("<Iii", t0 + i, int((9.52 + i * 1e-5) * 8388608),
                        int((47.14 + i * 1e-5) * 8388608))
open(path, "wb").write(data)
PYTHON

# The terms of use, then the taps: "Menu", "Tracks", the list's first row, "Export" (taps at
# the buttons' centres on the double-resolution display), and the export's box answered.
cat > input.txt << 'INPUT'
0 key RETURN
5000 tap 336 610
6000 tap 344 344
7000 tap 240 92
8000 tap 344 512
9000 key RETURN
INPUT

# Runs the export under the command given ($@, or none) until the GPX file is there (status 0,
# the program then ended) or the program has ended (status 1).
export_run() {
    start_headless "$@"
    for _ in $(seq 600); do
        if [ -f "$gpx" ]; then
            sleep 0.5
            kill -TERM "$(cat zerv.pid)" 2> /dev/null
            wait "$pid"
            pid=""
            return 0
        fi
        kill -0 "$pid" 2> /dev/null || { wait "$pid"; pid=""; return 1; }
        sleep 0.1
    done
    fail "the program neither ended nor exported the track"
}

check_gpx() {
    xmllint --nonet --noout --schema "$schema" "$gpx" 2> xmllint.txt ||
        { cat xmllint.txt; fail "$1: xmllint refuses the export"; }
    n=$(grep -c "<trkpt" "$gpx")
    [ "$n" = "$points" ] || fail "$1: $n points exported, the track has $points"
    [ -e "$temporary" ] && fail "$1: the temporary file was left"
    return 0
}

rounds=0
for call in write fsync renameat2; do
    k=1
    while :; do
        rm -f "$gpx" strace.txt
        export_run strace -f -qq -o strace.txt -P "$temporary" -P "$gpx" \
            -e trace=write,fsync,rename,renameat2,link -e inject="$call:signal=KILL:when=$k"
        killed=$?
        [ "$killed" = 1 ] && ! grep -q "killed by SIGKILL" strace.txt &&
            fail "$call #$k: the program ended, not killed"
        if [ "$killed" = 0 ]; then
            [ "$call" = write ] || fail "$call #$k: the export made no such call"
            break
        fi
        [ -e "$gpx" ] && fail "$call #$k: a file stands under the track's name after the kill"
        # Export again, as the user would.
        rm -f zerv.pid
        export_run || fail "$call #$k: the next start did not export the track"
        check_gpx "$call #$k"
        echo "killed at $call #$k: the next export wrote all $points points"
        rounds=$((rounds + 1))
        k=$((k + 1))
        [ "$call" != write ] && break
    done
done
[ "$rounds" -ge 5 ] || fail "only $rounds kills: the export made fewer writes than expected"
check_gpx "unkilled"
echo "$rounds kills during the export; each time the next export was whole"
