#!/usr/bin/python3
"""The screen's ranking on conjugated and twisted molecules built flat
(--conformer planar) and as they are, with the real RDKit and packscan: which
rows are in scope, the energy they are ranked by, a benzophenone held flat
and why it is out, and the order every ranked view follows (the ranking
module, packscan-plot screen's list, the README's recipe).

    PACKSCAN_BIN=BUILD_DIR test_ranking.py SOURCE_DIR
"""
import csv
import decimal
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import packscan
from packscan.plot import screen as plot_screen
from packscan.screen import ranking

from screen_support import BIN, SOURCE, run, screen_smiles

# Molecules flat in their crystals, some held flat at a cost (oligophenylenes,
# stilbene), and some that stay twisted: benzophenones, whose ortho hydrogens
# clash when flat; 2-methylbiphenyl and 2,4,6-trichloronitrobenzene, whose
# planar forms cost more than the bound; aspirin, not flat at all.
LINES = "\n".join([
    "c1ccc(cc1)-c1ccccc1 biphenyl",
    "c1ccc(cc1)-c1ccc(cc1)-c1ccccc1 p-terphenyl",
    "c1ccc(cc1)-c1ccc(cc1)-c1ccc(cc1)-c1ccccc1 p-quaterphenyl",
    "O=C(c1ccccc1)c1ccccc1 benzophenone",
    "O=C(c1ccc(Cl)cc1)c1ccc(Cl)cc1 dichlorobenzophenone",
    "Cc1ccccc1-c1ccccc1 2-methylbiphenyl",
    "C(=C/c1ccccc1)\\c1ccccc1 stilbene",
    "c1csc(c1)-c1ccc(s1)-c1cccs1 terthiophene",
    "c1csc(c1)-c1ccc(s1)-c1ccc(s1)-c1cccs1 quaterthiophene",
    "c1ccc2c(c1)ccc1ccccc12 phenanthrene",
    "c1ccc2c(c1)c1ccccc1c1ccccc21 triphenylene",
    "O=[N+]([O-])c1c(Cl)cc(Cl)cc1Cl 2,4,6-trichloronitrobenzene",
    "CC(=O)Oc1ccccc1C(O)=O aspirin",
    "C1CC( broken",
]) + "\n"
CLASH = re.compile(r"atoms \d+ \(H\d+\) and \d+ \(H\d+\) are 1\.\d\d angstrom apart, closer than their van der "
                   r"Waals radii allow \(2\.00 angstrom for H and H\)")


def geometry_atoms(work, row):
    """Elements and positions of the geometry a row scanned."""
    with open(os.path.join(work, row["geometry"])) as geometry:
        lines = geometry.read().splitlines()
    atoms = [line.split() for line in lines[2:2 + int(lines[0])]]
    return [a[0] for a in atoms], [tuple(float(v) for v in a[1:4]) for a in atoms]


def table(path):
    with open(path, newline="", encoding="utf-8") as handle:
        return list(csv.DictReader(handle))


class Ranking(unittest.TestCase):
    """One screen held flat and one as built, with the extended element table."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-screen-ranking-")
        options = ("--elements", "extended", "--keep", "report", "-j", "2")
        cls.work, cls.rows = screen_smiles(os.path.join(cls.tmp, "planar"), LINES, *options, "--conformer", "planar",
                                           chunk="7")
        cls.default_work, cls.default = screen_smiles(os.path.join(cls.tmp, "default"), LINES, *options, chunk="7")
        cls.results = os.path.join(cls.work, "results.csv")
        cls.table = table(cls.results)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def test_every_row_in_scope_is_physical_flat_and_free_of_clashes(self):
        inside = [name for name, row in self.rows.items() if row["in_scope"] == "true"]
        self.assertEqual(set(inside), {"biphenyl", "p-terphenyl", "p-quaterphenyl", "stilbene", "terthiophene",
                                       "quaterthiophene", "phenanthrene", "triphenylene"})
        for name in inside:
            row = self.rows[name]
            with self.subTest(name):
                self.assertEqual((row["physical"], row["flat"]), ("true", "true"))
                self.assertFalse(set(row["molecule_flags"].split()) & set(ranking.SHAPE_FLAGS))
                self.assertLessEqual(float(row["plane_rms_angstrom"]), packscan.FLATNESS_TOLERANCE)
                # The geometry scanned, checked again: no pair a torsion could move apart is inside its bound.
                self.assertIsNone(packscan.intramolecular_contact(*geometry_atoms(self.work, row)))
        for name, row in self.rows.items():
            with self.subTest(name):
                self.assertEqual(row["in_scope"], "true" if name in inside else "false")

    def test_benzophenones_held_flat_are_not_flat_and_say_why(self):
        for name in ("benzophenone", "dichlorobenzophenone"):
            row = self.rows[name]
            with self.subTest(name):
                self.assertEqual((row["physical"], row["flat"], row["in_scope"]), ("true", "false", "false"))
                self.assertIn("intramolecular-contact", row["molecule_flags"].split())
                self.assertEqual(row["plane_rms_angstrom"], "0.00")
                self.assertRegex(row["warnings"], CLASH)
                self.assertEqual(ranking.reason(row), "intramolecular-contact")
                # The pair the warning names is inside its bound in the geometry scanned.
                clash = packscan.intramolecular_contact(*geometry_atoms(self.work, row))
                a, b = (int(n) for n in re.search(r"atoms (\d+) \(H\d+\) and (\d+)", row["warnings"]).groups())
                self.assertEqual(clash.atoms, (a - 1, b - 1))
                self.assertLess(clash.distance, 2.0)
                # Built as it is, it is twisted and clashes nowhere.
                self.assertNotIn("intramolecular-contact", self.default[name]["molecule_flags"])

    def test_a_planar_conformer_beyond_the_strain_bound_is_not_flat(self):
        for name in ("2-methylbiphenyl", "2,4,6-trichloronitrobenzene"):
            row = self.rows[name]
            with self.subTest(name):
                self.assertGreater(float(row["strain_kjmol"]), packscan.STRAIN_PER_TORSION_BOUND)
                self.assertEqual((row["physical"], row["flat"], row["in_scope"]), ("true", "false", "false"))
                self.assertIn(ranking.STRAINED, row["molecule_flags"].split())
                self.assertIn("does not count as flat (strained)", row["warnings"])
                self.assertIn("strained (%s kJ/mol)" % row["strain_kjmol"], ranking.reason(row))
        # p-Quaterphenyl pays more than one torsion's bound in all, but less per link: it stays in scope.
        self.assertGreater(float(self.rows["p-quaterphenyl"]["strain_kjmol"]), packscan.STRAIN_PER_TORSION_BOUND)
        self.assertEqual(self.rows["p-quaterphenyl"]["in_scope"], "true")

    def test_total_with_strain_is_total_plus_strain_and_equal_to_total_by_default(self):
        for rows, planar in ((self.rows, True), (self.default, False)):
            for name, row in rows.items():
                with self.subTest(name=name, planar=planar):
                    if not row["total"]:
                        self.assertEqual(row["total_with_strain_kjmol"], "")
                        continue
                    if not planar:
                        self.assertEqual((row["strain_kjmol"], row["total_with_strain_kjmol"]), ("", row["total"]))
                        continue
                    self.assertEqual(decimal.Decimal(row["total_with_strain_kjmol"]),
                                     decimal.Decimal(row["total"]) + decimal.Decimal(row["strain_kjmol"]))
        # p-Quaterphenyl pays about 44 kJ/mol to lie flat.
        quaterphenyl = self.rows["p-quaterphenyl"]
        self.assertAlmostEqual(float(quaterphenyl["total_with_strain_kjmol"]) - float(quaterphenyl["total"]), 43.9,
                               delta=0.5)

    def expected_order(self):
        """The ranking, worked out here from the columns: in-scope rows by
        total_with_strain_kjmol, then physical rows by it, then rows not
        physical by their lowest Total, then the rest; ties in table order."""
        def key(k):
            row = self.table[k]
            if row["in_scope"] == "true":
                return (0, float(row["total_with_strain_kjmol"]), k)
            if row["physical"] == "true":
                return (1, float(row["total_with_strain_kjmol"]), k)
            if row["lowest_total_kjmol"]:
                return (2, float(row["lowest_total_kjmol"]), k)
            return (3, 0.0, k)
        return [self.table[k]["name"] for k in sorted(range(len(self.table)), key=key)]

    def test_the_order_follows_total_with_strain(self):
        order = [self.table[k]["name"] for k in ranking.ranked(self.table)]
        self.assertEqual(order, self.expected_order())
        inside = [name for name in order if self.rows[name]["in_scope"] == "true"]
        self.assertEqual(order[:len(inside)], inside)
        # Strain counted: p-quaterphenyl has the lowest Total of all, but quaterthiophene, flat for nothing, comes first.
        totals = sorted((float(r["total"]), r["name"]) for r in self.table if r["in_scope"] == "true")
        self.assertEqual(totals[0][1], "p-quaterphenyl")
        self.assertEqual(order[:2], ["quaterthiophene", "p-quaterphenyl"])

    def test_the_plot_ranks_in_scope_rows_and_lists_the_rest_with_their_reason(self):
        fig = plot_screen.draw(plot_screen.read_screen(self.results), top=20)
        listing = [t for t in fig.findobj() if getattr(t, "get_gid", lambda: None)() == "top-list"][0].get_text()
        ranked = [line.split()[-1] for line in listing.splitlines() if re.match(r"^ ?\d+ ", line)]
        inside = [name for name in self.expected_order() if self.rows[name]["in_scope"] == "true"]
        self.assertEqual(ranked, inside)
        for name in ("benzophenone", "2-methylbiphenyl", "aspirin"):
            self.assertIn("%s: %s" % (name, ranking.reason(self.rows[name], short=True)), listing)
        self.assertIn("broken: invalid-smiles", listing)

    def test_the_readme_recipe_follows_the_ranking(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
            text = readme.read()
        # The README says in words what the module does.
        self.assertIn(ranking.ORDER, " ".join(text.split()))
        commands = run("/usr/bin/python3", os.path.join(SOURCE, "tests", "screen", "docs_blocks.py"), "screen-rank",
                       os.path.join(SOURCE, "README.md")).stdout
        env = dict(os.environ, work=self.work, PATH=BIN + os.pathsep + os.environ["PATH"])
        said = subprocess.run(["bash", "-euo", "pipefail", "-c", commands], env=env, capture_output=True, text=True,
                              cwd=self.tmp, check=True).stdout
        first, rest = said.split("\n\n", 1)
        ranked = [line.split()[0] for line in first.splitlines()[1:]]
        inside = [name for name in self.expected_order() if self.rows[name]["in_scope"] == "true"]
        self.assertEqual(ranked, inside)
        listed = [line.split()[0] for line in rest.splitlines()[1:]]
        self.assertEqual(sorted(listed), sorted(n for n, r in self.rows.items() if r["in_scope"] == "false"))
        self.assertTrue(os.path.isfile(os.path.join(self.work, "screen.png")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
