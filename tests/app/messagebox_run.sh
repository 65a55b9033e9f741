#!/usr/bin/env bash
# The program's message boxes inside its own screen, headless: a key binding out of range in
# "config/keybind.txt" makes the start warn. The box is drawn into the display's frame, so the
# saved frames have it (its dark blue ground). SIGTERM while it is open ends the program
# through its normal shut-down with status 0; left alone, it answers itself after its time-out
# and the start goes on to the map.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, stop_program, wait_for
source "$here/drive_common.sh"
enter_program_folder "$zerv"
sed -i 's/^\[default\]$/&\n300 = "ZOOMIN"/' config/keybind.txt
grep -q '^300 = ' config/keybind.txt || fail "no key line added"
sed -i 's/^\[debug\]$/&\nsavesequence = 1\nscreenshotfilename = "shots\\\\f_%05d.bmp"/' sys.txt
mkdir shots
: > input.txt

# SIGTERM while the box is open.
start_program
wait_for "Key code 300" 300 0.1 || fail "the warning box never opened"
sleep 0.5
stop_program "with the box open"
# The shut-down deletes the screens' states and stops the engine's TrueType.
grep -q "Deleting State" "$errors" && grep -q "Freeing TTF face" "$errors" ||
    fail "the program did not end through its shut-down"
grep -q "RefCnt" "$errors" && fail "the shut-down tripped over the box"
python3 - << 'PYTHON' || fail "no saved frame shows the box"
import glob
# The box's ground, RGB565 0x114A, as the frame's 24-bit BGR bytes.
ground = bytes([0x52, 0x28, 0x10]) * 8
frames = sorted(glob.glob("shots/*.bmp"))
assert frames, "no frames saved"
assert any(ground in open(f, "rb").read() for f in frames), f"{len(frames)} frames, none with the box"
PYTHON

# Left alone, the box answers itself and the start goes on to the map.
rm -rf shots && mkdir shots
start_program
wait_for "Key code 300" 300 0.1 || fail "the warning box never opened the second time"
wait_for "MAIN SCREEN SHOWN" 300 0.1 || fail "the start did not go on after the box"
stop_program "after the box"
echo "the box was drawn in the frame, answered itself, and SIGTERM with it open ended cleanly"
