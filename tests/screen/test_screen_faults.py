#!/usr/bin/python3
"""The screen's faults found in review, each reproduced: two run-chunk on one
chunk, interrupts, a molecule that would block its chunk, names that are
options or clash in letter case, a workflow config that injects shell, and
geometry folder entries that are no files.

    PACKSCAN_BIN=BUILD_DIR test_screen_faults.py SOURCE_DIR
"""
import contextlib
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from screen_support import SCREEN, SOURCE, WATER, Work, read_rows, run, same_bytes, screen, screen_smiles, write, xyz

sys.path.insert(0, os.path.join(SOURCE, "tools", "screen"))

# Molecules that take RDKit and packscan a few seconds in all, long enough to
# be caught at work.
with open(os.path.join(SOURCE, "bench", "screening", "molecules.smi")) as bench:
    SLOW = "".join([line for line in bench if not line.startswith("#")][:16])


def wait_for(condition, seconds=60, what="the condition"):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"waited {seconds} s for {what}")
        time.sleep(0.05)


def statuses(chunk):
    runs = os.path.join(chunk, "runs")
    found = {}
    for name in os.listdir(runs) if os.path.isdir(runs) else []:
        path = os.path.join(runs, name, "status")
        if os.path.exists(path):
            with open(path) as status:
                found[name] = status.read().strip()
    return found


def start(chunk, *options):
    """run-chunk in a process group of its own, as a shell job runs."""
    return subprocess.Popen([SCREEN, "run-chunk", chunk, "-j", "2", *options], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)


class Concurrency(unittest.TestCase):
    """Two run-chunk on one chunk, interrupts and killed jobs. Each case
    must end with the bytes of a chunk that ran undisturbed."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-screen-faults-")
        cls.smiles = write(os.path.join(cls.tmp, "slow.smi"), SLOW)
        cls.reference = cls.new_chunk("reference")
        screen("run-chunk", cls.reference, "-j", "2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    @classmethod
    def new_chunk(cls, name):
        screen("split", cls.smiles, "--chunk", "100", "-o", os.path.join(cls.tmp, name))
        return os.path.join(cls.tmp, name, "chunks", "0")

    def assert_like_reference(self, chunk):
        same_bytes(self, os.path.join(chunk, "results.csv"), os.path.join(self.reference, "results.csv"))

    def test_a_second_run_of_a_running_chunk_is_refused_at_once(self):
        chunk = self.new_chunk("refused")
        first = start(chunk)
        wait_for(lambda: statuses(chunk), what="the first run's first molecule")
        began = time.monotonic()
        second = screen("run-chunk", chunk, check=False)
        self.assertIsNone(first.poll(), "the first run ended before the second began: the test proves nothing")
        self.assertEqual(second.returncode, 5, second.stderr)
        self.assertLess(time.monotonic() - began, 10)
        self.assertIn(f"{chunk} is being run by another run-chunk (process {first.pid} on ", second.stderr)
        self.assertEqual(ended(first)[0], 0)
        rows = read_rows(os.path.join(chunk, "results.csv"))
        self.assertEqual([row["status"] for row in rows.values()], ["ok"] * 16)
        self.assert_like_reference(chunk)

    def test_wait_starts_when_the_other_run_has_ended(self):
        chunk = self.new_chunk("waiting")
        first = start(chunk)
        wait_for(lambda: statuses(chunk), what="the first run's first molecule")
        second = screen("run-chunk", chunk, "--wait", check=False)
        self.assertEqual(ended(first)[0], 0)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("waiting for it to end", second.stderr)
        self.assertIn("done before", second.stdout)
        self.assert_like_reference(chunk)

    def test_interrupts_are_never_outcomes(self):
        cases = [  # how the signal is sent, signal, exit status
            ("to the process group, as Ctrl-C does", signal.SIGINT, 130),
            ("to run-chunk alone", signal.SIGTERM, 143),
            ("to the process group, as Slurm's scancel does", signal.SIGTERM, 143),
        ]
        for k, (how, signum, status) in enumerate(cases):
            with self.subTest(how, signal=signum.name):
                chunk = self.new_chunk(f"interrupted{k}")
                first = start(chunk)
                wait_for(lambda: len(statuses(chunk)) >= 2, what="two molecules done")
                if how.startswith("to run-chunk alone"):
                    os.kill(first.pid, signum)
                else:
                    os.killpg(first.pid, signum)
                code, said = ended(first)
                self.assertEqual(code, status)
                self.assertIn(f"stopped by {signum.name}; the molecules at work were given no status", said)
                wait_for(lambda: not group_alive(first.pid), 30, "the workers to end")
                done = statuses(chunk)
                self.assertEqual(set(done.values()), {"ok"})
                self.assertLess(len(done), 16)
                self.assertFalse(os.path.exists(os.path.join(chunk, "done")))
                screen("run-chunk", chunk, "-j", "2")
                self.assert_like_reference(chunk)

    def test_the_lock_of_a_killed_job_never_blocks_a_resume(self):
        chunk = self.new_chunk("killed")
        first = start(chunk)
        wait_for(lambda: len(statuses(chunk)) >= 2, what="two molecules done")
        os.killpg(first.pid, signal.SIGKILL)
        ended(first)
        resumed = screen("run-chunk", chunk, "-j", "2", check=False)
        self.assertEqual(resumed.returncode, 0, resumed.stderr)
        self.assert_like_reference(chunk)


def ended(process):
    """The exit status and standard error of a run started by start()."""
    _, said = process.communicate(timeout=120)
    return process.returncode, said


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


HOSTILE = [  # the line as bytes, the name a row must hold as given
    ("O " + "漢" * 100).encode(), "漢" * 100,
    b"O " + b"\xff" * 90, "\\xff" * 90,
    b"O a\rb", "a\rb",
    "O x\u2028y".encode(), "x\u2028y",
    "O p\u0085q".encode(), "p\u0085q",
    b"O -d", "-d",
    b"O ../escape", "../escape",
    b"O \x01ctrl", "\x01ctrl",
    b"O CON", "CON",
    b"O " + b"a" * 300, "a" * 300,
    b"C" * 131073 + b" huge", "",
    b"c1ccccc1 MolA", "MolA",
    b"c1ccncc1 mola", "mola",
]


class OneMoleculeNeverBlocksItsChunk(Work):
    def test_hostile_names_and_lines_are_rows_of_their_own(self):
        lines = HOSTILE[0::2]
        work, rows = screen_smiles(self.tmp, b"".join(line + b"\n" for line in lines), "-j", "2", "--keep", "report",
                                   chunk="5")
        collected = screen("collect", work, "-o", self.path("again.csv"))
        self.assertIn(f"{len(lines)} molecules from 3 chunks", collected.stdout)
        self.assertEqual([(r["line"], r["input_name"]) for r in rows.values()],
                         [(str(k), name) for k, name in enumerate(HOSTILE[1::2], 1)])
        names = list(rows)
        self.assertEqual(len({n.casefold() for n in names}), len(names))
        for name, row in rows.items():
            with self.subTest(row["input_name"][:20]):
                self.assertLessEqual(len(name.encode()), 96)
                self.assertFalse(name.startswith("-"))
                self.assertTrue(all(c.isalnum() or c in " -_.+=,@()[]~" for c in name), name)
                if row["line"] == "11":
                    self.assertEqual((row["status"], name), ("input-too-long", "line11"))
                    self.assertIn("line 11 holds 131078 characters, more than the 131072", row["warnings"])
                    self.assertEqual(row["smiles"], "")
                else:
                    self.assertEqual(row["status"], "ok")
                    self.assertTrue(os.path.isfile(os.path.join(work, row["geometry"])))
        self.assertEqual(rows["_CON"]["input_name"], "CON")
        self.assertEqual(rows["_escape"]["input_name"], "../escape")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["again.csv", "molecules.smi", "work"])
        # Names that differ only in case get folders of their own: each row
        # is its own molecule's, also where the storage folds case.
        atoms = {}
        for name in ("MolA", "mola_2"):
            with open(os.path.join(work, rows[name]["geometry"])) as geometry:
                atoms[name] = int(geometry.readline())
        self.assertEqual(atoms, {"MolA": 12, "mola_2": 11})

    def test_an_unexpected_error_or_a_crash_is_the_molecules_row(self):
        import screen_chunk
        import screen_molecule
        smiles = write(self.path("m.smi"), "O water\nCC ethane\nN ammonia\nC methane\n")
        screen("split", smiles, "--chunk", "10", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        scan = screen_molecule.scan_molecule

        def faulty(molecule, *args):
            if molecule["name"] == "ethane":
                raise TypeError("a fault nobody foresaw")
            if molecule["name"] == "methane":
                os.kill(os.getpid(), signal.SIGSEGV)
            return scan(molecule, *args)

        screen_molecule.scan_molecule = faulty
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                screen_chunk.run_chunk(chunk, 2, "rdkit", "mmff94", 42, "all", False)
        finally:
            screen_molecule.scan_molecule = scan
        rows = read_rows(os.path.join(chunk, "results.csv"))
        self.assertEqual({name: row["status"] for name, row in rows.items()},
                         {"water": "ok", "ethane": "error", "ammonia": "ok", "methane": "error"})
        self.assertEqual(rows["ethane"]["warnings"],
                         "packscan-screen: unexpected error: TypeError: a fault nobody foresaw")
        self.assertEqual(rows["methane"]["warnings"],
                         "packscan-screen: the process building and scanning the molecule died (signal SIGSEGV)")


class GeometryFolderEntries(Work):
    def test_entries_that_are_no_files_are_rows_with_the_reason(self):
        folder = self.path("molecules")
        os.makedirs(os.path.join(folder, "folder.xyz"))
        write(os.path.join(folder, "water.xyz"), xyz(WATER))
        write(os.path.join(folder, "line\rend.xyz"), xyz(WATER))
        os.symlink("loop.xyz", os.path.join(folder, "loop.xyz"))
        os.symlink("nowhere.xyz", os.path.join(folder, "dangling.xyz"))
        os.mkfifo(os.path.join(folder, "pipe.xyz"))
        work = self.path("work")
        screen("split", folder, "--chunk", "10", "-o", work)
        screen("run-chunk", os.path.join(work, "chunks", "0"))
        screen("collect", work, "-o", self.path("results.csv"))
        rows = read_rows(self.path("results.csv"))
        expected = {  # name as given: status, message
            "dangling.xyz": ("no-geometry", "dangling.xyz is a symbolic link to nowhere.xyz, which does not exist"),
            "folder.xyz": ("no-geometry", "folder.xyz is a folder, not a file"),
            "line\rend.xyz": ("ok", ""),
            "loop.xyz": ("no-geometry", "loop.xyz is a symbolic link to loop.xyz that cannot be followed: "
                                        "Too many levels of symbolic links"),
            "pipe.xyz": ("no-geometry", "pipe.xyz is a FIFO (named pipe), not a file"),
            "water.xyz": ("ok", ""),
        }
        self.assertEqual({r["input_name"]: (r["status"], r["warnings"].replace("packscan-screen: ", ""))
                          for r in rows.values()}, expected)
        self.assertIn("line_end", rows)


def mount_tmpfs(folder, size):
    os.makedirs(folder, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                          capture_output=True).returncode == 0


class FullDisk(Work):
    def test_a_full_disk_stops_the_chunk_and_a_resume_finishes_it(self):
        disk = self.path("disk")
        if os.geteuid() != 0 or not mount_tmpfs(disk, "400k"):
            self.skipTest("mounting a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", disk])
        sample = os.path.join(SOURCE, "bench", "screening", "sample.smi")
        reference = self.path("reference")
        screen("split", sample, "--chunk", "100", "-o", reference)
        screen("run-chunk", os.path.join(reference, "chunks", "0"), "-j", "2")
        work = os.path.join(disk, "work")
        screen("split", sample, "--chunk", "100", "-o", work)
        chunk = os.path.join(work, "chunks", "0")
        full = screen("run-chunk", chunk, "-j", "2", check=False)
        self.assertEqual(full.returncode, 2, full.stderr)
        self.assertRegex(full.stderr, "No space left on device|cannot write")
        self.assertFalse(os.path.exists(os.path.join(chunk, "done")))
        # Only outcomes of the molecules themselves are recorded.
        self.assertLessEqual(set(statuses(chunk).values()), {"ok", "charged"})
        self.assertLess(len(statuses(chunk)), 21)
        run("mount", "-o", "remount,size=50m", disk)
        screen("run-chunk", chunk, "-j", "2")
        same_bytes(self, os.path.join(chunk, "results.csv"), os.path.join(reference, "chunks", "0", "results.csv"))


@unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
class WorkflowConfig(Work):
    def snakemake(self, *config, check=False):
        return run("snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--cores", "1",
                   "--directory", self.tmp, "--config", *config, check=check)

    def test_values_outside_the_schema_are_refused_before_any_job(self):
        write(self.path("m.smi"), "O water\n")
        cases = [
            "charges=mmff94 --keep all; touch pwned; true",
            "keep=summary; touch pwned",
            "builder=$(touch pwned)",
            "chunk=0",
            "chunks=5",
        ]
        for value in cases:
            with self.subTest(value):
                result = self.snakemake("molecules=m.smi", "out=out", value)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("validat", result.stdout + result.stderr)
                self.assertFalse(os.path.exists(self.path("out")))
        self.assertEqual(sorted(n for n in os.listdir(self.tmp) if not n.startswith(".")), ["m.smi"])

    def test_every_value_reaches_the_shell_quoted(self):
        write(self.path("m $(touch pwned).smi"), "O water\n")
        self.snakemake("molecules=m $(touch pwned).smi", "out=it's out; touch pwned", check=True)
        self.assertTrue(os.path.exists(self.path("it's out; touch pwned", "results.csv")))
        self.assertFalse(os.path.exists(self.path("pwned")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
