#!/bin/sh
# The sound tests' fixtures, made once at build time with sox, espeak-ng and oggenc into the
# folder given: short tones in each PCM layout, Microsoft ADPCM with sox's own decoding of it
# beside it, and Ogg Vorbis streams (mono, stereo, two chained).
set -eu
out=$1
mkdir -p "$out"
cd "$out"
tone() { sox -D -n -r "$1" -c "$2" -b "$3" -e "$4" "$5" synth "$6" sine 440 sine 660 gain -3; }
tone 11025 1 8 unsigned pcm8_mono.wav 0.05
tone 11025 2 8 unsigned pcm8_stereo.wav 0.05
tone 22050 1 16 signed pcm16_mono.wav 0.05
tone 44100 2 16 signed pcm16_stereo.wav 0.05
# A falling sweep with silence around it, so that every ADPCM predictor and large steps occur.
sox -D -n -r 22050 -c 1 -b 16 sweep.wav synth 0.3 sine 3000-100 pad 0.02 0.02
sox -D sweep.wav -e ms-adpcm adpcm_mono.wav
sox -D adpcm_mono.wav -t raw -e signed -b 16 adpcm_mono.raw
sox -D -n -r 22050 -c 2 -b 16 sweep2.wav synth 0.2 sine 3000-100 sine 200-2000
sox -D sweep2.wav -e ms-adpcm adpcm_stereo.wav
sox -D adpcm_stereo.wav -t raw -e signed -b 16 adpcm_stereo.raw
# Ogg Vorbis: exactly one second of mono at 22,050 Hz, a stereo stream, and the two chained.
sox -D -n -r 22050 -c 1 -b 16 second.wav synth 1 sine 440
oggenc -Q -q 2 -o mono_1s.ogg second.wav
sox -D -n -r 22050 -c 2 -b 16 stereo.wav synth 0.25 sine 440
oggenc -Q -q 2 -o stereo.ogg stereo.wav
# A chain: a second link with its own serial number follows the first.
oggenc -Q -q 2 -s 7 -o link1.ogg second.wav
oggenc -Q -q 2 -s 8 -o link2.ogg second.wav
cat link1.ogg link2.ogg > chained.ogg
espeak-ng -v en-us -w spoken.wav "turn left"
rm -f sweep.wav sweep2.wav second.wav stereo.wav link1.ogg link2.ogg
