#!/usr/bin/python3
"""The screen's faults found in review, each reproduced: two run-chunk on one
chunk, interrupts, a worker stopped on its own, a molecule that would block
its chunk, names that are options or clash in letter case, control
characters in a SMILES, a tool that claims a file it did not write, two
collects into one file, a file system without locks, a workflow config that
injects shell or passes a real for a whole number, and geometry folder
entries that are no files.

    PACKSCAN_BIN=BUILD_DIR test_screen_faults.py SOURCE_DIR
"""
import contextlib
import errno
import fcntl
import io
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from screen_support import (SCREEN, SCREEN_COLUMNS, SOURCE, WATER, Work, main, read_rows, run, same_bytes, screen,
                            screen_smiles, write, xyz)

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
    """run-chunk in a process group of its own, as a shell job runs, each
    molecule taking a fifth of a second longer, so that it can be caught at
    work whatever the geometry cache holds."""
    return subprocess.Popen([SCREEN, "run-chunk", chunk, "-j", "2", *options], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True,
                            env=dict(os.environ, PACKSCAN_SCREEN_TEST_SLEEP="0.2"))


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

    def test_status_looking_at_a_chunk_never_makes_its_run_chunk_refuse(self):
        # `status` tells a running chunk by taking its lock and giving it back
        # at once; a run-chunk (a Snakemake or Slurm job) starting in that
        # instant once took status for another run-chunk and failed with 5.
        # Here status's test of the lock runs without pause beside 30 starts.
        from packscan.screen.lock import lock_is_held
        looking = [True]

        def look():
            while looking[0]:
                lock_is_held(self.reference)

        import threading
        watcher = threading.Thread(target=look)
        watcher.start()
        try:
            ends = [screen("run-chunk", self.reference, check=False) for _ in range(30)]
        finally:
            looking[0] = False
            watcher.join()
        refused = [end.stderr for end in ends if end.returncode != 0]
        self.assertEqual(refused, [])

    def test_the_lock_of_a_killed_job_never_blocks_a_resume(self):
        for k, whom in enumerate(("the process group, as a job's end does", "run-chunk alone")):
            with self.subTest(whom):
                chunk = self.new_chunk(f"killed{k}")
                first = start(chunk)
                wait_for(lambda: len(statuses(chunk)) >= 2, what="two molecules done")
                if whom == "run-chunk alone":
                    os.kill(first.pid, signal.SIGKILL)
                else:
                    os.killpg(first.pid, signal.SIGKILL)
                ended(first)
                # Its workers end at their molecule's next step.
                wait_for(lambda: not group_alive(first.pid), 10, "the workers to end")
                resumed = screen("run-chunk", chunk, "-j", "2", check=False)
                self.assertEqual(resumed.returncode, 0, resumed.stderr)
                self.assert_like_reference(chunk)


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def peak_kilobytes(pid):
    """The largest resident size of a running process so far, or 0 once it
    has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    except (OSError, StopIteration):
        return 0


def catches(pid, signum):
    """Whether the process has a handler of its own for the signal."""
    with open(f"/proc/{pid}/status") as status:
        caught = next(line for line in status if line.startswith("SigCgt:"))
    return bool(int(caught.split()[1], 16) & (1 << (signum - 1)))


class StoppedWorker(Work):
    """A worker stopped by a signal of its own (a user's kill, the OOM
    handling of a scheduler) while it builds: before, the next molecule sent
    to its replacement was rewritten `error` and the stopped one never ran."""

    def test_the_molecule_of_a_stopped_worker_runs_again_and_no_other_changes(self):
        with open(os.path.join(SOURCE, "bench", "screening", "sample.smi")) as sample:
            lines = "".join([line for line in sample if not line.startswith("#")][:8])
        smiles = write(self.path("m.smi"), lines)
        screen("split", smiles, "--chunk", "100", "-o", self.path("reference"))
        screen("run-chunk", self.path("reference", "chunks", "0"))
        slow = dict(os.environ, PACKSCAN_SCREEN_TEST_SLEEP="0.4")
        for how in ("a fresh chunk", "a chunk resumed after an interrupt"):
            with self.subTest(how):
                work = self.path(how.replace(" ", "_"))
                screen("split", smiles, "--chunk", "100", "-o", work)
                chunk = os.path.join(work, "chunks", "0")
                if how != "a fresh chunk":
                    first = subprocess.Popen([SCREEN, "run-chunk", chunk, "-j", "2"], env=slow, start_new_session=True,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    wait_for(lambda: len(statuses(chunk)) >= 2, what="two molecules done")
                    os.killpg(first.pid, signal.SIGINT)
                    self.assertEqual(ended(first)[0], 130)
                before = len(statuses(chunk))
                resumed = subprocess.Popen([SCREEN, "run-chunk", chunk, "-j", "1"], env=slow, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True)
                wait_for(lambda: len(statuses(chunk)) > before, what="a molecule done")
                wait_for(lambda: children(resumed.pid), what="the worker")
                time.sleep(0.1)
                os.kill(children(resumed.pid)[0], signal.SIGTERM)
                code, said = ended(resumed)
                self.assertEqual(code, 0, said)
                self.assertIn("was stopped by SIGTERM; the molecule runs again", said)
                self.assertNotIn("died", said)
                same_bytes(self, os.path.join(chunk, "results.csv"),
                           self.path("reference", "chunks", "0", "results.csv"))


class InterruptWhileStarting(Work):
    def test_an_interrupt_while_run_chunk_loads_is_an_interrupt(self):
        smiles = write(self.path("m.smi"), "O water\n")
        screen("split", smiles, "--chunk", "10", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        for delay in (0, 0.01, 0.03, 0.06, 0.1, 0.2):
            with self.subTest(delay=delay):
                started = subprocess.Popen([SCREEN, "run-chunk", chunk, "--no-cache"], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True)
                # From the moment packscan-screen handles SIGTERM: what runs before
                # is Python's own start.
                wait_for(lambda: started.poll() is not None or catches(started.pid, signal.SIGTERM), 30,
                         "packscan-screen to start")
                time.sleep(delay)
                started.send_signal(signal.SIGINT)
                code, said = ended(started)
                if code == 0:
                    continue  # done before the signal came
                self.assertEqual(code, 130, said)
                self.assertNotIn("Traceback", said)
                self.assertIn("stopped by SIGINT", said)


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
        from packscan.screen import chunk as screen_chunk
        from packscan.screen import molecule as screen_molecule
        smiles = write(self.path("m.smi"), "O water\nCC ethane\nN ammonia\nC methane\nCCC propane\n")
        screen("split", smiles, "--chunk", "10", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        scan = screen_molecule.scan_molecule

        def faulty(molecule, *args):
            if molecule["name"] == "ethane":
                raise TypeError("a fault nobody foresaw")
            if molecule["name"] == "methane":
                os.kill(os.getpid(), signal.SIGSEGV)
            status = scan(molecule, *args)
            if molecule["name"] == "propane":  # dies after its scan wrote result.json
                os.kill(os.getpid(), signal.SIGSEGV)
            return status

        screen_molecule.scan_molecule = faulty
        try:
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
                screen_chunk.run_chunk(chunk, screen_chunk.ChunkOptions(jobs=2, keep="all"))
        finally:
            screen_molecule.scan_molecule = scan
        rows = read_rows(os.path.join(chunk, "results.csv"))
        self.assertEqual({name: row["status"] for name, row in rows.items()},
                         {"water": "ok", "ethane": "error", "ammonia": "ok", "methane": "error", "propane": "error"})
        self.assertEqual([(rows["propane"][c], rows["propane"]["total"]) for c in ("physical", "report")],
                         [("", ""), ("no-report", "")])
        self.assertEqual(rows["ethane"]["warnings"],
                         "packscan-screen: unexpected error: TypeError: a fault nobody foresaw")
        self.assertEqual(rows["methane"]["warnings"],
                         "packscan-screen: the process building and scanning the molecule died (signal SIGSEGV)")


class ControlCharacters(Work):
    def test_a_smiles_with_a_control_character_is_refused_with_its_own_status(self):
        lines = [  # line, name, message
            (b"CC\x00O nul_inside", "nul_inside", "character \\x00 (U+0000) at character 3"),
            (b"C\x00[Fe] nul_then_iron", "nul_then_iron", "character \\x00 (U+0000) at character 2"),
            (b"C\x01C start_of_heading", "start_of_heading", "character \\x01 (U+0001) at character 2"),
            (b"c1ccccc1\x7f delete", "delete", "character \\x7f (U+007F) at character 9"),
            ("O\u200bO zero_width_space".encode(), "zero_width_space", "(U+200B) at character 2"),
            (b"C\x0bC vertical_tab", "vertical_tab", "character \\x0b (U+000B) at character 2"),
        ]
        _, rows = screen_smiles(self.tmp, b"".join(line + b"\n" for line, _, _ in lines) + b"CCO ethanol\n")
        for line, name, message in lines:
            with self.subTest(name):
                row = rows[name]
                self.assertEqual(row["status"], "control-character")
                self.assertIn(message, row["warnings"])
                self.assertEqual(row["smiles"], line.decode().split(" ")[0])
                self.assertEqual((row["builder"], row["geometry"], row["formula"]), ("", "", ""))
        self.assertEqual(rows["ethanol"]["status"], "ok")


@unittest.skipUnless(shutil.which("obabel"), "Open Babel is not installed (bash .ci/setup installs it)")
class OpenBabelOnAFullDisk(Work):
    """On a full disk obabel writes an empty file, says "1 molecule
    converted" and ends with status 0: before, the molecule was recorded as
    build-failed for good."""

    def full_disk(self):
        disk = self.path("disk")
        if os.geteuid() != 0 or not mount_tmpfs(disk, "1m"):
            self.skipTest("mounting a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", disk])
        return disk

    def fill(self, disk):
        run("dd", "if=/dev/zero", f"of={os.path.join(disk, 'filler')}", "bs=4k", check=False)

    def test_an_empty_file_that_obabel_claims_is_no_verdict(self):
        from packscan.screen import build_obabel
        from packscan.screen.common import BuildRefused, ChunkWriteError
        disk = self.full_disk()
        os.makedirs(os.path.join(disk, "run"))
        self.fill(disk)
        with self.assertRaisesRegex(ChunkWriteError, "the disk may be full"):
            build_obabel.build("c1ccccc1", "mmff94", os.path.join(disk, "run"), [])
        self.assertEqual(os.listdir(os.path.join(disk, "run")), [])
        # A SMILES Open Babel cannot read is a verdict, full disk or not.
        with self.assertRaises(BuildRefused):
            build_obabel.build("C1CC(", "mmff94", os.path.join(disk, "run"), [])

    def test_the_chunk_stops_and_a_resume_on_a_freed_disk_builds_every_molecule(self):
        disk = self.full_disk()
        work = os.path.join(disk, "work")
        screen("split", write(self.path("m.smi"), "c1ccccc1 benzene\nc1ccncc1 pyridine\n"), "--chunk", "10", "-o", work)
        chunk = os.path.join(work, "chunks", "0")
        self.fill(disk)
        full = screen("run-chunk", chunk, "--builder", "obabel", check=False)
        self.assertEqual(full.returncode, 2, full.stderr)
        self.assertIn("the disk may be full", full.stderr)
        self.assertEqual(statuses(chunk), {})
        os.remove(os.path.join(disk, "filler"))
        screen("run-chunk", chunk, "--builder", "obabel", "--keep", "all")
        self.assertEqual(statuses(chunk), {"benzene": "ok", "pyridine": "ok"})


class Collect(Work):
    def finished_screen(self, chunks=4, rows=40000):
        """A work folder of finished chunks, their results made up, for
        collect alone."""
        work = self.path("work")
        header = "name,status,warnings," + ",".join(SCREEN_COLUMNS) + "\n"
        for k in range(chunks):
            chunk = os.path.join(work, "chunks", str(k))
            os.makedirs(chunk)
            lines = [f"m{k}_{j},ok,,{k * rows + j + 1},m{k}_{j},C,,rdkit,,42,mmff94,mmff94,single\n"
                     for j in range(rows)]
            write(os.path.join(chunk, "results.csv"), header + "".join(lines))
            write(os.path.join(chunk, "geometry_keys.tsv"), "".join(f"{k * rows + j + 1}\t\n" for j in range(rows)))
            write(os.path.join(chunk, "done"), "")
        write(os.path.join(work, "split.tsv"), "chunk\tmolecules\n" + "".join(f"{k}\t{rows}\n" for k in range(chunks)))
        return work, chunks * rows

    def test_two_collects_into_one_file_both_write_it_whole(self):
        work, count = self.finished_screen()
        output = self.path("results.csv")
        both = [subprocess.Popen([SCREEN, "collect", work, "-o", output], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(2)]
        for process in both:
            out, err = process.communicate(timeout=300)
            self.assertEqual(process.returncode, 0, err)
            self.assertIn(f"{count} molecules from 4 chunks", out)
        self.assertEqual(len(read_rows(output)), count)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["results.csv", "work"])

    def test_a_full_disk_names_the_file_and_leaves_nothing(self):
        disk = self.path("disk")
        if os.geteuid() != 0 or not mount_tmpfs(disk, "1m"):
            self.skipTest("mounting a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", disk])
        work, _ = self.finished_screen(chunks=1, rows=20000)
        output = os.path.join(disk, "results.csv")
        full = screen("collect", work, "-o", output, check=False)
        self.assertEqual(full.returncode, 2)
        self.assertEqual(full.stderr.strip(), f"packscan-screen: cannot write {output}: No space left on device; "
                                              "it is as it was before")
        self.assertEqual(os.listdir(disk), [])

    def test_an_output_that_cannot_be_made_is_named_as_given(self):
        # It once named a temporary file beside it, which never existed.
        work, _ = self.finished_screen(chunks=1, rows=10)
        cases = [  # output, the reason
            (self.path("missing", "results.csv"), "No such file or directory"),
            (self.path("work", "split.tsv", "results.csv"), "Not a directory"),
        ]
        for output, reason in cases:
            with self.subTest(output=output):
                refused = screen("collect", work, "-o", output, check=False)
                self.assertEqual(refused.returncode, 2)
                self.assertEqual(refused.stderr.strip(),
                                 f"packscan-screen: cannot write {output}: {reason}; it is as it was before")


class NoLocks(Work):
    def test_a_file_system_without_locks_gives_a_warning_and_the_chunk_runs(self):
        from packscan.screen import chunk as screen_chunk
        smiles = write(self.path("m.smi"), "O water\nc1ccncc1 pyridine\n")
        screen("split", smiles, "--chunk", "10", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        flock = fcntl.flock

        def no_locks(fd, operation):
            raise OSError(errno.ENOSYS, os.strerror(errno.ENOSYS))

        fcntl.flock = no_locks
        try:
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()) as said:
                screen_chunk.run_chunk(chunk, screen_chunk.ChunkOptions(jobs=2))
        finally:
            fcntl.flock = flock
        self.assertIn(f"warning: cannot lock {chunk}/.lock: Function not implemented; the file system takes no "
                      "locks", said.getvalue())
        rows = read_rows(os.path.join(chunk, "results.csv"))
        self.assertEqual({name: row["status"] for name, row in rows.items()}, {"water": "ok", "pyridine": "ok"})
        self.assertEqual(rows["water"]["warnings"], "")


class LongLines(Work):
    def test_a_line_of_200_megabytes_is_never_held_whole(self):
        smiles = self.path("m.smi")
        with open(smiles, "wb") as out:
            out.write(b"O water\n")
            for _ in range(200):
                out.write(b"C" * (1 << 20))
            out.write(b" huge\r\nN ammonia\n")
        split = subprocess.Popen([SCREEN, "split", smiles, "--chunk", "10", "-o", self.path("work")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The peak of the program itself: the rusage of a child started
        # with vfork counts this test process's peak too.
        peak = 0
        while split.poll() is None:
            peak = max(peak, peak_kilobytes(split.pid))
            time.sleep(0.01)
        self.assertEqual(split.returncode, 0)
        self.assertGreater(peak, 0)
        if not os.environ.get("PACKSCAN_SANITIZED"):  # the sanitizers' shadow memory is resident too
            self.assertLess(peak, 100 * 1024)
        with open(self.path("work", "chunks", "0", "molecules.jsonl")) as table:
            molecules = [json.loads(line) for line in table]
        self.assertEqual([(m["line"], m["given"]) for m in molecules], [(1, "water"), (2, ""), (3, "ammonia")])
        self.assertEqual(molecules[1]["refused"], ["input-too-long", f"line 2 holds {200 * (1 << 20) + 5} characters, "
                                                   "more than the 131072 a line of SMILES and name may hold; it is "
                                                   "not read"])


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


class OtherSettings(Work):
    """A chunk run again with other settings than its first run once kept
    its first rows and said `done before`, or mixed rows of two settings:
    the run ended 0 with rows the new settings never made."""

    def begun_chunk(self, how):
        """A chunk run with the default settings, done, or with its
        molecules' statuses but not yet done (as a run cut off leaves it),
        or packed but not marked done."""
        smiles = write(self.path("m.smi"), "O water\nc1ccncc1 pyridine\n")
        work = self.path("work")
        screen("split", smiles, "--chunk", "10", "-o", work)
        chunk = os.path.join(work, "chunks", "0")
        screen("run-chunk", chunk, *(["--keep", "all"] if how == "cut off" else []))
        if how != "done":
            os.remove(os.path.join(chunk, "done"))
        return chunk

    def test_a_begun_chunk_is_refused_with_other_settings_and_taken_with_its_own(self):
        cases = [  # how far the first run went, the options of the second, what the refusal names
            ("done", ["--seed", "7"], "--seed 42; this run asks for --seed 7"),
            ("cut off", ["--elements", "extended"], "--elements standard; this run asks for --elements extended"),
            ("packed", ["--charges", "gasteiger", "--conformer", "planar"],
             "--charges mmff94 --conformer default; this run asks for --charges gasteiger --conformer planar"),
        ]
        for how, options, named in cases:
            with self.subTest(how, options=options):
                shutil.rmtree(self.path("work"), True)
                chunk = self.begun_chunk(how)
                with open(os.path.join(chunk, "results.csv"), "rb") as table:
                    rows = table.read()
                refused = screen("run-chunk", chunk, *options, check=False)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                self.assertIn(f"packscan-screen: {chunk} was run with {named}", refused.stderr)
                self.assertIn("delete its runs, runs.tar.xz and done", refused.stderr)
                again = screen("run-chunk", chunk, "--cache", self.path("cache"))
                self.assertIn(f"{chunk}: ", again.stdout)
                with open(os.path.join(chunk, "results.csv"), "rb") as table:
                    self.assertEqual(table.read(), rows)

    def test_a_begun_chunk_whose_settings_are_lost_is_refused(self):
        # Lost, emptied, cut short, not an object or a folder in its place:
        # a run with other settings once ended 0 with rows of both.
        damages = {
            "deleted": lambda path: os.remove(path),
            "emptied": lambda path: write(path, ""),
            "cut short": lambda path: write(path, '{"builder": "rdk'),
            "not an object": lambda path: write(path, "[]"),
            "a folder": lambda path: (os.remove(path), os.mkdir(path)),
        }
        for damage, make in damages.items():
            with self.subTest(damage):
                shutil.rmtree(self.path("work"), True)
                chunk = self.begun_chunk("cut off")
                settings = os.path.join(chunk, "settings.json")
                make(settings)
                with open(os.path.join(chunk, "results.csv"), "rb") as table:
                    rows = table.read()
                refused = screen("run-chunk", chunk, "--seed", "7", check=False)
                self.assertEqual(refused.returncode, 2, refused.stdout + refused.stderr)
                self.assertIn(f"packscan-screen: {chunk} cannot be run: its settings file {settings}", refused.stderr)
                self.assertIn("build.json", refused.stderr)
                self.assertNotIn("Errno", refused.stderr)
                self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
                with open(os.path.join(chunk, "results.csv"), "rb") as table:
                    self.assertEqual(table.read(), rows)
        # A chunk not begun takes the new settings, but not through a folder.
        shutil.rmtree(self.path("work"), True)
        screen("split", write(self.path("m.smi"), "O water\n"), "--chunk", "10", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        os.mkdir(os.path.join(chunk, "settings.json"))
        refused = screen("run-chunk", chunk, check=False)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("is a folder, not the file of the chunk's build settings", refused.stderr)

    def test_a_chunk_deleted_as_the_docs_say_runs_with_new_settings(self):
        chunk = self.begun_chunk("done")
        for name in ("runs", "runs.tar.xz", "done"):
            path = os.path.join(chunk, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path) if os.path.exists(path) else None
        screen("run-chunk", chunk, "--seed", "7")
        self.assertEqual({row["seed"] for row in read_rows(os.path.join(chunk, "results.csv")).values()}, {"7"})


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

    def test_whole_numbers_written_as_reals_are_taken_and_too_large_a_seed_is_refused(self):
        write(self.path("m.smi"), "O water\n")
        self.snakemake("molecules=m.smi", "out=out", "seed=1e3", "chunk=1.0", check=True)
        self.assertEqual([r["seed"] for r in read_rows(self.path("out", "results.csv")).values()], ["1000"])
        refused = self.snakemake("molecules=m.smi", "out=big", "seed=1e10")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("validat", refused.stdout + refused.stderr)
        self.assertFalse(os.path.exists(self.path("big")))

    def test_a_setting_changed_after_a_run_fails_the_job_and_keeps_the_rows(self):
        # Snakemake runs a chunk job again when its options change, removing
        # its `done` first; run-chunk then found the packed chunk, marked it
        # done, and the screen ended 0 with the first seed's rows.
        write(self.path("m.smi"), "O water\n")
        self.snakemake("molecules=m.smi", "out=out", check=True)
        with open(self.path("out", "results.csv"), "rb") as table:
            rows = table.read()
        changed = self.snakemake("molecules=m.smi", "out=out", "seed=7")
        self.assertNotEqual(changed.returncode, 0)
        self.assertIn("was run with --seed 42; this run asks for --seed 7", changed.stdout + changed.stderr)
        with open(self.path("out", "results.csv"), "rb") as table:
            self.assertEqual(table.read(), rows)

    def test_every_value_reaches_the_shell_quoted(self):
        write(self.path("m $(touch pwned).smi"), "O water\n")
        self.snakemake("molecules=m $(touch pwned).smi", "out=it's out; touch pwned", check=True)
        self.assertTrue(os.path.exists(self.path("it's out; touch pwned", "results.csv")))
        self.assertFalse(os.path.exists(self.path("pwned")))


if __name__ == "__main__":
    main()
