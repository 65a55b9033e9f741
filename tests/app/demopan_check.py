#!/usr/bin/env python3
"""Finds the demo drive's vehicle on the program's own screenshots around a pan.

    demopan_check.py SHOTS STARTED LEFT BACK

SHOTS is a folder of the display's saved frames (24-bit BMP, 480 x 640), each with the time it
was written as its modification time. STARTED, LEFT and BACK are the times (s since 1970) the
trace said that the demo drive began, that a pan ended it (the cockpit shows its way back) and
that the way back was taken. The vehicle is found as followdrive_check.py finds it. Checked:
- while the drive runs, from 2 s after its start until the pan: every frame shows the vehicle
  where the followed map puts it (the map's centre, or the look-ahead place), but for at most
  one frame caught between two steps of the view;
- after the pan, until the way back was taken: the drive has ended, the vehicle is gone;
- from 2 s after the way back was taken: every frame shows the vehicle where the followed map
  puts it again (at least three frames).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import followdrive_check as fd  # noqa: E402


def followed(p, tolerance=fd.TOLERANCE):
    """At the map's centre (the demo drive's positions are no receiver's fixes, which the
    look-ahead follows) or at the look-ahead place."""
    d = ((p[0] - fd.CENTRE[0]) ** 2 + (p[1] - fd.CENTRE[1]) ** 2) ** 0.5
    return d <= tolerance or fd.on_circle(p, tolerance)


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


def main():
    shots_dir = sys.argv[1]
    started, left, back = (float(a) for a in sys.argv[2:5])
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
    print("the pan ended the drive; the way back took its car up again, followed")


if __name__ == "__main__":
    main()
