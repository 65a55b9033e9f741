"""What the drives' frame watchers share: the program still running, its trace read again, and
its saved frames sifted. The newest frame may still be being written, the ones before it are
whole; a frame is kept (moved from "shots" to "kept") when written at least GAP seconds after
the last one kept, once keeping has begun, and the others are deleted."""
import os
import sys


class FrameWatch:
    def __init__(self, pid, errors):
        self.pid, self.errors, self.last = pid, errors, 0

    def log(self):
        """The trace so far; the watcher ends when the program has ended."""
        try:
            os.kill(self.pid, 0)
        except OSError:
            sys.exit("zerv ended before it was asked to")
        return open(self.errors, errors="replace").read()

    def sift(self, keeping, gap, name=lambda written, frame: frame):
        """Keeps the whole frames GAP seconds apart while KEEPING, under NAME(written, frame)."""
        frames = sorted(n for n in os.listdir("shots") if n.startswith("zq_"))
        for frame in frames[:-1]:
            path = os.path.join("shots", frame)
            written = os.path.getmtime(path)
            if keeping and written - self.last >= gap:
                os.rename(path, os.path.join("kept", name(written, frame)))
                self.last = written
            else:
                os.remove(path)
        return frames
