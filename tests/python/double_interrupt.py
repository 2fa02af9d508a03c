#!/usr/bin/python3
"""Two Ctrl-C, 10 ms apart, during a threaded screen: the process ends by the
interrupt, never by an abort ("terminate called without an active
exception", SIGABRT) or a fatal error, and never hangs. Each run is a fresh
Python process, a screen of sexithiophene scans on ThreadPoolExecutor(2),
half of them in a `with` block; the interrupts come at a random moment.

  PYTHONPATH=build/python tests/python/double_interrupt.py RUNS [SEED]

runs it RUNS times and prints how each run ended (the stress run takes 200;
the test python.interrupts takes fewer)."""
import collections
import os
import random
import signal
import subprocess
import sys
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LISTING = os.path.join(SOURCE, "examples", "sexithiophene", "atp.dat")
SCANS = 32

# The screen a user runs, as the child process.
SCREEN = f"""
import concurrent.futures, sys, packscan
listing = open({LISTING!r}).read()
if sys.argv[1] == "with":
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        futures = [pool.submit(packscan.scan, listing) for _ in range({SCANS})]
        print("ready", flush=True)
        results = [f.result() for f in futures]
else:
    pool = concurrent.futures.ThreadPoolExecutor(2)
    futures = [pool.submit(packscan.scan, listing) for _ in range({SCANS})]
    print("ready", flush=True)
    results = [f.result() for f in futures]
"""

ABORTED = ("terminate called", "Fatal Python error", "Aborted", "core dumped")


def start_python(args):
    """A fresh interpreter that takes Ctrl-C as a user's does, even when this
    process was started with SIGINT ignored (as a shell starts a job in the
    background), which the interpreter would otherwise keep ignoring."""
    return subprocess.Popen([sys.executable] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def one_run(style, delay):
    """How the child ended: "interrupted", "finished" (before the signals
    came), or "aborted"/"hung" with its standard error."""
    child = start_python(["-c", SCREEN, style])
    child.stdout.readline()
    time.sleep(delay)
    for _ in range(2):
        if child.poll() is None:
            child.send_signal(signal.SIGINT)
        time.sleep(0.01)
    try:
        _, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        return "hung", child.communicate()[1]
    if child.returncode == -signal.SIGABRT or any(text in err for text in ABORTED):
        return "aborted", err
    # Python ends by the signal once it has said KeyboardInterrupt, or at once
    # when the signal comes after its own handler is gone (at the very end).
    if child.returncode == -signal.SIGINT or (child.returncode == 1 and "KeyboardInterrupt" in err):
        return "interrupted", err
    if child.returncode == 0:
        return "finished", err
    return f"status {child.returncode}", err


def run(runs, seed=1):
    """Counts of how the runs ended, and the standard error of the first bad one."""
    chance = random.Random(seed)
    ends = collections.Counter()
    first_bad = ""
    for k in range(runs):
        end, err = one_run("with" if k % 2 else "plain", chance.uniform(0.02, 0.25))
        ends[end] += 1
        if end not in ("interrupted", "finished") and not first_bad:
            first_bad = err
    return ends, first_bad


if __name__ == "__main__":
    started = time.monotonic()
    counts, bad = run(int(sys.argv[1]), int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    print(dict(counts), f"in {time.monotonic() - started:.1f} s")
    if bad:
        print(bad)
    sys.exit(0 if set(counts) <= {"interrupted", "finished"} else 1)
