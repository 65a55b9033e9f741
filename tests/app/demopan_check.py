#!/usr/bin/env python3
"""Finds the demo drive's vehicle on the program's own screenshots around a pan.

    demopan_check.py TEXTMASK FONTS SHOTS PROMPTS STARTED LEFT BACK

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, PROMPTS the sound capture's side file. SHOTS is a folder of the display's saved frames (24-bit BMP, 480 x 640), each with the time it
was written as its modification time. STARTED, LEFT and BACK are the times (s since 1970) the
trace said that the demo drive began, that a pan ended it (the cockpit shows its way back) and
that the way back was taken. The vehicle is found as followdrive_check.py finds it. Checked:
- while the drive runs, from 2 s after its start until the pan: every frame shows the vehicle
  where the followed map puts it (the map's centre, or the look-ahead place), but for at most
  one frame caught between two steps of the view;
- after the pan, until the way back was taken: the drive has ended, the vehicle is gone;
- from 2 s after the way back was taken: every frame shows the vehicle where the followed map
  puts it again (at least three frames);
- the cockpit's remaining distance: shown on every frame after the pan, where the drive was
  left, and after the way back within a few seconds' driving of it (the drive goes on from
  its car, not from the route's start);
- the cockpit's directions (the distance to the next manoeuvre) stay on every frame after the
  pan as the drive showed them last: the cockpit keeps its fields while the car is gone;
- the pan moved the map from where the car was: the cursor, which the pan leaves at the map's
  new centre, is on the map near the car once the way back is taken (the view had jumped to
  the place chosen last, beside the destination, far from the car);
- no prompt is said again with nothing new (within 15 s).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import cockpitshots_check as cc  # noqa: E402
import demodrive_check as dd  # noqa: E402
import followdrive_check as fd  # noqa: E402

# The remaining distance after the way back may be less than where the drive was left by what
# the car drives in the seconds before the first frame read (at most 50 km/h in Vaduz), never
# more than a rounding.
AHEAD_METRES = 6 * 14


def followed(p, tolerance=fd.TOLERANCE):
    """At the map's centre (the demo drive's positions are no receiver's fixes, which the
    look-ahead follows) or at the look-ahead place."""
    d = ((p[0] - fd.CENTRE[0]) ** 2 + (p[1] - fd.CENTRE[1]) ** 2) ** 0.5
    return d <= tolerance or fd.on_circle(p, tolerance)


# The map cursor's orange (the skin's cursor picture) as the frames show it, in BMP order.
CURSOR_PIXEL = bytes((16, 121, 246))
# How far from the car the cursor may lie after a pan of half a second, in pixels: the pan's
# steps and the automatic zoom after the way back; a view that jumped leaves it off the map.
CURSOR_NEAR = fd.MAP_W / 2


def cursor(path):
    """The centroid of the map cursor's colour in the map area, or None."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (w * 3 + 3) & ~3
    sx = sy = n = 0
    for y in range(fd.TOP, fd.MAP_H):
        row = offset + (h - 1 - y) * stride
        for x in range(fd.MAP_W):
            if data[row + 3 * x:row + 3 * x + 3] == CURSOR_PIXEL:
                sx += x
                sy += y
                n += 1
    return (sx / n, sy / n) if n >= 40 else None


def turn(path):
    """The cockpit's distance to the next manoeuvre in metres, or None."""
    shot = cc.Shot(path)
    if not cc.is_cockpit(shot):
        return None
    t = dd.read_turn(shot)
    return t[1] if t else None


def check_followed(window, what):
    caught = 0
    for t, name, p in window:
        assert p is not None, "%s: no vehicle on the map %s" % (name, what)
        if followed(p):
            continue
        caught += 1
        assert followed(p, 2 * fd.TOLERANCE) and caught == 1, (
            "%s: the vehicle at (%d, %d) is not where the map follows it %s" % (
                name, p[0], p[1], what))


def prompts(path):
    """The prompts said, each with its time in seconds: samples less than 2 s apart are one."""
    import wave
    rate = wave.open(os.path.join(os.path.dirname(path) or ".", "capture.wav")).getframerate()
    said, last = [], None
    for line in open(path):
        frame, name = line.split()
        frame = int(frame) / rate
        if last is None or frame - last > 2:
            said.append((frame, []))
        said[-1][1].append(name)
        last = frame
    return said


def remaining(path):
    """The cockpit's remaining distance in metres, or None where none is shown."""
    shot = cc.Shot(path)
    if not cc.is_cockpit(shot):
        return None
    dest = cc.check_distance(shot)
    return dest[2] if dest else None


def main():
    cc.TEXTMASK, cc.FONTS = sys.argv[1], sys.argv[2]
    shots_dir, said_path = sys.argv[3], sys.argv[4]
    started, left, back = (float(a) for a in sys.argv[5:8])
    shots = []
    for name in sorted(os.listdir(shots_dir)):
        path = os.path.join(shots_dir, name)
        shots.append((os.path.getmtime(path), name, fd.vehicle(path)))
    for t, name, p in shots:
        print("%6.2f s %s %s" % (t - started, name, "-" if p is None else "(%d, %d)" % p))
    driving = [s for s in shots if started + 2 <= s[0] < left - 1]
    ended = [s for s in shots if left + 0.5 <= s[0] < back - 0.3]
    again = [s for s in shots if s[0] >= back + 2]
    assert len(driving) >= 3, "only %d frames of the drive before the pan" % len(driving)
    assert len(ended) >= 3, "only %d frames after the pan" % len(ended)
    assert len(again) >= 3, "only %d frames after the way back" % len(again)
    check_followed(driving, "during the drive")
    for t, name, p in ended:
        assert p is None, "%s: a vehicle at (%d, %d) after the pan ended the drive" % (
            name, p[0], p[1])
    check_followed(again, "after the way back")

    # Where the drive was left, and where it went on.
    before = [remaining(os.path.join(shots_dir, n)) for t, n, p in driving]
    before = [d for d in before if d is not None]
    assert before, "no frame of the drive shows the remaining distance"
    for t, name, p in ended:
        d = remaining(os.path.join(shots_dir, name))
        print("%6.2f s %s after the pan: %s m left" % (t - started, name, d))
        assert d is not None, "%s: the cockpit shows no remaining distance after the pan" % name
        assert abs(d - before[-1]) <= AHEAD_METRES, (
            "%s: %g m left after the pan, %g m before it" % (name, d, before[-1]))
    # The directions where the drive was left stay.
    turns = [turn(os.path.join(shots_dir, n)) for t, n, p in driving]
    turns = [d for d in turns if d is not None]
    assert turns, "no frame of the drive shows the distance to the next manoeuvre"
    for t, name, p in ended:
        d = turn(os.path.join(shots_dir, name))
        print("%6.2f s %s after the pan: the next manoeuvre in %s m" % (t - started, name, d))
        assert d is not None, "%s: the cockpit's directions are empty after the pan" % name
        assert abs(d - turns[-1]) <= AHEAD_METRES, (
            "%s: the next manoeuvre in %g m after the pan, %g m before it" % (
                name, d, turns[-1]))

    t, name, p = again[0]
    c = cursor(os.path.join(shots_dir, name))
    print("%6.2f s %s after the way back: the cursor at %s, the car at (%d, %d)" % (
        t - started, name, c and "(%d, %d)" % c, p[0], p[1]))
    assert c is not None, "%s: the cursor the pan left is not on the map by the car" % name
    assert ((c[0] - p[0]) ** 2 + (c[1] - p[1]) ** 2) ** 0.5 <= CURSOR_NEAR, (
        "%s: the pan left the map at (%d, %d), far from the car at (%d, %d)" % (
            name, c[0], c[1], p[0], p[1]))
    d = remaining(os.path.join(shots_dir, name))
    print("%6.2f s %s after the way back: %s m left" % (t - started, name, d))
    assert d is not None, "%s: the cockpit shows no remaining distance" % name
    assert before[-1] - 2 * AHEAD_METRES <= d <= before[-1] + 10, (
        "%s: %g m left after the way back, %g m where the drive was left" % (
            name, d, before[-1]))

    said = prompts(said_path)
    for (a, first), (b, second) in zip(said, said[1:]):
        print(" ".join(first))
        assert not (first == second and b - a < 15), \
            "said twice with nothing new: %s" % " ".join(second)
    spoken = [" ".join(names) for _, names in said]
    assert len(spoken) == len(set(spoken)), "a prompt was said again: %s" % spoken
    print("the pan ended the drive; the way back took its car up again, followed")


if __name__ == "__main__":
    main()
