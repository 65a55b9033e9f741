#!/usr/bin/env bash
# The cockpit's map follows a live drive. A pacer of ours plays an NMEA drive through Vaduz on a
# pseudo-terminal named COM1; the program, started as "zerv go pos LON LAT", plans the route,
# finds the receiver and shows the cockpit, where the map navigates and follows the
# vehicle. A first start accepted the terms of use and switched the automatic return to
# following on in the display settings; its stored settings then get 5 s for it. The
# second start holds the "up" key for half a second 8 s after its main screen showed: the map
# pans away, and 5 s later it returns to the vehicle by itself. Frames that the display's
# debug switches save are kept about every 0.3 s; the check (followdrive_check.py) finds the
# vehicle's arrow on them: at the look-ahead place while following (3/8 of the map's height
# from its centre), away from it after the pan, back at it after the return.
set -u
zerv=$1
pacer=$(realpath "$2")
drive=$(realpath "$3")
lon=$4
lat=$5
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, wait_for, sift_frames
source "$here/drive_common.sh"
enter_program_folder "$zerv"
now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# The first start: the terms; the map's Setup button, the display settings' "Follow again"
# (the automatic return to following), Back; then the end, which stores the settings.
printf '0 key RETURN\n3000 tap 432 612\n4500 tap 376 230\n5500 tap 240 600\n' > input.txt
start_program
wait_for 'legal_accept' || fail "the terms were not accepted"
wait_for 'Run script: \[cb_autofollow_ONCLICK\]' || fail "the automatic return was not switched on"
sleep 1.5
stop_program
# The settings stored the automatic return as the screen set it; its time, which no screen
# sets, becomes 5 s: the settings blob names each variable by the CRC-32 of its name (from 0,
# not inverted), then its kind (1, an integer) and its value.
python3 - << 'PYTHON' || fail "the settings do not hold the automatic return, or cannot be changed"
import sqlite3, struct, zlib
db = sqlite3.connect("Zerv.db")
row, data = db.execute("SELECT ID, DATA FROM SETTINGS_V1").fetchone()
data = bytearray(data)
def at(name):
    key = struct.pack("<IB", ~zlib.crc32(name.encode(), 0xFFFFFFFF) & 0xFFFFFFFF, 1)
    found = data.find(key)
    assert found >= 0, name
    return found + 5
assert struct.unpack_from("<i", data, at("vcf_bAutoFollowModeOn"))[0] == 1, "not stored"
data[at("vcf_nAutoFollowTime"):at("vcf_nAutoFollowTime") + 4] = struct.pack("<i", 5)
db.execute("UPDATE SETTINGS_V1 SET DATA = ? WHERE ID = ?", (bytes(data), row))
db.commit()
# The serial ports the first start found are gone: the pacer names its own COM1.
text = open("registry.ini").read()
text = text.split("[HKEY_LOCAL_MACHINE\\Ports]")[0]
open("registry.ini", "w").write(text)
PYTHON

# The second start drives, with the receiver on the pseudo-terminal and every frame saved.
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\n"
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON
printf '8000 keydown UP\n8500 keyup UP\n' > input.txt
python3 "$pacer" "$drive" registry.ini 4800 pacer.ready &
helper_pids=$!
for _ in $(seq 100); do
    [ -f pacer.ready ] && break
    sleep 0.1
done
[ -f pacer.ready ] || fail "the pacer did not start"
mkdir shots kept
start_program go pos "$lon" "$lat"
main=""
navigate=""
last=0
for _ in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    t=$(now_ms)
    [ -z "$main" ] && grep -q "MAIN SCREEN SHOWN" "$errors" && main=$t
    [ -z "$navigate" ] && grep -q "Activate state: ST_NAVIGATE" "$errors" && navigate=$t
    keep=0
    [ -n "$navigate" ] && [ $((t - last)) -ge 300 ] && keep=1
    sift_frames "$keep" && last=$t
    [ -n "$main" ] && [ $((t - main)) -ge 19000 ] && break
    sleep 0.2
done
stop_program
[ -n "$navigate" ] || fail "the cockpit never showed"
python3 "$here/followdrive_check.py" kept "$main" "$navigate" ||
    fail "the map does not follow the vehicle as it should"
# The cockpit showed its way back to the vehicle while the map did not follow, and took it away
# once it followed again.
python3 - "$errors" << 'PYTHON' || fail "the cockpit's follow button did not come and go"
import sys
log = open(sys.argv[1], errors="replace").read()
grabbed = log.find("Run script: [cb_navigate_mapgrabbed]")
assert grabbed >= 0, "the map was never let go"
assert log.find("Run script: [cb_navigate_mapfollow]", grabbed) >= 0, "it never followed again"
PYTHON
echo "the map followed the vehicle, let it go when panned and came back"
