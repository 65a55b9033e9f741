#!/usr/bin/env python3
"""Reads the cockpit's map buttons off the program's own screenshots.

    mapcontrols_check.py SHOTS

SHOTS is a folder of the display's saved frames (24-bit BMP, 480 x 640), each named by its time
in ms after the main screen was first shown, then the frame's own name (mapcontrols_run.sh):
the cockpit of a planned route, Tilt held from 15.0 s to 16.5 s, North tapped at 17.5 s, then
the fast demo drive.

Checked:
- holding Tilt changed the cockpit's map: the last cockpit frame before the press and the first
  after the release differ in most of the map's points;
- the compass stands still through the drive: on every cockpit frame of the drive the pixels of
  the compass's colour in its box are the same, and there are some;
- the guide-distance bar under the manoeuvre's picture grows as a manoeuvre nears: some frame
  of the drive shows a part of it and a later one more of it, and none more than the whole.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cockpitshots_check as cc  # noqa: E402

SHOTS = sys.argv[1]

# The skin's places, doubled on the double-resolution display (cockpit.ui, main_240_320.ui):
# the compass at (20, 100) in the map, its colour navy by day and pale by night; the bar's layer
# at (0, 56), the bar 52 x 6 at (2, 0) in it, amber.
COMPASS_BOX = (2 * 20 - 36, 2 * 100 - 36, 72, 72)
COMPASS = (cc.rgb565(0x102850), cc.rgb565(0xE0E8F8))
BAR_BOX = (2 * 2, 2 * 56, 2 * 52, 2 * 6)
TILT_DOWN, TILT_UP, DRIVE = 15000, 16500, 20500


def is_amber(rgb):
    r, g, b = rgb
    return r >= 200 and 120 <= g <= 235 and b <= 110


def bar_columns(shot):
    x0, y0, w, h = BAR_BOX
    return sum(1 for x in range(x0, x0 + w) if is_amber(shot.rgb(x, y0 + h // 2)))


def compass_mask(shot):
    x0, y0, w, h = COMPASS_BOX
    return frozenset((x, y) for x in range(x0, x0 + w) for y in range(y0, y0 + h)
                     if shot.rgb(x, y) in COMPASS)


def main():
    shots = []
    for name in sorted(os.listdir(SHOTS)):
        shot = cc.Shot(os.path.join(SHOTS, name))
        shot.at = int(name.split("_")[0])
        shots.append(shot)
    cockpit = [s for s in shots if cc.is_cockpit(s)]
    faults = []

    before = [s for s in cockpit if s.at < TILT_DOWN - 200]
    after = [s for s in cockpit if TILT_UP + 300 <= s.at < TILT_UP + 900]
    if not before or not after:
        faults.append("no cockpit frame before and after the held Tilt")
    else:
        a, b = before[-1], after[0]
        changed = sum(1 for x, y in cc.MAP_POINTS if a.rgb(x, y) != b.rgb(x, y))
        if changed < len(cc.MAP_POINTS) // 2:
            faults.append("holding Tilt changed %d of %d map points (%s, %s)"
                          % (changed, len(cc.MAP_POINTS), a.name, b.name))

    drive = [s for s in cockpit if s.at > DRIVE + 1500]
    if len(drive) < 5:
        faults.append("only %d cockpit frames of the drive" % len(drive))
    else:
        masks = [compass_mask(s) for s in drive]
        if len(masks[0]) < 20:
            faults.append("no compass on %s" % drive[0].name)
        turned = [s.name for s, m in zip(drive, masks) if m != masks[0]]
        if turned:
            faults.append("the compass turned with north locked: %s" % ", ".join(turned[:5]))
        bars = [bar_columns(s) for s in drive]
        full = BAR_BOX[2]
        grows = any(0 < bars[i] < bars[j] <= full for i in range(len(bars))
                    for j in range(i + 1, len(bars)))
        if not grows:
            faults.append("the guide-distance bar never grew: %s" % bars)
        if max(bars) > full:
            faults.append("the bar is wider than itself: %s" % bars)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
