#!/usr/bin/env bash
# An empty map file and the stored route. A route planned headless ("zerv go pos LON LAT") is
# stored; an empty map file beside the maps costs the next start nothing: the route stays as it
# was and nothing is said. When the map the route runs over is the one emptied (a copy cut to
# nothing), the route cannot be used: the next start sets it aside as "route.dat.1", whole, and
# says so.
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

: > maps/aaempty.tzq
start_program
wait_for "MAIN SCREEN SHOWN" || fail "an empty map file beside the maps stopped the start"
stop_program "the start beside an empty map file"
[ "$(sha256sum < route.dat)" = "$planned" ] || fail "an unrelated empty map file changed the route"
grep -q "$said" "$errors" && fail "the route was said to be set aside"
rm maps/aaempty.tzq

: > maps/liechtenstein.tzq
start_program
wait_for "$said" || fail "the route set aside was not told"
wait_for "MAIN SCREEN SHOWN" || fail "the start did not go on"
stop_program "the start over the emptied map"
[ "$(sha256sum < route.dat.1)" = "$planned" ] || fail "the route set aside is not the one planned"
echo "an unrelated empty map kept the route; the route over the emptied map was set aside and told"
