"""What the parts of packscan-screen share: the exit statuses, the chunk
table and files written whole or not at all."""
import functools
import json
import os

import packscan

SPLIT_TABLE = "split.tsv"
CHUNK_TABLE = "molecules.jsonl"

# Exit statuses of packscan-screen.
EXIT_DONE = 0
EXIT_USAGE = 1
EXIT_CANNOT = 2
EXIT_LOCKED = 5


class ScreenError(Exception):
    """A problem that ends the command: its message and exit status."""

    def __init__(self, message, status=EXIT_CANNOT):
        super().__init__(message)
        self.status = status


def sha256_hex(text):
    """The SHA-256 of the text's UTF-8, in hex."""
    return python_sha256()(text.encode("utf-8", "surrogatepass")).hexdigest()


@functools.cache
def python_sha256():
    """Python's own SHA-256 where it has one: hashlib loads OpenSSL first, a
    hundredth of a second that a chunk of cached molecules feels."""
    try:
        from _sha2 import sha256  # Python 3.12 and later
    except ImportError:
        try:
            from _sha256 import sha256  # Python 3.11
        except ImportError:
            from hashlib import sha256
    return sha256


def shown(text):
    """The text for a one-line message, escaped as packscan prints names:
    every byte of its UTF-8 outside printable ASCII as \\xhh (line ends of
    any kind, controls, and letters beyond ASCII too)."""
    return packscan.escape_unprintable(text.encode("utf-8", "surrogateescape"))


def csv_line(fields):
    """One CSV record ending in \\n. A field holding a comma, a quote or a
    line end of either kind is quoted (Python's csv leaves a lone \\r bare
    when lines end in \\n, and readers then split the record there)."""
    return ",".join('"' + f.replace('"', '""') + '"' if any(c in f for c in ',"\r\n') else f
                    for f in fields) + "\n"


def temporary_name(path):
    """A new file beside `path` with a name no other writer uses, on this
    machine or another sharing the file system (host, process and a random
    part): its descriptor and name."""
    folder, name = os.path.split(path)
    while True:
        part = os.path.join(folder, f".{name}.{os.uname().nodename}.{os.getpid()}.{os.urandom(4).hex()}.part")
        try:
            return os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC | os.O_NOFOLLOW, 0o666), part
        except FileExistsError:
            continue


def write_atomically(path, text, sync=True):
    """Writes the file under a name of this writer's own, synced, then
    renames it: it is either complete or absent, also when the job is killed
    or the machine stops, and two writers of one file never mix their
    content. A temporary file that cannot be completed is removed."""
    fd, part = temporary_name(path)
    try:
        with open(fd, "w", encoding="utf-8", newline="") as out:
            out.write(text)
            if sync:
                out.flush()
                os.fsync(out.fileno())
        os.replace(part, path)
    except BaseException:
        remove_quietly(part)
        raise


def abandon_file(out, part):
    """Closes a file that is being written and removes it, for a writer
    that will not finish it: what it could not write (a full disk) goes
    with the file."""
    if not out.closed:
        try:
            out.close()
        except OSError:
            pass
    remove_quietly(part)


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def write_chunk_table(chunk, molecules):
    """One JSON object per line: any name or file name survives the trip,
    tabs, line ends and bytes that are not UTF-8 included."""
    write_atomically(os.path.join(chunk, CHUNK_TABLE), "".join(json.dumps(m) + "\n" for m in molecules))


def chunk_molecules(chunk):
    path = os.path.join(chunk, CHUNK_TABLE)
    if not os.path.isfile(path):
        raise ScreenError(f"{chunk} is not a chunk of a split: it has no {CHUNK_TABLE}")
    with open(path, encoding="utf-8") as table:
        return [json.loads(line) for line in table]


def read_status(folder):
    """The molecule's recorded outcome, or None when it has none yet (an
    empty file, as a machine that stopped may leave one, counts as none)."""
    try:
        with open(os.path.join(folder, "status"), encoding="utf-8", errors="replace") as status:
            return status.read().strip() or None
    except (FileNotFoundError, NotADirectoryError):
        return None


def split_chunks(work):
    """The chunks of a split and their molecule counts, from split.tsv."""
    path = os.path.join(work, SPLIT_TABLE)
    if not os.path.isfile(path):
        raise ScreenError(f"{work} holds no split: run packscan-screen split first")
    with open(path, encoding="utf-8") as table:
        rows = [line.split("\t") for line in table.read().split("\n")[1:] if line]
    return [(k, int(count)) for k, count in rows]


class BuildRefused(Exception):
    """No geometry for a molecule: the status of its row and the reason."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status


class ChunkWriteError(Exception):
    """Something outside the molecule stopped its run (the chunk's disk, a
    tool that claimed success but left no usable file): no molecule would
    fare better, so the chunk stops and the molecule gets no status."""
