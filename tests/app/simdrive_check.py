#!/usr/bin/env python3
"""Reads a demo drive at the roads' speeds off the program's own screenshots and its prompts.

    simdrive_check.py TEXTMASK FONTS SHOTS STARTED PROMPTS

TEXTMASK draws texts with the program's TrueType layer (zq_textmask), FONTS is the program's
fonts folder, SHOTS a folder of the display's saved frames (24-bit BMP, 480 x 640) with the
time each was written as its modification time, from the cockpit's first showing to the
arrival; STARTED the time (s since 1970) the drive began; PROMPTS the sound capture's side file
(a sample frame and a sample name a line). Before the drive the cockpit shows a route planned
without a fix (simdrive_run.sh).

Checked:
- the route planned without a fix: its cockpit shows the route's length (more than 200 m, the
  via row the same), a time left and the distance to its first manoeuvre, no more than the
  route's length;
- every cockpit frame of the drive (from 3 s in) shows the vehicle where the followed map puts it (its centre, or the look-ahead place of
  followdrive_check.py), but
  for one frame in twenty caught between two steps of the view, within twice the tolerance:
  through the automatic zoom's changes and the turns the map keeps the vehicle on it;
- the speed shown never exceeds the road's limit shown beside it by more than 10 km/h (but for
  a single frame's reading, at most one in fifty);
- while the via row shows the via point its distance never grows (a via point left behind is
  no target: the next leg takes over at it), and once the via row has moved on to the
  destination no piece of the route on the map has the colour of a later leg;
- no prompt is said twice in a row within 15 s (a manoeuvre spoken again with nothing new).
"""
import os
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cockpitshots_check as cc  # noqa: E402
import demodrive_check as dd  # noqa: E402
import followdrive_check as fd  # noqa: E402

SHOTS, STARTED, PROMPTS = sys.argv[3], float(sys.argv[4]), sys.argv[5]

# planned_road_future of data/daycolor.ini and data/nightcolor.ini as the frames show them.
FUTURE = {cc.rgb565(0xE696E6), cc.rgb565(0x966EAA)}


def followed(p, tolerance=fd.TOLERANCE):
    """The vehicle where the followed map puts it: at the look-ahead place, or (the demo drive
    gives no receiver's fix, which the look-ahead follows) at the map's centre."""
    d = ((p[0] - fd.CENTRE[0]) ** 2 + (p[1] - fd.CENTRE[1]) ** 2) ** 0.5
    return d <= tolerance or fd.on_circle(p, tolerance)


def later_leg_pixels(shot):
    """Pixels of a later leg's colour (within 3 of it) on every other row and column."""
    def near(c):
        return any(all(abs(a - b) <= 3 for a, b in zip(c, f)) for f in FUTURE)
    return sum(1 for y in range(fd.TOP, fd.MAP_H, 2) for x in range(0, fd.MAP_W, 2)
               if near(shot.rgb(x, y)))


def prompts():
    """The prompts said, each with its time in seconds: samples less than 2 s apart are one."""
    rate = wave.open(os.path.join(os.path.dirname(PROMPTS) or ".", "capture.wav")).getframerate()
    said, last = [], None
    for line in open(PROMPTS):
        frame, name = line.split()
        frame = int(frame) / rate
        if last is None or frame - last > 2:
            said.append((frame, []))
        said[-1][1].append(name)
        last = frame
    return said


def main():
    cc.TEXTMASK, cc.FONTS = sys.argv[1], sys.argv[2]
    dd.cc.TEXTMASK, dd.cc.FONTS = cc.TEXTMASK, cc.FONTS
    names = sorted(os.listdir(SHOTS))
    rows = []
    for name in names:
        path = os.path.join(SHOTS, name)
        shot = cc.Shot(path)
        if not cc.is_cockpit(shot):
            continue
        rows.append((os.path.getmtime(path), name, shot, path))

    # The route planned without a fix.
    planned = [r for r in rows if r[0] < STARTED - 5]
    seen = 0
    for t, name, shot, _ in planned:
        dest = cc.check_distance(shot)
        if not dest:
            continue
        via, turn = dd.read_via(shot), dd.read_turn(shot)
        print("%s planned: destination %s %s, via %s, manoeuvre %s" % (
            name, dest[0], dest[1], via and via[0], turn and turn[0]))
        assert dest[2] >= 200, "%s: the planned route reads %g m" % (name, dest[2])
        assert via and abs(via[1] - dest[2]) <= 10, "%s: the via row is not the route's" % name
        assert turn and 0 < turn[1] <= dest[2], "%s: no first manoeuvre is shown" % name
        seen += 1
    assert seen >= 2, "only %d frames show the route planned without a fix" % seen

    # The drive.
    drive = [r for r in rows if r[0] >= STARTED + 3]
    assert len(drive) >= 100, "only %d frames of the drive" % len(drive)
    caught, following = 0, 0
    speeds, limited, after_via, clean, overs, over = 0, 0, 0, 0, 0, None
    via_before = None
    for t, name, shot, path in drive:
        p = fd.vehicle(path)
        dest = cc.check_distance(shot)
        via = dd.read_via(shot)
        speed, limit = cc.read_number(shot, cc.SPEED_BOX), cc.read_number(shot, cc.LIMIT_BOX)
        print("%7.2f s %s vehicle %s, destination %s, via %s, speed %s, limit %s" % (
            t - STARTED, name, "-" if p is None else "(%d, %d)" % p, dest and dest[2],
            via and via[1], speed, limit))
        if speed is not None:
            speeds += 1
            if limit:
                limited += 1
                # The speed shown comes from the last fixes' times: on a loaded machine one
                # reading may jump; the drive itself never stays above the limit.
                if speed > limit + 10:
                    assert not over, "%s: %g km/h where the limit is %g, the frame before %s" % (
                        name, speed, limit, over)
                    over = name
                    overs += 1
                else:
                    over = None
        if dest and via and via[1] < dest[2] - 20:
            assert via_before is None or via[1] <= via_before[1], (
                "%s: the via point's distance grew from %g m (%s) to %g m" % (
                    name, via_before[1], via_before[0], via[1]))
            via_before = (name, via[1])
        if dest and via and dest[2] > 0 and via[1] == dest[2]:
            after_via += 1
            n = later_leg_pixels(shot)
            assert n <= 4, "%s: %d pixels of the route ahead in a later leg's colour" % (name, n)
            clean += 1
        if dest and dest[2] == 0:
            continue  # arrived: the drive is over
        following += 1
        assert p is not None, "%s: the vehicle is not on the map" % name
        if followed(p):
            continue
        caught += 1
        assert followed(p, 2 * fd.TOLERANCE), (
            "%s: the vehicle at (%d, %d) is far from where the map puts it" % (name, p[0], p[1]))
    assert caught * 20 <= following, "%d of %d frames caught the vehicle off its place" % (
        caught, following)
    assert speeds >= 50 and limited >= 5, "the speed or its limit was hardly shown"
    assert overs * 50 <= limited, "%d of %d frames above the limit" % (overs, limited)
    assert after_via >= 10, "the via row never moved on to the destination"

    said = prompts()
    for (a, first), (b, second) in zip(said, said[1:]):
        print(" ".join(first))
        assert not (first == second and b - a < 15), \
            "said twice with nothing new: %s" % " ".join(second)
    print(" ".join(said[-1][1]))
    print("%d frames of the drive: the vehicle on the map in each (%d caught between steps); "
          "the speed within the limit; %d frames after the via point in the leg's colour; %d "
          "prompts, none said twice" % (
              len(drive), caught, clean, len(said)))


main()
