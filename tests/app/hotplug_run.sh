#!/usr/bin/env bash
# A receiver plugged in after the start: the program, started headless with the GPS trace on and
# its receiver set to COM1 (NMEA, 4800 baud) but no such port present, watches device folders of
# the test's own (ZQ_DEVICE_ROOT, ZQ_SYSFS_ROOT) in place of the machine's. Once the program runs, our pacer opens a pseudo-terminal that
# plays gpsd's log of a GPS+GLONASS receiver (GN talker) and the test makes the link udev would
# make for it ("serial/by-id/..."). The program names the new port COM1 (its registry), opens
# it, connects and gets a 3D fix from the GN sentences; after SIGTERM it ends with status 0.
set -u
zerv=$1
pacer=$2
log=$3
folder=$(mktemp -d)
errors=$(mktemp)
pacer_pid=""
cleanup() {
    [ -n "$pacer_pid" ] && kill -TERM "$pacer_pid" 2> /dev/null && wait "$pacer_pid" 2> /dev/null
    rm -rf "$errors" "$folder"
}
trap cleanup EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -f "$folder/registry.ini" "$folder/Zerv.db" "$folder/gpstracelog.txt"
mkdir -p "$folder/dev" "$folder/sys/class/tty" || exit 1
cd "$folder" || exit 1
# A home of the run's own: the track recorder's safety file lives in the documents folder.
export HOME="$folder/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
sed -i 's/^\[interface\]$/&\nkeylanguage = "english US"\nkeyvoice = "english_m1_us"/' sys.txt
printf '\n[GPS]\ntrace = 1\nprotocol = "NMEA"\ncom_port = 1\ncom_port_speed = 4800\n' >> sys.txt
ZQ_DEVICE_ROOT="$folder/dev" ZQ_SYSFS_ROOT="$folder/sys" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./zerv \
    2> "$errors" &
pid=$!
for _ in $(seq 600); do
    grep -qF '"StartSuccess"=sz:"T"' registry.ini 2> /dev/null && break
    if ! kill -0 "$pid" 2> /dev/null; then
        echo "zerv ended before it was asked to"; cat "$errors"; exit 1
    fi
    sleep 0.2
done
sleep 2
grep -qF "COM1" registry.ini && { echo "a port was named before any was plugged in"; exit 1; }
# The receiver is plugged in: its terminal, then its folder and link, as udev makes them.
python3 "$pacer" "$log" - 4800 pacer.ready &
pacer_pid=$!
for _ in $(seq 100); do
    [ -f pacer.ready ] && break
    sleep 0.1
done
[ -f pacer.ready ] || { echo "the pacer did not start"; exit 1; }
link="$folder/dev/serial/by-id/usb-GlobalSat_BU-353-GLONASS-if00-port0"
mkdir -p "$(dirname "$link")" && ln -s "$(cat pacer.ready)" "$link" || exit 1
trace=gpstracelog.txt
fixed=0
for _ in $(seq 300); do
    if grep -qF "fix changed mode: 3D status: FIX" "$trace" 2> /dev/null; then
        fixed=1
        break
    fi
    sleep 0.2
done
grep -qF "\"COM1\"=sz:\"$link\"" registry.ini || { echo "the new port was not named COM1"; \
    grep -A3 Ports registry.ini; exit 1; }
[ "$fixed" = 1 ] || { echo "no 3D fix from the plugged-in receiver"; tail -30 "$trace"; exit 1; }
grep -qF "driver state changed: CONNECTED" "$trace" || { echo "never connected"; exit 1; }
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; cat "$errors"; exit 1; }
