"""What the parts of packscan-screen share: the programs it runs, the exit
statuses, the chunk table and files written whole or not at all."""
import json
import os
import shutil
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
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


def program(name):
    """The path of packscan, packscan-listing, packscan-summary or
    packscan-packing: in $PACKSCAN_BIN when it is set, else in the build
    folder of this checkout, else on the PATH."""
    folder = os.environ.get("PACKSCAN_BIN") or os.path.join(REPO, "build")
    path = os.path.join(folder, name)
    if os.access(path, os.X_OK):
        return path
    if not os.environ.get("PACKSCAN_BIN") and shutil.which(name):
        return shutil.which(name)
    raise ScreenError(f"cannot find {name} in {folder}: build packscan first "
                      "(cmake -S . -B build && cmake --build build) or set PACKSCAN_BIN")


def packscan_module():
    """The Python module packscan: the one built beside the programs that
    program() finds (in $PACKSCAN_BIN/python, else in the checkout's
    build/python), else one installed for this Python."""
    folder = os.path.join(os.environ.get("PACKSCAN_BIN") or os.path.join(REPO, "build"), "python")
    if os.path.isfile(os.path.join(folder, "packscan", "__init__.py")) and folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import packscan
    except ImportError as error:
        raise ScreenError(f"cannot load the Python module packscan ({error}), which makes planar conformers: "
                          f"build it (cmake -S . -B build && cmake --build build), set PACKSCAN_BIN to a build "
                          "folder that has it, or install it (pip install --no-build-isolation .)")
    return packscan


def shown(text):
    """The text for a one-line message: characters that are not printable
    (line ends of any kind, controls) as escapes."""
    return "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)


def write_atomically(path, text, sync=True):
    """Writes the file under a temporary name, synced, then renames it: it is
    either complete or absent, also when the job is killed or the machine
    stops."""
    part = path + ".part"
    with open(part, "w", encoding="utf-8", newline="") as out:
        out.write(text)
        if sync:
            out.flush()
            os.fsync(out.fileno())
    os.replace(part, path)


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
    except FileNotFoundError:
        return None


class BuildRefused(Exception):
    """No geometry for a molecule: the status of its row and the reason."""

    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
