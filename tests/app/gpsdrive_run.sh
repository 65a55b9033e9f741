#!/usr/bin/env bash
# The program follows a real receiver: a pacer of ours plays gpsd's log of a GlobalSat BU-353-S4
# on a pseudo-terminal named COM1 at 4800 baud. The program, started headless with the GPS
# trace on and no GPS settings, autodetects NMEA on COM1 at 4800, connects and gets a 3D fix;
# after SIGTERM it ends with status 0, and its user database holds the GPS settings with the
# receiver's hot-start position at the log's last fix.
set -u
zerv=$1
pacer=$2
log=$3
# "junk": noise of five kinds, one before every GGA sentence; the receiver and its fix are
# kept all the same.
junk=${4:-}
folder=$(mktemp -d)
errors=$(mktemp)
pacer_pid=""
cleanup() {
    [ -n "$pacer_pid" ] && kill -TERM "$pacer_pid" 2> /dev/null && wait "$pacer_pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -f "$folder/registry.ini" "$folder/Zerv.db" "$folder/gpstracelog.txt" \
    "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log*
cd "$folder" || exit 1
# A home of the run's own: the track recorder's safety file lives in the documents folder.
export HOME="$folder/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
# The language and voice are chosen: the run goes straight to the main screen.
sed -i 's/^\[interface\]$/&\nkeylanguage = "english US"\nkeyvoice = "english_m1_us"/' sys.txt
printf '\n[GPS]\ntrace = 1\n' >> sys.txt
python3 "$pacer" "$log" registry.ini 4800 pacer.ready $junk &
pacer_pid=$!
for _ in $(seq 100); do
    [ -f pacer.ready ] && break
    sleep 0.1
done
[ -f pacer.ready ] || { echo "the pacer did not start"; exit 1; }
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./zerv 2> "$errors" &
pid=$!
for _ in $(seq 600); do
    grep -qF '"StartSuccess"=sz:"T"' registry.ini 2> /dev/null && break
    if ! kill -0 "$pid" 2> /dev/null; then
        echo "zerv ended before it was asked to"; cat "$errors"; exit 1
    fi
    sleep 0.2
done
sleep 20
kill -TERM "$pid"
wait "$pid"
status=$?
kill -TERM "$pacer_pid"
wait "$pacer_pid"
pacer_pid=""
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; cat "$errors"; exit 1; }
trace=gpstracelog.txt
[ -f "$trace" ] || { echo "no gpstracelog.txt"; exit 1; }
for line in "autodetect was finished successfully (port:1 baud:4800 prot:1)" \
            "driver state changed: CONNECTED" "fix changed mode: 3D status: FIX"; do
    grep -qF "$line" "$trace" || { echo "the trace lacks: $line"; tail -40 "$trace"; exit 1; }
done
if [ "$junk" = junk ]; then
    # The share of the noisy time (from the first connection to the last noise the trace
    # names) that the receiver was connected, for the record.
    python3 - "$trace" << 'PYTHON'
import re, sys
events, noise = [], None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"\d+-\d+ (\d+):(\d+):(\d+)\.(\d+) - TID \w+ : (.*)", line)
    if not m:
        continue
    t = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000
    text = m[5]
    if text.startswith("driver state changed: "):
        events.append((t, text.split(": ", 1)[1].strip()))
    if text.startswith(("not printable char", "over max packetlength")):
        noise = t
start = next((t for t, state in events if state == "CONNECTED"), None)
if start is None or noise is None or noise <= start:
    sys.exit(0)
connected, since = 0.0, None
for t, state in events + [(noise, "END")]:
    t = min(max(t, start), noise)
    if since is not None:
        connected += t - since
        since = None
    if state == "CONNECTED":
        since = t
print("connected %.0f%% of %.1f s of noise" % (100 * connected / (noise - start), noise - start))
PYTHON
    # Every kind of noise was seen and skipped, and the port was never opened again while the
    # log played (it is, once the log has ended and the line falls silent).
    for line in "not printable char: 07" "over max packetlength" "bad sentences skipped:"; do
        grep -qF "$line" "$trace" || { echo "the trace lacks: $line"; tail -40 "$trace"; exit 1; }
    done
    last_junk=$(grep -nE "not printable char|over max packetlength" "$trace" | tail -1 | cut -d: -f1)
    first_reconnect=$(grep -nE "reconnect" "$trace" | head -1 | cut -d: -f1)
    if [ -n "$first_reconnect" ] && [ "$first_reconnect" -lt "$last_junk" ]; then
        echo "the port was opened again while sentences came:"
        sed -n "${first_reconnect}p" "$trace"
        exit 1
    fi
    # The fix held through the noise: no change of it after the first 3D fix.
    first_fix=$(grep -nF "fix changed mode: 3D status: FIX" "$trace" | head -1 | cut -d: -f1)
    if sed -n "$((first_fix + 1)),${last_junk}p" "$trace" | grep -F "fix changed"; then
        echo "the fix changed while the noise came"
        exit 1
    fi
    # The kinds of noise without a trace line of their own (a wrong checksum, a lost line end)
    # come as often as the two named ones, and are skipped too: some two bad sentences for
    # each named one.
    named=$(grep -cE "not printable char|over max packetlength" "$trace")
    skipped=$(grep -oE "bad sentences skipped: [0-9]+" "$trace" | tail -1 | grep -oE "[0-9]+$")
    echo "bad sentences skipped: $skipped, named in the trace: $named"
    if [ "$skipped" -lt $((2 * named - 2)) ]; then
        echo "too few bad sentences skipped"
        exit 1
    fi
fi
blob=$(sqlite3 Zerv.db "SELECT hex(DATA) FROM GPS WHERE F1 = 1") || exit 1
# The log's last fix, and the ECEF position the receivers' ellipsoid gives it.
python3 - "$blob" "$log" << 'PYTHON' || exit 1
import math, struct, sys
data = bytes.fromhex(sys.argv[1])
n = data[0]
name = data[1:1 + n].decode()
speed, port, x, y, z, week, tow, clock = struct.unpack_from("<8i", data, 1 + n)
fix = None
for line in open(sys.argv[2], encoding="ascii"):
    f = line.strip().split(",")
    if f[0] == "$GPGGA" and f[6] != "0":
        fix = f
lat = (int(fix[2][:2]) + float(fix[2][2:]) / 60) * (-1 if fix[3] == "S" else 1)
lon = (int(fix[4][:3]) + float(fix[4][3:]) / 60) * (-1 if fix[5] == "W" else 1)
alt = float(fix[9])
a, e2 = 6378137.4, 0.006694379990141349
phi, lam = math.radians(lat), math.radians(lon)
N = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
ex = (N + alt) * math.cos(phi) * math.cos(lam)
ey = (N + alt) * math.cos(phi) * math.sin(lam)
ez = (N * (1 - e2) + alt) * math.sin(phi)
print("blob:", name, speed, port, x, y, z, "expected", round(ex), round(ey), round(ez))
assert name == "NMEA" and speed == 4800 and port == 1, "settings"
assert abs(x - ex) <= 1 and abs(y - ey) <= 1 and abs(z - ez) <= 1, "hot-start position"
PYTHON
echo "the program followed the receiver"
