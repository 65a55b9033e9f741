#!/usr/bin/env bash
# The program started without a display runs headless through its loading screen, with no
# page before it, to the main screen, until SIGTERM, then ends through its shut-down with status 0,
# leaving AppDir and StartSuccess in its registry file (a value edited there by hand kept) and a
# user database that passes SQLite's integrity check.
set -u
zerv=$1
# A private copy of the program folder, so that no registry or database of an earlier run
# answers for this one.
folder=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$errors" "$folder"' EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -f "$folder/registry.ini" "$folder/Zerv.db" \
    "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log*
cd "$folder" || exit 1
# A value edited by hand with bytes that are no UTF-8 (a lead byte beyond U+10FFFF, the overlong
# U+0000, a surrogate): the program's writes keep each byte as the character it read, stored
# as valid UTF-8, the text whole.
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zerv 2006]\n"Hand"=sz:"a\xF5\xB0\x80\x80b\xC0\x80c\xED\xA0\x80d"\n' \
    > registry.ini
# A home of the run's own: the track recorder's safety file lives in the documents folder.
export HOME="$folder/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
# The language and voice are chosen, as a user's earlier start chose them: the run goes
# straight to the main screen.
sed -i 's/^\[interface\]$/&\nkeylanguage = "english US"\nkeyvoice = "english_m1_us"/' sys.txt
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv 2> "$errors" &
pid=$!
# SIGTERM once the start is complete (it marks StartSuccess, and the map follows the loading
# screen): a sanitizer build on a loaded machine can take many seconds to get
# there.
for _ in $(seq 600); do
    grep -qF '"StartSuccess"=sz:"T"' registry.ini 2> /dev/null &&
        grep -q "MAIN SCREEN SHOWN" "$errors" && break
    if ! kill -0 "$pid" 2> /dev/null; then
        echo "zerv ended before it was asked to"; cat "$errors"; exit 1
    fi
    sleep 0.2
done
kill -TERM "$pid"
wait "$pid"
status=$?
# The trace is long: it is shown only when something failed, to explain the failure.
fail() {
    echo "$1"
    grep -v '^ALSA' "$errors"
    exit 1
}
[ "$status" = 0 ] || fail "exit status $status, expected 0"
grep -q "running headless" "$errors" || fail "no headless notice on stderr"
# The loading screen's steps come first, in their order, then the map's screen; no page (the
# title page of About) is shown or waited for before them.
steps=$(sed -n 's/^START STEP //p' "$errors" | tr '\n' ' ')
[ "$steps" = "APPSTART GEODB CTOR GEODBCONFIG INIT GEODB INITDBFILES GPSAPP CTOR LOAD THEME \
INIT ADDONS GPSAPP REGVARS LOAD APPSTATE MAINSCREEN LOAD MAINSCREEN LOAD PATCH GPSDATA CTOR \
STARTING " ] || fail "the start's steps: $steps"
grep -qi "Activate state: st_start" "$errors" && fail "a page was shown before the map"
# A new user's main screen opens on the terms of use.
grep -q "Activate state: ST_XML_LEGAL_SCREEN" "$errors" || fail "the main screen was never shown"
grep -qF "\"AppDir\"=sz:\"$folder/\"" registry.ini || { cat registry.ini; fail "AppDir missing"; }
grep -qF '"StartSuccess"=sz:"T"' registry.ini || fail "StartSuccess missing"
grep -qF "$(printf '"Hand"=sz:"a\xC3\xB5\xC2\xB0\xC2\x80\xC2\x80b\xC3\x80\xC2\x80c\xC3\xAD\xC2\xA0\xC2\x80d"')" \
    registry.ini || { cat -v registry.ini; fail "the hand-edited value was not kept"; }
[ -f Zerv.db ] || fail "no user database Zerv.db"
if command -v sqlite3 > /dev/null; then
    check=$(sqlite3 Zerv.db 'PRAGMA integrity_check')
    [ "$check" = ok ] || fail "Zerv.db fails its integrity check: $check"
fi
echo "headless run ended with status 0"
