#!/usr/bin/env bash
# The factory reset, reached as a user reaches it: the terms of use, the map's Setup, Device,
# "Factory reset", "Restart". The program ends its run and starts again in the same process
# (the restart code of the factory reset), with the user database untouched: the terms, once
# accepted, are not asked again, and the map is shown a second time. The input script starts
# afresh with each run: once the question was asked, the script of the second run only closes
# the window, and the program ends with status 0.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program
source "$here/drive_common.sh"
enter_program_folder "$zerv"

# Taps at the buttons' centres on the double-resolution display: Setup (main_240_320.ui),
# Device (the display settings), "Factory reset" (the device settings), "Restart".
printf '0 key RETURN\n1500 tap 432 610\n2500 tap 104 528\n3500 tap 376 312\n4500 tap 104 232\n' \
    > input.txt
start_program
asked=0
for _ in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || break
    if [ "$asked" = 0 ] && grep -q "Activate state: st_factory_reset" "$errors"; then
        printf '2000 close\n' > input.txt
        asked=1
    fi
    sleep 0.2
done
kill -0 "$pid" 2> /dev/null && fail "the second run did not end on the script's close"
wait "$pid"
status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status, expected 0"
[ "$asked" = 1 ] || fail "the factory reset was never asked for"
[ "$(grep -c "MAIN SCREEN SHOWN" "$errors")" = 2 ] || fail "the program did not start again once"
[ "$(grep -c "Activate state: ST_XML_LEGAL_SCREEN" "$errors")" = 1 ] ||
    fail "the terms were asked again: the restart lost the settings"
[ -f Zerv.db ] || fail "the user database is gone"
