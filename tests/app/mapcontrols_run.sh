#!/usr/bin/env bash
# The map's buttons of the cockpit, pressed as a driver presses them, read off the program's
# own screenshots. The program starts headless without a receiver and takes its input from a
# script: the terms of use, the find pages (Städtle in Vaduz, "Route here": the cockpit opens
# on the planned route), then on the cockpit the Tilt button held for a second and a half and North
# tapped; the Home key brings the map; a via point is added and the route menu's "Simulate"
# starts the fast demo drive (the switch "slowsim"). The display saves every presented frame; one is kept
# for every 0.2 s of their own writing times, each named by its time after the main screen was
# first shown, until the drive has ended. The check (mapcontrols_check.py): holding Tilt
# changed the cockpit's map; the compass stands still through the drive (north up); the
# guide-distance bar under the manoeuvre's picture grows as a manoeuvre nears.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, find_address
source "$here/drive_common.sh"
enter_program_folder "$zerv"
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\nslowsim = 1\n"
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON

# The buttons of the cockpit's right side at their centres on the double-resolution display
# (cockpit.ui: the layer at (192, 93), North at its top, Tilt the fourth, 27 apart). Then, as
# the demo drive's test does, a via point in the south of Vaduz makes the drive long enough for
# several manoeuvres: (Alte) Landstrasse, "Map"; the map's Route button, "Via here", Back;
# Route, "Simulate".
{
    echo "0 key RETURN"
    find_address 1000 VADUZ STADTLE 0 0 "104 528"
    echo "10500 pendown 432 376"
    echo "12000 penup 432 376"
    echo "14000 tap 432 212"
    echo "14500 key 36"
    find_address 15500 VADUZ LANDS 5 7 "104 600"
    echo "28000 tap 240 610"
    echo "29000 tap 88 160"
    echo "30500 tap 344 600"
    echo "31500 tap 240 610"
    echo "32500 tap 88 232"
} > input.txt

mkdir shots kept
start_program
# The watcher: the newest frame may still be being written, the ones before it are whole. A
# frame is kept when written at least 0.2 s after the last one kept, named by its time in ms
# after the main screen was first shown (as the input script counts); the others are deleted.
# The drive's end: the cockpit entered again once the drive stopped, 25 s on at the latest.
run_watcher << 'PYTHON'
import sys, time
shown = started = ended = None
deadline = time.time() + 150
while time.time() < deadline:
    log = watch.log()
    if shown is None and "MAIN SCREEN SHOWN" in log:
        shown = time.time()
    at = log.find("Run script: [route_simulate]")
    if started is None and at >= 0:
        started = time.time()
    watch.sift(shown is not None, 0.2,
               lambda written, frame: "%06d_%s" % (max(0, int((written - shown) * 1000)), frame))
    now = time.time()
    if ended is None and started is not None and now - started >= 6:
        if log[at:].count("Activate state: ST_NAVIGATE\n") >= 2 or now - started >= 25:
            ended = now
    if ended is not None and now - ended >= 1:
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the demo drive never ended")
PYTHON
watched=$?
stop_program
[ "$watched" = 0 ] || fail "the drive was not watched to its end"
grep -q "Run script: \[sc_guide_near\]" "$errors" || fail "the guide-distance bar never came"
[ -n "${MAPCONTROLS_KEEP:-}" ] && cp -r kept "$MAPCONTROLS_KEEP"
python3 "$here/mapcontrols_check.py" kept || fail "the cockpit's map buttons do not show"
