#!/usr/bin/python3
"""bench/validation/validate.py on a handful of molecules, with the real
packscan-screen, RDKit and matplotlib, so that the validation cannot rot; and
its rank correlation on tables of cases.

    PACKSCAN_BIN=BUILD_DIR test_validation.py SOURCE_DIR      (status 77: skipped)
"""
import csv
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
VALIDATE = os.path.join(SOURCE, "bench", "validation", "validate.py")
# packscan-screen of the build tree, as an activated environment puts it on the PATH.
os.environ["PATH"] = os.environ["PACKSCAN_BIN"] + os.pathsep + os.environ["PATH"]


def bench_module(path):
    """A module of bench/, loaded from its file."""
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


spearman_module = bench_module(os.path.join(SOURCE, "bench", "validation", "spearman.py"))
average_ranks, spearman = spearman_module.average_ranks, spearman_module.spearman

SUBSET = ["naphthalene", "anthracene", "pyrene", "uracil"]
HALOGENATED = "pentachloronitrobenzene"


def validate(*args):
    return subprocess.run(["/usr/bin/python3", VALIDATE, *args], capture_output=True, text=True)


def number(text):
    return float(text) if text else None


def has_elements_option():
    help_text = subprocess.run([os.path.join(SOURCE, "tools", "screen", "packscan-screen"), "run-chunk", "--help"],
                               capture_output=True, text=True).stdout
    return "--elements" in help_text


class RankCorrelation(unittest.TestCase):
    def test_ties_share_the_mean_of_their_ranks(self):
        cases = [  # values, ranks
            ([3.0, 1.0, 2.0], [3, 1, 2]),
            ([5.0, 5.0, 1.0, 7.0], [2.5, 2.5, 1, 4]),
            ([2.0, 2.0, 2.0], [2, 2, 2]),
            ([-1.0, 4.0, -1.0, 4.0, 0.0], [1.5, 4.5, 1.5, 4.5, 3]),
        ]
        for values, ranks in cases:
            with self.subTest(values=values):
                self.assertEqual(average_ranks(values), ranks)

    def test_rho_is_the_correlation_of_the_ranks(self):
        cases = [  # x, y, rho (None: undefined)
            ([1, 2, 3, 4], [10, 20, 30, 40], 1.0),
            ([1, 2, 3, 4], [4, 3, 2, 1], -1.0),
            ([1, 2, 3, 4], [1, 4, 9, 100], 1.0),          # monotone, not linear
            ([1, 2, 2, 3], [1, 2, 3, 4], 0.9 ** 0.5),      # with ties; 1 - 6 sum d^2 / (n (n^2 - 1)) gives 0.95
            ([1, 2, 3], [5, 5, 5], None),                  # a constant has no ranking
            ([1], [2], None),
        ]
        for xs, ys, rho in cases:
            with self.subTest(x=xs, y=ys):
                if rho is None:
                    self.assertIsNone(spearman(xs, ys))
                else:
                    self.assertAlmostEqual(spearman(xs, ys), rho, places=12)


class Validation(unittest.TestCase):
    """One run of validate.py on four molecules and a halogenated one."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-validation-test-")
        cls.work = os.path.join(cls.tmp, "work")
        cls.out = os.path.join(cls.tmp, "out")
        cls.result = validate("--only", ",".join(SUBSET + [HALOGENATED]), "--work", cls.work, "-o", cls.out, "-j", "2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def test_it_writes_the_table_the_plot_and_a_correlation_in_range(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        with open(os.path.join(self.out, "correlations.json")) as handle:
            facts = json.load(handle)
        rho = facts["correlations"]["all"]["total"]
        self.assertIsInstance(rho, float)
        self.assertTrue(-1.0 <= rho <= 1.0, rho)
        with open(os.path.join(self.out, "validation.png"), "rb") as png:
            self.assertEqual(png.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertTrue(xml.etree.ElementTree.parse(os.path.join(self.out, "validation.svg")).getroot().tag
                        .endswith("svg"))
        with open(os.path.join(self.out, "validation.md"), encoding="utf-8") as handle:
            table = handle.read()
        for name in SUBSET:
            self.assertIn("| %s |" % name, table)
        self.assertIn("| all | %d | %.2f |" % (facts["correlations"]["all"]["n"], rho), table)
        # The four measures side by side.
        self.assertIn("| molecules | n | -Total | -(Total + strain) | -Total per heavy atom (vs ΔHsub per heavy atom) "
                      "| heavy atoms |", table)

    def test_each_row_holds_the_screens_total_and_the_correlation_follows_from_the_rows(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        with open(os.path.join(self.work, "standard", "screen", "results.csv"), newline="") as handle:
            screened = {row["input_name"]: row for row in csv.DictReader(handle)}
        with open(os.path.join(self.out, "validation.csv"), newline="") as handle:
            rows = {row["name"]: row for row in csv.DictReader(handle)}
        self.assertEqual(sorted(screened), sorted(SUBSET))
        for name in SUBSET:
            with self.subTest(name):
                self.assertEqual(rows[name]["status"], screened[name]["status"])
                self.assertEqual(number(rows[name]["total_kjmol"]), number(screened[name]["total"]))
        # The planar recipe's rows give Total + strain.
        with open(os.path.join(self.work, "planar-standard", "screen", "results.csv"), newline="") as handle:
            planar = {row["input_name"]: row for row in csv.DictReader(handle)}
        for name in SUBSET:
            with self.subTest(name):
                self.assertEqual(planar[name]["conformer"], "planar")
                self.assertEqual(number(rows[name]["total_with_strain_kjmol"]),
                                 number(planar[name]["total_with_strain_kjmol"]))
        scored = [r for r in rows.values() if r["total_kjmol"] and r["total_with_strain_kjmol"]]
        with open(os.path.join(self.out, "correlations.json")) as handle:
            rhos = json.load(handle)["correlations"]["all"]
        enthalpy = [float(r["sublimation_enthalpy_kjmol"]) for r in scored]
        self.assertAlmostEqual(rhos["total"], spearman([-float(r["total_kjmol"]) for r in scored], enthalpy),
                               places=12)
        self.assertAlmostEqual(rhos["total_with_strain"],
                               spearman([-float(r["total_with_strain_kjmol"]) for r in scored], enthalpy), places=12)

    def test_halogenated_molecules_are_screened_with_the_extended_table_or_named_as_left_out(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        with open(os.path.join(self.out, "validation.csv"), newline="") as handle:
            names = [row["name"] for row in csv.DictReader(handle)]
        if has_elements_option():
            self.assertIn(HALOGENATED, names)
            self.assertTrue(os.path.isfile(os.path.join(self.work, "extended", "screen", "results.csv")))
        else:
            self.assertNotIn(HALOGENATED, names)
            self.assertIn("1 halogenated molecules left out (%s)" % HALOGENATED, self.result.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.work, "extended")))


class Refusals(unittest.TestCase):
    def test_what_it_refuses_before_screening(self):
        inside = os.path.join(SOURCE, "validation-work-inside-the-checkout")
        cases = [  # arguments, message
            (["--only", "naphthalene", "--work", inside], "lies inside the checkout"),
            (["--only", "naphthalene", "--", "--no-such-option", "x"], "run-chunk has no option --no-such-option"),
            (["--only", "no_such_molecule"], "--only: no molecule no_such_molecule"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = validate(*args)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(message, run.stderr)
        self.assertFalse(os.path.exists(inside))


if __name__ == "__main__":
    if subprocess.run(["/usr/bin/python3", "-c", "import rdkit, matplotlib"], capture_output=True).returncode != 0:
        print("skipped: no RDKit or matplotlib for /usr/bin/python3 (bash .ci/setup installs them)")
        sys.exit(77)
    unittest.main()
