#!/usr/bin/env python3
"""Checks a drive written by `zq_maptool nmea`: every line a whole sentence with its
checksum, the three sentences of each second in order, one second apart, the first fix within
60 m of the start and the last within 60 m of the destination, consecutive fixes about the
speed's distance apart, and no more fixes than allowed.

usage: nmeacheck.py FILE FROM_LON,FROM_LAT TO_LON,TO_LAT KMH MAX_FIXES"""
import math
import sys


def checksum(body):
    n = 0
    for c in body:
        n ^= ord(c)
    return "%02X" % n


def degrees(value, hemisphere, width):
    d = int(value[:width]) + float(value[width:]) / 60
    return -d if hemisphere in "SW" else d


def metres(a, b):
    k = math.cos(math.radians(a[1]))
    return math.hypot((b[0] - a[0]) * k, b[1] - a[1]) * 111320


def main():
    path, start, end, kmh, most = sys.argv[1:6]
    start = tuple(map(float, start.split(",")))
    end = tuple(map(float, end.split(",")))
    kmh, most = float(kmh), int(most)
    lines = open(path, "rb").read().decode("ascii").split("\r\n")
    if lines[-1] != "":
        sys.exit("the last line has no line end")
    lines = lines[:-1]
    if not lines or len(lines) % 3:
        sys.exit("not whole seconds of three sentences: %d lines" % len(lines))
    fixes, seconds = [], []
    for i, line in enumerate(lines):
        if line[0] != "$" or line[-3] != "*" or checksum(line[1:-3]) != line[-2:]:
            sys.exit("line %d is no whole sentence: %s" % (i + 1, line))
        f = line[1:-3].split(",")
        if f[0] != ("GPRMC", "GPGGA", "GPGSA")[i % 3]:
            sys.exit("line %d: %s out of order" % (i + 1, f[0]))
        if f[0] == "GPRMC":
            if f[2] != "A":
                sys.exit("line %d: no valid fix" % (i + 1))
            t = f[1]
            seconds.append(int(t[:2]) * 3600 + int(t[2:4]) * 60 + float(t[4:]))
            fixes.append((degrees(f[5], f[6], 3), degrees(f[3], f[4], 2)))
        if f[0] == "GPGSA" and f[2] != "3":
            sys.exit("line %d: no 3D fix" % (i + 1))
    if len(fixes) > most or len(fixes) < 5:
        sys.exit("%d fixes, want 5 to %d" % (len(fixes), most))
    if any(b - a != 1 for a, b in zip(seconds, seconds[1:])):
        sys.exit("the fixes are not one second apart")
    if metres(fixes[0], start) > 60 or metres(fixes[-1], end) > 60:
        sys.exit("the drive runs from %s to %s" % (fixes[0], fixes[-1]))
    step = kmh / 3.6
    for a, b in zip(fixes[:-2], fixes[1:-1]):
        # along a bent road a second's drive may be shorter as the crow flies, never longer
        if metres(a, b) > step * 1.05 + 1:
            sys.exit("a jump of %.1f m between fixes" % metres(a, b))
    print("%d fixes, %.0f m from start to end" % (len(fixes), metres(fixes[0], fixes[-1])))


main()
