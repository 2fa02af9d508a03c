"""What a running chunk says about itself: progress on standard error (one
line rewritten in place on a terminal; otherwise a line every 10 seconds or
every tenth of the chunk), the counts by status at the end, and the file
CHUNK/progress.json that `packscan-screen status` reads."""
import collections
import json
import os
import sys
import time

from .common import write_atomically

PROGRESS_FILE = "progress.json"
LINE_SECONDS = 10.0       # a line at least this often where stderr is no terminal
TERMINAL_SECONDS = 0.2    # the terminal's line at most this often
FILE_SECONDS = 5.0        # progress.json at most this often
LINE_FRACTION = 10        # and a line every tenth of the chunk


def counts_text(counts):
    """`ok 221, embed-failed 19`: the most frequent first."""
    return ", ".join(f"{status} {n}" for status, n in sorted(counts.items(), key=lambda item: (-item[1], item[0])))


def duration_text(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60} s"
    return f"{seconds // 3600} h {seconds // 60 % 60} min"


class Progress:
    def __init__(self, chunk, total, counts_before, stream=None, clock=time.monotonic):
        self.chunk = chunk
        self.total = total
        self.counts = collections.Counter(counts_before)
        self.before = sum(counts_before.values())
        self.stream = stream or sys.stderr
        self.terminal = self.stream.isatty()
        self.clock = clock
        self.started = clock()
        self.started_at = time.time()
        self.shown_at = self.written_at = self.started
        self.shown_done = self.before
        self.line_open = False
        self.write_file()

    @property
    def done(self):
        return sum(self.counts.values())

    def rate(self):
        """Molecules per second in this run."""
        elapsed = self.clock() - self.started
        run = self.done - self.before
        return run / elapsed if run and elapsed > 0 else 0.0

    def line(self):
        done, rate = self.done, self.rate()
        text = f"packscan-screen: {self.chunk}: {done} of {self.total} molecules"
        if rate:
            text += f", {rate:.1f} molecules/s, about {duration_text((self.total - done) / rate)} left"
        return text

    def molecule_done(self, status):
        self.counts[status] += 1
        now = self.clock()
        if self.terminal:
            if now - self.shown_at >= TERMINAL_SECONDS or self.done == self.total:
                self.stream.write("\r" + self.line() + "\x1b[K")
                self.stream.flush()
                self.line_open = True
                self.shown_at = now
        elif (now - self.shown_at >= LINE_SECONDS
              or (self.done - self.shown_done) * LINE_FRACTION >= self.total):
            self.print(self.line())
            self.shown_at, self.shown_done = now, self.done
        if now - self.written_at >= FILE_SECONDS or self.done == self.before + 1:
            self.write_file()  # and at the first molecule, so that a rate is known soon

    def note(self, text):
        self.print(f"packscan-screen: {self.chunk}: {text}")

    def print(self, text):
        if self.line_open:
            self.stream.write("\n")
            self.line_open = False
        self.stream.write(text + "\n")
        self.stream.flush()

    def write_file(self):
        """progress.json: the chunk's counts and rate as of now. Losing it
        loses nothing but the estimate, so a write that fails is passed
        over."""
        self.written_at = self.clock()
        state = {"molecules": self.total, "done": self.done, "counts": dict(self.counts), "rate": self.rate(),
                 "started": self.started_at, "updated": time.time(), "host": os.uname().nodename,
                 "process": os.getpid()}
        try:
            write_atomically(os.path.join(self.chunk, PROGRESS_FILE), json.dumps(state) + "\n", sync=False)
        except OSError:
            pass

    def finish(self):
        """Ends the progress line; the counts by status."""
        if self.line_open:
            self.stream.write("\n")
            self.stream.flush()
            self.line_open = False
        self.write_file()
        return counts_text(self.counts)
