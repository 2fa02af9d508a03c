"""What the screen tests share: running packscan-screen and the programs, a
temporary folder per test, reading results tables."""
import atexit
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else os.getcwd()
# --share K/N: run the K-th of N shares of the test classes, so that ctest can
# run the shares of a long file side by side (every class is in one share).
SHARE = None
if len(sys.argv) > 1 and sys.argv[1] == "--share":
    SHARE = tuple(int(k) for k in sys.argv[2].split("/"))
    del sys.argv[1:3]
BIN = os.environ["PACKSCAN_BIN"]
# The geometry cache of every screen a test runs goes to a folder of the
# tests' own, never the user's.
CACHE_HOME = tempfile.mkdtemp(prefix="packscan-screen-test-cache-")
atexit.register(shutil.rmtree, CACHE_HOME, True)
os.environ["XDG_CACHE_HOME"] = CACHE_HOME
# packscan-screen of the build tree: the package of this build run by the
# Python it was built for; on the PATH too, as an activated environment puts
# the installed one, for the workflow's jobs.
SCREEN = os.path.join(BIN, "packscan-screen")
os.environ["PATH"] = BIN + os.pathsep + os.environ["PATH"]
# The columns packscan-screen appends to packscan-summary's.
SCREEN_COLUMNS = ["line", "input_name", "smiles", "geometry", "builder", "builder_version", "seed", "force_field",
                  "charge_model", "fragments", "conformer", "strain_kjmol", "total_with_strain_kjmol", "in_scope"]
# The column collect appends to the chunks' rows.
COLLECT_COLUMNS = ["duplicate_of"]


def run(*command, cwd=None, check=True, **options):
    result = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True, **options)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def screen(*args, check=True, **options):
    return run(SCREEN, *args, check=check, **options)


def read_rows(path):
    """The rows of a results table by folder name; its header must end in
    the screen's columns, and those of collect in a collected table."""
    with open(path, newline="", encoding="utf-8") as table:
        rows = list(csv.DictReader(table))
    with open(path, newline="", encoding="utf-8") as table:
        header = next(csv.reader(table))
    if header[-1] == COLLECT_COLUMNS[-1]:
        header = header[:-len(COLLECT_COLUMNS)]
    assert header[-len(SCREEN_COLUMNS):] == SCREEN_COLUMNS, header
    assert header[:2] == ["name", "status"], header
    return {row["name"]: row for row in rows}


def summary_row(folder):
    """packscan-summary's row of one run folder, as a dictionary."""
    out = run(os.path.join(BIN, "packscan-summary"), "--", os.path.basename(folder),
              cwd=os.path.dirname(folder)).stdout
    return next(csv.DictReader(out.splitlines()))


def write(path, text, mode="w"):
    with open(path, mode) as out:
        out.write(text)
    return path


def xyz(atoms, title="made by the test"):
    return f"{len(atoms)}\n{title}\n" + "".join(" ".join(map(str, atom)) + "\n" for atom in atoms)


WATER = [("O", 0, 0, 0, -0.8), ("H", 0.757, 0.586, 0, 0.4), ("H", -0.757, 0.586, 0, 0.4)]


def screen_smiles(folder, lines, *run_options, chunk="50", **options):
    """split, run-chunk of every chunk and collect of a SMILES list (options
    such as a timeout go to each command); the work folder and the rows by
    name."""
    os.makedirs(folder, exist_ok=True)
    smiles = write(os.path.join(folder, "molecules.smi"), lines, "wb" if isinstance(lines, bytes) else "w")
    work = os.path.join(folder, "work")
    screen("split", smiles, "--chunk", chunk, "-o", work, **options)
    chunks = sorted(os.listdir(os.path.join(work, "chunks")), key=int)
    screen("run-chunk", *[os.path.join(work, "chunks", k) for k in chunks], *run_options, **options)
    screen("collect", work, "-o", os.path.join(work, "results.csv"), **options)
    return work, read_rows(os.path.join(work, "results.csv"))


class Work(unittest.TestCase):
    """A test with a temporary folder of its own, and a geometry cache of
    its own for the screens it runs."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="packscan-screen-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.cache = tempfile.mkdtemp(prefix="packscan-screen-test-cache-")
        self.addCleanup(shutil.rmtree, self.cache, True)
        os.environ["XDG_CACHE_HOME"] = self.cache
        self.addCleanup(os.environ.__setitem__, "XDG_CACHE_HOME", CACHE_HOME)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


def same_bytes(test, first, second):
    with open(first, "rb") as a, open(second, "rb") as b:
        test.assertEqual(a.read(), b.read(), f"{first} and {second} differ")


def main():
    """Runs the calling test file's tests (or those named after its
    arguments, Class or Class.test), or its share of them (--share K/N: the
    classes in the order of their names, every N-th from the K-th)."""
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    names = sys.argv[1:]
    suite = loader.loadTestsFromNames(names, module) if names else loader.loadTestsFromModule(module)
    if SHARE:
        k, n = SHARE
        classes = sorted({type(test).__name__ for group in suite for test in group})
        chosen = set(classes[k - 1::n])
        suite = unittest.TestSuite(test for group in suite for test in group if type(test).__name__ in chosen)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
