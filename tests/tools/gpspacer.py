#!/usr/bin/env python3
"""A GPS receiver on a pseudo-terminal for the whole-program drive, written apart from the
program's code. Standard library only.

  gpspacer.py LOG REGISTRY BAUD READY [junk]

Opens a pseudo-terminal and keeps its master, names the slave "COM1" in the program folder's
registry file REGISTRY (section "Ports"; "-" names it nowhere: a receiver the program has to
find), writes the slave's path into the file READY, then
sends the NMEA log LOG (its "#" header lines left out) once, at the pace of BAUD baud with
eight data bits, one start and one stop bit, whenever the port is set to that speed; at any
other speed it sends noise, as a receiver heard at the wrong speed does. After the log it keeps
the terminal open, silent, until it is ended (SIGTERM). With "junk", noise goes before every
GGA sentence (one a second), as a serial line with noise on it delivers it; by turns a line
with control characters in it, one far longer than any sentence, a sentence with a wrong
checksum, a sentence whose line end was lost (so that the GGA sentence follows it on the same
line) and a burst of bytes without any "$".
"""
import os
import signal
import sys
import termios
import time

SPEEDS = {4800: termios.B4800, 9600: termios.B9600, 19200: termios.B19200,
          38400: termios.B38400, 57600: termios.B57600, 115200: termios.B115200}
CHUNK = 16


def main():
    log, registry, baud, ready = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    junk = len(sys.argv) > 5 and sys.argv[5] == "junk"
    with open(log, "rb") as f:
        lines = [line for line in f if not line.startswith(b"#")]
    if junk:
        kinds = [b"$GPGGA,0307\x07\x1b\xfe19.000,37\r\n",
                 b"$GPTXT," + b"~" * 300 + b"\r\n",
                 b"$GPGSA,A,3,17,28,06,01,30,20,26,,,,,,1.9,1.1,1.6*00\r\n",
                 b"$GPGSV,3,1,12,17,7",
                 bytes(range(0x80, 0xC0)) + b"\r\n"]
        noisy, count = [], 0
        for line in lines:
            if line.startswith(b"$GPGGA"):
                noisy.append(kinds[count % len(kinds)])
                count += 1
            noisy.append(line)
        lines = noisy
    data = b"".join(lines)
    master, slave = os.openpty()
    path = os.ttyname(slave)
    if registry != "-":
        with open(registry, "a", encoding="utf-8") as f:
            f.write('[HKEY_LOCAL_MACHINE\\Ports]\n"COM1"=sz:"%s"\n' % path)
    with open(ready + ".tmp", "w", encoding="utf-8") as f:
        f.write(path + "\n")
    os.rename(ready + ".tmp", ready)
    os.set_blocking(master, False)
    pause = CHUNK * 10.0 / baud  # ten bits a byte on the line
    sent = 0
    while True:
        try:
            os.read(master, 4096)  # what the program writes to the receiver: dropped
        except (BlockingIOError, OSError):
            pass
        if sent >= len(data):
            time.sleep(0.1)
            continue
        right = termios.tcgetattr(slave)[4] == SPEEDS[baud]
        chunk = data[sent:sent + CHUNK] if right else b"x" * CHUNK
        try:
            n = os.write(master, chunk)
        except BlockingIOError:
            n = 0
        if right:
            sent += n
        time.sleep(pause if right else 0.005)


if __name__ == "__main__":
    main()
