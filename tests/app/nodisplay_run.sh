#!/usr/bin/env bash
# The program asked for a window on a display that cannot be opened ends with status 1 and says
# why, instead of running on unseen, after trying the display for a few seconds: with SDL left
# to choose its driver and with the driver named in SDL_VIDEODRIVER. A display that comes up
# while it tries (a virtual X server started once the program has tried to reach it) is taken.
set -u
zerv=$1
folder=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$errors" "$folder"' EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -f "$folder/registry.ini" "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log*
cd "$folder" || exit 1
# A home of the run's own: the track recorder's safety file lives in the documents folder.
export HOME="$folder/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
# No X server answers on this display number: SDL choosing its driver, then told it.
for driver in "" x11; do
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ${driver:+SDL_VIDEODRIVER=$driver} DISPLAY=:4711 \
        timeout 60 ./zerv 2> "$errors"
    status=$?
    if [ "$status" != 1 ]; then
        echo "${driver:-any driver}: zerv ended with status $status, not 1 (124: it ran on unseen" \
            "until the time-out)"
        grep -v '^ALSA' "$errors"
        exit 1
    fi
    if ! grep -q "zerv: cannot open the display (DISPLAY=:4711, WAYLAND_DISPLAY=), tried 10 times" "$errors"; then
        echo "${driver:-any driver}: the reason is not on stderr:"; grep -v '^ALSA' "$errors"; exit 1
    fi
    if [ -e registry.ini ]; then
        echo "${driver:-any driver}: the run that showed nothing still wrote registry.ini"; exit 1
    fi
    echo "${driver:-any driver}: status 1: $(grep '^zerv:' "$errors" | tr '\n' ' ')"
done

# A display that comes up late, with the driver named: the X server is started once strace has
# seen the program's first try to reach it.
if ! command -v Xvfb > /dev/null || ! strace -f -qq -o /dev/null true 2> /dev/null; then
    echo "Xvfb or strace missing: the late display is not tried"
    exit 0
fi
display=$((4800 + $$ % 150))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
xvfb_pid=""
zerv_pid=""
trap '[ -n "$zerv_pid" ] && kill -TERM "$zerv_pid" 2> /dev/null && wait "$zerv_pid";
      [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid";
      rm -rf "$errors" "$folder"' EXIT
rm -f registry.ini
env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY=":$display" strace -f -qq -o connects.txt \
    -e trace=connect sh -c 'echo $$ > zerv.pid; exec ./zerv' 2> "$errors" &
zerv_pid=$!
for _ in $(seq 300); do
    grep -q "X11-unix/X$display" connects.txt 2> /dev/null && break
    kill -0 "$zerv_pid" 2> /dev/null || break
    sleep 0.1
done
grep -q "X11-unix/X$display" connects.txt 2> /dev/null ||
    { echo "the program never tried the display"; grep -v '^ALSA' "$errors"; exit 1; }
Xvfb ":$display" -screen 0 800x700x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
    grep -q "zerv: the display opened at try" "$errors" && break
    kill -0 "$zerv_pid" 2> /dev/null || break
    sleep 0.1
done
grep -q "zerv: the display opened at try" "$errors" ||
    { echo "the late display was not taken"; grep -v '^ALSA' "$errors"; exit 1; }
kill -TERM "$(cat zerv.pid)"
wait "$zerv_pid"
status=$?
zerv_pid=""
[ "$status" = 0 ] || { echo "the run on the late display ended with status $status"; exit 1; }
echo "x11, late display: $(grep '^zerv: the display' "$errors")"
