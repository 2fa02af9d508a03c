"""Worker processes that run a chunk's molecules, -j of them at a time: each
builds in-process (RDKit loads once per chunk, not once per molecule) and
runs the tools. A worker that dies (a crash inside RDKit) costs only the
molecule it ran, which gets the row `error`; a new worker takes over.

The workers are forked after the chunk's lock is taken and so hold it too:
the lock is free only when the last of them has ended."""
import ctypes
import multiprocessing
import multiprocessing.connection
import os
import signal

import screen_signals
from screen_common import ScreenError, write_atomically
from screen_molecule import CHUNK_ERRORS, ChunkWriteError, run_molecule
from screen_signals import Stop

PR_SET_PDEATHSIG = 1


def end_with_parent():
    """The worker gets SIGTERM when run-chunk dies, SIGKILL included, so no
    worker goes on writing in a chunk that a resumed run takes over."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def worker(connection, settings):
    """Runs the molecules it is sent until it is sent None, the pipe closes or
    a stop signal comes while it waits."""
    for inherited in Worker.ends_in_parent:
        inherited.close()
    Stop.signum, Stop.pass_on_to = None, set()
    screen_signals.install(raise_at_once=True)
    end_with_parent()
    while True:
        try:
            Stop.raise_at_once = True
            screen_signals.check()
            molecule = connection.recv()
            Stop.raise_at_once = False
        except (EOFError, screen_signals.Interrupted):
            return
        if molecule is None:
            return
        try:
            result = ("status", run_molecule(molecule, settings))
        except screen_signals.Interrupted:
            result = ("status", "interrupted")
        except ChunkWriteError as error:
            result = ("chunk-error", str(error))
        except OSError as error:
            if error.errno not in CHUNK_ERRORS:
                raise
            result = ("chunk-error", f"cannot write in {settings.runs}: {error.strerror}")
        try:
            connection.send(result)
        except OSError:  # run-chunk has ended
            return


class Worker:
    # The parent's ends of the workers' pipes: a worker closes its copies, so
    # that each worker sees its pipe close when the parent ends.
    ends_in_parent = []

    def __init__(self, context, settings):
        self.connection, theirs = context.Pipe()
        Worker.ends_in_parent.append(self.connection)
        self.process = context.Process(target=worker, args=(theirs, settings), daemon=True)
        self.process.start()
        theirs.close()
        self.molecule = None
        Stop.pass_on_to.add(self.process.pid)

    def end(self):
        Worker.ends_in_parent.remove(self.connection)
        Stop.pass_on_to.discard(self.process.pid)
        try:
            self.connection.send(None)
        except OSError:
            pass
        self.process.join()
        self.connection.close()


def died(worker_, settings):
    """Gives the molecule of a worker that died the row `error`, unless a
    stop signal explains the death."""
    worker_.process.join()
    Stop.pass_on_to.discard(worker_.process.pid)
    code = worker_.process.exitcode
    if Stop.signum or screen_signals.stopped_by_us(code):
        return
    how = f"signal {signal.Signals(-code).name}" if code < 0 else f"status {code}"
    folder = os.path.join(settings.runs, worker_.molecule["name"])
    write_atomically(os.path.join(folder, "stderr"),
                     f"packscan-screen: the process building and scanning the molecule died ({how})\n", sync=False)
    write_atomically(os.path.join(folder, "status"), "error\n", sync=False)


def run_molecules(molecules, jobs, settings):
    """Runs the molecules; returns how many were run. Raises Interrupted after
    the molecules at work have ended when a stop signal came, ScreenError
    when the chunk cannot be written."""
    context = multiprocessing.get_context("fork")
    queue = list(reversed(molecules))
    idle, busy = [], []
    chunk_error = None
    run = 0
    Stop.raise_at_once = False
    try:
        while True:
            while queue and not Stop.signum and not chunk_error:
                if not idle:
                    if len(busy) >= jobs:
                        break
                    idle.append(Worker(context, settings))
                w = idle.pop()
                w.molecule = queue.pop()
                w.connection.send(w.molecule)
                busy.append(w)
            if not busy:
                break
            for ready in multiprocessing.connection.wait([w.connection for w in busy]):
                w = next(w for w in busy if w.connection is ready)
                busy.remove(w)
                try:
                    kind, value = w.connection.recv()
                except (EOFError, OSError):
                    died(w, settings)
                    continue
                if kind == "chunk-error":
                    chunk_error = value
                elif value not in ("before", "interrupted"):
                    run += 1
                idle.append(w)
    finally:
        for w in idle + busy:
            w.end()
        Stop.raise_at_once = True
    if chunk_error:
        raise ScreenError(chunk_error)
    screen_signals.check()
    return run
