#!/usr/bin/env bash
# The pack screens driven as a user drives them (headless, taps of an input script on the
# double-resolution display), in a private copy of the program folder:
#   voice     the voice screen switches english_m1_us to english_f1_us and back; after each
#             switch the voice test of "sys.txt" ("testsound") speaks through the new voice,
#             and the captured prompts are, sample by sample, those of that voice's pack.
#   language  a second language pack is installed; choosing it restarts the program (restart
#             code 1) and the next start runs in it: the same taps then ask for no restart.
#   restore   the user data are backed up with one pin on the map, the pins are removed, and
#             the restore restarts the program (restart code 3) with the backup's pin back.
# A restart runs the program's start again in the same process; the input script is read
# afresh at each start, so the script is emptied once the first start has read it.
set -u
zerv=$1
scenario=$2
# enter_program_folder (this script's own fail follows)
source "$(dirname "$0")/drive_common.sh"
enter_program_folder "$zerv"
fail() {
    echo "$1"
    grep -v '^ALSA' "$errors" | tail -40
    exit 1
}
starts() {
    grep -c "MAIN SCREEN SHOWN" "$errors"
}
# Starts the program with the input script; once the first start has read it, the script is
# emptied for the starts that follow a restart, unless "keep" asks to play it again there.
start() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv 2> "$errors" &
    pid=$!
    for _ in $(seq 600); do
        kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
        [ "$(starts)" -ge 1 ] && break
        sleep 0.2
    done
    [ "$(starts)" -ge 1 ] || fail "the main screen was never shown"
    sleep 1
    [ "${1:-}" = keep ] || : > input.txt
}
# Waits until the condition (a command) holds, at most 120 s.
wait_for() {
    for _ in $(seq 600); do
        kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
        "$@" && return 0
        sleep 0.2
    done
    fail "waited in vain for: $*"
}
# The voice test heads its output with the voice pack at each new voice.
two_voice_tests() {
    [ "$(cat sound_sample.txt 2> /dev/null | grep -c '^\[')" -ge 2 ]
}
two_starts() {
    [ "$(starts)" -ge 2 ]
}
stop() {
    sleep 3
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "exit status $status, expected 0"
}
# The buttons' centres on the double-resolution display: the map's "Setup", the display
# settings' "Language", then the pack menu's buttons.
setup='tap 432 610'
packs='tap 360 524'
language='tap 88 68'
voice='tap 360 68'
userdata='tap 360 228'
ok='tap 88 596'

case "$scenario" in
voice)
    # The developer's voice test speaks the first three manoeuvres of its table after each
    # switch of the voice. The voice list holds english_f1_us, then english_m1_us.
    cp "$(dirname "$0")/../src/view/fixtures/voicetest.csv" voicetest.csv || exit 1
    sed -i 's/^\[debug\]$/&\ntestsound = "voicetest.csv"/' sys.txt
    for pack in english_f1_us english_m1_us; do
        mkdir -p "packs/$pack" && (cd "packs/$pack" && unzip -q "../../voice/$pack.zip") ||
            fail "no voice pack $pack"
    done
    cat > input.txt << EOF
0 key RETURN
3000 $setup
4000 $packs
5000 $voice
6500 tap 240 92
7500 $ok
14000 $voice
15500 tap 240 156
16500 $ok
EOF
    start
    wait_for two_voice_tests
    sleep 8
    stop
    grep -q "english_f1_us" sound_sample.txt 2> /dev/null || fail "the voice test never ran"
    python3 - << 'PYTHON' || fail "the captured prompts are not those of the chosen voices"
import os, struct, subprocess, wave
w = wave.open("capture.wav")
rate, channels = w.getframerate(), w.getnchannels()
assert w.getsampwidth() == 2
frames = w.readframes(w.getnframes())
capture = struct.unpack("<%dh" % (len(frames) // 2), frames)

def pcm(pack, name):
    path = "packs/%s/audio/%s.ogg" % (pack, name)
    if not os.path.exists(path):
        return None
    raw = subprocess.run(["sox", path, "-t", "raw", "-r", str(rate), "-c", str(channels),
                          "-b", "16", "-e", "signed-integer", "-"], capture_output=True,
                         check=True).stdout
    return struct.unpack("<%dh" % (len(raw) // 2), raw)

def likeness(frame, sample):
    start = frame * channels
    a = capture[start:start + len(sample)]
    n = min(len(a), len(sample))
    if n == 0:
        return 0.0
    dot = sum(a[i] * sample[i] for i in range(n))
    na = sum(v * v for v in a[:n]) ** 0.5
    nb = sum(v * v for v in sample[:n]) ** 0.5
    return dot / (na * nb) if na and nb else 0.0

# Every voice sample of the capture, in order: which pack's sample it is (the likeness of the
# captured frames to each pack's sample, 1 for the same wave).
heard = []
for line in open("capture.wav.txt"):
    frame, name = line.split()
    f1, m1 = pcm("english_f1_us", name), pcm("english_m1_us", name)
    if f1 is None or m1 is None:
        continue  # an interface sound
    a, b = likeness(int(frame), f1), likeness(int(frame), m1)
    if abs(a - b) < 0.3:
        continue  # the same sound in both packs ("!nav_ding")
    heard.append((name, "english_f1_us" if a > b else "english_m1_us", round(a, 2), round(b, 2)))
print("heard:", heard)
assert len(heard) >= 2, "too few prompts"
packs = [h[1] for h in heard]
# The first switch speaks with the female voice, the second with the male one.
switch = packs.index("english_m1_us") if "english_m1_us" in packs else len(packs)
assert switch > 0, "the first prompts were not the female voice's"
assert all(p == "english_f1_us" for p in packs[:switch]), packs
assert all(p == "english_m1_us" for p in packs[switch:]), packs
assert switch < len(packs), "the prompts after switching back were not the male voice's"
for name, pack, a, b in heard:
    assert max(a, b) > 0.5, "a sample %s is not in the capture as it is in its pack" % name
PYTHON
    echo "each switch of the voice made the captured prompts those of the chosen pack"
    ;;
language)
    # A second language pack: the English one as "english GB", listed first by its name.
    python3 - << 'PYTHON' || exit 1
import zipfile
src = zipfile.ZipFile("lang/english_us.zip")
with zipfile.ZipFile("lang/english_gb.zip", "w") as out:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "info.ini":
            text = data.decode("utf-16")
            text = text.replace('"english US"', '"english GB"').replace("(US)", "(GB)")
            data = b"\xff\xfe" + text.encode("utf-16-le")
        out.writestr(item.filename, data)
PYTHON
    cat > input.txt << EOF
0 key RETURN
3000 $setup
4000 $packs
5000 $language
7000 $ok
EOF
    # The second start plays the same taps: its language is the current one now, so OK
    # asks for no further restart.
    start keep
    # The language of the later starts is the one stored, no longer the first start's.
    sed -i '/^keylanguage = /d' sys.txt
    wait_for two_starts
    sleep 12
    stop
    [ "$(starts)" = 2 ] || fail "$(starts) starts, expected 2 (one restart)"
    grep -qF '"language"=sz:"english GB"' registry.ini ||
        { cat registry.ini; fail "the new language was not stored"; }
    echo "choosing another language restarted the program once, in the new language"
    ;;
restore)
    # A pin at the map's centre, the backup, the pins removed, then the restore.
    cat > input.txt << EOF
0 key RETURN
3000 tap 432 146
4500 $setup
5500 $packs
6500 $userdata
8000 tap 224 108
10000 tap 224 348
12000 tap 224 188
EOF
    start
    wait_for two_starts
    stop
    [ "$(starts)" = 2 ] || fail "$(starts) starts, expected 2 (one restart)"
    [ -f Zerv_backup.db ] || fail "no backup Zerv_backup.db"
    pins=$(sqlite3 Zerv.db "SELECT COUNT(*) FROM PIN_V1") || fail "no PIN_V1"
    [ "$pins" = 1 ] || fail "$pins pins after the restore, expected the backup's 1"
    echo "the restore restarted the program once with the backup's data"
    ;;
*)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac
