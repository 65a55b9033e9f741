#!/usr/bin/env python3
"""Reads the country off the program's screenshot at the scale bar's 50 km.

    mapzoom_check.py SHOT

SHOT is the display's saved frame (24-bit BMP, 480 x 640) of the map, upright, by day, its
cursor on Vaduz (mapzoom_run.sh). Checked, in the map left of the button column and below the
scale bar: the country's outline is drawn (its border colour), its main roads are (the road
colours of the overview), and the cursor (its orange) covers no more than a few hundred pixels,
a small mark beside a country some hundred pixels tall.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cockpitshots_check as cc  # noqa: E402

# The colours of daycolor.ini as the RGB565 frame holds them: "country_border", the road key
# letters "y" and "Y" (its casing), the cursor's orange (tools/iconstripgen).
BORDER = cc.rgb565(0xA078A0)
ROADS = (cc.rgb565(0xFFEB8C), cc.rgb565(0xC8AA3C))
CURSOR = cc.rgb565(0xF07814)
# The map left of the right-hand buttons (main_240_320.ui: x 192 on), below the scale bar and
# above the bottom buttons, doubled.
MAP_BOX = (0, 2 * 64, 2 * 190, 2 * 288)


def main():
    shot = cc.Shot(sys.argv[1])
    x0, y0, x1, y1 = MAP_BOX
    border = roads = cursor = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = shot.rgb(x, y)
            border += p == BORDER
            roads += p in ROADS
            cursor += p == CURSOR
    faults = []
    if border < 60:
        faults.append("the country's outline: %d pixels" % border)
    if roads < 60:
        faults.append("the main roads: %d pixels" % roads)
    if cursor > 400:
        faults.append("the cursor covers %d pixels" % cursor)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
