#!/usr/bin/env bash
# An empty map file and the stored route. A route planned headless ("zerv go pos LON LAT") is
# stored; an empty map file beside the maps, and one the user may not read, are named once in a
# box at the next start, which goes on with the other maps: the route stays as it was and is not
# said to be set aside. When the map the route runs over is the one emptied (a copy cut to
# nothing), the route cannot be used: the next start names that file and sets the route aside
# as "route.dat.1", whole, and says so.
set -u
zerv=$1
lon=$2
lat=$3
# enter_program_folder, fail, start_program, stop_program, wait_for
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
printf '0 key RETURN\n' > input.txt
start_program go pos "$lon" "$lat"
for _ in $(seq 300); do
    [ -s route.dat ] && break
    kill -0 "$pid" 2> /dev/null || fail "the start that plans ended"
    sleep 0.2
done
wait_for "MAIN SCREEN SHOWN" || fail "the start that planned showed no map"
stop_program "the start that planned"
[ -s route.dat ] || fail "no route stored"
planned=$(sha256sum < route.dat)
said="The stored route cannot be used with the maps installed now."

unreadable="This map file cannot be read and is not used: "
: > maps/aaempty.tzq
cp maps/liechtenstein.tzq maps/locked.tzq
chmod 000 maps/locked.tzq
names="aaempty.tzq, locked.tzq"
if cat maps/locked.tzq > /dev/null 2>&1; then
    # A user that reads every file whatever its mode (root): no file it cannot read.
    rm maps/locked.tzq
    names="aaempty.tzq"
fi
start_program
wait_for "MAIN SCREEN SHOWN" || fail "an empty map file beside the maps stopped the start"
stop_program "the start beside an empty map file"
[ "$(sha256sum < route.dat)" = "$planned" ] || fail "an unrelated empty map file changed the route"
grep -q "$said" "$errors" && fail "the route was said to be set aside"
[ "$(grep -c "] $unreadable" "$errors")" = 1 ] || fail "the unreadable map files were not told once"
grep -qF "] $unreadable$names" "$errors" || fail "the box did not name the files: $(grep "$unreadable" "$errors")"
rm -f maps/aaempty.tzq maps/locked.tzq

cp maps/liechtenstein.tzq liechtenstein.keep
: > maps/liechtenstein.tzq
start_program
wait_for "$said" || fail "the route set aside was not told"
grep -qF "$unreadable""liechtenstein.tzq" "$errors" || fail "the emptied map file was not named"
wait_for "MAIN SCREEN SHOWN" || fail "the start did not go on"
stop_program "the start over the emptied map"
[ "$(sha256sum < route.dat.1)" = "$planned" ] || fail "the route set aside is not the one planned"

# The map comes back and the user plans on: the route set aside stays "route.dat.1" through
# every later route, until the user takes it away; the saves after that keep the previous
# route as "route.dat.1" again.
mv liechtenstein.keep maps/liechtenstein.tzq
plan_again() {
    local before
    before=$(stat -c %i route.dat)
    start_program go pos "$lon" "$lat"
    for _ in $(seq 300); do
        [ "$(stat -c %i route.dat 2> /dev/null)" != "$before" ] && break
        kill -0 "$pid" 2> /dev/null || fail "$1: the start that plans ended"
        sleep 0.2
    done
    [ "$(stat -c %i route.dat)" != "$before" ] || fail "$1: no route stored"
    stop_program "$1"
}
for round in "the first route after" "the second route after"; do
    plan_again "$round"
    [ "$(sha256sum < route.dat.1)" = "$planned" ] || fail "$round: the route set aside went"
done
rm route.dat.1
previous=$(sha256sum < route.dat)
plan_again "the route after the user took the set-aside one away"
[ "$(sha256sum < route.dat.1)" = "$previous" ] || fail "the previous route is not kept again"
echo "an unrelated empty map kept the route; the route over the emptied map was set aside and"
echo "told, and stayed through the later routes"
