#!/usr/bin/env bash
# The cockpit of a demo drive along a route with one via point, read off the program's own
# screenshots. The program starts headless without a receiver and takes its input from a
# script: the terms of use, then the find pages (Städtle in Vaduz, "Route here": the route from
# where the map starts, nearby), again (a street in the south of Vaduz, "Map": the cursor
# there), the route menu's "Via here", and its "Simulate": about 2.5 km to the via point and
# back. The switch "slowsim" makes that the fast demo drive, ten times the roads' speeds, so
# the drive takes seconds. The display's switches save every presented frame; from the start of
# the drive a frame is kept for every 0.4 s of the frames' own writing times until the drive
# has ended (the fast drive is silent: its end shows as the cockpit entered again), then the
# last one. The check (demodrive_check.py) reads the destination distance, the via row and the
# distance to the manoeuvre on every kept frame.
set -u
zerv=$1
textmask=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, save_frames, via_drive_input
source "$here/drive_common.sh"
enter_program_folder "$zerv"
save_frames "slowsim = 1\n"

via_drive_input

mkdir shots kept
start_program
# One watcher does the rest, without starting a program per look (which on a busy machine
# costs more than the frames it would keep): the newest frame may still be being written, the
# ones before it are whole. Frames before the drive are deleted as they come; from the drive
# on, a frame is kept when it was written at least 0.4 s after the last one kept (its own
# time, however late the watcher looks), the others deleted. The drive's end: the cockpit
# entered again once the drive stopped, not in its first seconds (the state may be entered
# again as the drive begins), 25 s on at the latest; then one frame more, a second later.
run_watcher << 'PYTHON'
import os, sys, time
started = ended = None
deadline = time.time() + 150
while time.time() < deadline:
    log = watch.log()
    at = log.find("Run script: [route_simulate]")
    if started is None and at >= 0:
        started = time.time()
    watch.sift(started is not None, 0.4)
    now = time.time()
    if ended is None and started is not None and now - started >= 6:
        if log[at:].count("Activate state: ST_NAVIGATE\n") >= 2 or now - started >= 25:
            ended = now
    if ended is not None and now - ended >= 1:
        frames = sorted(n for n in os.listdir("shots") if n.startswith("zq_"))
        if len(frames) >= 2:
            os.rename(os.path.join("shots", frames[-2]), os.path.join("kept", frames[-2]))
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the demo drive never ended")
PYTHON
watched=$?
stop_program
[ "$watched" = 0 ] || fail "the drive was not watched to its end"
for state in st_find_done st_route_menu ST_NAVIGATE; do
    grep -qi "Activate state: $state\$" "$errors" || fail "the page $state was never entered"
done
grep -q "Run script: \[route_via_here\]" "$errors" || fail "no via point was asked for"
[ -n "${DEMODRIVE_KEEP:-}" ] && cp -r kept "$DEMODRIVE_KEEP"
python3 "$here/demodrive_check.py" "$textmask" fonts kept ||
    fail "the cockpit's frames do not count the demo drive down"
