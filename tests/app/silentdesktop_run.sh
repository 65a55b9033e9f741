#!/usr/bin/env bash
# A desktop that takes the synchronisation start's call and then says nothing, or only the start
# of a packet's header, is hung up on once it has been silent for the link's time-out ("timeout"
# of section "desktoplink", lowered to 2 s here): the program's trace names the silence it
# measured, and the desktop sees its end of the connection closed. The usual start then comes
# as ever.
set -u
zerv=$1
peer=$2
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port = 10001$/port = $port\ntimeout = 2/" sys.txt
grep -q "^port = $port$" sys.txt || fail "sys.txt names no desktop link port"
: > input.txt
peer_fail() {
    echo "---- the desktop peer:"
    cat peer.out 2> /dev/null
    fail "$1"
}
hang_ups() {
    grep -c "DESKTOP LINK: the desktop was silent for" "$errors"
}

start_program
wait_for "MAIN SCREEN SHOWN" || fail "the main screen never came"
# $1: the bytes the desktop sends after the call; $2: the hang-ups traced by then.
silent_round() {
    # The last round's "READY" must not stand for this one's.
    rm -f peer.out
    python3 "$peer" desktop-silent "$port" "$1" > peer.out 2>&1 &
    local peerpid=$!
    helper_pids=$peerpid
    for _ in $(seq 600); do
        grep -qx READY peer.out && break
        sleep 0.1
    done
    grep -qx READY peer.out || peer_fail "the desktop peer does not listen"
    kill -USR1 "$pid"
    for _ in $(seq 300); do
        [ "$(hang_ups)" = "$2" ] && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.2
    done
    [ "$(hang_ups)" = "$2" ] || peer_fail "a desktop silent after $1 bytes held the link"
    grep -qx CALLED peer.out || peer_fail "the device never called the desktop"
    # By the program's own clock: never before the time-out.
    local silence
    silence=$(grep -o "DESKTOP LINK: the desktop was silent for [0-9]* ms" "$errors" | tail -1 |
        grep -o "[0-9]*")
    [ "$silence" -ge 2000 ] || fail "hung up after $silence ms, before the time-out of 2 s"
    wait "$peerpid"
    helper_pids=""
    grep -qx CLOSED peer.out || peer_fail "the desktop did not see the connection closed"
    echo "silent after $1 bytes: hung up after $silence ms"
}
silent_round 0 1
silent_round 20 2

kill -USR2 "$pid"
for _ in $(seq 300); do
    [ "$(grep -c "MAIN SCREEN SHOWN" "$errors")" = 2 ] && break
    sleep 0.2
done
[ "$(grep -c "MAIN SCREEN SHOWN" "$errors")" = 2 ] || fail "no usual start after the silent desktops"
stop_program "after the silent desktops"
