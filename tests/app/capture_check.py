#!/usr/bin/env python3
"""The sound system's WAV capture against its side file, in the program folder it runs in.

The capture must not be silent; its bursts (runs of sound split at 0.3 s of silence) after the
first prompt must be one per prompt of the side file "capture.wav.txt" (samples that follow each
other without a pause of 0.3 s are one prompt), each starting within 0.3 s of its prompt and as
long as its samples (within 2 %); the last prompt must be the arrival. The samples' lengths come
from the unpacked voice pack in "voicepack/audio". Exits non-zero with the reason otherwise.

With --joined, prompts and bursts that overlap or follow each other within 0.3 s are compared
as one: a drive whose prompts come back to back may part or join them at a pause near 0.3 s;
sound up to 0.3 s before a prompt's first sample (a tap's click running into it) is not
counted in its length.
"""
import os
import struct
import subprocess
import sys
import traceback
import wave


def main(joined):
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

    # The side file names each sample at its first frame; samples that follow each other
    # without a pause of 0.3 s are one prompt.
    def length(name):
        for ext in (".ogg", ".wav"):
            path = "voicepack/audio/" + name + ext
            if os.path.exists(path):
                def soxi(flag):
                    return int(subprocess.run(["soxi", flag, path], capture_output=True,
                                              text=True, check=True).stdout)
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
    if joined:
        # Prompts spoken back to back may part or join at a pause near 0.3 s on either side:
        # prompts and bursts that overlap or follow within 0.3 s are compared as one.
        spans = sorted([(p["start"], p["end"], p) for p in prompts] +
                       [(b[0], b[1], None) for b in bursts], key=lambda t: t[0])
        groups = []
        for start, end, p in spans:
            if groups and start <= groups[-1]["end"] + gap:
                g = groups[-1]
                g["end"] = max(g["end"], end)
            else:
                g = {"end": end, "prompts": [], "bursts": []}
                groups.append(g)
            if p is None:
                g["bursts"].append((start, end))
            else:
                g["prompts"].append(p)
        prompts, bursts = [], []
        for g in groups:
            assert g["prompts"], "sound without a prompt at frame %d" % g["bursts"][0][0]
            assert g["bursts"], "a prompt without sound: %s" % " ".join(g["prompts"][0]["names"])
            prompts.append({"start": g["prompts"][0]["start"],
                            "end": max(p["end"] for p in g["prompts"]),
                            "names": [n for p in g["prompts"] for n in p["names"]]})
            # A tap's click just before the drive's first prompt runs into its burst: sound
            # before the prompt's first sample is not the prompt's.
            start = g["bursts"][0][0]
            if prompts[-1]["start"] - gap <= start < prompts[-1]["start"]:
                start = prompts[-1]["start"]
            bursts.append((start, max(b[1] for b in g["bursts"])))
    assert len(bursts) == len(prompts), "%d bursts for %d prompts" % (len(bursts), len(prompts))
    for b, p in zip(bursts, prompts):
        assert abs(b[0] - p["start"]) <= 0.3 * rate, "a burst starts away from its prompt"
        assert abs((b[1] - b[0]) - (p["end"] - p["start"])) <= 0.02 * (p["end"] - p["start"]), \
            "a burst is not as long as its samples: %s" % " ".join(p["names"])
    assert "you_have_reached_your_destination" in prompts[-1]["names"], "the last is no arrival"


if __name__ == "__main__":
    try:
        main("--joined" in sys.argv[1:])
    except AssertionError:
        traceback.print_exc(file=sys.stdout)
        sys.exit(1)
