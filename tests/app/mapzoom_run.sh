#!/usr/bin/env bash
# The map's zoom as a driver uses it, headless, with input from a script, the scale read from
# the settings the program stores at its end (the variable "nZoomLevel") and the map read off
# the program's own screenshot. A first start accepts the terms and ends: the scale it keeps is
# the start's. The second start taps the map's "-" once: the scale doubles. The third presses
# Page Down five times, quickly, as a key is tapped: each doubles it again, to the country's
# scale (the scale bar's 50 km); the screenshot (F8) there shows the country's outline and its
# main roads (mapzoom_check.py), the cursor small enough to leave them seen.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"
sed -i 's/^\[debug\]$/&\nscreenshotfilename = "shot_%05d.bmp"/' sys.txt

# The stored scale: the settings blob names each variable by the CRC-32 of its name (from 0,
# not inverted), then its kind (1, an integer) and its value.
stored_scale() {
    python3 - << 'PYTHON'
import sqlite3, struct, zlib
data = sqlite3.connect("Zerv.db").execute("SELECT DATA FROM SETTINGS_V1").fetchone()[0]
key = struct.pack("<IB", ~zlib.crc32(b"nZoomLevel", 0xFFFFFFFF) & 0xFFFFFFFF, 1)
at = data.find(key)
print(struct.unpack_from("<i", data, at + 5)[0] if at >= 0 else -1)
PYTHON
}
# One start with the input script on standard input; it ends when the script closes it.
run() {
    cat > input.txt
    start_program
    wait "$pid"
    local status=$?
    pid=""
    [ "$status" = 0 ] || fail "$1: exit status $status, expected 0"
}

printf '0 key RETURN\n2000 close\n' | run "the first start"
first=$(stored_scale)
[ "$first" -gt 0 ] || fail "no scale stored"
# "-" is the sixth button of the map's right column (main_240_320.ui: (192, 144), 48 x 26),
# doubled on the double-resolution display.
printf '1000 tap 408 301\n2500 close\n' | run "the tap on -"
tapped=$(stored_scale)
[ "$tapped" = $((first * 2)) ] || fail "a tap on - made the scale $tapped from $first"
{
    for t in 1000 1100 1200 1300 1400; do
        echo "$t key 34"
    done
    # After the cursor's popup, which names the place for 8 s from the start.
    echo "10000 key F8"
    echo "11000 close"
} | run "Page Down"
paged=$(stored_scale)
[ "$paged" = $((tapped * 32)) ] || fail "five Page Downs made the scale $paged from $tapped"
shot=$(ls shot_*.bmp 2> /dev/null | tail -1)
[ -n "$shot" ] || fail "no screenshot"
[ -n "${MAPZOOM_KEEP:-}" ] && cp "$shot" "$MAPZOOM_KEEP"
python3 "$here/mapzoom_check.py" "$shot" || fail "the country does not show at 50 km"
exit 0
