#!/usr/bin/env python3
"""Reads the cockpit's map buttons off the program's own screenshots.

    mapcontrols_check.py SHOTS

SHOTS is a folder of the display's saved frames (24-bit BMP, 480 x 640), each named by its time
in ms after the main screen was first shown, then the frame's own name (mapcontrols_run.sh):
the cockpit of a planned route, Tilt held from 10.5 s to 12.0 s, North tapped at 14.0 s, then
the fast demo drive from 32.5 s.

Checked:
- holding Tilt changed the cockpit's map: the map stands still on the cockpit frames before the
  button is drawn pressed, and the last of them and the last one of the next 1.5 s after it is
  released differ in at least a quarter of the map's points;
- the compass stands still through the drive: on every cockpit frame of the drive the pixels of
  its red needle in its box are the same, and there are some;
- the guide-distance bar under the manoeuvre's picture grows as a manoeuvre nears: some frame
  of the drive shows a part of it and a later one more of it, and none more than the whole.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cockpitshots_check as cc  # noqa: E402

SHOTS = sys.argv[1]

# The skin's places, doubled on the double-resolution display (cockpit.ui, main_240_320.ui):
# the compass at (20, 100) in the map, its needle's north half red; the bar's layer at (0, 56),
# the bar 52 x 6 at (2, 0) in it, amber.
COMPASS_BOX = (2 * 20 - 36, 2 * 100 - 36, 72, 72)
DIAL_RADIUS = 28  # within the dial's ring, which the map does not show through
BAR_BOX = (2 * 2, 2 * 56, 2 * 52, 2 * 6)
# Inside the cockpit's Tilt button: (192, 93 + 81) in a button 48 x 26.
TILT_BUTTON = (2 * 192 + 16, 2 * (93 + 81) + 8, 64, 36)
DRIVE = 32500


def is_amber(rgb):
    r, g, b = rgb
    return r >= 200 and 120 <= g <= 235 and b <= 110


def bar_columns(shot):
    x0, y0, w, h = BAR_BOX
    return sum(1 for x in range(x0, x0 + w) if is_amber(shot.rgb(x, y0 + h // 2)))


def button_light(shot):
    x0, y0, w, h = TILT_BUTTON
    return sum(sum(shot.rgb(x, y)) for x in range(x0, x0 + w, 4) for y in range(y0, y0 + h, 4))


def is_red(rgb):
    r, g, b = rgb
    return r >= 180 and g <= 90 and b <= 90


def compass_mask(shot):
    """The red pixels inside the compass's dial: the box's corners lie outside it, where the map
    shows (a red sign or house passing there is not the needle)."""
    x0, y0, w, h = COMPASS_BOX
    cx, cy, r = x0 + w // 2, y0 + h // 2, DIAL_RADIUS
    return frozenset((x, y) for x in range(x0, x0 + w) for y in range(y0, y0 + h)
                     if (x - cx) ** 2 + (y - cy) ** 2 <= r * r and is_red(shot.rgb(x, y)))


def main():
    shots = []
    for name in sorted(os.listdir(SHOTS)):
        shot = cc.Shot(os.path.join(SHOTS, name))
        shot.at = int(name.split("_")[0])
        shots.append(shot)
    cockpit = [s for s in shots if cc.is_cockpit(s)]
    faults = []

    # The frames' times are those of the watcher, which may see the start late: the held Tilt
    # is found on the frames themselves, its button drawn pressed.
    light = [button_light(s) for s in cockpit]
    normal = sorted(light)[len(light) // 2] if light else 0
    pressed = [i for i, v in enumerate(light) if v < normal * 0.93]
    if not pressed:
        faults.append("Tilt is never shown pressed on the cockpit")
    else:
        first, last = pressed[0], pressed[-1]
        after = [s for s in cockpit[last + 1:] if s.at < cockpit[last].at + 1500]
        if first < 2 or not after:
            faults.append("no cockpit frame before and after the held Tilt")
        else:
            # The map stands still before the press (no receiver, no drive): what changes
            # after it is the tilt's doing.
            z, a, b = cockpit[first - 2], cockpit[first - 1], after[-1]
            still = sum(1 for x, y in cc.MAP_POINTS if z.rgb(x, y) != a.rgb(x, y))
            changed = sum(1 for x, y in cc.MAP_POINTS if a.rgb(x, y) != b.rgb(x, y))
            if still:
                faults.append("the map moved before Tilt was pressed (%s, %s)" % (z.name, a.name))
            if changed < len(cc.MAP_POINTS) // 4:
                faults.append("holding Tilt changed %d of %d map points (%s, %s)"
                              % (changed, len(cc.MAP_POINTS), a.name, b.name))

    drive = [s for s in cockpit if s.at > DRIVE + 500]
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
