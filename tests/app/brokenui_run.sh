#!/usr/bin/env bash
# A skin whose main screen has a broken script: one never closed (the file ends inside it) and
# one whose name is taken twice. Each start ends with the parser's own report in the fatal box
# and in "lumora_error.txt", status 1, and nothing after it: left alone, the box answers itself;
# SIGTERM while it is open takes the screens down through the shut-down (the state that the
# half-read script names among them) without a second report.
set -u
zerv=$1
here=$(cd "$(dirname "$0")" && pwd)
# enter_program_folder, fail, start_program, wait_for
source "$here/drive_common.sh"
enter_program_folder "$zerv"
: > input.txt
cp ui/settings.ui settings.ui.orig

never_closed='<State st_broken>
<SCRIPT sc>
0 NEXTSTATE st_browsemap
'
named_twice='<State st_broken>
<SCRIPT sc>
0 NEXTSTATE st_browsemap
</SCRIPT>
<SCRIPT sc>
0 NEXTSTATE st_browsemap
</SCRIPT>
</State>
'

# $1: the text added at the end of the last file the main screen imports; $2: the report;
# $3: "term" to end the program with the box open, else it is left to answer itself.
broken_start() {
    { cat settings.ui.orig; printf '%s' "$1"; } > ui/settings.ui
    rm -f lumora_error.txt
    start_program
    if [ "$3" = term ]; then
        wait_for "$2" 300 0.1 || fail "$2 / $3: the report never came"
        sleep 0.5
        kill -0 "$pid" 2> /dev/null || fail "$2 / $3: the program did not wait in the box"
        kill -TERM "$pid"
    fi
    # Left alone, the box answers itself after its time-out; a hang is the test's time-out.
    wait "$pid"
    local status=$?
    pid=""
    [ "$status" = 1 ] || fail "$2 / $3: exit status $status, expected 1"
    grep -qF "$2" lumora_error.txt 2> /dev/null || fail "$2 / $3: the error log lacks the report"
    grep -q "RefCnt" "$errors" lumora_error.txt &&
        fail "$2 / $3: the take-down tripped over the script"
    grep -q "MAIN SCREEN SHOWN" "$errors" && fail "$2 / $3: the broken screen was shown"
    [ "$(grep -c "exiting application" "$errors")" -le 1 ] || fail "$2 / $3: a second report"
    if [ "$3" = term ]; then
        grep -q "Deleting State" "$errors" || fail "$2 / $3: the screens were not taken down"
    fi
}

for ending in alone term; do
    broken_start "$never_closed" "</script> expected>" "$ending"
    broken_start "$named_twice" "CHKDUPOBJNAME" "$ending"
done
echo "both broken scripts ended the start with their own report, left alone and with SIGTERM"
