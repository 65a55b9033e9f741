#!/usr/bin/env bash
# A route planned on a full disk. The program folder lies on a small file system of its own (a
# tmpfs in a user and mount namespace: no root needed). A first start makes the user's files;
# then the file system is filled up and the program plans a route at its start ("zerv go pos
# LON LAT"): "route.dat" cannot be written, and the user is told so in a box, once. The route
# stays in the program, unsaved: once there is room again it is written within seconds,
# without a further box, and the next start restores it.
set -u
zerv=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${ZQ_FULLDISK_INSIDE:-}" ]; then
    unshare -rm true 2> /dev/null || { echo "no user namespaces here: skipped"; exit 77; }
    exec unshare -rm env ZQ_FULLDISK_INSIDE=1 "$0" "$@"
fi
# fail, start_program, wait_for, stop_program
source "$here/drive_common.sh"
errors=$(mktemp)
disk=$(mktemp -d)
size=$(($(du -sm "$(dirname "$zerv")" | cut -f1) + 16))
mount -t tmpfs -o size=${size}m zq_full "$disk" || { echo "no tmpfs here: skipped"; exit 77; }
folder="$disk/app"
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    cd /
    umount "$disk" 2> /dev/null
    rm -rf "$errors" "$disk"
}
trap cleanup EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -rf "$folder/registry.ini" "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log* \
    "$folder/missing_audio.txt"
mkdir -p "$disk/home"
export HOME="$disk/home"
unset XDG_CONFIG_HOME
cd "$folder" || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[interface]\n", "[interface]\nkeylanguage = \"english US\"\n"
                    "keyvoice = \"english_m1_us\"\n", 1)
text = text.replace("[debug]\n", "[debug]\ninputscript = \"input.txt\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON
printf '0 key RETURN\n' > input.txt
told='^\[Not saved\] Not enough space:'

# The user's files, made while there is room.
start_program
wait_for "MAIN SCREEN SHOWN" || fail "the first start never reached the map"
sleep 1
stop_program "first start"
rm -f route.dat*

# The disk fills up; the route is planned at the start.
dd if=/dev/zero of="$disk/filler" bs=64k 2> /dev/null
start_program go pos 9.5160 47.1440
wait_for "the route could not be saved" 600 0.1 || fail "the user was not told"
grep -A1 "$told" "$errors" | grep -q "the route could not be saved" ||
    fail "the box does not say that the disk is full"
[ -s route.dat ] && fail "a route.dat was written on a full disk"
# Room again: the route is written without another word.
rm -f "$disk/filler"
for _ in $(seq 300); do
    [ "$(stat -c %s route.dat 2> /dev/null || echo 0)" -gt 400 ] && break
    kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
    sleep 0.1
done
[ "$(stat -c %s route.dat 2> /dev/null || echo 0)" -gt 400 ] ||
    fail "the route was not written once there was room"
stop_program "the full disk's start"
boxes=$(grep -A1 "$told" "$errors" | grep -c "the route could not be saved")
[ "$boxes" = 1 ] || fail "the user was told $boxes times"
cp route.dat route.saved

# The next start restores it.
start_program
wait_for "MAIN SCREEN SHOWN" || fail "the next start never reached the map"
sleep 1
stop_program "next start"
cmp -s route.dat route.saved || fail "the next start did not keep the route"
echo "on a full disk the user was told once; the route was written when there was room"
