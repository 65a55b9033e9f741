#!/usr/bin/env bash
# A desktop transfer that does not arrive whole never costs the file it was to replace. In the
# synchronisation start (the companion's command 1, SIGUSR1) the desktop, our Python peer, hands
# the program a new version of its installed map: first the connection cut half-way, then a
# declaration of four gigabytes; after each the old map is there whole with nothing beside it,
# and the usual start (SIGUSR2) opens it. Then the program runs under strace, which kills it
# (SIGKILL) at the first writes and at each sync and rename of the received file in turn,
# until a run is no longer killed: after every kill the map is the old one or the new one,
# whole. At last a plain run takes the new version whole, and nothing is left beside it.
# Before that, sessions of two transfers to the map at once (the second begun before the first
# ends, their blocks interleaved, one cancelled while the other is half-way, one of an empty
# file ending between another's blocks) leave it the last whole transfer, never a mix.
set -u
zerv=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"
map=maps/liechtenstein.tzq
[ -f "$map" ] || fail "no installed map to replace"
cp "$map" old.tzq
head -c 150000 /dev/urandom > new.tzq
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port = 10001$/port = $port/" sys.txt
grep -q "^port = $port$" sys.txt || fail "sys.txt names no desktop link port"
: > input.txt

# The program's process for signals: $pid, or the one strace runs (its pid in zerv.pid).
target() {
    if [ -f zerv.pid ]; then cat zerv.pid; else echo "$pid"; fi
}
# One synchronisation start in which the desktop sends new.tzq as the map ($1: the peer's
# option); the peer's last line ("FILE <status>") goes to $handed, "" when the program ended
# first.
sync_transfer() {
    # The last round's "READY" must not stand for this one's.
    rm -f peer.out
    python3 "$peer" desktop-file "$port" new.tzq 'maps\liechtenstein.tzq' $1 > peer.out 2>&1 &
    local peerpid=$!
    helper_pids=$peerpid
    handed=""
    for _ in $(seq 600); do
        grep -qx READY peer.out && break
        sleep 0.1
    done
    kill -USR1 "$(target)"
    for _ in $(seq 1200); do
        handed=$(grep '^FILE ' peer.out)
        [ -n "$handed" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    # A program killed under the transfer leaves the peer to find out.
    wait "$peerpid"
    helper_pids=""
    handed=$(grep '^FILE ' peer.out)
}
# The map is the old one ($1 = old) or either version (any), whole, and nothing is beside it
# (with $2 = kept, a part file may be).
check_map() {
    local state
    state=$(ls maps | tr '\n' ' ')
    if cmp -s "$map" old.tzq; then
        kept=old
    elif [ "$1" = any ] && cmp -s "$map" new.tzq; then
        kept=new
    else
        fail "$round: the map is neither version whole (maps holds $state)"
    fi
    [ "${2:-}" = kept ] || [ ! -e "$map.part" ] || fail "$round: a part file is left ($state)"
}

start_program
wait_for "MAIN SCREEN SHOWN" || fail "the main screen never came"
round="the connection cut half-way"
sync_transfer cut
[ "$handed" = "FILE 0" ] || fail "$round: the desktop peer ended with '$handed'"
check_map old
echo "$round: the old map kept, nothing beside it"
round="four gigabytes declared"
sync_transfer declare=4294967295
[ "$handed" = "FILE 3" ] || fail "$round: the transfer was not refused ('$handed')"
check_map old
echo "$round: refused, the old map kept, nothing beside it"
# One synchronisation start in which the desktop sends the session $1 of two transfers to the
# map; the map must then hold what the peer wrote to expected.bin, and nothing be beside it.
session_round() {
    round="the session $1"
    # The last round's "READY" must not stand for this one's.
    rm -f peer.out
    python3 "$peer" desktop-session "$port" 'maps\liechtenstein.tzq' "$1" expected.bin \
        > peer.out 2>&1 &
    local peerpid=$!
    helper_pids=$peerpid
    for _ in $(seq 600); do
        grep -qx READY peer.out && break
        sleep 0.1
    done
    grep -qx READY peer.out || fail "$round: the desktop peer does not listen"
    kill -USR1 "$pid"
    wait "$peerpid"
    helper_pids=""
    answers=$(grep '^SESSION ' peer.out)
    [ "$answers" = "$2" ] || fail "$round: the device answered '$answers', not '$2'"
    local state
    state=$(ls maps | tr '\n' ' ')
    if ! cmp -s "$map" expected.bin; then
        cmp -s "$map" old.tzq && fail "$round: the old map stayed (maps holds $state)"
        fail "$round: the map holds $(stat -c %s "$map") bytes, not the last whole transfer"
    fi
    # A transfer still open when the connection ends is discarded just after the device hangs up.
    for _ in $(seq 100); do
        ls maps | grep -q '\.part' || break
        sleep 0.1
    done
    ls maps | grep -q '\.part' && fail "$round: a part file is left ($(ls maps | tr '\n' ' '))"
    echo "$round: the map is the last whole transfer, nothing beside it"
    cp old.tzq "$map"
}
session_round session_begin_before_end "SESSION a=END b=NONE"
session_round session_interleaved "SESSION a=END b=END"
session_round session_cancel_other "SESSION a=NONE b=END"
session_round session_empty_between "SESSION a=END b=END"

kill -USR2 "$pid"
for _ in $(seq 300); do
    [ "$(grep -c "MAIN SCREEN SHOWN" "$errors")" = 2 ] && break
    sleep 0.2
done
[ "$(grep -c "MAIN SCREEN SHOWN" "$errors")" = 2 ] || fail "no usual start after the transfers"
stop_program "after the refused transfers"
cmp -s "$map" old.tzq || fail "the usual start changed the map"

skip_without_strace
# The program under strace ($@: its options), headless, its pid in zerv.pid; $pid is strace's.
start_traced() {
    start_headless strace -f -qq -o /dev/null "$@"
    for _ in $(seq 100); do
        [ -s zerv.pid ] && return 0
        sleep 0.1
    done
    fail "the program did not start under strace"
}
# How many blocks the received file is written in follows how the socket's reads fall, which
# a loaded machine changes: the writes are killed at the first two (the file begun, the file
# half-way), the syncs and renames at each in turn until a run goes through.
killed=0
for call in write fsync,fdatasync rename,renameat,renameat2; do
    k=1
    while [ "$call" != write ] || [ "$k" -le 2 ]; do
        round="killed at ${call%%,*} #$k"
        # -P: the received file's writes and syncs, the map folder's rename and sync.
        start_traced -P "$PWD/$map.part" -P "$PWD/maps" -e trace="$call" \
            -e inject="$call:signal=KILL:when=$k"
        wait_for "MAIN SCREEN SHOWN" || fail "$round: the main screen never came"
        sync_transfer ""
        if [ "$handed" = "FILE 0" ]; then
            # Not killed: this call has no k-th step in the transfer.
            kill -TERM "$(target)"
            wait "$pid"
            pid=""
            rm -f zerv.pid
            cmp -s "$map" new.tzq || fail "$round: a whole transfer did not replace the map"
            cp old.tzq "$map"
            break
        fi
        wait "$pid"
        pid=""
        rm -f zerv.pid
        check_map any kept
        echo "$round: the $kept map whole$([ -e "$map.part" ] && echo ", a part file beside it")"
        killed=$((killed + 1))
        cp old.tzq "$map"
        k=$((k + 1))
    done
done
[ "$killed" -ge 4 ] || fail "only $killed kills landed in the transfer"

# The next transfer after the crashes: the new map whole, nothing beside it.
round="the transfer after the kills"
start_program
wait_for "MAIN SCREEN SHOWN" || fail "$round: the main screen never came"
sync_transfer ""
[ "$handed" = "FILE 0" ] || fail "$round: the desktop peer ended with '$handed'"
stop_program "$round"
cmp -s "$map" new.tzq || fail "$round: the map was not replaced"
check_map any
echo "$killed kills: every one left a whole map; the next transfer replaced it"
