#!/usr/bin/env bash
# The application's acceptance. A new user's program, started headless as "zerv go pos LON LAT",
# plans the route at once, accepts the terms of use (input script), takes its fixes from an NMEA
# simulation file, drives to the destination to the file's end and speaks every prompt into
# the sound system's WAV capture; SIGTERM then ends it with status 0. Checked: the planned route
# was stored, the destination is in the history, no prompt lacked a sample, and the capture
# holds one burst per prompt of its side file (bursts split at 0.3 s of silence), each as long
# as its samples, the last one the arrival, and the capture as long as the run; the cockpit,
# opened by the Home key, says on its last frame that the destination is reached. A second
# start without the receiver goes straight
# to the map; the route menu's "Simulate" (taps) drives the stored route as the demo drive,
# which speaks its prompts to the arrival as well.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
textmask=${5:+$(realpath "$5")}
# enter_program_folder, fail, drive_to_arrival, check_capture, check_capture_length,
# unpack_voice
source "$(dirname "$0")/drive_common.sh"
drive=$(realpath "$drive")
enter_program_folder "$zerv"
cp "$drive" drive.nmea || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
open("sys.txt.nogps", "w").write(text)
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\n"
# The live drive saves its frames: the last one, after the arrival, is read.
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\n"
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON
mkdir shots kept
unpack_voice

# The terms; then the Home key's switch to the cockpit (keys, not taps: a tap's click would be
# a burst of the capture that no prompt made).
printf '0 key RETURN\n3500 key 36\n' > input.txt
drive_to_arrival go pos "$lon" "$lat"
[ -f route.dat ] || fail "no route.dat"
[ -f missing_audio.txt ] && [ -s missing_audio.txt ] && fail "samples missing: $(cat missing_audio.txt)"
rows=$(sqlite3 Zerv.db "SELECT hex(DATA) FROM HISTORY_V4") || fail "no HISTORY_V4"
python3 - "$lon" "$lat" "$rows" << 'PYTHON' || fail "the destination is not in the history"
import struct, sys
# A history entry holds the destination's position (map units, 2^23 to the degree).
want = (float(sys.argv[1]) * 8388608, float(sys.argv[2]) * 8388608)
def near(blob):
    data = bytes.fromhex(blob)
    for i in range(len(data) - 7):
        x, y = struct.unpack_from("<ii", data, i)
        if abs(x - want[0]) < 8388608 / 1000 and abs(y - want[1]) < 8388608 / 1000:
            return True
    return False
assert any(near(r) for r in sys.argv[3].split()), sys.argv[3]
PYTHON
check_capture
check_capture_length
[ -n "${APPDRIVE_KEEP:-}" ] && cp -rp kept "$APPDRIVE_KEEP"
if [ -n "$textmask" ]; then
    python3 "$drive_common_dir/arrival_check.py" "$textmask" fonts kept ||
        fail "the cockpit does not say that the destination is reached"
fi
rm -rf shots kept
echo "the program drove to the destination and spoke every prompt"

# The demo drive: the map at once (the terms were accepted), "Route", then "Simulate" (the
# buttons' centres on the double-resolution display).
mv sys.txt.nogps sys.txt
printf '3000 tap 240 610\n5000 tap 88 232\n' > input.txt
drive_to_arrival
grep -q "Activate state: ST_XML_LEGAL_SCREEN" "$errors" && fail "the terms of use came again"
check_capture
check_capture_length
echo "the demo drive spoke every prompt to the arrival"
