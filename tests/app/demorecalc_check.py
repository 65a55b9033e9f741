#!/usr/bin/env python3
"""Reads Recalculate during a demo drive off the program's own screenshots.

    demorecalc_check.py TEXTMASK FONTS SHOTS STARTED RECALC

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, SHOTS a folder of the display's saved frames (24-bit BMP, 480 x 640), each with
the time it was written as its modification time. STARTED and RECALC are the times (s since
1970) the trace said that the demo drive began and that the route menu's Recalculate was
tapped. Checked:
- the cockpit is back within a few seconds of the tap, and on every frame from then on it
  shows the vehicle where the followed map puts it (but for one frame caught between two steps
  of the view), the route on the map around it, and the remaining distance;
- the drive went on from its car: the first remaining distance after the tap is within a few
  seconds' driving of the last one before it, and it never grows;
- the speed shown never exceeds the limit shown beside it (the town's 50 km/h where none is
  shown) by more than 10 km/h: the drive taking up the new route does not jump.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import cockpitshots_check as cc  # noqa: E402
import demopan_check as dp  # noqa: E402
import followdrive_check as fd  # noqa: E402

# The cockpit is back once the search has ended and the map has drawn the new route.
BACK_WITHIN = 4
# The car drives at most 50 km/h in Vaduz: between the last frame before the tap and the
# first after the cockpit is back.
AHEAD_METRES = (BACK_WITHIN + 2) * 14
# planned_road of data/daycolor.ini as the frames show it; the route drawn around the vehicle.
ROUTE = cc.rgb565(0xC828C8)
ROUTE_PIXELS = 200
# The route's roads in Vaduz, where the cockpit shows no limit for a while after a turn.
TOWN_LIMIT = 50


def route_pixels(shot):
    """Pixels of the route's colour (within 3 of it) on every other row and column."""
    return sum(1 for y in range(fd.TOP, fd.MAP_H, 2) for x in range(0, fd.MAP_W, 2)
               if all(abs(a - b) <= 3 for a, b in zip(shot.rgb(x, y), ROUTE)))


def main():
    cc.TEXTMASK, cc.FONTS = sys.argv[1], sys.argv[2]
    shots_dir = sys.argv[3]
    started, recalc = float(sys.argv[4]), float(sys.argv[5])
    rows = []
    for name in sorted(os.listdir(shots_dir)):
        path = os.path.join(shots_dir, name)
        shot = cc.Shot(path)
        rows.append((os.path.getmtime(path), name, shot, path, cc.is_cockpit(shot)))

    before = [r for r in rows if started + 2 <= r[0] < recalc - 2 and r[4]]
    assert len(before) >= 3, "only %d cockpit frames of the drive before the tap" % len(before)
    left = [cc.check_distance(r[2]) for r in before]
    left = [d[2] for d in left if d]
    assert left, "no frame of the drive shows the remaining distance"

    back = [r for r in rows if recalc <= r[0] and r[4]]
    assert back and back[0][0] <= recalc + BACK_WITHIN, "the cockpit was not back within %d s" % (
        BACK_WITHIN)
    back = [r for r in rows if r[0] >= back[0][0]]
    assert len(back) >= 10, "only %d frames after the cockpit was back" % len(back)
    caught, last = 0, left[-1]
    for t, name, shot, path, cockpit in back:
        p = fd.vehicle(path)
        dest = cc.check_distance(shot) if cockpit else None
        speed, limit = cc.read_number(shot, cc.SPEED_BOX), cc.read_number(shot, cc.LIMIT_BOX)
        n = route_pixels(shot) if cockpit else 0
        print("%6.2f s %s vehicle %s, %s m left, route %d, speed %s, limit %s" % (
            t - recalc, name, "-" if p is None else "(%d, %d)" % p, dest and dest[2], n, speed,
            limit))
        if dest and dest[2] == 0:
            break  # arrived: the drive is over
        assert cockpit, "%s: the cockpit left after the recalculation" % name
        assert p is not None, "%s: no vehicle on the map after the recalculation" % name
        if not dp.followed(p):
            caught += 1
            assert dp.followed(p, 2 * fd.TOLERANCE) and caught == 1, (
                "%s: the vehicle at (%d, %d) is not where the map follows it" % (name, p[0], p[1]))
        assert n >= ROUTE_PIXELS, "%s: only %d pixels of the route on the map" % (name, n)
        assert dest, "%s: the cockpit shows no remaining distance" % name
        if last == left[-1]:
            assert left[-1] - AHEAD_METRES <= dest[2] <= left[-1] + 10, (
                "%s: %g m left after the recalculation, %g m before it" % (
                    name, dest[2], left[-1]))
        assert dest[2] <= last + 10, "%s: the remaining distance grew from %g to %g m" % (
            name, last, dest[2])
        last = dest[2]
        if speed is not None:
            assert speed <= (limit or TOWN_LIMIT) + 10, "%s: %g km/h where the limit is %g" % (
                name, speed, limit or TOWN_LIMIT)
    print("Recalculate kept the demo drive: its car, its route and the distance left")


if __name__ == "__main__":
    main()
