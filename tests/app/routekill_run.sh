#!/usr/bin/env bash
# The stored route survives a kill at every step of its save. Three first starts plan a route
# to C, then to A and from there to B ("zerv go pos"): A and B are the two routes a start may
# find, C an older one it must never fall back to. Then round after round the program plans the
# route to B again from route A, under strace, which kills it (SIGKILL) at the k-th call of one
# system call (opening, writing, syncing, deleting, linking, renaming) that touches
# "route.dat", "route.dat.tmp", "route.dat.1" or (for the syncs) the folder: k = 1, 2, ...
# until a run is no longer killed, for each of those calls in turn, and that for each of the
# folders a save may meet:
#   stale    route A stored, route C kept as "route.dat.1", a cut "route.dat.tmp" left by a
#            save killed while writing;
#   nolinks  the same files on a file system without second names (a storage card): every
#            link fails, the old file is moved aside instead;
#   restore  no "route.dat": a save on such a file system was killed between its renames and
#            left A whole in "route.dat.tmp" (C in "route.dat.1"); the start restores A first;
#   legacy   an empty "route.dat" and A in "route.dat.1": the old save order (move the file
#            aside, then write a new one) killed before its write.
# After every round a plain start must find route A or route B whole and leave it in
# "route.dat": never no route, an empty one, the older C, or a destination without its route.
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

# Waits until route.dat holds the bytes of the file $1 (then ends the program with SIGTERM)
# or the program has ended; 0 when it got there and was not killed on the way (a kill after
# the file's last rename, at the folder's sync, leaves the new route but ends the program).
wait_route() {
    local status
    for _ in $(seq 300); do
        if [ -n "$1" ] && cmp -s route.dat "$1"; then
            sleep 0.5
            kill -TERM "$(cat zerv.pid)" 2> /dev/null
            wait "$pid"
            status=$?
            pid=""
            return $status
        fi
        kill -0 "$pid" 2> /dev/null || { wait "$pid"; pid=""; return 1; }
        sleep 0.2
    done
    fail "the program neither ended nor stored the route"
}

# Plans a route to ($2, $3) from where the last route ended and keeps its file as $1: the run
# ends once "route.dat" holds a route (over 400 bytes) other than the one before ($4).
plan_route() {
    zerv_args=(go pos "$2" "$3")
    start_headless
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
plan_route route_c.dat 9.5190 47.1410 /dev/null
plan_route route_a.dat 9.5160 47.1440 route_c.dat
plan_route route_b.dat 9.5225 47.1389 route_a.dat

# The route files as the variant $1 finds them before the save.
set_files() {
    rm -f route.dat route.dat.tmp route.dat.1
    case $1 in
    stale | nolinks)
        cp route_a.dat route.dat
        cp route_c.dat route.dat.1
        head -c "$(($(stat -c %s route_b.dat) / 2))" route_b.dat > route.dat.tmp
        ;;
    restore)
        cp route_a.dat route.dat.tmp
        cp route_c.dat route.dat.1
        ;;
    legacy)
        : > route.dat
        cp route_a.dat route.dat.1
        ;;
    esac
}

# Starts the program without a kill: it restores the route (and nothing writes it again); the
# route left in "route.dat" afterwards, A or B, is in $kept.
next_start() {
    zerv_args=()
    start_headless
    for _ in $(seq 300); do
        grep -q "MAIN SCREEN SHOWN" "$errors" && break
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.2
    done
    sleep 1
    kill -TERM "$(cat zerv.pid)" 2> /dev/null
    wait "$pid"
    pid=""
    kept=""
    cmp -s route.dat route_a.dat && kept=A
    cmp -s route.dat route_b.dat && kept=B
    return 0
}

rounds=0
for variant in stale nolinks restore legacy; do
    variant_rounds=0
    for call in openat write fsync unlink link rename; do
        [ "$variant" = nolinks ] && [ "$call" = link ] && continue
        paths=(-P "$PWD/route.dat" -P "$PWD/route.dat.tmp" -P "$PWD/route.dat.1")
        # The folder's sync makes the renames last.
        [ "$call" = fsync ] && paths+=(-P "$PWD")
        trace=$call
        links=()
        if [ "$variant" = nolinks ]; then
            trace=$call,link
            links=(-e inject=link:error=EPERM)
        fi
        k=1
        while :; do
            set_files "$variant"
            zerv_args=(go pos 9.5225 47.1389)
            start_headless strace -f -qq -o /dev/null "${paths[@]}" -e trace="$trace" \
                -e inject="$call:signal=KILL:when=$k" "${links[@]}"
            if wait_route route_b.dat; then
                # Not killed: this call has no k-th step.
                break
            fi
            rounds=$((rounds + 1))
            variant_rounds=$((variant_rounds + 1))
            state=$(ls route.dat* 2> /dev/null | tr '\n' ' ')
            next_start
            [ -n "$kept" ] ||
                fail "$variant, killed at $call #$k (left $state): the next start has neither route A nor B"
            echo "$variant: killed at $call #$k, left $state: the next start has route $kept"
            k=$((k + 1))
            # A save has a handful of each; a run that always ends early never got there.
            [ "$k" -le 12 ] || fail "$variant: runs are still ended at $call #$k"
        done
    done
    [ "$variant_rounds" -ge 5 ] || fail "$variant: only $variant_rounds kills landed in the save"
done
echo "$rounds rounds: every next start had route A or route B"
