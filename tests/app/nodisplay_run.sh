#!/usr/bin/env bash
# The program asked for a window on a display that cannot be opened ends at once with status 1
# and says why, instead of running on unseen.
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
# No X server answers on this display number.
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4711 timeout 60 ./zerv 2> "$errors"
status=$?
if [ "$status" != 1 ]; then
    echo "zerv ended with status $status, not 1 (124: it ran on unseen until the time-out)"
    grep -v '^ALSA' "$errors"
    exit 1
fi
if ! grep -q "zerv: cannot open the display (DISPLAY=:4711, WAYLAND_DISPLAY=), tried 10 times" "$errors"; then
    echo "the reason is not on stderr:"; grep -v '^ALSA' "$errors"; exit 1
fi
if [ -e registry.ini ]; then
    echo "the run that showed nothing still wrote registry.ini"; exit 1
fi
echo "status 1: $(grep '^zerv:' "$errors" | tr '\n' ' ')"
