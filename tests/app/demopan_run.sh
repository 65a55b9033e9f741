#!/usr/bin/env bash
# A pan ends the demo drive, and the cockpit shows the way back to its car. The program starts
# headless without a receiver and takes its input from a script: the terms of use, the find
# pages (Städtle in Vaduz, "Route here": the route from where the map starts, nearby), the
# map's Route button and "Simulate" (the drive at the roads' speeds); six seconds into the drive
# the "up" key pans the map, which ends the drive; five seconds later a tap on the cockpit's
# Follow button at its bottom left. The display's switches save every presented frame; from
# the drive's start a frame is kept for every 0.3 s of the frames' own writing times until six
# seconds after the tap. The check (demopan_check.py) finds the vehicle on the kept frames,
# reads the cockpit's remaining distance on them and the prompts of the sound capture.
set -u
zerv=$1
textmask=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, save_frames, find_address
source "$here/drive_common.sh"
enter_program_folder "$zerv"
save_frames
{
    echo "0 key RETURN"
    find_address 1000 VADUZ STADTLE 0 0 "104 528"
    echo "13000 key 36"
    echo "14000 tap 240 610"
    echo "15000 tap 88 232"
    echo "21000 keydown UP"
    echo "21500 keyup UP"
    echo "26000 tap 104 470"
} > input.txt

mkdir shots kept
start_program
# The watcher notes (in "times.txt") when the drive began, when the pan ended it (the cockpit's
# script that shows the way back) and when the way back was taken, as the trace tells them.
run_watcher << 'PYTHON'
import sys, time
marks = {"started": "Run script: [route_simulate]", "left": "Run script: [sc_demo_left]",
         "back": "Run script: [sc_demo_back]"}
seen = {}
deadline = time.time() + 120
while time.time() < deadline:
    log = watch.log()
    now = time.time()
    for name, line in marks.items():
        if name not in seen and line in log:
            seen[name] = now
    watch.sift("started" in seen, 0.3)
    if "back" in seen and now - seen["back"] >= 6:
        open("times.txt", "w").write(" ".join("%.3f" % seen[n] for n in marks) + "\n")
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the drive was not ended by the pan and taken up again: %s" % sorted(seen))
PYTHON
watched=$?
stop_program
[ -n "${DEMOPAN_KEEP:-}" ] && cp -rp kept times.txt capture.wav capture.wav.txt "$errors" "$DEMOPAN_KEEP"
[ "$watched" = 0 ] || fail "the drive was not watched to its end"
python3 "$here/demopan_check.py" "$textmask" fonts kept capture.wav.txt $(cat times.txt) ||
    fail "the demo drive's car was not brought back after the pan"
