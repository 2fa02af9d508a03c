"""SIGINT, SIGTERM and SIGHUP stop a run-chunk: no new molecule is started,
the tools at work are stopped, and a molecule whose tools were stopped gets
no status, so that a resumed chunk runs it again. An interrupt is never a
molecule's outcome."""
import contextlib
import os
import signal

STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(f"stopped by {signal.Signals(signum).name}")
        self.signum = signum

    @property
    def exit_status(self):
        return 128 + self.signum


class Stop:
    """The signal that stopped this process, the processes it passes the
    signal on to, whether the handler raises Interrupted at once (where
    nothing needs finishing) or leaves that to the code that checks, and, in
    a worker, the process that started it: when that one is gone the worker
    stops as if it had been sent SIGTERM."""
    signum = None
    pass_on_to = set()
    raise_at_once = False
    parent = None


def handle(signum, frame):
    Stop.signum = Stop.signum or signum
    for pid in list(Stop.pass_on_to):
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass
    if Stop.raise_at_once:
        raise Interrupted(Stop.signum)


def install(raise_at_once):
    Stop.raise_at_once = raise_at_once
    for signum in STOP_SIGNALS:
        signal.signal(signum, handle)


def check():
    """Raises Interrupted when a stop signal came, or in a worker whose
    run-chunk has died."""
    if Stop.parent and os.getppid() != Stop.parent:
        Stop.signum = Stop.signum or signal.SIGTERM
    if Stop.signum:
        raise Interrupted(Stop.signum)


def stopped_by_us(returncode):
    """Whether a tool ended by one of the signals that stop a chunk: those
    come from the user or the scheduler, never from the molecule."""
    return returncode is not None and returncode < 0 and -returncode in STOP_SIGNALS


@contextlib.contextmanager
def deferred():
    """A stop signal that comes while the block runs (loading RDKit or the
    packscan module, whose imports print tracebacks of their own when cut
    short) is acted on when the block ends."""
    at_once, Stop.raise_at_once = Stop.raise_at_once, False
    try:
        yield
    finally:
        Stop.raise_at_once = at_once
    check()
