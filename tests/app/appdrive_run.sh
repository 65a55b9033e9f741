#!/usr/bin/env bash
# The application's acceptance. A new user's program, started headless as "zerv go pos LON LAT",
# accepts the terms of use (input script), takes its first fix from an NMEA simulation file,
# plans from there to the destination, follows the file to the end and speaks every prompt into
# the sound system's WAV capture; SIGTERM then ends it with status 0. Checked: the planned route
# was stored, the destination is in the history, no prompt lacked a sample, and the capture
# holds one burst per prompt of its side file (bursts split at 0.3 s of silence), each as long
# as its samples, the last one the arrival. A second start without the receiver goes straight
# to the map; the route menu's "Simulate" (taps) drives the stored route as the demo drive,
# which speaks its prompts to the arrival as well.
set -u
zerv=$1
drive=$2
lon=$3
lat=$4
folder=$(mktemp -d)
errors=$(mktemp)
trap 'rm -rf "$errors" "$folder"' EXIT
cp -a "$(dirname "$zerv")/." "$folder/" || exit 1
rm -f "$folder/registry.ini" "$folder/Zerv.db" "$folder/route.dat" "$folder/missing_audio.txt"
cp "$drive" "$folder/drive.nmea" || exit 1
cd "$folder" || exit 1
python3 - << 'PYTHON' || exit 1
text = open("sys.txt").read()
# A chosen language and voice: the first start's language screen stays out of the drive.
text = text.replace("[interface]\n", "[interface]\nkeylanguage = \"english US\"\n"
                    "keyvoice = \"english_m1_us\"\n", 1)
text = text.replace("[debug]\n", "[debug]\ninputscript = \"input.txt\"\n"
                    "sound_capture = \"capture.wav\"\n", 1)
open("sys.txt.nogps", "w").write(text)
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\n"
open("sys.txt", "w").write(text)
PYTHON
fail() {
    echo "$1"
    grep -v '^ALSA' "$errors" | tail -40
    exit 1
}
# Runs the program with its arguments until the arrival is spoken (and its burst has ended),
# then ends it.
drive_to_arrival() {
    rm -f capture.wav capture.wav.txt
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZQ_TRACE=1 ./zerv "$@" 2> "$errors" &
    pid=$!
    arrived=0
    for _ in $(seq 1000); do
        kill -0 "$pid" 2> /dev/null || fail "zerv ended before it was asked to"
        if grep -q "you_have_reached_your_destination" capture.wav.txt 2> /dev/null; then
            arrived=1
            break
        fi
        sleep 0.2
    done
    sleep 5
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "exit status $status, expected 0"
    [ "$arrived" = 1 ] || fail "the arrival was never spoken: $(cat capture.wav.txt 2> /dev/null)"
}
# The capture against its side file.
check_capture() {
    python3 - << 'PYTHON' || fail "the capture does not match its prompts"
import os, struct, subprocess, wave
w = wave.open("capture.wav")
rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
frames = w.readframes(w.getnframes())
assert width == 2
samples = struct.unpack("<%dh" % (len(frames) // 2), frames)
level = [max(abs(v) for v in samples[i:i + channels]) for i in range(0, len(samples), channels)]
assert max(level) > 1000, "the capture is silent"
# Bursts: runs of sound split at 0.3 s of silence.
gap, quiet = int(0.3 * rate), 64
bursts, start, last = [], None, None
for i, v in enumerate(level):
    if v > quiet:
        if start is None:
            start = i
        elif i - last > gap:
            bursts.append((start, last + 1))
            start = i
        last = i
if start is not None:
    bursts.append((start, last + 1))
# The side file names each sample at its first frame; samples that follow each other without
# a pause of 0.3 s are one prompt.
def length(name):
    for ext in (".ogg", ".wav"):
        path = "voicepack/audio/" + name + ext
        if os.path.exists(path):
            def soxi(flag):
                return int(subprocess.run(["soxi", flag, path], capture_output=True, text=True,
                                          check=True).stdout)
            return soxi("-s") * rate // soxi("-r")
    raise AssertionError("no sample " + name)
prompts = []
for line in open("capture.wav.txt"):
    frame, name = line.split()
    frame, n = int(frame), length(name)
    if prompts and frame - prompts[-1]["end"] < gap:
        prompts[-1]["end"] = frame + n
        prompts[-1]["names"].append(name)
    else:
        prompts.append({"start": frame, "end": frame + n, "names": [name]})
# The taps' interface sounds come before the first prompt and are no prompt of the drive; the
# "Simulate" tap's click may sound just before the demo drive's first prompt, in its burst.
assert prompts, "no prompt"
first = prompts[0]["start"]
bursts = [(max(b[0], first), b[1]) for b in bursts if b[1] > first]
print("prompts:", [" ".join(p["names"]) for p in prompts])
print("bursts:", [(b[0], b[1] - b[0]) for b in bursts])
assert len(bursts) == len(prompts), "%d bursts for %d prompts" % (len(bursts), len(prompts))
for b, p in zip(bursts, prompts):
    assert abs(b[0] - p["start"]) <= 0.3 * rate, "a burst starts away from its prompt"
    assert abs((b[1] - b[0]) - (p["end"] - p["start"])) <= 0.02 * (p["end"] - p["start"]), \
        "a burst is not as long as its samples: %s" % " ".join(p["names"])
assert "you_have_reached_your_destination" in prompts[-1]["names"], "the last is no arrival"
PYTHON
}
mkdir voicepack && (cd voicepack && unzip -q ../voice/english_m1_us.zip) || fail "no voice pack"

printf '0 key RETURN\n' > input.txt
drive_to_arrival go pos "$lon" "$lat"
[ -f route.dat ] || fail "no route.dat"
[ -f missing_audio.txt ] && [ -s missing_audio.txt ] && fail "samples missing: $(cat missing_audio.txt)"
rows=$(sqlite3 Zerv.db "SELECT hex(DATA) FROM HISTORY_V4") || fail "no HISTORY_V4"
python3 - "$lon" "$lat" "$rows" << 'PYTHON' || fail "the destination is not in the history"
import struct, sys
# A history entry holds the destination's position (map units, 2^23 to the degree).
want = (float(sys.argv[1]) * 8388608, float(sys.argv[2]) * 8388608)
def near(blob):
    data = bytes.fromhex(blob)
    for i in range(len(data) - 7):
        x, y = struct.unpack_from("<ii", data, i)
        if abs(x - want[0]) < 8388608 / 1000 and abs(y - want[1]) < 8388608 / 1000:
            return True
    return False
assert any(near(r) for r in sys.argv[3].split()), sys.argv[3]
PYTHON
check_capture
echo "the program drove to the destination and spoke every prompt"

# The demo drive: the map at once (the terms were accepted), "Route", then "Simulate" (the
# buttons' centres on the double-resolution display).
mv sys.txt.nogps sys.txt
printf '3000 tap 88 456\n5000 tap 88 232\n' > input.txt
drive_to_arrival
grep -q "Activate state: ST_XML_LEGAL_SCREEN" "$errors" && fail "the terms of use came again"
check_capture
echo "the demo drive spoke every prompt to the arrival"
