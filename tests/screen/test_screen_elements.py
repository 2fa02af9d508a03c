#!/usr/bin/python3
"""packscan-screen run-chunk --elements, with the real RDKit, the module
packscan built beside the programs, and the programs: which molecules each
element table scans, what the rows say, the geometry cache across tables and
the workflow's config.

    PACKSCAN_BIN=BUILD_DIR test_screen_elements.py SOURCE_DIR
"""
import json
import os
import shutil
import tempfile
import unittest

from screen_support import (BIN, COLLECT_COLUMNS, SCREEN_COLUMNS, SOURCE, Work, read_rows, run, same_bytes, screen,
                            screen_smiles, summary_row, write)

LINES = "\n".join([
    "c1ccccc1 benzene",
    "Clc1ccccc1 chlorobenzene",
    "Fc1ccccc1 fluorobenzene",
    "c1cc[se]c1 selenophene",
]) + "\n"
STANDARD_REFUSAL = ("packscan-screen: the molecule holds {}: packscan has van der Waals parameters for "
                    "S, C, H, N, O only")
EXTENDED_REFUSAL = ("packscan-screen: the molecule holds {}: packscan's extended element table has van der Waals "
                    "parameters for S, C, H, N, O, F, Cl, Br, I, P, Si, B only")


def run_folder(work, row):
    return os.path.join(work, os.path.dirname(row["geometry"]))


def scan_by_hand(folder, target, table):
    """packscan-listing and packscan --elements TABLE on a run folder's
    geometry, with its status and stderr beside them: packscan-summary's row
    of that folder."""
    os.makedirs(target)
    for name in ("status", "stderr", "geometry.xyz"):
        shutil.copyfile(os.path.join(folder, name), os.path.join(target, name))
    run(os.path.join(BIN, "packscan-listing"), "--elements", table, "geometry.xyz", "-o", "atp.dat", cwd=target)
    run(os.path.join(BIN, "packscan"), "--elements", table, cwd=target)
    return summary_row(target)


class ElementTables(unittest.TestCase):
    """The same molecules screened with each table, the standard one first,
    both through one geometry cache: a refusal the standard screen keeps
    there must not reach the extended screen."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-screen-elements-")
        cls.standard_work, cls.standard = screen_smiles(os.path.join(cls.tmp, "standard"), LINES, "--keep", "report")
        cls.extended_work, cls.extended = screen_smiles(os.path.join(cls.tmp, "extended"), LINES, "--keep", "report",
                                                        "--elements", "extended", "-j", "2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def test_the_table_decides_which_molecules_are_scanned(self):
        cases = [  # name, table, status, the element column, what the warnings say
            ("benzene", "standard", "ok", "standard", ""),
            ("chlorobenzene", "standard", "no-parameters", "", STANDARD_REFUSAL.format("Cl")),
            ("fluorobenzene", "standard", "no-parameters", "", STANDARD_REFUSAL.format("F")),
            ("selenophene", "standard", "no-parameters", "", STANDARD_REFUSAL.format("Se")),
            ("benzene", "extended", "ok", "extended", ""),
            ("chlorobenzene", "extended", "ok", "extended", ""),
            ("fluorobenzene", "extended", "ok", "extended", ""),
            ("selenophene", "extended", "no-parameters", "", EXTENDED_REFUSAL.format("Se")),
        ]
        for name, table, status, elements, says in cases:
            row = (self.standard if table == "standard" else self.extended)[name]
            with self.subTest(name=name, table=table):
                self.assertEqual((row["status"], row["elements"]), (status, elements))
                self.assertIn(says, row["warnings"])
                self.assertNotIn("no van der Waals parameters", row["warnings"])

    def test_halogenated_rows_are_packscan_runs_with_the_extended_table(self):
        for name in ("chlorobenzene", "fluorobenzene"):
            row = self.extended[name]
            with self.subTest(name):
                folder = run_folder(self.extended_work, row)
                # --keep report keeps the run's result beside its report.
                with open(os.path.join(folder, "result.json")) as result:
                    self.assertEqual(json.load(result)["elements"], "extended")
                by_hand = scan_by_hand(folder, os.path.join(self.tmp, "by-hand", name), "extended")
                self.assertEqual({k: v for k, v in row.items() if k not in SCREEN_COLUMNS + COLLECT_COLUMNS}, by_hand)
                same_bytes(self, os.path.join(folder, "rb872.dat"),
                           os.path.join(self.tmp, "by-hand", name, "rb872.dat"))

    def test_benzene_is_the_same_with_either_table_but_for_its_name(self):
        standard, extended = self.standard["benzene"], self.extended["benzene"]
        self.assertEqual({c: v for c, v in standard.items() if c != "elements"},
                         {c: v for c, v in extended.items() if c != "elements"})
        for name in ("geometry.xyz", "rb872.dat"):
            same_bytes(self, os.path.join(run_folder(self.standard_work, standard), name),
                       os.path.join(run_folder(self.extended_work, extended), name))


class GeometryCache(Work):
    def test_a_kept_outcome_never_crosses_tables(self):
        # One cache for the three screens; the third finds both outcomes kept.
        # The standard screen refuses chlorobenzene before building it, never
        # from the extended screen's geometry.
        cases = [("extended", "ok", ""), ("standard", "no-parameters", STANDARD_REFUSAL.format("Cl")),
                 ("extended", "ok", "")]
        for k, (table, status, says) in enumerate(cases):
            _, rows = screen_smiles(self.path(str(k)), "Clc1ccccc1 chlorobenzene\n", "--elements", table)
            row = rows["chlorobenzene"]
            with self.subTest(screen=k, table=table):
                self.assertEqual((row["status"], row["force_field"]), (status, "mmff94" if status == "ok" else ""))
                self.assertIn(says, row["warnings"])


class CommandLine(Work):
    def test_an_unknown_table_is_refused_before_any_work(self):
        smiles = write(self.path("m.smi"), "Clc1ccccc1 chlorobenzene\n")
        screen("split", smiles, "--chunk", "1", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        before = sorted(os.listdir(chunk))
        result = screen("run-chunk", chunk, "--elements", "all", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("usage: packscan-screen run-chunk", result.stderr)
        self.assertIn("--elements: invalid choice: 'all' (choose from 'standard', 'extended')", result.stderr)
        self.assertEqual(sorted(os.listdir(chunk)), before)


@unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
class WorkflowConfig(Work):
    def snakemake(self, *config, check=False):
        return run("snakemake", "-s", os.path.join(SOURCE, "workflow", "Snakefile"), "--cores", "2",
                   "--directory", self.tmp, "--config", "molecules=m.smi", "out=out", *config, check=check)

    def test_the_workflow_takes_the_element_table(self):
        write(self.path("m.smi"), "Clc1ccccc1 chlorobenzene\n")
        refused = self.snakemake("elements=all")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("validat", refused.stdout + refused.stderr)
        self.assertFalse(os.path.exists(self.path("out")))
        self.snakemake("elements=extended", check=True)
        row = read_rows(self.path("out", "results.csv"))["chlorobenzene"]
        self.assertEqual((row["status"], row["elements"]), ("ok", "extended"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
