"""One run-chunk per chunk at a time: a lock on the file CHUNK/.lock that
dies with the processes holding it (flock; on NFSv4 Linux maps it to a lock
the server keeps), so the lock of a killed job never blocks a resume.

Where the file system has no locks (NFSv3 mounted without its lock manager,
some FUSE file systems: ENOLCK, ENOSYS, EOPNOTSUPP), run-chunk warns once and
runs the chunk unlocked, as packscan does in such a folder: nothing then
stops a second run-chunk of the same chunk, so run each chunk once."""
import errno
import fcntl
import os
import sys
import time

from .common import EXIT_LOCKED, ScreenError

LOCK_FILE = ".lock"
# `packscan-screen status` takes a chunk's lock for an instant to learn
# whether a run-chunk holds it; a run-chunk starting in that instant tries
# again this often, a hundredth of a second apart, before it refuses the
# chunk. A run-chunk holds it for the whole chunk.
LOCK_TRIES = 20
NO_LOCKS = (errno.ENOLCK, errno.ENOSYS, errno.EOPNOTSUPP, errno.EINVAL)


def holder(fd):
    """Who holds the lock, as the holder wrote it: for the message only."""
    try:
        return os.pread(fd, 200, 0).decode("utf-8", "replace").strip() or "a process that wrote no name"
    except OSError:
        return "a process that cannot be named"


def take_soon(fd):
    """The lock, taken without waiting for a holder that keeps it."""
    for k in range(LOCK_TRIES):
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            if k == LOCK_TRIES - 1:
                raise
            time.sleep(0.01)


def lock_chunk(chunk, wait):
    """The descriptor that holds the chunk's lock. Without `wait` a chunk
    locked by a live run is refused at once (exit status 5)."""
    path = os.path.join(chunk, LOCK_FILE)
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o644)
    except OSError as error:
        raise ScreenError(f"cannot lock {chunk}: {path}: {error.strerror}")
    try:
        take_soon(fd)
    except BlockingIOError:
        if not wait:
            who = holder(fd)
            os.close(fd)
            raise ScreenError(f"{chunk} is being run by another run-chunk ({who}); wait for it to end, "
                              "or give --wait to start when it has", EXIT_LOCKED)
        print(f"packscan-screen: {chunk} is being run by another run-chunk ({holder(fd)}); waiting for it to end",
              file=sys.stderr, flush=True)
        fcntl.flock(fd, fcntl.LOCK_EX)
    except OSError as error:
        if error.errno not in NO_LOCKS:
            os.close(fd)
            raise ScreenError(f"cannot lock {path}: {error.strerror}")
        print(f"packscan-screen: warning: cannot lock {path}: {error.strerror}; the file system takes no locks, "
              "so a second run-chunk of this chunk started while this one runs would not be stopped: run each "
              "chunk once at a time", file=sys.stderr, flush=True)
    try:  # who holds the lock, for the message of a second run-chunk only
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"process {os.getpid()} on {os.uname().nodename}\n".encode(), 0)
    except OSError:
        pass
    return fd


def lock_is_held(chunk):
    """Whether a run-chunk holds the chunk's lock now: a lock taken and
    given back at once. None where the file system takes no locks."""
    try:
        fd = os.open(os.path.join(chunk, LOCK_FILE), os.O_RDONLY | os.O_CLOEXEC | os.O_NOFOLLOW)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
        return False
    except BlockingIOError:
        return True
    except OSError:
        return None
    finally:
        os.close(fd)
