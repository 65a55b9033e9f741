#!/usr/bin/env bash
# The program started without a display runs headless until SIGTERM, then ends through its
# shut-down with status 0, leaving AppDir and StartSuccess in its registry file and a user
# database that passes SQLite's integrity check.
set -u
zerv=$1
folder=$(cd "$(dirname "$zerv")" && pwd)
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
cd "$folder" || exit 1
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$zerv" 2> "$errors" &
pid=$!
sleep 2
if ! kill -0 "$pid" 2> /dev/null; then
    echo "zerv ended before it was asked to"; cat "$errors"; exit 1
fi
kill -TERM "$pid"
wait "$pid"
status=$?
cat "$errors"
[ "$status" = 0 ] || { echo "exit status $status, expected 0"; exit 1; }
grep -q "running headless" "$errors" || { echo "no headless notice on stderr"; exit 1; }
grep -qF "\"AppDir\"=sz:\"$folder/\"" registry.ini || { echo "AppDir missing"; cat registry.ini; exit 1; }
grep -qF '"StartSuccess"=sz:"T"' registry.ini || { echo "StartSuccess missing"; exit 1; }
[ -f Zerv.db ] || { echo "no user database Zerv.db"; exit 1; }
if command -v sqlite3 > /dev/null; then
    check=$(sqlite3 Zerv.db 'PRAGMA integrity_check')
    [ "$check" = ok ] || { echo "Zerv.db fails its integrity check: $check"; exit 1; }
fi
echo "headless run ended with status 0"
