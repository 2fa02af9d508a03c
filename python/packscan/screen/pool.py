"""Worker processes that run a chunk's molecules, -j of them at a time:
each builds, lists and scans in its own process (RDKit and the packscan
module load once per chunk, before the workers are forked). A worker that
dies of a fault (a crash inside RDKit or the scan) costs only the molecule
it ran, which gets the row `error`; a new worker takes over.

A worker stopped by SIGINT, SIGTERM or SIGHUP on its own (a user's kill, a
scheduler's) records nothing: the molecule it held goes back in the queue
and runs again, in this run or the next. When run-chunk itself is stopped,
its workers stop with it and the molecules at work get no status.

The workers are forked after the chunk's lock is taken and so hold it too:
the lock is free only when the last of them has ended. They talk with
run-chunk through pipes, a pickled message each way per molecule."""
import collections
import os
import pickle
import select
import signal
import struct
import sys

from . import signals
from .common import ChunkWriteError, ScreenError, write_atomically
from .molecule import CHUNK_ERRORS, run_molecule
from .signals import Stop

# How often one molecule's worker may be stopped by a signal (or end before
# it takes the molecule) before the molecule is left for the next run.
STOPS_PER_MOLECULE = 3
# The exit status of a worker that met an error outside any molecule.
WORKER_FAULT = 70
LENGTH = struct.Struct("<I")


def end_by_signal(signum):
    """Ends the worker the way the signal does by default, so that its exit
    status says it was stopped, not that it finished."""
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
    os._exit(128 + signum)


def send(fd, message):
    data = pickle.dumps(message)
    data = LENGTH.pack(len(data)) + data
    while data:
        data = data[os.write(fd, data):]


def receive(fd):
    """The next message on the pipe; EOFError when it has closed."""
    head = read_exactly(fd, LENGTH.size)
    return pickle.loads(read_exactly(fd, LENGTH.unpack(head)[0]))


def read_exactly(fd, size):
    data = b""
    while len(data) < size:
        got = os.read(fd, size - len(data))
        if not got:
            raise EOFError
        data += got
    return data


def worker(incoming, outgoing, settings, parent):
    """Runs the molecules it is sent until it is sent None or the pipe
    closes. A stop signal ends it by that signal, with no message: the
    molecule it held has no status. So does the end of run-chunk (`parent`),
    seen between the steps of a molecule: a worker never goes on writing in
    a chunk for long after its run-chunk was killed."""
    Stop.signum, Stop.pass_on_to, Stop.parent = None, set(), parent
    signals.install(raise_at_once=True)
    try:
        while True:
            Stop.raise_at_once = True
            signals.check()
            try:
                molecule = receive(incoming)
            except EOFError:
                return
            Stop.raise_at_once = False
            if molecule is None:
                return
            try:
                send(outgoing, ("started", None, []))
            except OSError:  # run-chunk has ended
                return
            try:
                result = ("status", run_molecule(molecule, settings), notes(settings))
            except ChunkWriteError as error:
                result = ("chunk-error", str(error), [])
            except OSError as error:
                if error.errno not in CHUNK_ERRORS:
                    raise
                result = ("chunk-error", f"cannot write in {settings.runs}: {error.strerror}", [])
            try:
                send(outgoing, result)
            except OSError:  # run-chunk has ended
                return
    except signals.Interrupted as stop:
        end_by_signal(stop.signum)


def notes(settings):
    """What the chunk says once, not in a row: the geometry cache that
    cannot be written."""
    return [settings.cache.write_problem] if settings.cache and settings.cache.write_problem else []


class Worker:
    """A forked process and the two pipes to it."""
    # Every worker's pipe ends in the parent: a new worker closes the copies
    # it inherits, so that each worker sees its own pipe close when the
    # parent ends.
    ends_in_parent = set()

    def __init__(self, settings):
        to_worker, self.to_worker = os.pipe()
        self.from_worker, from_parent = os.pipe()
        # What the parent has yet to print must not be printed by the child too.
        sys.stdout.flush()
        sys.stderr.flush()
        parent = os.getpid()
        pid = os.fork()
        if pid == 0:
            code = 0
            try:
                for fd in Worker.ends_in_parent | {self.to_worker, self.from_worker}:
                    os.close(fd)
                worker(to_worker, from_parent, settings, parent)
            except BaseException:
                import traceback
                traceback.print_exc()
                code = WORKER_FAULT
            finally:
                sys.stdout.flush()
                sys.stderr.flush()
                os._exit(code)
        os.close(to_worker)
        os.close(from_parent)
        Worker.ends_in_parent |= {self.to_worker, self.from_worker}
        self.pid = pid
        self.molecule = None
        self.started = False
        self.exit_status = None
        Stop.pass_on_to.add(pid)

    def send(self, molecule):
        """Hands the worker a molecule; False when the worker is gone."""
        self.molecule = molecule
        self.started = False  # until the worker says it has the molecule
        try:
            send(self.to_worker, molecule)
            return True
        except OSError:
            return False

    def end(self):
        """Tells the worker to end and waits for it; its exit status (the
        signal's number below 0 when a signal ended it)."""
        if self.exit_status is None:
            try:
                send(self.to_worker, None)
            except OSError:
                pass
            for fd in (self.to_worker, self.from_worker):
                os.close(fd)
                Worker.ends_in_parent.discard(fd)
            Stop.pass_on_to.discard(self.pid)
            while True:
                try:
                    self.exit_status = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
                    break
                except InterruptedError:
                    continue
        return self.exit_status


def record_death(molecule, settings, code):
    """The row `error` for the molecule of a worker that died of a fault."""
    how = f"signal {signal.Signals(-code).name}" if code < 0 else f"status {code}"
    folder = os.path.join(settings.runs, molecule["name"])
    os.makedirs(folder, exist_ok=True)
    # A worker can die after its scan wrote result.json: the row of an
    # `error` carries no verdict, so that no ranking takes it for a scan.
    try:
        os.remove(os.path.join(folder, "result.json"))
    except FileNotFoundError:
        pass
    write_atomically(os.path.join(folder, "stderr"),
                     f"packscan-screen: the process building and scanning the molecule died ({how})\n", sync=False)
    write_atomically(os.path.join(folder, "status"), "error\n", sync=False)


def run_molecules(molecules, jobs, settings, progress):
    """Runs the molecules, telling `progress` each outcome; the rows of the
    run table the workers formed, by molecule name. Raises
    Interrupted after the molecules at work have ended when a stop signal
    came, ScreenError when the chunk cannot be written or a molecule's
    worker was stopped again and again."""
    queue = collections.deque(molecules)
    stops = collections.Counter()
    rows = {}
    idle, busy = [], []
    chunk_error = None
    said = set()
    Stop.raise_at_once = False
    try:
        while True:
            while queue and not Stop.signum and not chunk_error:
                if not idle:
                    if len(busy) >= jobs:
                        break
                    idle.append(Worker(settings))
                w = idle.pop()
                busy.append(w)
                if not w.send(queue.popleft()):
                    break  # the worker is gone; its end is read below
            if not busy:
                break
            for w in ready_workers(busy):
                busy.remove(w)
                try:
                    kind, value, notes_ = receive(w.from_worker)
                except (EOFError, OSError):
                    chunk_error = worker_ended(w, settings, queue, stops, progress) or chunk_error
                    continue
                if kind == "started":
                    w.started = True
                    busy.append(w)
                    continue
                for note in notes_:
                    if note not in said:
                        said.add(note)
                        progress.note(f"warning: {note}; the screen goes on without keeping its geometries")
                if kind == "chunk-error":
                    chunk_error = chunk_error or value
                else:
                    status, row = value
                    if row is not None:
                        rows[w.molecule["name"]] = row
                    progress.molecule_done(status)
                idle.append(w)
    finally:
        for w in idle + busy:
            w.end()
        Stop.raise_at_once = True
    if chunk_error:
        raise ScreenError(chunk_error)
    signals.check()
    return rows


def ready_workers(busy):
    """The busy workers with a message or an end to read; waits for one."""
    poll = select.poll()
    for w in busy:
        poll.register(w.from_worker, select.POLLIN)
    while True:
        try:
            readable = {fd for fd, _ in poll.poll()}
        except InterruptedError:
            continue
        return [w for w in busy if w.from_worker in readable]


def worker_ended(w, settings, queue, stops, progress):
    """Deals with a worker whose pipe closed: a molecule it had not taken,
    or held when a stop signal of its own ended it, goes back in the queue;
    a fault while it ran the molecule gives it the row `error`. Returns a
    chunk error, if any."""
    code = w.end()
    if Stop.signum:
        return None  # run-chunk is stopping: the molecule gets no status
    name = w.molecule["name"]
    stopped = signals.stopped_by_us(code)
    if stopped or not w.started:
        how = f"stopped by {signal.Signals(-code).name}" if stopped else f"ended (status {code}) before it took it"
        stops[name] += 1
        if stops[name] < STOPS_PER_MOLECULE:
            progress.note(f"the worker for {name} was {how}; the molecule runs again")
            queue.appendleft(w.molecule)
            return None
        return (f"the worker for {name} was {how}, {stops[name]} times; the molecule has no status and runs "
                "when the chunk is run again")
    record_death(w.molecule, settings, code)
    progress.molecule_done("error")
    return None
