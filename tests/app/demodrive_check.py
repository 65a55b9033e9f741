#!/usr/bin/env python3
"""Reads the cockpit of a demo drive off the program's own screenshots.

    demodrive_check.py TEXTMASK FONTS SHOTS

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, SHOTS a folder of the display's saved frames (24-bit BMP, 480 x 640) of a demo
drive along a route with one via point, in the order they were shown, the last one after the
arrival. The fields are read glyph by glyph against the font's own glyphs (the readers of
cockpitshots_check.py).

Checked, on the frames that show the cockpit with the destination distance:
- the destination distance falls over the drive and is 0 on the last frame;
- the via row (the next waypoint's distance) first shows the via point: less than the
  destination, falling (but for the turn at the via point); once the via point is passed, the
  destination's distance; 0 at the end;
- the distance to the manoeuvre, shown with its unit at the top, falls frame by frame toward
  each manoeuvre and jumps up only to the next one, and more than one manoeuvre is counted down;
- the last frame says that the destination is reached.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cockpitshots_check as cc  # noqa: E402

cc.TEXTMASK, cc.FONTS, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]

# The skin's places, doubled on the double-resolution display (cockpit.ui): the cockpit at
# (0, 256), the via row's value right-aligned in (2, 40, 50, 20) in the cockpit layer's font
# (tahoma 11, white) and its unit in (54, 40, 28, 20); the manoeuvre's distance with its unit
# in (56 + 2, 1, 180, 24) of the directions band (tahomabd 20, white on navy).
VIA_BOX = (2 * 2, 2 * (256 + 40), 2 * 50, 2 * 20)
VIA_UNIT_BOX = (2 * 54, 2 * (256 + 40), 2 * 28, 2 * 20)
TURN_BOX = (2 * 58, 2 * 1 + 4, 2 * 180, 2 * 24 - 4)
# The target street's line below it (tahomabd 12, white), which says so at the destination.
TARGET_BOX = (2 * 58, 2 * 26, 2 * 180, 2 * 18)
UNITS = {"m": 1, "km": 1000, "ft": 0.3048, "yd": 0.9144, "mi": 1609.344}


def read_unit(shot, box, size, font):
    plane = cc.field_plane(shot, box, cc.UNIT_GREY)
    ink = cc.ink_box(plane, 2)
    assert ink, "%s: a distance without a unit" % shot.name
    seen = cc.crop(plane, ink)
    names = list(UNITS)
    drawn = [cc.crop(p, cc.ink_box(p, 2)) for p in cc.masks(size, font, names)]
    scores = [cc.difference(seen, p) for p in drawn]
    best = min(range(len(names)), key=scores.__getitem__)
    assert scores[best] < 3, "%s: the unit is none of %s" % (shot.name, names)
    return names[best]


def read_via(shot):
    """The via row's distance in metres, or None while it is empty."""
    plane = cc.field_plane(shot, VIA_BOX, cc.WHITE)
    if not cc.ink_box(plane, 2):
        return None
    value = cc.read_field(plane, 2 * 11, "tahoma", cc.GLYPHS)
    unit = read_unit(shot, VIA_UNIT_BOX, 2 * 10, "tahoma")
    return value + " " + unit, float(value.replace(",", ".")) * UNITS[unit]


def read_turn(shot):
    """The distance to the manoeuvre in metres, or None while none is shown."""
    plane = cc.field_plane(shot, TURN_BOX, cc.WHITE)
    if not cc.ink_box(plane, 2):
        return None
    text = cc.read_field(plane, 2 * 20, "tahomabd", cc.GLYPHS + "km")
    digits = text.rstrip("km")
    unit = text[len(digits):]
    assert digits and unit in UNITS, "%s: the manoeuvre's distance reads %r" % (shot.name, text)
    return text, float(digits.replace(",", ".")) * UNITS[unit]


def main():
    shots = [cc.Shot(os.path.join(SHOTS, n)) for n in sorted(os.listdir(SHOTS))]
    shots = [s for s in shots if cc.is_cockpit(s)]
    rows = []
    for s in shots:
        dest = cc.check_distance(s)
        if not dest:
            continue
        via, turn = read_via(s), read_turn(s)
        rows.append((s, dest[2], via and via[1], turn and turn[1]))
        print("%s destination %s %s, via %s, manoeuvre %s" % (
            s.name, dest[0], dest[1], via and via[0], turn and turn[0]))
    assert len(rows) >= 8, "only %d frames show the drive" % len(rows)

    dests = [r[1] for r in rows]
    for a, b in zip(dests, dests[1:]):
        assert b <= a, "the destination distance grew from %g m to %g m" % (a, b)
    assert sum(1 for a, b in zip(dests, dests[1:]) if b < a) >= 5, "the drive hardly moved"
    assert dests[0] >= 500, "the drive started %g m before the destination" % dests[0]
    assert dests[-1] == 0, "the last frame shows %g m to the destination" % dests[-1]

    # The via row: the via point (nearer than the destination) first, then the destination.
    vias = [(r[1], r[2]) for r in rows]
    assert all(v is not None for _, v in vias), "a frame without the via row"
    before = [i for i, (d, v) in enumerate(vias) if v < d - 20]
    after = [i for i, (d, v) in enumerate(vias) if v == d]
    assert len(before) >= 3, "the via row never showed the via point ahead"
    assert len(after) >= 2, "the via row never moved on to the destination"
    assert max(before) < min(after), "the via row went back to the via point"
    assert before[0] == 0, "the first frame's via row is not the via point"
    # The via point lies on a dead end: the drive turns round there, and the way back is the
    # next leg's from the turn on (a via point left behind is no target).
    for i, j in zip(before, before[1:]):
        assert vias[j][1] <= vias[i][1], \
            "the via point's distance grew from %g m to %g m" % (vias[i][1], vias[j][1])
    assert vias[-1][1] == 0, "the last frame's via row shows %g m" % vias[-1][1]

    # The manoeuvre's distance: runs that fall toward a manoeuvre, each ended by a jump up.
    turns = [r[3] for r in rows if r[3] is not None]
    assert len(turns) >= 8, "only %d frames show the distance to the manoeuvre" % len(turns)
    runs, falls = 1, 0
    for a, b in zip(turns, turns[1:]):
        if b > a:
            runs += 1
        elif b < a:
            falls += 1
    assert runs >= 2, "only one manoeuvre was counted down"
    assert falls >= runs, "the distance to the manoeuvre fell %d times over %d manoeuvres" % (
        falls, runs)
    last = rows[-1][0]
    reached = cc.masks(2 * 12, "tahomabd", ["Destination reached"])[0]
    assert cc.shows_text(last, TARGET_BOX, reached, cc.WHITE), \
        "%s: the last frame does not say that the destination is reached" % last.name
    print("%d frames: the destination fell from %g m to 0, the via row showed the via point on "
          "%d frames and the destination on %d, %d manoeuvres were counted down" % (
              len(rows), dests[0], len(before), len(after), runs))


if __name__ == "__main__":
    main()
