#!/usr/bin/env python3
"""Reads the cockpit off the program's own screenshots of a guided drive.

    cockpitshots_check.py TEXTMASK FONTS SHOTS HOURS

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, SHOTS a folder of the display's saved frames (24-bit BMP, 480 x 640), each with the
time it was written as its modification time. HOURS is the offset the user set on the program's
clock, in whole hours. The program runs in the time zone of the TZ variable that this script
also sees.

Checked, on every frame that shows the cockpit:
- the status bar's clock shows the program clock's hours and minutes: local time moved by the
  user's offset, as drawn by the program's font at that size; neither the machine's own local
  time nor the offset alone draws what is shown;
- the destination distance (empty only until the first position after the cockpit opened) is
  read glyph by glyph against the font's digits, the whole reading is drawn again and must
  cover the field as drawn, and with its unit it falls from frame to frame over the drive.
"""
import os
import struct
import subprocess
import sys
import time

# Set from the command line (or by a check that imports this one's readers).
TEXTMASK = FONTS = SHOTS = None
HOURS = 0

# The skin's places, doubled on the double-resolution display (cockpit.ui): the status bar at
# (138, 78) with the clock right-aligned in its first 38 x 14 pixels; the cockpit at (0, 256)
# with the destination distance in (86, 2, 52, 20) and its unit in (86, 22, 52, 12).
CLOCK_BOX = (2 * 138, 2 * 78, 2 * 38, 2 * 14)
DIST_BOX = (2 * (0 + 86), 2 * (256 + 2), 2 * 52, 2 * 20)
UNIT_BOX = (2 * (0 + 86), 2 * (256 + 22), 2 * 52, 2 * 12)
MARGIN = 8  # pixels around a box where a text may be placed


def rgb565(rgb):
    """A colour as the RGB565 frame buffer holds it and the screenshot writer widens it."""
    r, g, b = rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF
    return ((r >> 3) * 255 // 31, (g >> 2) * 255 // 63, (b >> 3) * 255 // 31)


NAVY = rgb565(0x102850)  # the status bar's panel and the cockpit's background
CLOCK = rgb565(0xFFFFFF)  # the status bar's text, on its navy panel
WHITE = rgb565(0xFFFFFF)  # ftCockpitValue
UNIT_GREY = rgb565(0xC0C8D8)  # ftCockpitUnit


class Shot:
    def __init__(self, path):
        data = open(path, "rb").read()
        assert data[:2] == b"BM", path
        offset = struct.unpack_from("<I", data, 10)[0]
        self.w, self.h = struct.unpack_from("<ii", data, 18)
        self.stride = (self.w * 3 + 3) & ~3
        self.data, self.offset = data, offset
        self.time = os.path.getmtime(path)
        self.name = os.path.basename(path)

    def rgb(self, x, y):
        i = self.offset + (self.h - 1 - y) * self.stride + 3 * x
        b, g, r = self.data[i:i + 3]
        return (r, g, b)


mask_cache = {}


def masks(size, font, texts):
    """Each text's alpha plane (rows of 0..32) as the program's font draws it (the same texts
    are asked for on every frame: drawn once)."""
    key = (size, font, tuple(texts))
    if key not in mask_cache:
        mask_cache[key] = draw_masks(size, font, texts)
    return mask_cache[key]


def draw_masks(size, font, texts):
    out = subprocess.run([TEXTMASK, os.path.join(FONTS, font + ".ttf"), str(size)] + texts,
                         capture_output=True, text=True, check=True).stdout.split("\n")
    result, i = [], 0
    for _ in texts:
        w, h, _base = map(int, out[i].split())
        result.append([list(map(int, out[i + 1 + y].split())) for y in range(h)])
        i += 1 + h
    return result


def ink_box(plane, level):
    """The smallest box of a plane's values above level: (x0, y0, x1, y1), or None."""
    ys = [y for y, row in enumerate(plane) if max(row) > level]
    xs = [x for x in range(len(plane[0])) if any(row[x] > level for row in plane)]
    if not ys:
        return None
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def crop(plane, box):
    x0, y0, x1, y1 = box
    return [row[x0:x1] for row in plane[y0:y1]]


# ---- The clock -----------------------------------------------------------------------------

def clock_text(seconds):
    t = time.localtime(seconds)
    return "%02d:%02d" % (t.tm_hour, t.tm_min)


def shows_text(shot, box, plane, colour):
    """Whether the text's fully covered pixels are all in its colour at one place near the box,
    and no other pixel of the box has that colour where the text has no ink."""
    bx, by, bw, bh = box
    th, tw = len(plane), len(plane[0])
    full = [(x, y) for y in range(th) for x in range(tw) if plane[y][x] == 32]
    blank = set((x, y) for y in range(th) for x in range(tw) if plane[y][x] == 0)
    for dy in range(by - MARGIN, by + bh + MARGIN - th + 1):
        for dx in range(bx - MARGIN, bx + bw + MARGIN - tw + 1):
            if all(shot.rgb(dx + x, dy + y) == colour for x, y in full):
                stray = sum(1 for x, y in blank if shot.rgb(dx + x, dy + y) == colour)
                if stray == 0:
                    return True
    return False


def check_clock(shot):
    """The texts the clock could show when the frame was written (it is redrawn within a tick,
    so a frame written just after a minute began may still show the minute before)."""
    offset = HOURS * 3600
    program = [clock_text(shot.time + offset), clock_text(shot.time - 1 + offset)]
    machine = [clock_text(shot.time), clock_text(shot.time - 1)]
    utc = ["%02d:%02d" % time.gmtime(s + offset)[3:5] for s in (shot.time, shot.time - 1)]
    planes = masks(2 * 11, "tahomabd", program + machine + utc)
    shown = [t for t, p in zip(program, planes[:2]) if shows_text(shot, CLOCK_BOX, p, CLOCK)]
    assert shown, "%s: the clock does not show %s" % (shot.name, " or ".join(program))
    for t, p in zip(machine + utc, planes[2:]):
        if t not in program:
            assert not shows_text(shot, CLOCK_BOX, p, CLOCK), \
                "%s: the clock shows %s, a time other than the program's" % (shot.name, t)
    return shown[0]


# ---- The destination distance -------------------------------------------------------------

def field_plane(shot, box, colour):
    """The alpha (0..32) of a text in colour over the cockpit's navy, from the green channel:
    the field's own width (its neighbours start next to it), a little more above and below."""
    bx, by, bw, bh = box
    lo, hi = NAVY[1], colour[1]
    plane = []
    for y in range(by - MARGIN // 2, by + bh + MARGIN // 2):
        i = shot.offset + (shot.h - 1 - y) * shot.stride + 3 * bx
        greens = shot.data[i + 1:i + 3 * bw:3]  # the rows are stored blue, green, red
        plane.append([max(0, min(32, round((g - lo) * 32 / (hi - lo)))) for g in greens])
    return plane


def difference(a, b):
    """Mean absolute difference of two planes laid over each other at their top-left corners;
    planes of other sizes differ by their size."""
    if abs(len(a) - len(b)) > 1 or abs(len(a[0]) - len(b[0])) > 1:
        return 99
    h, w = min(len(a), len(b)), min(len(a[0]), len(b[0]))
    return sum(abs(a[y][x] - b[y][x]) for y in range(h) for x in range(w)) / (h * w)


GLYPHS = "0123456789.,"
glyph_planes = None


def glyphs(plane):
    """The ink of a plane cut at empty columns, each piece cropped to its ink."""
    cols = [max(row[x] for row in plane) > 2 for x in range(len(plane[0]))]
    pieces, start = [], None
    for x, on in enumerate(cols + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            piece = [row[start:x] for row in plane]
            box = ink_box(piece, 2)
            pieces.append((crop(piece, box), box[1]))
            start = None
    return pieces


def read_field(plane, size, font, alphabet):
    global glyph_planes
    if glyph_planes is None:
        glyph_planes = {}
    key = (size, font)
    if key not in glyph_planes:
        glyph_planes[key] = [crop(p, ink_box(p, 2)) for p in masks(size, font, list(alphabet))]
    text = ""
    for piece, _top in glyphs(plane):
        scores = [difference(piece, t) for t in glyph_planes[key]]
        best = min(range(len(scores)), key=scores.__getitem__)
        assert scores[best] < 4, "a glyph like none of %r" % alphabet
        text += alphabet[best]
    return text


def check_distance(shot):
    plane = field_plane(shot, DIST_BOX, WHITE)
    box = ink_box(plane, 2)
    if not box:
        return None
    value = read_field(plane, 2 * 16, "tahomabd", GLYPHS)
    # The whole reading drawn again must cover the field as it was drawn.
    again = masks(2 * 16, "tahomabd", [value])[0]
    diff = difference(crop(plane, box), crop(again, ink_box(again, 2)))
    assert diff < 2, "%s: the distance read as %r does not look so (%.2f)" % (shot.name, value,
                                                                                 diff)
    units = ["m", "km", "ft", "yd", "mi"]
    unit_plane = field_plane(shot, UNIT_BOX, UNIT_GREY)
    unit_box = ink_box(unit_plane, 2)
    assert unit_box, "%s: the distance has no unit" % shot.name
    seen = crop(unit_plane, unit_box)
    drawn = [crop(p, ink_box(p, 2)) for p in masks(2 * 10, "tahoma", units)]
    scores = [difference(seen, p) for p in drawn]
    unit = units[min(range(len(units)), key=scores.__getitem__)]
    assert min(scores) < 3, "%s: the unit is none of %s" % (shot.name, units)
    metres = {"m": 1, "km": 1000, "ft": 0.3048, "yd": 0.9144, "mi": 1609.344}[unit]
    return value, unit, float(value.replace(",", ".")) * metres


# The cockpit's speed and limit (cockpit.ui: (2, 2, 46, 20) and (50, 2, 34, 20) of the cockpit
# at (0, 256)), doubled; tahomabd 16, white.
SPEED_BOX = (2 * 2, 2 * (256 + 2), 2 * 46, 2 * 20)
LIMIT_BOX = (2 * 50, 2 * (256 + 2), 2 * 34, 2 * 20)


def read_number(shot, box):
    """The number in a white field of the cockpit (the speed, the limit), or None."""
    plane = field_plane(shot, box, WHITE)
    if not ink_box(plane, 2):
        return None
    text = read_field(plane, 2 * 16, "tahomabd", GLYPHS)
    return float(text.replace(",", ".")) if text else None


# Points of the map between the cockpit's bands, clear of the status bar.
MAP_POINTS = [(x, y) for x in (2, 120, 240, 360, 477) for y in range(200, 500, 40)]


def is_cockpit(shot):
    # The cockpit's navy band under the map, and the map itself above it: the pages shown
    # before the cockpit (the route menu) are navy there too, with buttons where the
    # cockpit's fields are.
    if not all(shot.rgb(x, y) == NAVY for x, y in ((2, 600), (470, 520), (2, 636))):
        return False
    return sum(1 for x, y in MAP_POINTS if shot.rgb(x, y) == NAVY) < len(MAP_POINTS) // 2


def main():
    shots = [Shot(os.path.join(SHOTS, n)) for n in sorted(os.listdir(SHOTS))]
    shots = [s for s in shots if is_cockpit(s)]
    assert len(shots) >= 5, "only %d frames show the cockpit" % len(shots)
    readings = []
    for s in shots:
        clock = check_clock(s)
        distance = check_distance(s)
        # The cockpit's fields are filled by the next position after it opens.
        assert distance or not readings, "%s: the destination distance is empty" % s.name
        value, unit, metres = distance or ("(empty)", "", None)
        print("%s %s clock %s, destination %s %s" % (
            s.name, time.strftime("%H:%M:%S", time.localtime(s.time)), clock, value, unit))
        if distance:
            readings.append(metres)
    assert len(readings) >= 5, "only %d frames show the destination distance" % len(readings)
    for a, b in zip(readings, readings[1:]):
        assert b <= a, "the destination distance grew from %g m to %g m" % (a, b)
    falls = sum(1 for a, b in zip(readings, readings[1:]) if b < a)
    assert falls >= 3, "the destination distance fell only %d times" % falls
    assert readings[-1] <= readings[0] - 100, "the drive came no nearer the destination"
    print("%d frames: the clock showed the program's time and the distance fell from %g m to "
          "%g m" % (len(shots), readings[0], readings[-1]))


if __name__ == "__main__":
    TEXTMASK, FONTS, SHOTS, HOURS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    main()
