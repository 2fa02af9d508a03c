#!/usr/bin/python3
"""packscan-screen and the Snakemake workflow on a handful of molecules, with
the real Open Babel, packscan-listing, packscan and packscan-summary.

    PACKSCAN_BIN=BUILD_DIR test_screen.py SOURCE_DIR
"""
import csv
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
BIN = os.environ["PACKSCAN_BIN"]
SCREEN = os.path.join(SOURCE, "tools", "screen", "packscan-screen")
COLUMNS = ("name,status,report,physical,best_step,best_fai,best_a,best_b,best_rx,best_e_ab_kjmol,best_e_ac_kjmol,"
           "best_total_kjmol,best_closest_ab_angstrom,best_closest_ac_angstrom,best_total_per_heavy_atom_kjmol,"
           "lowest_step,lowest_total_kjmol,lowest_flags,molecule_flags,formula,atoms,heavy_atoms,net_charge_e,"
           "plane_rms_angstrom,trials,warnings,smiles,geometry").split(",")


def run(*command, cwd=None, check=True):
    result = subprocess.run([str(c) for c in command], cwd=cwd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def screen(*args, check=True):
    return run(SCREEN, *args, check=check)


def read_rows(path):
    with open(path, newline="") as table:
        rows = list(csv.DictReader(table))
    with open(path, newline="") as table:
        assert next(csv.reader(table)) == COLUMNS
    return rows


def summary_row(folder):
    """packscan-summary's row of one run folder."""
    out = run(os.path.join(BIN, "packscan-summary"), folder).stdout
    return next(csv.DictReader(out.splitlines()))


def scan_by_hand(geometry, folder):
    """packscan-listing and packscan on one geometry, as a user runs them."""
    os.makedirs(folder)
    run(os.path.join(BIN, "packscan-listing"), geometry, "-o", os.path.join(folder, "atp.dat"))
    run(os.path.join(BIN, "packscan"), cwd=folder)
    return summary_row(folder)


SCAN_COLUMNS = ("atoms", "best_fai", "best_a", "best_b", "best_total_kjmol", "trials")


def xyz(atoms, title="made by the test"):
    return f"{len(atoms)}\n{title}\n" + "".join(" ".join(map(str, atom)) + "\n" for atom in atoms)


WATER = [("O", 0, 0, 0, -0.8), ("H", 0.757, 0.586, 0, 0.4), ("H", -0.757, 0.586, 0, 0.4)]


class Work(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="packscan-screen-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def molecule_folder(self, files):
        folder = self.path("molecules")
        os.makedirs(folder)
        for name, content in files.items():
            if content.startswith("@"):
                shutil.copyfile(os.path.join(SOURCE, content[1:]), os.path.join(folder, name))
            else:
                with open(os.path.join(folder, name), "w") as out:
                    out.write(content)
        return folder


class SmilesScreen(Work):
    """One screen from SMILES, with Open Babel building every geometry."""

    @classmethod
    def setUpClass(cls):
        cls.work_tmp = tempfile.mkdtemp(prefix="packscan-screen-smiles-")
        cls.work = os.path.join(cls.work_tmp, "work")
        smiles = os.path.join(cls.work_tmp, "molecules.smi")
        with open(smiles, "w") as out:
            out.write("# a handful of molecules\n"
                      "c1ccncc1 pyridine\n"
                      "C1CC( broken ring\n"
                      "C[N+](C)(C)C tetramethylammonium\n"
                      "\n"
                      "Clc1ccccc1 chlorobenzene\n"
                      "O water\n")
        screen("split", smiles, "--chunk", "3", "-o", cls.work)
        chunks = os.path.join(cls.work, "chunks")
        screen("run-chunk", os.path.join(chunks, "0"), "-j", "2")
        screen("run-chunk", os.path.join(chunks, "1"), "--charges", "gasteiger", "--keep", "all")
        screen("collect", cls.work, "-o", os.path.join(cls.work, "results.csv"))
        cls.rows = {row["name"]: row for row in read_rows(os.path.join(cls.work, "results.csv"))}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work_tmp, True)

    def test_each_molecule_has_a_row_with_its_status_and_why(self):
        expected = [  # name, status, text the warnings hold, atoms
            ("pyridine", "ok", "", "11"),
            ("broken ring", "build-failed", "Invalid SMILES string", ""),
            ("tetramethylammonium", "charged", "net charge of +1", ""),
            ("chlorobenzene", "no-parameters", "element Cl (type 1) has no van der Waals parameters", ""),
            ("water", "ok", "", "3"),
        ]
        self.assertEqual(list(self.rows), [name for name, *_ in expected])
        for name, status, why, atoms in expected:
            row = self.rows[name]
            with self.subTest(name):
                self.assertEqual(row["status"], status)
                self.assertEqual(row["atoms"], atoms)
                if why:
                    self.assertIn(why, row["warnings"])
                    self.assertEqual(row["best_total_kjmol"], "")
                else:
                    self.assertEqual(row["warnings"], "")
                    float(row["best_total_kjmol"])
                    self.assertGreater(int(row["trials"]), 0)
        self.assertEqual(self.rows["broken ring"]["geometry"], "")
        self.assertEqual(self.rows["broken ring"]["smiles"], "C1CC(")

    def test_rows_are_packscan_runs_of_the_geometry_they_name(self):
        # pyridine's chunk kept only the summary: its geometry is in the archive.
        pyridine = self.rows["pyridine"]
        self.assertEqual(pyridine["geometry"], "chunks/0/runs/pyridine/geometry.mol2")
        with tarfile.open(os.path.join(self.work, "chunks", "0", "runs.tar.gz")) as archive:
            archive.extract("runs/pyridine/geometry.mol2", self.path("unpacked"))
        geometry = self.path("unpacked", "runs", "pyridine", "geometry.mol2")
        by_hand = scan_by_hand(geometry, self.path("pyridine"))
        self.assertEqual([pyridine[c] for c in SCAN_COLUMNS], [by_hand[c] for c in SCAN_COLUMNS])
        with open(geometry) as mol2:
            self.assertIn("MMFF94_CHARGES", mol2.read())

        # water's chunk kept everything, with Gasteiger charges.
        water = self.rows["water"]
        geometry = os.path.join(self.work, water["geometry"])
        with open(geometry) as mol2:
            self.assertIn("GASTEIGER", mol2.read())
        by_hand = scan_by_hand(geometry, self.path("water"))
        self.assertEqual([water[c] for c in SCAN_COLUMNS], [by_hand[c] for c in SCAN_COLUMNS])


class GeometryFiles(Work):
    """A folder of geometry files, two of them examples with known results."""

    def files(self):
        return {
            "benzene.mol2": "@examples/benzene/benzene.mol2",
            "pyridine.mol2": "@examples/pyridine/pyridine.mol2",
            "pyridine.xyz": xyz([("C", 1.4 * k, 0, 0) for k in range(6)]),
            "water.XYZ": xyz(WATER),
            "big.xyz": xyz([("C", 1.5 * k, 0, 0, 0) for k in range(101)]),
            "ion.xyz": xyz([("N", 0, 0, 0, 0.6), ("H", 1, 0, 0, 0.4)]),
            "notes.txt": "not a molecule\n",
        }

    def screen_files(self, *run_options, chunk="3"):
        work = self.path("work")
        screen("split", self.molecule_folder(self.files()), "--chunk", chunk, "-o", work)
        chunks = sorted(os.listdir(os.path.join(work, "chunks")), key=int)
        screen("run-chunk", *[os.path.join(work, "chunks", k) for k in chunks], *run_options)
        screen("collect", work, "-o", self.path("results.csv"))
        return work, {row["name"]: row for row in read_rows(self.path("results.csv"))}


class FileScreen(GeometryFiles):
    def test_rows_of_example_geometries_equal_the_examples(self):
        work, rows = self.screen_files("-j", "2")
        self.assertEqual(list(rows), ["benzene", "big", "ion", "pyridine", "pyridine_2", "water"])
        for name in ("benzene", "pyridine"):
            expected = summary_row(os.path.join(SOURCE, "examples", name, "expected"))
            with self.subTest(name):
                self.assertEqual(rows[name]["status"], "ok")
                self.assertEqual([rows[name][c] for c in SCAN_COLUMNS], [expected[c] for c in SCAN_COLUMNS])
                self.assertEqual(rows[name]["smiles"], "")
        self.assertEqual(rows["pyridine_2"]["geometry"], "chunks/1/runs/pyridine_2/geometry.xyz")
        self.assertIn("gives no partial charges", rows["pyridine_2"]["warnings"])
        self.assertEqual(rows["big"]["status"], "listing-failed")
        self.assertIn("the molecule has 101 atoms", rows["big"]["warnings"])
        self.assertIn("packscan takes at most 100", rows["big"]["warnings"])
        self.assertEqual(rows["ion"]["status"], "charged")
        self.assertEqual(rows["water"]["status"], "ok")

    def test_keep_chooses_what_stays_unpacked(self):
        run_files = ["atp.dat", "rb872.dat", "status", "stderr", "geometry.mol2", ".packscan-lock",
                     ".packscan-record"] + [f"coord{k}.xyz" for k in range(1, 13)]
        report_files = ["rb872.dat", "status", "stderr", "geometry.mol2"]
        cases = [  # keep, files of runs/pyridine left on disk, files of it in the archive
            ("summary", [], run_files),
            ("report", report_files, [f for f in run_files if f not in report_files]),
            ("all", run_files, None),
        ]
        for keep, on_disk, packed in cases:
            with self.subTest(keep):
                self.setUp()
                work, rows = self.screen_files("--keep", keep)
                chunk = os.path.join(work, rows["pyridine"]["geometry"].split("/runs/")[0])
                folder = os.path.join(chunk, "runs", "pyridine")
                self.assertEqual(sorted(os.listdir(folder)) if os.path.isdir(folder) else [], sorted(on_disk))
                archive = os.path.join(chunk, "runs.tar.gz")
                if packed is None:
                    self.assertFalse(os.path.exists(archive))
                else:
                    with tarfile.open(archive) as members:
                        names = [n for n in members.getnames() if n.startswith("runs/pyridine/")]
                    self.assertEqual(sorted(names), sorted("runs/pyridine/" + f for f in packed))

    def test_a_resumed_chunk_runs_only_the_molecules_without_a_status(self):
        work = self.path("work")
        screen("split", self.molecule_folder(self.files()), "--chunk", "10", "-o", work)
        runs = os.path.join(work, "chunks", "0", "runs")
        # benzene finished before (with another molecule's report, so that a
        # rerun would show); pyridine was cut off halfway.
        os.makedirs(os.path.join(runs, "benzene"))
        shutil.copyfile(os.path.join(SOURCE, "examples", "starter", "expected", "rb872.dat"),
                        os.path.join(runs, "benzene", "rb872.dat"))
        with open(os.path.join(runs, "benzene", "status"), "w") as out:
            out.write("ok\n")
        os.makedirs(os.path.join(runs, "pyridine"))
        with open(os.path.join(runs, "pyridine", "rb872.dat"), "w") as out:
            out.write("    7.5120\n")
        screen("run-chunk", os.path.join(work, "chunks", "0"), "--keep", "all")
        screen("collect", work, "-o", self.path("results.csv"))
        rows = {row["name"]: row for row in read_rows(self.path("results.csv"))}
        starter = summary_row(os.path.join(SOURCE, "examples", "starter", "expected"))
        self.assertEqual([rows["benzene"][c] for c in SCAN_COLUMNS], [starter[c] for c in SCAN_COLUMNS])
        expected = summary_row(os.path.join(SOURCE, "examples", "pyridine", "expected"))
        self.assertEqual([rows["pyridine"][c] for c in SCAN_COLUMNS], [expected[c] for c in SCAN_COLUMNS])
        # A done chunk is not touched again.
        os.remove(os.path.join(runs, "water", "status"))
        self.assertIn("done before", screen("run-chunk", os.path.join(work, "chunks", "0")).stdout)
        self.assertFalse(os.path.exists(os.path.join(runs, "water", "status")))

    def test_packing_cut_off_is_finished_without_running_again(self):
        work = self.path("work")
        screen("split", self.molecule_folder(self.files()), "--chunk", "10", "-o", work)
        chunk = os.path.join(work, "chunks", "0")
        screen("run-chunk", chunk, "--keep", "report")
        # As if the job had been killed after the archive was written.
        os.remove(os.path.join(chunk, "done"))
        with tarfile.open(os.path.join(chunk, "runs.tar.gz")) as archive:
            archive.extract("runs/water/coord5.xyz", chunk)
        screen("run-chunk", chunk, "--keep", "report")
        self.assertTrue(os.path.exists(os.path.join(chunk, "done")))
        self.assertFalse(os.path.exists(os.path.join(chunk, "runs", "water", "coord5.xyz")))
        self.assertTrue(os.path.exists(os.path.join(chunk, "runs", "water", "rb872.dat")))

    def test_collect_waits_for_every_chunk_unless_partial(self):
        work = self.path("work")
        screen("split", self.molecule_folder(self.files()), "--chunk", "4", "-o", work)
        screen("run-chunk", os.path.join(work, "chunks", "1"))
        refused = screen("collect", work, "-o", self.path("results.csv"), check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("1 of 2 chunks have not finished", refused.stderr)
        self.assertFalse(os.path.exists(self.path("results.csv")))
        screen("collect", work, "-o", self.path("results.csv"), "--partial")
        self.assertEqual([row["name"] for row in read_rows(self.path("results.csv"))], ["pyridine_2", "water"])


class Split(Work):
    def test_names_and_chunks(self):
        smiles = self.path("m.smi")
        with open(smiles, "w") as out:
            out.write("C methane\nCC\nO a/b\nN methane\n  \n#C commented\nS methane\n")
        result = screen("split", smiles, "--chunk", "2", "-o", self.path("work"))
        self.assertIn("5 molecules in 3 chunks", result.stdout)
        self.assertIn("suffix: 2 (methane -> methane_2, methane -> methane_3)", result.stderr)
        tables = []
        for k in range(3):
            with open(self.path("work", "chunks", str(k), "molecules.tsv")) as table:
                tables.append(table.read())
        self.assertEqual(tables, ["name\tsmiles\tfile\nmethane\tC\t\nline2\tCC\t\n",
                                  "name\tsmiles\tfile\na_b\tO\t\nmethane_2\tN\t\n",
                                  "name\tsmiles\tfile\nmethane_3\tS\t\n"])
        with open(self.path("work", "split.tsv")) as table:
            self.assertEqual(table.read(), "chunk\tmolecules\n0\t2\n1\t2\n2\t1\n")
        again = screen("split", smiles, "--chunk", "2", "-o", self.path("work"), check=False)
        self.assertEqual((again.returncode, again.stderr.strip()),
                         (2, f"packscan-screen: {self.path('work')} already holds a split; give a new folder"))

    def test_bad_command_lines(self):
        cases = [
            (["split", "nothere.smi", "--chunk", "5", "-o", "w"], 2, "nothere.smi: no such file or folder"),
            (["split", "x", "--chunk", "0", "-o", "w"], 1, "argument --chunk: 0 is less than 1"),
            (["run-chunk", self.tmp], 2, "is not a chunk of a split"),
            (["run-chunk", self.tmp, "--keep", "nothing"], 1, "invalid choice: 'nothing'"),
            (["collect", self.tmp, "-o", "r.csv"], 2, "holds no split"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = screen(*args, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)


@unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
class SnakemakeLocal(GeometryFiles):
    def test_workflow_gives_the_rows_of_the_driver(self):
        _, by_driver = self.screen_files("--keep", "report", chunk="4")
        folder = os.path.join(self.tmp, "molecules")
        run("snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--cores", "2", "--config",
            f"molecules={folder}", "out=out", "chunk=4", "keep=report", cwd=self.tmp)
        by_workflow = {row["name"]: row for row in read_rows(self.path("out", "results.csv"))}
        self.assertEqual(by_workflow, by_driver)
        self.assertTrue(os.path.exists(self.path("out", "chunks", "1", "runs", "water", "rb872.dat")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
