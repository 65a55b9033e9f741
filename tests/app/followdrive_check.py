#!/usr/bin/env python3
"""Finds the vehicle on the program's own screenshots of a live drive in the cockpit.

    followdrive_check.py SHOTS MAIN NAVIGATE

SHOTS is a folder of the display's saved frames (24-bit BMP, 480 x 640), each with the time it
was written as its modification time. MAIN and NAVIGATE are the times (ms since 1970) the
program's trace first said that the main screen showed and that the cockpit opened. The input
script held the "up" key from 8.0 s to 8.5 s after the main screen showed; the automatic
return to following comes 5 s after that.

The cockpit's map is 480 x 512 pixels at the top of the window (the cockpit's fields below
it). While the map follows in its navigation mode the vehicle stands 3/8 of the map's height
(192 pixels) from the map's centre (240, 256), towards the bottom for a heading up the screen.
The vehicle's arrow is found by its inner colour ("carcolorint" of the day or of the night
colours, which no other picture of the map area uses) below the status bar: the map takes the
night colours by the sun at the wall clock's time, so a run after dusk in Vaduz draws the
night arrow. Checked:
- following, from 1.5 s after the cockpit opened until 1.5 s before the pan: every frame shows
  the vehicle on that circle and below the centre (at least three frames), but for at most one
  frame caught between two steps of the view, within twice the tolerance. The run script
  notes MAIN when its polling loop first sees the trace line, which under load can be a second
  late, so the pan may begin that much before PAN_DOWN;
- 0.5 s to 4.5 s after the pan, the map has let the vehicle go: some frame shows it off the
  place it had while following, or not at all;
- from 7 s after the pan: the map follows again (at least two frames, on the circle as above).
"""
import os
import struct
import sys

MAP_W, MAP_H = 480, 512
CENTRE = (MAP_W / 2, MAP_H / 2)
LOOK_AHEAD = MAP_H * 3 / 8
TOP = 2 * 92  # below the status bar (cockpit.ui: 78 + 14), doubled
TOLERANCE = 24  # pixels: the arrow's own shape and a turn of the map between two frames
MAIN_LATE = 1.5  # s: how late the run script's polling loop may note the main screen


def rgb565(r, g, b):
    """A colour as the RGB565 frame buffer holds it and the screenshot writer widens it."""
    return ((r >> 3) * 255 // 31, (g >> 2) * 255 // 63, (b >> 3) * 255 // 31)


# carcolorint of data/daycolor.ini, and of data/nightcolor.ini (80, 140, 255) as the night
# frames show it, its blue a step of the frame buffer below full
CARS = (rgb565(30, 90, 220), (82, 141, 246))
# Every pixel (as the BMP stores it: blue, green, red) within 3 of either.
CAR_PIXELS = {bytes((b + db, g + dg, r + dr))
              for r, g, b in CARS
              for dr in range(-3, 4) for dg in range(-3, 4) for db in range(-3, 4)
              if 0 <= r + dr <= 255 and 0 <= g + dg <= 255 and 0 <= b + db <= 255}


def vehicle(path):
    """The centroid of the vehicle arrow's inner colour in the map area, or None."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM", path
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (w * 3 + 3) & ~3
    sx = sy = n = 0
    for y in range(TOP, MAP_H):
        row = offset + (h - 1 - y) * stride
        for x in range(MAP_W):
            if data[row + 3 * x:row + 3 * x + 3] in CAR_PIXELS:
                sx += x
                sy += y
                n += 1
    return (sx / n, sy / n) if n >= 40 else None


def on_circle(p, tolerance=TOLERANCE):
    d = ((p[0] - CENTRE[0]) ** 2 + (p[1] - CENTRE[1]) ** 2) ** 0.5
    return abs(d - LOOK_AHEAD) <= tolerance and p[1] > CENTRE[1]


def main():
    shots_dir, t_main, navigate = sys.argv[1], int(sys.argv[2]) / 1000.0, int(sys.argv[3]) / 1000.0
    pan_down, pan_up = t_main + 8.0, t_main + 8.5
    shots = []
    for name in sorted(os.listdir(shots_dir)):
        path = os.path.join(shots_dir, name)
        shots.append((os.path.getmtime(path), name, vehicle(path)))
    for t, name, p in shots:
        print("%6.2f s %s %s" % (t - t_main, name, "-" if p is None else "(%d, %d)" % p))

    following = [s for s in shots if navigate + 1.5 <= s[0] < pan_down - MAIN_LATE]
    grabbed = [s for s in shots if pan_up + 0.5 <= s[0] < pan_up + 4.5]
    returned = [s for s in shots if s[0] >= pan_up + 7.0]
    assert len(following) >= 3, "only %d frames while following before the pan" % len(following)
    assert len(grabbed) >= 2, "only %d frames after the pan" % len(grabbed)
    assert len(returned) >= 2, "only %d frames after the return" % len(returned)
    for window in (following, returned):
        # On a loaded machine a frame is sometimes written while the view is between two of its
        # steps (seen once: 27 pixels short of the place, the frames before and after on it). One
        # such frame in a window is allowed, within twice the tolerance; a map that does not follow
        # leaves the place in frame after frame.
        caught = 0
        for t, name, p in window:
            assert p is not None, "%s: no vehicle on the map while following" % name
            if on_circle(p):
                continue
            caught += 1
            assert on_circle(p, 2 * TOLERANCE) and caught == 1, (
                "%s: the vehicle at (%d, %d) is not at the look-ahead place" % (name, p[0], p[1]))
    # Where the vehicle stood while following: the pan moves the map away from it.
    before = following[-1][2]
    assert any(p is None or abs(p[0] - before[0]) + abs(p[1] - before[1]) > 60
               for _, _, p in grabbed), "the map kept following through the pan"
    print("the vehicle stood at the look-ahead place, left it with the pan and came back")


if __name__ == "__main__":
    main()
