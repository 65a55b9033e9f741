# What the whole-program drives share (sourced by the tests/app/*_run.sh scripts, which set
# $errors to the file that takes the program's error output and run in the program folder):
# failing with the program's last words, starting, awaiting and stopping the program, sifting
# the frames it saves, running it until the arrival is spoken, and checking the WAV capture
# against its side file (capture_check.py).
drive_common_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A program folder of its own for one run ($1: the built program), entered, with $folder and
# $errors set and removed at the end: the built program without a user's data, its "sys.txt"
# naming a language and voice (the first start's language screen stays out), injected input
# from "input.txt" and the sound in the WAV capture "capture.wav" (no machine's audio device is
# tried, again and again). The program still running ($pid) and the script's helpers
# ($helper_pids) are ended when the script ends.
pid=""
helper_pids=""
leave_program_folder() {
    [ -n "$pid" ] && kill -TERM "$pid" 2> /dev/null && wait "$pid" 2> /dev/null
    local helper
    for helper in $helper_pids; do
        kill -TERM "$helper" 2> /dev/null && wait "$helper" 2> /dev/null
    done
    rm -rf "$errors" "$folder"
}
enter_program_folder() {
    folder=$(mktemp -d)
    errors=$(mktemp)
    trap leave_program_folder EXIT
    cp -a "$(dirname "$1")/." "$folder/" || exit 1
    rm -rf "$folder/registry.ini" "$folder"/Zerv*.db* "$folder"/route.dat* "$folder"/path.log* \
        "$folder/missing_audio.txt"
    cd "$folder" || exit 1
    # A home of the run's own: the track recorder's safety file lives in the documents folder,
    # which one run would otherwise leave for the next run's start to recover as its track.
    export HOME="$folder/home"
    unset XDG_CONFIG_HOME
    mkdir -p "$HOME"
    python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
text = text.replace("[interface]\n", "[interface]\nkeylanguage = \"english US\"\n"
                    "keyvoice = \"english_m1_us\"\n", 1)
text = text.replace("[debug]\n", "[debug]\ninputscript = \"input.txt\"\n"
                    "sound_capture = \"capture.wav\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON
}

fail() {
    echo "$1"
    grep -v '^ALSA' "$errors" | tail -40
    exit 1
}

# The program started headless with its arguments, its trace in $errors; $pid is its process.
start_program() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv "$@" 2> "$errors" &
    pid=$!
}

# Runs the Python watcher read from standard input beside the running program, with `watch`
# already made: a FrameWatch (framewatch.py, beside this file) of the program and its trace.
# Nothing is written into the source tree.
run_watcher() {
    {
        printf '%s\n' "import sys" "sys.dont_write_bytecode = True" \
            "sys.path.insert(0, sys.argv[3])" "from framewatch import FrameWatch" \
            "watch = FrameWatch(int(sys.argv[1]), sys.argv[2])"
        cat
    } | python3 - "$pid" "$errors" "$here"
}

# SIGTERM ends the program through its shut-down, with status 0 ($1 names the run in the
# failure).
stop_program() {
    kill -TERM "$pid"
    wait "$pid"
    local status=$?
    pid=""
    [ "$status" = 0 ] || fail "${1:+$1: }exit status $status, expected 0"
}

# Until the program ends by itself, $1 looks (300) $2 s apart (0.2): 1 when it still runs;
# otherwise 0, with its exit status in $status and $pid cleared.
wait_for_end() {
    for _ in $(seq "${1:-300}"); do
        kill -0 "$pid" 2> /dev/null || break
        sleep "${2:-0.2}"
    done
    kill -0 "$pid" 2> /dev/null && return 1
    wait "$pid"
    status=$?
    pid=""
}

# Until the program's trace holds $1 (a grep pattern): fails (status 1) when the program ends
# without it, or after $2 looks (300) $3 s apart (0.2).
wait_for() {
    for _ in $(seq "${2:-300}"); do
        grep -q "$1" "$errors" && return 0
        kill -0 "$pid" 2> /dev/null || return 1
        sleep "${3:-0.2}"
    done
    return 1
}

# The frames the display's switches save into shots/: the newest may still be being written,
# the one before it is whole. With $1 = 1 that one is moved to kept/ (status 0; 1 when there is
# none yet); the older ones are deleted as they come.
sift_frames() {
    local frames n kept=1
    mapfile -t frames < <(ls shots | sort)
    n=${#frames[@]}
    [ "$n" -ge 2 ] || return 1
    if [ "$1" = 1 ]; then
        mv "shots/${frames[n - 2]}" kept/
        kept=0
    fi
    [ "$n" -gt 2 ] && (cd shots && rm -f -- "${frames[@]:0:n-2}")
    return $kept
}

# The input that finds Städtle in Vaduz from the map's Find button, up to the result page:
# taps at the buttons' centres on the double-resolution display (twice the skin's 240 x 320),
# a list's first row at (240, 120), each page given its time.
find_staedtle_input() {
    cat << 'INPUT'
1500 tap 48 610
2500 key V
2700 key A
2900 key D
3100 key U
3300 key Z
4500 tap 240 120
5500 key S
5700 key T
5900 key A
6100 key D
6300 key T
6500 key L
6700 key E
8000 tap 240 120
9000 key 53
9500 tap 376 600
INPUT
}

# The input for the find pages from the map's Find button: a city and a street typed (after
# the letters an earlier search left), each page's first row, the house number 5 (streets without numbers
# give their middle), Done; then the result page's button ($6). Taps at the buttons' centres
# on the double-resolution display; each page gets its time.
find_address() {
    local t=$1 city=$2 street=$3 clear=$4 clear2=$5 button=$6 i
    echo "$t tap 48 610"
    t=$((t + 800))
    for ((i = 0; i < clear; i++)); do
        echo "$t key BACK"
        t=$((t + 60))
    done
    for ((i = 0; i < ${#city}; i++)); do
        echo "$t key ${city:i:1}"
        t=$((t + 120))
    done
    echo "$((t + 800)) tap 240 120"
    t=$((t + 1600))
    for ((i = 0; i < clear2; i++)); do
        echo "$t key BACK"
        t=$((t + 60))
    done
    for ((i = 0; i < ${#street}; i++)); do
        echo "$t key ${street:i:1}"
        t=$((t + 120))
    done
    echo "$((t + 900)) tap 240 120"
    t=$((t + 1700))
    [ "$clear" -gt 0 ] && echo "$t key BACK" && t=$((t + 100))
    echo "$t key 53"
    echo "$((t + 300)) tap 376 600"
    echo "$((t + 1300)) tap $button"
}

# Runs the program with its arguments until the arrival is spoken (and its burst has ended),
# then ends it. Where the display saves its frames into a folder "shots", the last one, 5 s
# after the arrival, is kept in "kept" and the others are deleted.
drive_to_arrival() {
    rm -f capture.wav capture.wav.txt
    start_program "$@"
    arrived=0
    capture_start=""
    for _ in $(seq 1000); do
        kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
        [ -z "$capture_start" ] && [ -f capture.wav ] && capture_start=$(date +%s.%N)
        if grep -q "you_have_reached_your_destination" capture.wav.txt 2> /dev/null; then
            arrived=1
            break
        fi
        sleep 0.2
        # With the frames saved (a folder "shots"), only the newest are kept as they come.
        [ -d shots ] && sift_frames 0
    done
    for _ in $(seq 25); do
        [ -d shots ] && sift_frames 0
        sleep 0.2
    done
    # The last whole frame, 5 s after the arrival was spoken, goes to "kept".
    [ -d shots ] && { sift_frames 1 || true; }
    stop_program
    capture_end=$(date +%s.%N)
    [ "$arrived" = 1 ] || fail "the arrival was never spoken: $(cat capture.wav.txt 2> /dev/null)"
}

# The capture against its side file (arguments: capture_check.py's options).
check_capture() {
    python3 "$drive_common_dir/capture_check.py" "$@" || fail "the capture does not match its prompts"
}

# The capture is as long as the run that made it, from the capture's appearance to the end of
# the program, within 2 %: the sound keeps pace with the clock, silences and a busy map included.
check_capture_length() {
    [ -n "$capture_start" ] || fail "the capture never appeared"
    python3 - "$capture_start" "$capture_end" << 'PYTHON' || fail "the capture is not as long as the run"
import sys, wave
w = wave.open("capture.wav")
sound = w.getnframes() / w.getframerate()
run = float(sys.argv[2]) - float(sys.argv[1])
print("capture %.2f s, run %.2f s" % (sound, run))
assert abs(sound - run) <= 0.02 * run, "%.2f s of sound in %.2f s" % (sound, run)
PYTHON
}

# The English voice pack's samples, whose lengths the capture check reads.
unpack_voice() {
    mkdir voicepack && (cd voicepack && unzip -q ../voice/english_m1_us.zip) || fail "no voice pack"
}

# The display's switches save every presented frame into shots/ ($1: more lines for section
# "debug" of "sys.txt", such as "slowsim = 1\n").
save_frames() {
    python3 - "${1:-}" << 'PYTHON' || exit 1
import sys
text = open("sys.txt").read()
more = sys.argv[1].replace("\\n", "\n")
text = text.replace("[debug]\n", "[debug]\nsavesequence = 1\n" + more +
                    "screenshotfilename = \"shots\\\\zq_%05d.bmp\"\n", 1)
open("sys.txt", "w").write(text)
PYTHON
}

# The input of a demo drive with one via point, into input.txt: the terms; Städtle, "Route
# here" (the route from where the map starts, without a fix; the cockpit opens once it is
# planned; the Home key brings the map back); (Alte) Landstrasse, "Map"; the map's Route
# button, "Via here", Back; Route, "Simulate" at 31 s (the cockpit follows the drive).
via_drive_input() {
    {
        echo "0 key RETURN"
        find_address 1000 VADUZ STADTLE 0 0 "104 528"
        echo "13000 key 36"
        find_address 14000 VADUZ LANDS 5 7 "104 600"
        echo "26500 tap 240 610"
        echo "27500 tap 88 160"
        echo "29000 tap 344 600"
        echo "30000 tap 240 610"
        echo "31000 tap 88 232"
    } > input.txt
}

# Ends the script with 77 (CTest's skip) where strace is missing or cannot trace: the drives
# that kill the program at an exact system call need it.
skip_without_strace() {
    command -v strace > /dev/null || { echo "strace is not installed: skipped"; exit 77; }
    strace -f -qq -o /dev/null true 2> /dev/null ||
        { echo "strace cannot trace here: skipped"; exit 77; }
}

# Starts the program headless under the command given first, if any (strace), with its own pid
# in zerv.pid and its options from the array zerv_args; $pid is the starting subshell's.
start_headless() {
    rm -f zerv.pid
    # In a subshell of its own, whose report of the kill is not wanted.
    (
        "$@" sh -c 'echo $$ > zerv.pid; exec env -u DISPLAY -u WAYLAND_DISPLAY \
            -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv "$@"' zerv ${zerv_args[@]+"${zerv_args[@]}"} \
            2> "$errors"
        exit $?
    ) 2> /dev/null &
    pid=$!
}
