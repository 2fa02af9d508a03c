#!/usr/bin/python3
"""packscan-screen and the Snakemake workflow on a handful of molecules, with
the real RDKit, Open Babel and the packscan module; packscan-listing, packscan
and packscan-summary by hand to compare.

    PACKSCAN_BIN=BUILD_DIR test_screen.py SOURCE_DIR
"""
import json
import os
import shutil
import tarfile
import tempfile
import unittest

import numpy

from screen_support import (BIN, COLLECT_COLUMNS, SCREEN_COLUMNS, SOURCE, WATER, Work, main, read_rows, run,
                            same_bytes, screen, screen_smiles, summary_row, write, xyz)

PORPHINE = "c1cc2cc3ccc(cc4ccc(cc5ccc(cc1n2)[nH]5)n4)[nH]3"


def rms_from_plane(geometry):
    """RMS distance of the atoms of an XYZ file from their best plane."""
    with open(geometry) as lines:
        rows = lines.read().splitlines()
    points = numpy.array([[float(v) for v in row.split()[1:4]] for row in rows[2:2 + int(rows[0])]])
    centred = points - points.mean(axis=0)
    return numpy.linalg.svd(centred, compute_uv=False)[-1] / len(points) ** 0.5


def mol2_elements(path):
    with open(path) as mol2:
        atoms = mol2.read().split("@<TRIPOS>ATOM\n")[1].split("@<TRIPOS>")[0]
    return sorted(line.split()[5].split(".")[0] for line in atoms.splitlines())


def unpack(work, geometry, target):
    """The run folder of a results row, from its chunk's archive."""
    chunk, run_path = geometry.split("/runs/")
    folder = os.path.join("runs", os.path.dirname(run_path))
    with tarfile.open(os.path.join(work, chunk, "runs.tar.xz")) as archive:
        members = [m for m in archive.getmembers() if m.name.startswith(folder + "/")]
        archive.extractall(target, members)
    return os.path.join(target, folder)


def scan_by_hand(run_folder, target):
    """packscan-listing and packscan on a run folder's geometry, as a user
    runs them, in a folder of the same name holding the same status and
    stderr: its summary row must be the screen's."""
    folder = os.path.join(target, os.path.basename(run_folder))
    os.makedirs(folder)
    for name in ("status", "stderr"):
        shutil.copyfile(os.path.join(run_folder, name), os.path.join(folder, name))
    geometry = [n for n in os.listdir(run_folder) if n.startswith("geometry.")][0]
    shutil.copyfile(os.path.join(run_folder, geometry), os.path.join(folder, geometry))
    run(os.path.join(BIN, "packscan-listing"), geometry, "-o", "atp.dat", cwd=folder)
    run(os.path.join(BIN, "packscan"), cwd=folder)
    return summary_row(folder)


def summary_part(row):
    return {k: v for k, v in row.items() if k not in SCREEN_COLUMNS + COLLECT_COLUMNS}


class SmilesScreen(unittest.TestCase):
    """One screen from SMILES with RDKit building every geometry: what each
    kind of SMILES becomes."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-screen-smiles-")
        cls.work, cls.rows = screen_smiles(cls.tmp, "\n".join([
            "# a handful of molecules",
            "c1ccncc1 pyridine",
            "C1CC( broken ring",
            "C(C)(C)(C)(C)C pentavalent carbon",
            "[2H]c1c([2H])c([2H])c([2H])c([2H])c1[2H] hexadeuterobenzene",
            "[Cu] copper",
            "C[N+](C)(C)C tetramethylammonium",
            "",
            "[NH4+].[O-]C(=O)c1ccccc1 ammonium benzoate",
            "O.c1ccncc1 pyridine hydrate",
            "C.C two methanes",
            f"{PORPHINE} porphine",
            "Clc1ccccc1 chlorobenzene",
            "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC hexatriacontane",
            "c1c(N)oc(Nc1ccccc1)c1 bridged furan",
            "O water",
        ]) + "\n", "-j", "2", chunk="6")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def test_each_molecule_has_a_row_with_its_status_and_why(self):
        expected = [  # name, line, status, text its warnings hold, charge model, fragment rule
            ("pyridine", 2, "ok", "", "mmff94", "single"),
            ("broken ring", 3, "invalid-smiles", "RDKit cannot read the SMILES: SMILES Parse Error: syntax error "
             "while parsing: C1CC(", "", ""),
            ("pentavalent carbon", 4, "invalid-smiles", "RDKit refuses the SMILES: Explicit valence for atom # 0 "
             "C, 5, is greater than permitted", "", ""),
            ("hexadeuterobenzene", 5, "ok", "", "mmff94", "single"),
            ("copper", 6, "no-parameters", "the molecule holds Cu: packscan has van der Waals parameters for "
             "S, C, H, N, O only", "", "single"),
            ("tetramethylammonium", 7, "charged", "net formal charge of +1 (atoms N2 +1)", "", "single"),
            ("ammonium benzoate", 9, "charged", "net formal charge of -1", "", "largest-of-2"),
            ("pyridine hydrate", 10, "ok", "the SMILES holds 2 fragments; the largest (6 heavy atoms) is "
             "scanned, left out: O", "mmff94", "largest-of-2"),
            ("two methanes", 11, "multiple-fragments", "2 of them have the most heavy atoms (1)", "", ""),
            ("porphine", 12, "ok", "MMFF94's charges add up to -2.000 e for a molecule of no net formal charge; "
             "Gasteiger's charges are used instead", "gasteiger", "single"),
            ("chlorobenzene", 13, "no-parameters", "the molecule holds Cl", "", "single"),
            ("hexatriacontane", 14, "too-many-atoms", "the molecule has 110 atoms with its hydrogens and "
             "packscan takes at most 100", "", "single"),
            ("bridged furan", 15, "embed-failed", "RDKit's ETKDG found no 3-D structure in 10 attempts (seed 42)",
             "", "single"),
            ("water", 16, "ok", "", "mmff94", "single"),
        ]
        self.assertEqual(list(self.rows), [name for name, *_ in expected])
        for name, line, status, why, charges, fragments in expected:
            row = self.rows[name]
            with self.subTest(name):
                self.assertEqual((row["status"], row["line"], row["input_name"]), (status, str(line), name))
                self.assertIn(why, row["warnings"])
                self.assertEqual((row["charge_model"], row["fragments"]), (charges, fragments))
                self.assertEqual((row["builder"], row["seed"]), ("rdkit", "42"))
                self.assertEqual(row["force_field"], "mmff94" if status == "ok" else "")
                self.assertEqual(row["geometry"] != "", status == "ok")
        self.assertNotIn("made no molecule", "".join(r["warnings"] for r in self.rows.values()))

    def test_rows_are_packscan_runs_of_the_geometry_they_name(self):
        for name in ("pyridine", "porphine", "hexadeuterobenzene"):
            row = self.rows[name]
            with self.subTest(name):
                self.assertRegex(row["geometry"], rf"^chunks/\d/runs/{name}/geometry\.xyz$")
                run_folder = unpack(self.work, row["geometry"], os.path.join(self.tmp, "unpacked"))
                by_hand = scan_by_hand(run_folder, os.path.join(self.tmp, "by-hand"))
                self.assertEqual(summary_part(row), by_hand)
                with open(os.path.join(run_folder, "build.json")) as facts:
                    self.assertEqual(json.load(facts)["charge_model"], row["charge_model"])

    def test_flat_molecules_come_out_flat(self):
        for name in ("pyridine", "porphine", "hexadeuterobenzene"):
            with self.subTest(name):
                run_folder = unpack(self.work, self.rows[name]["geometry"], os.path.join(self.tmp, "flat"))
                self.assertLess(rms_from_plane(os.path.join(run_folder, "geometry.xyz")), 0.01)


class Reproducible(Work):
    def test_two_screens_give_the_same_bytes(self):
        lines = "c1ccncc1 pyridine\nO water\nCC(=O)Nc1ccc(O)cc1 paracetamol\nC1CC( broken\nc1ccsc1 thiophene\n"
        first, _ = screen_smiles(self.path("first"), lines, "-j", "2", chunk="2")
        second, _ = screen_smiles(self.path("second"), lines, chunk="2")
        same_bytes(self, os.path.join(first, "results.csv"), os.path.join(second, "results.csv"))

    def test_the_seed_chooses_the_geometry(self):
        lines = "CC(=O)Nc1ccc(O)cc1 paracetamol\n"
        _, seeded = screen_smiles(self.path("a"), lines, "--seed", "7", "--keep", "report")
        _, default = screen_smiles(self.path("b"), lines, "--keep", "report")
        self.assertEqual((seeded["paracetamol"]["seed"], default["paracetamol"]["seed"]), ("7", "42"))
        geometries = []
        for folder, row in ((self.path("a", "work"), seeded), (self.path("b", "work"), default)):
            with open(os.path.join(folder, row["paracetamol"]["geometry"])) as geometry:
                geometries.append(geometry.read().splitlines()[2:])
        self.assertNotEqual(*geometries)


@unittest.skipUnless(shutil.which("obabel"), "Open Babel is not installed (bash .ci/setup installs it)")
class OpenBabelBuilder(Work):
    def test_open_babel_builds_and_names_are_never_its_options(self):
        # Open Babel once took a name as an option: -d dropped the hydrogens.
        names = ["-d", "-H", "--help", "-p", "-m"]
        work, rows = screen_smiles(self.tmp, "".join(f"c1ccccc1 {n}\n" for n in names), "--builder", "obabel",
                                   "--keep", "report")
        self.assertEqual([r["input_name"] for r in rows.values()], names)
        for row in rows.values():
            with self.subTest(row["input_name"]):
                self.assertEqual((row["status"], row["builder"], row["charge_model"]), ("ok", "obabel", "mmff94"))
                self.assertRegex(row["builder_version"], r"^\d+\.\d+")
                self.assertEqual(mol2_elements(os.path.join(work, row["geometry"])), ["C"] * 6 + ["H"] * 6)
        self.assertEqual(sorted(os.listdir(os.path.join(work, "chunks", "0"))),
                         [".lock", "done", "geometry_keys.tsv", "molecules.jsonl", "progress.json", "results.csv", "runs",
                          "runs.tar.xz", "settings.json"])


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

    def molecule_folder(self):
        folder = self.path("molecules")
        os.makedirs(folder, exist_ok=True)
        for name, content in self.files().items():
            if content.startswith("@"):
                shutil.copyfile(os.path.join(SOURCE, content[1:]), os.path.join(folder, name))
            else:
                write(os.path.join(folder, name), content)
        return folder

    def screen_files(self, *run_options, chunk="3"):
        work = self.path("work")
        screen("split", self.molecule_folder(), "--chunk", chunk, "-o", work)
        chunks = sorted(os.listdir(os.path.join(work, "chunks")), key=int)
        screen("run-chunk", *[os.path.join(work, "chunks", k) for k in chunks], *run_options)
        screen("collect", work, "-o", self.path("results.csv"))
        return work, read_rows(self.path("results.csv"))


class FileScreen(GeometryFiles):
    def test_rows_of_example_geometries_are_the_examples(self):
        work, rows = self.screen_files("-j", "2", "--keep", "report")
        self.assertEqual(list(rows), ["benzene", "big", "ion", "pyridine", "pyridine_2", "water"])
        for name in ("benzene", "pyridine"):
            with self.subTest(name):
                self.assertEqual(rows[name]["status"], "ok")
                self.assertEqual((rows[name]["builder"], rows[name]["charge_model"]), ("file", "file"))
                self.assertEqual((rows[name]["smiles"], rows[name]["line"]), ("", ""))
                report = os.path.join(work, os.path.dirname(rows[name]["geometry"]), "rb872.dat")
                same_bytes(self, report, os.path.join(SOURCE, "examples", name, "expected", "rb872.dat"))
        self.assertEqual(rows["pyridine_2"]["input_name"], "pyridine.xyz")
        self.assertEqual(rows["pyridine_2"]["geometry"], "chunks/1/runs/pyridine_2/geometry.xyz")
        self.assertIn("gives no partial charges", rows["pyridine_2"]["warnings"])
        self.assertEqual(rows["big"]["status"], "listing-failed")
        self.assertIn("the molecule has 101 atoms", rows["big"]["warnings"])
        self.assertEqual(rows["ion"]["status"], "charged")
        self.assertIn("the partial charges add up to +1.000 e", rows["ion"]["warnings"])
        self.assertEqual(rows["water"]["status"], "ok")

    def test_keep_chooses_what_stays_unpacked(self):
        rewritten = ["rb872.dat"] + [f"coord{k}.xyz" for k in range(1, 13)]
        run_files = ["atp.dat", "result.json", "status", "stderr", "build.json", "geometry.mol2", ".packscan-record"]
        report_files = ["rb872.dat", "result.json", "status", "stderr", "build.json", "geometry.mol2",
                        ".packscan-record"]
        # The report and coordinate files are packed only where --keep report
        # asks for the report: Result.write of the loaded run writes them again.
        cases = [  # keep, files of runs/pyridine left on disk, files of it in the archive
            ("summary", [], run_files),
            ("report", report_files, [f for f in run_files + rewritten if f not in report_files]),
            ("all", run_files + rewritten + [".packscan-lock"], None),
        ]
        for keep, on_disk, packed in cases:
            with self.subTest(keep):
                self.setUp()
                work, rows = self.screen_files("--keep", keep)
                chunk = os.path.join(work, rows["pyridine"]["geometry"].split("/runs/")[0])
                folder = os.path.join(chunk, "runs", "pyridine")
                self.assertEqual(sorted(os.listdir(folder)) if os.path.isdir(folder) else [], sorted(on_disk))
                archive = os.path.join(chunk, "runs.tar.xz")
                if packed is None:
                    self.assertFalse(os.path.exists(archive))
                else:
                    with tarfile.open(archive) as members:
                        names = [n for n in members.getnames() if n.startswith("runs/pyridine/")]
                    self.assertEqual(sorted(names), sorted("runs/pyridine/" + f for f in packed))

    def test_a_chunk_needs_the_module_and_no_program(self):
        # A build folder holding the module alone: no packscan, packscan-listing,
        # packscan-summary or packscan-packing to start.
        module_only = self.path("module-only")
        os.makedirs(module_only)
        os.symlink(os.path.join(BIN, "python"), os.path.join(module_only, "python"))
        work = self.path("work")
        screen("split", self.molecule_folder(), "--chunk", "10", "-o", work)
        screen("run-chunk", os.path.join(work, "chunks", "0"), "--keep", "best",
               env=dict(os.environ, PACKSCAN_BIN=module_only))
        rows = read_rows(os.path.join(work, "chunks", "0", "results.csv"))
        self.assertEqual(rows["benzene"]["status"], "ok")
        self.assertTrue(os.path.exists(os.path.join(work, "chunks", "0", "runs", "benzene", "best.xyz")))

    def test_a_resumed_chunk_runs_only_the_molecules_without_a_status(self):
        work = self.path("work")
        screen("split", self.molecule_folder(), "--chunk", "10", "-o", work)
        runs = os.path.join(work, "chunks", "0", "runs")
        # benzene finished before (with another molecule's report, so that a
        # rerun would show); pyridine was cut off halfway; water has an
        # empty status, as a machine that stopped can leave one.
        os.makedirs(os.path.join(runs, "benzene"))
        shutil.copyfile(os.path.join(SOURCE, "examples", "starter", "expected", "rb872.dat"),
                        os.path.join(runs, "benzene", "rb872.dat"))
        write(os.path.join(runs, "benzene", "status"), "ok\n")
        os.makedirs(os.path.join(runs, "pyridine"))
        write(os.path.join(runs, "pyridine", "rb872.dat"), "    7.5120\n")
        os.makedirs(os.path.join(runs, "water"))
        write(os.path.join(runs, "water", "status"), "")
        # The settings file that first run wrote, which a begun chunk must keep.
        write(os.path.join(work, "chunks", "0", "settings.json"),
              json.dumps({"builder": "rdkit", "charges": "mmff94", "seed": 42, "conformer": "default",
                          "elements": "standard"}) + "\n")
        screen("run-chunk", os.path.join(work, "chunks", "0"), "--keep", "all")
        for name, expected in (("benzene", "starter"), ("pyridine", "pyridine")):
            same_bytes(self, os.path.join(runs, name, "rb872.dat"),
                       os.path.join(SOURCE, "examples", expected, "expected", "rb872.dat"))
        with open(os.path.join(runs, "water", "status")) as status:
            self.assertEqual(status.read(), "ok\n")
        # A done chunk is not touched again.
        os.remove(os.path.join(runs, "water", "status"))
        self.assertIn("done before", screen("run-chunk", os.path.join(work, "chunks", "0")).stdout)
        self.assertFalse(os.path.exists(os.path.join(runs, "water", "status")))

    def test_packing_cut_off_is_finished_without_running_again(self):
        work = self.path("work")
        screen("split", self.molecule_folder(), "--chunk", "10", "-o", work)
        chunk = os.path.join(work, "chunks", "0")
        screen("run-chunk", chunk, "--keep", "report")
        # As if the job had been killed after the archive was written.
        os.remove(os.path.join(chunk, "done"))
        with tarfile.open(os.path.join(chunk, "runs.tar.xz")) as archive:
            archive.extract("runs/water/coord5.xyz", chunk)
        screen("run-chunk", chunk, "--keep", "report")
        self.assertTrue(os.path.exists(os.path.join(chunk, "done")))
        self.assertFalse(os.path.exists(os.path.join(chunk, "runs", "water", "coord5.xyz")))
        self.assertTrue(os.path.exists(os.path.join(chunk, "runs", "water", "rb872.dat")))

    def test_collect_waits_for_every_chunk_unless_partial(self):
        work = self.path("work")
        screen("split", self.molecule_folder(), "--chunk", "4", "-o", work)
        screen("run-chunk", os.path.join(work, "chunks", "1"))
        refused = screen("collect", work, "-o", self.path("results.csv"), check=False)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("1 of 2 chunks have not finished", refused.stderr)
        self.assertFalse(os.path.exists(self.path("results.csv")))
        screen("collect", work, "-o", self.path("results.csv"), "--partial")
        self.assertEqual(list(read_rows(self.path("results.csv"))), ["pyridine_2", "water"])


class KeepBest(GeometryFiles):
    def test_best_packings_of_physical_rows_stay_as_packscan_packing_writes_them(self):
        work, rows = self.screen_files("--keep", "best", chunk="10")
        physical = {name for name, row in rows.items() if row["physical"] == "true"}
        self.assertTrue(physical)
        runs = os.path.join(work, "chunks", "0", "runs")
        self.assertEqual(sorted(os.listdir(runs)), sorted(physical))
        unpacked = self.path("unpacked")
        with tarfile.open(os.path.join(work, "chunks", "0", "runs.tar.xz")) as archive:
            archive.extractall(unpacked)
        for name in physical:
            with self.subTest(name):
                self.assertEqual(os.listdir(os.path.join(runs, name)), ["best.xyz"])
                drawn = run(os.path.join(BIN, "packscan-packing"), os.path.join(unpacked, "runs", name))
                with open(os.path.join(runs, name, "best.xyz")) as best:
                    self.assertEqual(best.read(), drawn.stdout)


class Split(Work):
    def test_names_lines_and_chunks(self):
        smiles = write(self.path("m.smi"), "C methane\nCC\nO a/b\nN Methane\n  \n#C commented\nS methane\n")
        result = screen("split", smiles, "--chunk", "2", "-o", self.path("work"))
        self.assertIn("5 molecules in 3 chunks", result.stdout)
        self.assertIn("given a suffix: 2 (Methane -> Methane_2, methane -> methane_3)", result.stderr)
        tables = []
        for k in range(3):
            with open(self.path("work", "chunks", str(k), "molecules.jsonl")) as table:
                tables.append([(m["line"], m["given"], m["name"], m["smiles"]) for m in map(json.loads, table)])
        self.assertEqual(tables, [[(1, "methane", "methane", "C"), (2, "", "line2", "CC")],
                                  [(3, "a/b", "a_b", "O"), (4, "Methane", "Methane_2", "N")],
                                  [(7, "methane", "methane_3", "S")]])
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
            (["run-chunk", self.tmp, "--builder", "corina"], 1, "invalid choice: 'corina'"),
            (["run-chunk", self.tmp, "--seed", "-1"], 1, "argument --seed: -1 is less than 0"),
            (["collect", self.tmp, "-o", "r.csv"], 2, "holds no split"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = screen(*args, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)


@unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
class SnakemakeLocal(Work):
    def test_workflow_gives_the_bytes_of_the_driver(self):
        lines = "c1ccncc1 pyridine\nO water\nC1CC( broken\nc1ccsc1 thiophene\nN ammonia\n"
        driver, _ = screen_smiles(self.path("driver"), lines, "--keep", "report", chunk="2")
        run("snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--cores", "2",
            "--directory", self.path("snake"), "--config", f"molecules={self.path('driver', 'molecules.smi')}",
            "out=out", "chunk=2", "keep=report")
        same_bytes(self, self.path("snake", "out", "results.csv"), os.path.join(driver, "results.csv"))
        self.assertTrue(os.path.exists(self.path("snake", "out", "chunks", "0", "runs", "water", "rb872.dat")))


if __name__ == "__main__":
    main()
