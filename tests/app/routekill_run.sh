#!/usr/bin/env bash
# The stored route survives a kill at every step of its save. A first start plans a route to
# A ("zerv go pos"), a second one from there a route to B: their files are the two routes a
# start may find. Then round after round the program plans the route to B again from route A,
# under strace, which kills it (SIGKILL) at the k-th call of one system call (opening,
# writing, syncing, linking, renaming, deleting) that touches "route.dat", "route.dat.tmp" or
# "route.dat.1": k = 1, 2, ... until a run is no longer killed, for each of those calls in
# turn. After every round a plain start must find route A or route B whole and leave it in
# "route.dat": never no route, an empty one, or a destination without its route.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v strace > /dev/null || { echo "strace is not installed: skipped"; exit 77; }
strace -f -qq -o /dev/null true 2> /dev/null || { echo "strace cannot trace here: skipped"; exit 77; }
# enter_program_folder, fail
source "$here/drive_common.sh"
enter_program_folder "$zerv"
pid=""
cleanup() {
    [ -f zerv.pid ] && kill -KILL "$(cat zerv.pid)" 2> /dev/null
    [ -n "$pid" ] && wait "$pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
printf '0 key RETURN\n' > input.txt

# Starts the program (under the command given first, if any) with its own pid in zerv.pid.
start() {
    rm -f zerv.pid
    # In a subshell of its own, whose report of the kill is not wanted.
    (
        "$@" sh -c 'echo $$ > zerv.pid; exec env -u DISPLAY -u WAYLAND_DISPLAY \
            -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv "$@"' zerv "${args[@]}" 2> "$errors"
        exit $?
    ) 2> /dev/null &
    pid=$!
}
# Waits until route.dat holds the bytes of the file $1 (then ends the program with SIGTERM)
# or the program has ended; 0 when it got there.
wait_route() {
    for _ in $(seq 300); do
        if [ -n "$1" ] && cmp -s route.dat "$1"; then
            sleep 0.5
            kill -TERM "$(cat zerv.pid)" 2> /dev/null
            wait "$pid"
            pid=""
            return 0
        fi
        kill -0 "$pid" 2> /dev/null || { wait "$pid"; pid=""; return 1; }
        sleep 0.2
    done
    fail "the program neither ended nor stored the route"
}
reset_route() {
    rm -f route.dat route.dat.tmp route.dat.1
    cp "$1" route.dat
}

# Plans a route to ($2, $3) from where the last route ended and keeps its file as $1: the run
# ends once "route.dat" holds a route (over 400 bytes) other than the one before ($4).
plan_route() {
    args=(go pos "$2" "$3")
    start
    for _ in $(seq 300); do
        ! cmp -s route.dat "$4" && [ "$(stat -c %s route.dat 2> /dev/null || echo 0)" -gt 400 ] &&
            break
        sleep 0.2
    done
    sleep 1
    kill -TERM "$(cat zerv.pid)"
    wait "$pid"
    pid=""
    ! cmp -s route.dat "$4" && [ "$(stat -c %s route.dat 2> /dev/null || echo 0)" -gt 400 ] ||
        fail "no route to $2 $3"
    cp route.dat "$1"
}
# Route A from the start position, then route B from there.
plan_route route_a.dat 9.5160 47.1440 /dev/null
plan_route route_b.dat 9.5225 47.1389 route_a.dat

rounds=0
killed=0
for call in openat write fsync unlink link rename; do
    k=1
    while :; do
        reset_route route_a.dat
        start strace -f -qq -o /dev/null \
            -P "$PWD/route.dat" -P "$PWD/route.dat.tmp" -P "$PWD/route.dat.1" \
            -e trace="$call" -e inject="$call:signal=KILL:when=$k"
        if wait_route route_b.dat; then
            # Not killed: this call has no k-th step.
            break
        fi
        rounds=$((rounds + 1))
        killed=$((killed + 1))
        state=$(ls route.dat* 2> /dev/null | tr '\n' ' ')
        # The next start, without the kill: it restores the route, and nothing writes it.
        args=()
        start
        for _ in $(seq 300); do
            grep -q "MAIN SCREEN SHOWN" "$errors" && break
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.2
        done
        sleep 1
        kill -TERM "$(cat zerv.pid)" 2> /dev/null
        wait "$pid"
        pid=""
        if cmp -s route.dat route_a.dat; then
            kept=A
        elif cmp -s route.dat route_b.dat; then
            kept=B
        else
            fail "killed at $call #$k (left $state): the next start has neither route A nor B"
        fi
        echo "killed at $call #$k, left $state: the next start has route $kept"
        args=(go pos 9.5225 47.1389)
        k=$((k + 1))
    done
done
[ "$killed" -ge 6 ] || fail "only $killed kills landed in the save"
echo "$rounds rounds: every next start had route A or route B"
