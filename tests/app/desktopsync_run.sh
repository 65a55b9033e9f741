#!/usr/bin/env bash
# A synchronisation with the desktop companion, headless, with our Python peer as the desktop.
# The running program takes the companion's PC command 1 as SIGUSR1: it starts again in
# synchronisation mode, shows the "sync" screen and calls the desktop, which sends it a file and
# brings the tracks into step (the desktop's track becomes a row of the device's database).
# PC command 2 (SIGUSR2) starts it again as usual: the link is closed and the map comes back.
# SIGTERM then ends the run with status 0.
set -u
zerv=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"
# The desktop peer's output.
peer_fail() {
    echo "---- the desktop peer:"
    cat peer.out 2> /dev/null
    fail "$1"
}
# Until the peer has printed the line $1 (60 s), while the program runs.
await_peer() {
    for _ in $(seq 300); do
        grep -qx "$1" peer.out 2> /dev/null && return 0
        kill -0 "$pid" 2> /dev/null || return 1
        sleep 0.2
    done
    return 1
}
shown_times() {
    grep -c "MAIN SCREEN SHOWN" "$errors"
}

# The desktop listens on a free loopback port; the device's settings name it.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port = 10001$/port = $port/" sys.txt
grep -q "^port = $port$" sys.txt || fail "sys.txt names no desktop link port"
: > input.txt
# The file the desktop hands over, and the desktop's tracks table with one track of three points.
head -c 70000 /dev/urandom > desk.bin
python3 - "$peer" << 'PYTHON' || fail "no desktop database"
import importlib.util, sqlite3, struct, sys
spec = importlib.util.spec_from_file_location("desktoppeer", sys.argv[1])
peer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peer)
points = b"".join(struct.pack("<Iii", 1150000000 + i, 81000000 + 64 * i, 395000000) for i in range(3))
db = sqlite3.connect("desk.db")
db.execute("CREATE TABLE TRACKS_V1 (F1 INTEGER, F2 INTEGER, HDR BLOB, DATA BLOB)")
db.execute("INSERT INTO TRACKS_V1 VALUES (?, ?, ?, ?)",
           (1150000000, 1150000100, peer.track_header("From the desk"), points))
db.commit()
PYTHON

start_program
wait_for "MAIN SCREEN SHOWN" || fail "the main screen never came"
python3 "$peer" desktop "$port" desk.bin handed.bin desk.db > peer.out 2>&1 &
peerpid=$!
helper_pids=$peerpid
await_peer READY || peer_fail "the desktop peer does not listen"

# PC command 1: the synchronisation start.
kill -USR1 "$pid"
wait_for "Activate state: \(st_sync\|ST_SYNC\)" || fail "no synchronisation screen"
await_peer CALLED || peer_fail "the device never called the desktop"
await_peer "FILE 0" || peer_fail "the file did not go over"
await_peer "SENT 1 RECEIVED 0" || peer_fail "the tracks were not synchronised"
[ "$(shown_times)" = 1 ] || fail "the synchronisation start loaded the map"
cmp -s desk.bin handed.bin || fail "the handed file differs from the desktop's"

# PC command 2: the usual start again, which hangs up on the desktop.
kill -USR2 "$pid"
for _ in $(seq 300); do
    [ "$(shown_times)" = 2 ] && break
    sleep 0.2
done
[ "$(shown_times)" = 2 ] || fail "no usual start after command 2"
await_peer CLOSED || peer_fail "the link stayed open after the usual start"
wait "$peerpid"
peerstatus=$?
helper_pids=""
[ "$peerstatus" = 0 ] || peer_fail "the desktop peer ended with status $peerstatus"
stop_program "after the synchronisation"

# The desktop's track is a row of the device's database, points and all.
python3 - << 'PYTHON' || fail "the desktop's track is not in the device's database"
import sqlite3
rows = sqlite3.connect("Zerv.db").execute("SELECT F1, HDR, LENGTH(DATA) FROM TRACKS_V1").fetchall()
assert len(rows) == 1, rows
f1, hdr, size = rows[0]
assert f1 == 1150000000, f1
assert "From the desk".encode("utf-16-le") in bytes(hdr), hdr
assert size == 36, size
PYTHON
echo "synchronised: $(cat peer.out | tr '\n' ' ')"
