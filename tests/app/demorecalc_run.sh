#!/usr/bin/env bash
# Recalculate during the demo drive keeps the drive. The program starts headless without a
# receiver and takes its input from a script: the terms of use, the find pages (Städtle in
# Vaduz, "Route here": the route from where the map starts, nearby), the map's Route button and
# "Simulate" (the drive at the roads' speeds, watched in the cockpit); four seconds into the
# drive the Home key opens the map to browse, its Route button the route menu, and there
# "Recalculate": the route is planned again and the cockpit shows it. The display's switches
# save every presented frame; from the drive's start a frame is kept for every 0.3 s of the
# frames' own writing times until eight seconds after the recalculation. The check
# (demorecalc_check.py) finds the vehicle and the route on the kept frames and reads the
# cockpit's remaining distance.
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
    echo "19000 key 36"
    echo "20000 tap 240 610"
    echo "21000 tap 360 232"
} > input.txt

mkdir shots kept
start_program
# The watcher notes (in "times.txt") when the drive began, when the route menu's Recalculate
# was tapped and when the route search it started had ended, as the trace tells them.
run_watcher << 'PYTHON'
import sys, time
marks = {"started": "Run script: [route_simulate]", "recalc": "Run script: [route_recalc]"}
seen = {}
deadline = time.time() + 120
while time.time() < deadline:
    log = watch.log()
    now = time.time()
    for name, line in marks.items():
        if name not in seen and line in log:
            seen[name] = now
    watch.sift("started" in seen, 0.3)
    if "recalc" in seen and now - seen["recalc"] >= 8:
        open("times.txt", "w").write(" ".join("%.3f" % seen[n] for n in marks) + "\n")
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the route was not recalculated during the drive: %s" % sorted(seen))
PYTHON
watched=$?
stop_program
[ -n "${DEMORECALC_KEEP:-}" ] && cp -rp kept times.txt "$errors" "$DEMORECALC_KEEP"
[ "$watched" = 0 ] || fail "the drive was not watched to its end"
python3 "$here/demorecalc_check.py" "$textmask" fonts kept $(cat times.txt) ||
    fail "Recalculate did not keep the demo drive's car and route on the map"
