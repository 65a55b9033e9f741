#!/usr/bin/env bash
# The application's acceptance: a new user's program, started headless as "zerv go pos LON LAT",
# accepts the terms of use (input script), takes its first fix from an NMEA simulation file,
# plans from there to the destination, follows the file to the end and speaks every prompt into
# the sound system's WAV capture. SIGTERM then ends it with status 0. Checked: the planned route
# was stored, the destination is in the history, no prompt lacked a sample, and the capture
# holds one burst per prompt of its side file (bursts split at 0.3 s of silence), each as long
# as its samples, the last one the arrival.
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
text = text.replace("[debug]\n", "[debug]\ninputscript = \"input.txt\"\n"
                    "sound_capture = \"capture.wav\"\n", 1)
text += "\n[GPS]\nprotocol = \"NMEA\"\nsimulator = \"drive.nmea\"\n"
open("sys.txt", "w").write(text)
PYTHON
printf '0 key RETURN\n' > input.txt
fail() {
    echo "$1"
    grep -v '^ALSA' "$errors" | tail -40
    exit 1
}
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./zerv go pos "$lon" "$lat" 2> "$errors" &
pid=$!
# The drive's fixes come once a second: the arrival is spoken within the file's length and the
# start; the last burst is given time to end.
arrived=0
for _ in $(seq 1000); do
    if ! kill -0 "$pid" 2> /dev/null; then
        fail "zerv ended before it was asked to"
    fi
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
[ -f route.dat ] || fail "no route.dat"
[ -f missing_audio.txt ] && [ -s missing_audio.txt ] && fail "samples missing: $(cat missing_audio.txt)"
history=$(sqlite3 Zerv.db "SELECT count(*) FROM HISTORY_V4") || fail "no HISTORY_V4"
[ "$history" -ge 1 ] || fail "the destination is not in the history"
mkdir voicepack && (cd voicepack && unzip -q ../voice/*.zip) || fail "no voice pack"
python3 - "$lon" "$lat" << 'PYTHON' || fail "the capture does not match its prompts"
import os, struct, subprocess, sys, wave
# The destination in the history: its position (map units, 2^23 to the degree) near the one
# asked for.
rows = subprocess.run(["sqlite3", "Zerv.db", "SELECT hex(DATA) FROM HISTORY_V4"],
                      capture_output=True, text=True, check=True).stdout.split()
want = (float(sys.argv[1]) * 8388608, float(sys.argv[2]) * 8388608)
def near(blob):
    data = bytes.fromhex(blob)
    for i in range(len(data) - 7):
        x, y = struct.unpack_from("<ii", data, i)
        if abs(x - want[0]) < 8388608 / 1000 and abs(y - want[1]) < 8388608 / 1000:
            return True
    return False
assert any(near(r) for r in rows), "no history entry at the destination"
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
# The side file: each sample's first frame; samples that follow each other without a pause
# are one prompt.
def length(name):
    for ext in (".ogg", ".wav"):
        path = "voicepack/audio/" + name + ext
        if os.path.exists(path):
            out = subprocess.run(["soxi", "-s", path], capture_output=True, text=True,
                                 check=True).stdout
            srate = int(subprocess.run(["soxi", "-r", path], capture_output=True, text=True,
                                       check=True).stdout)
            return int(out) * rate // srate
    raise AssertionError("no sample " + name)
prompts = []
for line in open("capture.wav.txt"):
    frame, name = line.split()
    frame = int(frame)
    n = length(name)
    if prompts and frame - prompts[-1]["end"] < gap:
        prompts[-1]["end"] = frame + n
        prompts[-1]["samples"] += n
        prompts[-1]["names"].append(name)
    else:
        prompts.append({"start": frame, "end": frame + n, "samples": n, "names": [name]})
print("prompts:", [" ".join(p["names"]) for p in prompts])
print("bursts:", [(b[0], b[1] - b[0]) for b in bursts])
assert len(bursts) == len(prompts), "%d bursts for %d prompts" % (len(bursts), len(prompts))
for b, p in zip(bursts, prompts):
    assert abs(b[0] - p["start"]) <= 0.3 * rate, "a burst starts away from its prompt"
    assert abs((b[1] - b[0]) - (p["end"] - p["start"])) <= 0.02 * (p["end"] - p["start"]), \
        "a burst is not as long as its samples: %s" % " ".join(p["names"])
assert "you_have_reached_your_destination" in prompts[-1]["names"], "the last is no arrival"
PYTHON
echo "the program drove to the destination and spoke every prompt"
