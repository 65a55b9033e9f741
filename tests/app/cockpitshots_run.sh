#!/usr/bin/env bash
# The cockpit of a guided drive, read off the program's own screenshots. A new user's first
# start accepts the terms and moves the program's clock two hours on (Setup, Clock, the hour
# step twice, by taps); the program keeps the offset. The second start, as "zerv go pos LON LAT"
# with an NMEA simulation file and the display's switches that save every presented frame,
# plans the route, shows the cockpit and follows the drive. A frame is kept about
# every 1.5 s for 24 s, the others are deleted as they come. Both starts run in a time zone of
# their own (5:45 east of UTC), so the machine's time, UTC and the program's clock all differ.
# The check (cockpitshots_check.py) finds on every kept frame the clock showing the program
# clock's time as the program's font draws it, and reads the destination distance, which falls.
set -u
zerv=$1
textmask=$(realpath "$2")
drive=$3
lon=$4
lat=$5
here=$(cd "$(dirname "$0")" && pwd)
drive=$(realpath "$drive")
# enter_program_folder, fail, start_program, stop_program, sift_frames
source "$here/drive_common.sh"
enter_program_folder "$zerv"
cp "$drive" drive.nmea || exit 1
export TZ=ZQT-5:45
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\n"
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\n"
open("sys.txt.drive", "w").write(text)
PYTHON
# The first start: the terms, then Setup, Day (the sun's night colours would change what the
# check reads at night), Clock and the hour step twice (the buttons' centres on the
# double-resolution display).
printf '0 key RETURN\n1500 tap 432 610\n2000 tap 104 144\n2500 tap 104 456\n3500 tap 104 152\n4500 tap 104 152\n' \
    > input.txt
start_program
for _ in $(seq 300); do
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    [ "$(grep -c 'btn_clock_hour_up_ONCLICK' "$errors")" -ge 2 ] && break
    sleep 0.2
done
[ "$(grep -c 'btn_clock_hour_up_ONCLICK' "$errors")" -ge 2 ] || fail "the clock was not moved"
sleep 0.5
stop_program

# The second start drives, a frame of the cockpit kept every 1.5 s.
mv sys.txt.drive sys.txt
: > input.txt
mkdir shots kept
start_program go pos "$lon" "$lat"
last=0
kept=0
for _ in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    now=$(date +%s%N)
    keep=0
    grep -q "Activate state: ST_NAVIGATE" "$errors" && [ $((now - last)) -ge 1500000000 ] && keep=1
    if sift_frames "$keep"; then
        last=$now
        kept=$((kept + 1))
    fi
    [ "$kept" -ge 16 ] && break
    sleep 0.2
done
stop_program
[ "$kept" -ge 16 ] || fail "only $kept frames of the cockpit in two minutes"
python3 "$here/cockpitshots_check.py" "$textmask" fonts kept 2 ||
    fail "the cockpit's frames do not show the clock and the drive"
