#!/usr/bin/env python3
"""Reads the cockpit after a drive's arrival off the program's own screenshot.

    arrival_check.py TEXTMASK FONTS SHOTS

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, SHOTS a folder of the display's saved frames (24-bit BMP, 480 x 640) whose last
one was written a few seconds after the arrival was spoken. Checked: the cockpit's directions
say that the destination is reached (a live drive stayed at "1 m" and "0:00:00", as if still
on the way). The drive may end by day or by night: only the white text is read.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import cockpitshots_check as cc  # noqa: E402
import demodrive_check as dd  # noqa: E402


def main():
    cc.TEXTMASK, cc.FONTS, shots = sys.argv[1], sys.argv[2], sys.argv[3]
    names = sorted(os.listdir(shots))
    assert names, "no frame after the arrival"
    last = cc.Shot(os.path.join(shots, names[-1]))
    reached = cc.masks(2 * 12, "tahomabd", ["Destination reached"])[0]
    assert cc.shows_text(last, dd.TARGET_BOX, reached, cc.WHITE), (
        "%s: the cockpit does not say that the destination is reached" % last.name)
    print("%s: the cockpit says that the destination is reached" % last.name)


if __name__ == "__main__":
    main()
