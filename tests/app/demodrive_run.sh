#!/usr/bin/env bash
# The cockpit of a demo drive along a route with one via point, read off the program's own
# screenshots. The program starts headless without a receiver and takes its input from a
# script: the terms of use, then the find pages (Städtle in Vaduz, "Route here": the route from
# where the map starts, nearby), again (a street in the south of Vaduz, "Map": the cursor
# there), the route menu's "Via here", and its "Simulate": about 2.5 km to the via point and
# back. The switch "slowsim" makes that the fast demo
# drive, ten times the roads' speeds, so the drive takes seconds. The display's switches save
# every presented frame; from the start of the drive a frame is kept about every 0.6 s until
# the drive has ended (the fast drive is silent: its end shows as the cockpit entered again),
# then the last one. The check (demodrive_check.py) reads the
# destination distance, the via row and the distance to the manoeuvre on every kept frame.
set -u
zerv=$1
textmask=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail
source "$here/drive_common.sh"
enter_program_folder "$zerv"
pid=""
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\nslowsim = 1\n"
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON

# The find pages from the map's Find button: a city and a street typed (after the letters an
# earlier search left), each page's first row, the house number 5 (streets without numbers
# give their middle), Done; then the result page's button ($6). Taps at the buttons' centres
# on the double-resolution display; each page gets its time.
find_address() {
    local t=$1 city=$2 street=$3 clear=$4 clear2=$5 button=$6 i
    echo "$t tap 376 456"
    t=$((t + 800))
    for ((i = 0; i < clear; i++)); do
        echo "$t key BACK"
        t=$((t + 60))
    done
    for ((i = 0; i < ${#city}; i++)); do
        echo "$t key ${city:i:1}"
        t=$((t + 120))
    done
    echo "$((t + 800)) tap 240 120"
    t=$((t + 1600))
    for ((i = 0; i < clear2; i++)); do
        echo "$t key BACK"
        t=$((t + 60))
    done
    for ((i = 0; i < ${#street}; i++)); do
        echo "$t key ${street:i:1}"
        t=$((t + 120))
    done
    echo "$((t + 900)) tap 240 120"
    t=$((t + 1700))
    [ "$clear" -gt 0 ] && echo "$t key BACK" && t=$((t + 100))
    echo "$t key 53"
    echo "$((t + 300)) tap 376 600"
    echo "$((t + 1300)) tap $button"
}
# The terms; Städtle, "Route here" (the cockpit opens once the route is planned; the Home key
# brings the map back); (Alte) Landstrasse, "Map"; the map's Route button, "Via here", Back;
# Route, "Simulate" (the cockpit follows the drive).
{
    echo "0 key RETURN"
    find_address 1000 VADUZ STADTLE 0 0 "104 528"
    echo "13000 key 36"
    find_address 14000 VADUZ LANDS 5 7 "104 600"
    echo "26500 tap 104 456"
    echo "27500 tap 88 160"
    echo "29000 tap 344 600"
    echo "30000 tap 104 456"
    echo "31000 tap 88 232"
} > input.txt

mkdir shots kept
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv 2> "$errors" &
pid=$!
# The newest frame may still be being written, the one before it is whole. Frames before the
# drive are deleted as they come. The loop runs on the shell's own clock and globs: on a busy
# machine every program it starts costs time between the frames it keeps.
last=0
started=""
ended=""
deadline=$((${EPOCHREALTIME/./} + 150000000))
while [ "${EPOCHREALTIME/./}" -lt "$deadline" ]; do
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    now=${EPOCHREALTIME/./}
    frames=(shots/zq_*.bmp)
    [ -e "${frames[0]}" ] || frames=()
    n=${#frames[@]}
    if [ -z "$started" ] && grep -q "Run script: \[route_simulate\]" "$errors"; then
        started=$now
    fi
    if [ -n "$started" ] && [ "$n" -ge 2 ] && [ $((now - last)) -ge 600000 ]; then
        mv "${frames[n - 2]}" kept/
        last=$now
    fi
    [ "$n" -gt 2 ] && rm -f -- "${frames[@]:0:n-2}"
    # The drive's end: the cockpit entered again once the drive stopped, not in its first
    # seconds (the state may be entered again as the drive begins); 25 s on at the latest.
    if [ -z "$ended" ] && [ -n "$started" ] && [ $((now - started)) -ge 6000000 ]; then
        if [ "$(awk '/Run script: \[route_simulate\]/ { f = 1 }
            f && /Activate state: ST_NAVIGATE/ { n++ } END { print n + 0 }' "$errors")" -ge 2 ] ||
            [ $((now - started)) -ge 25000000 ]; then
            ended=$now
        fi
    fi
    # After the end the cockpit shows its last values; one frame more from then.
    if [ -n "$ended" ] && [ $((now - ended)) -ge 1000000 ]; then
        frames=(shots/zq_*.bmp)
        n=${#frames[@]}
        [ "$n" -ge 2 ] && mv "${frames[n - 2]}" kept/
        break
    fi
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status, expected 0"
[ -n "$ended" ] || fail "the demo drive never ended"
for state in st_find_done st_route_menu ST_NAVIGATE; do
    grep -qi "Activate state: $state\$" "$errors" || fail "the page $state was never entered"
done
grep -q "Run script: \[route_via_here\]" "$errors" || fail "no via point was asked for"
[ -n "${DEMODRIVE_KEEP:-}" ] && cp -r kept "$DEMODRIVE_KEEP"
python3 "$here/demodrive_check.py" "$textmask" fonts kept ||
    fail "the cockpit's frames do not count the demo drive down"
