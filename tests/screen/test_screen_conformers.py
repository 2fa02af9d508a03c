#!/usr/bin/python3
"""packscan-screen run-chunk --conformer planar, with the real RDKit, the
module packscan built beside the programs, and the programs: what the rows
say, what the geometries are, and the workflow's config.

    PACKSCAN_BIN=BUILD_DIR test_screen_conformers.py SOURCE_DIR
"""
import os
import shutil
import tempfile
import unittest

import numpy

from screen_support import SOURCE, Work, read_rows, run, screen, screen_smiles, write

LINES = "\n".join([
    "c1ccccc1-c1ccccc1 biphenyl",
    "c1ccccc1C#Cc1ccccc1 tolane",
    "c1ccccc1 benzene",
    "CC ethane",
    "CC(C)(C)c1ccc(cc1)-c1ccc(cc1)C(C)(C)C di-tert-butylbiphenyl",
    "C1CC( broken",
]) + "\n"


def atoms(work, row):
    """The atom lines of a row's geometry.xyz, and their RMS distance from
    their best plane."""
    with open(os.path.join(work, row["geometry"])) as geometry:
        lines = geometry.read().splitlines()
    atom_lines = lines[2:2 + int(lines[0])]
    points = numpy.array([[float(v) for v in line.split()[1:4]] for line in atom_lines])
    centred = points - points.mean(axis=0)
    return atom_lines, numpy.linalg.svd(centred, compute_uv=False)[-1] / len(points) ** 0.5


class PlanarScreen(unittest.TestCase):
    """One screen with the default conformers and one with planar ones."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-screen-conformers-")
        cls.default_work, cls.default = screen_smiles(os.path.join(cls.tmp, "default"), LINES, "--keep", "report")
        cls.planar_work, cls.planar = screen_smiles(os.path.join(cls.tmp, "planar"), LINES, "--keep", "report",
                                                    "--conformer", "planar", "-j", "2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def test_the_rows_name_the_conformer_and_its_strain(self):
        self.assertEqual({n: (r["conformer"], r["strain_kjmol"]) for n, r in self.default.items()},
                         {n: ("default", "") for n in self.default})
        for name, row in self.planar.items():
            with self.subTest(name):
                self.assertEqual(row["conformer"], "planar")
                if row["status"] == "ok":
                    self.assertRegex(row["strain_kjmol"], r"^\d+\.\d\d$")
                else:
                    self.assertEqual(row["strain_kjmol"], "")
        self.assertEqual(self.planar["benzene"]["strain_kjmol"], "0.00")
        self.assertTrue(10.0 < float(self.planar["biphenyl"]["strain_kjmol"]) < 20.0)
        self.assertEqual(self.planar["broken"]["status"], "invalid-smiles")

    def test_conjugated_molecules_are_flat_and_no_longer_flagged(self):
        for name in ("biphenyl", "tolane"):
            with self.subTest(name):
                self.assertGreater(atoms(self.default_work, self.default[name])[1], 0.5)
                self.assertIn("non-flat", self.default[name]["molecule_flags"])
                self.assertLess(atoms(self.planar_work, self.planar[name])[1], 0.05)
                self.assertEqual(self.planar[name]["molecule_flags"], "")
                self.assertEqual(self.planar[name]["plane_rms_angstrom"], "0.00")

    def test_nothing_to_planarise_is_the_default_geometry(self):
        self.assertEqual(atoms(self.planar_work, self.planar["benzene"])[0],
                         atoms(self.default_work, self.default["benzene"])[0])
        self.assertIn("packscan-screen: planar conformer: no single bond between conjugated parts to hold planar",
                      self.planar["benzene"]["warnings"])
        same = [c for c in self.default["benzene"] if c not in ("geometry", "conformer", "strain_kjmol", "warnings")]
        self.assertEqual({c: self.planar["benzene"][c] for c in same}, {c: self.default["benzene"][c] for c in same})

    def test_what_cannot_be_flat_says_so_in_its_row(self):
        for name, says in (("ethane", "no flatter conformer is to be had"),
                           ("di-tert-butylbiphenyl", "with 1 torsion between conjugated parts held planar")):
            with self.subTest(name):
                row = self.planar[name]
                self.assertEqual(row["status"], "ok")
                self.assertIn("packscan-screen: warning: planar conformer: ", row["warnings"])
                self.assertIn(says, row["warnings"])
                self.assertIn("non-flat", row["molecule_flags"])


class CommandLine(Work):
    def test_open_babel_has_no_planar_conformer(self):
        smiles = write(self.path("m.smi"), "c1ccccc1-c1ccccc1 biphenyl\n")
        screen("split", smiles, "--chunk", "1", "-o", self.path("work"))
        result = screen("run-chunk", self.path("work", "chunks", "0"), "--builder", "obabel",
                        "--conformer", "planar", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("usage: packscan-screen run-chunk", result.stderr)
        self.assertIn("--conformer planar needs RDKit's build", result.stderr)
        self.assertFalse(os.path.exists(self.path("work", "chunks", "0", "runs")))


@unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
class WorkflowConfig(Work):
    def snakemake(self, *config, check=False):
        return run("snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--cores", "2",
                   "--directory", self.tmp, "--config", "molecules=m.smi", "out=out", *config, check=check)

    def test_the_workflow_takes_the_conformer(self):
        write(self.path("m.smi"), "c1ccccc1C#Cc1ccccc1 tolane\n")
        refused = self.snakemake("conformer=planar", "builder=obabel")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("validat", refused.stdout + refused.stderr)
        self.assertFalse(os.path.exists(self.path("out")))
        self.snakemake("conformer=planar", check=True)
        rows = read_rows(self.path("out", "results.csv"))
        self.assertEqual((rows["tolane"]["conformer"], rows["tolane"]["plane_rms_angstrom"]), ("planar", "0.00"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
