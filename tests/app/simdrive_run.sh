#!/usr/bin/env bash
# A demo drive at the roads' own speeds, watched as a driver watches it, on the program's own
# screenshots and its sound capture. The program starts headless without a receiver and takes
# its input from a script: the terms of use, then the find pages (Städtle in Vaduz, "Route
# here": the route from where the map starts, planned without a fix, shown in the cockpit),
# again (a street in the south of Vaduz, "Map"), the route menu's "Via here", and its
# "Simulate": a drive of some minutes with turns, the via point and the automatic zoom's
# changes. From the cockpit's first showing a
# frame is kept for every 0.4 s of the frames' own writing times until the arrival is spoken.
# The check (simdrive_check.py) reads the kept frames and the prompts.
set -u
zerv=$1
textmask=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, save_frames, via_drive_input
source "$here/drive_common.sh"
enter_program_folder "$zerv"
save_frames

# The input of the demo drive's cockpit test, at the roads' own speeds.
via_drive_input

mkdir shots kept
start_program
# One watcher: the newest frame may still be being written, the ones before it are whole.
# From the cockpit's first showing on, a frame is kept when it was written at least 0.4 s
# after the last one kept; the others are deleted. The watcher notes (in "times.txt") when
# the drive began, as the trace tells it, and ends a second after the arrival was spoken.
run_watcher << 'PYTHON'
import os, sys, time
navigate = started = arrived = None
deadline = time.time() + 600
while time.time() < deadline:
    log = watch.log()
    now = time.time()
    if navigate is None and "Activate state: ST_NAVIGATE" in log:
        navigate = now
    if started is None and "Run script: [route_simulate]" in log:
        started = now
        open("times.txt", "w").write("%.3f\n" % started)
    watch.sift(navigate is not None, 0.4)
    said = open("capture.wav.txt").read() if os.path.exists("capture.wav.txt") else ""
    if arrived is None and started is not None and "you_have_reached_your_destination" in said:
        arrived = now
    if arrived is not None and now - arrived >= 1:
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the demo drive never arrived")
PYTHON
watched=$?
stop_program
[ -n "${SIMDRIVE_KEEP:-}" ] && cp -rp kept capture.wav.txt times.txt "$errors" "$SIMDRIVE_KEEP"
[ "$watched" = 0 ] || fail "the drive was not watched to its end"
grep -q "Run script: \[route_via_here\]" "$errors" || fail "no via point was asked for"
python3 "$here/simdrive_check.py" "$textmask" fonts kept "$(cat times.txt)" capture.wav.txt ||
    fail "the demo drive is not what a driver should see and hear"
