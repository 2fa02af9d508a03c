#!/usr/bin/python3
"""The plots (packscan-plot scan, packing and screen: packscan.plot) and
packscan-packing's file as ASE reads it, on runs of the real packscan.

The programs and packscan-plot come from the build folder that PACKSCAN_BIN
names, the package from its python folder (ctest sets both)."""
import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from packscan.plot import packing as plot_packing
from packscan.plot import scan as plot_scan
from packscan.plot import screen as plot_screen

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["PACKSCAN_BIN"]
PLOT = os.path.join(BUILD, "packscan-plot")
# Listings whose runs show each verdict (tests/summary_test.cpp has the table).
LISTINGS = {
    "water": "examples/water/atp.dat",
    "propane-on-end": "tests/fixtures/warnings/propane-on-end.dat",
    "contact-at-lowest": "tests/fixtures/verdicts/camphor-contact-at-lowest.dat",
    "contact-everywhere": "tests/fixtures/verdicts/camphor-contact-everywhere.dat",
    "charged-water": "tests/fixtures/warnings/charged-water.dat",
    "chlorobenzene": "tests/fixtures/verdicts/chlorobenzene.dat",
}
RUN_ONLY = {"caffeine": "examples/caffeine/atp.dat"}  # not in the screen of every listing


def packscan_run(work, name):
    """A run folder of the listing; gives packscan's warnings."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    shutil.copy(os.path.join(SOURCE, {**LISTINGS, **RUN_ONLY}[name]), os.path.join(folder, "atp.dat"))
    done = subprocess.run([os.path.join(BUILD, "packscan")], cwd=folder, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return folder, done.stderr


def report_summary(folder):
    """(FAI, Total or None) of the twelve summary rows, read here by splitting on blanks."""
    with open(os.path.join(folder, "rb872.dat")) as handle:
        lines = handle.read().splitlines()[-13:-1]
    return [(float(line.split()[0]), None if "*" in line[110:120] else float(line[110:120])) for line in lines]


def warned_steps(warnings):
    """The FAIs of the steps that packscan warned were not physical."""
    return {float(line.split("(FAI = ")[1].split(")")[0]) for line in warnings.splitlines() if "(FAI = " in line}


def png_size(path):
    with open(path, "rb") as handle:
        head = handle.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def png_text(path):
    """The tEXt chunks of a PNG, as a dictionary."""
    with open(path, "rb") as handle:
        data = handle.read()
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            key, _, value = data[at + 8:at + 8 + length].partition(b"\0")
            chunks[key.decode("latin-1")] = value.decode("latin-1")
        at += 12 + length
    return chunks


def by_gid(axis, gid):
    return [artist for artist in axis.get_children() if artist.get_gid() == gid]


def run_tool(kind, *args, cwd=None, python=None):
    """packscan-plot KIND ARGS of the build tree; with `python`, the command
    that runs the package's module instead of its launcher."""
    command = [PLOT] if python is None else list(python) + ["-m", "packscan.plot"]
    return subprocess.run(command + [kind] + list(args), capture_output=True, text=True, cwd=cwd)


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def figure(self, fig):
        import matplotlib.pyplot as plt
        self.addCleanup(plt.close, fig)
        return fig


class ScanPlot(Work):
    def test_png_with_and_without_trace_under_its_title(self):
        folder, _ = packscan_run(self.work, "caffeine")
        report = os.path.join(folder, "rb872.dat")
        for args, height, title in (([], 640, "packscan: " + report), (["--trace"], 960, "packscan: " + report),
                                    (["--title", "caffeine, MMFF94"], 640, "caffeine, MMFF94")):
            # 1000 pixels wide: the panels' legends stand in a column of their own.
            with self.subTest(args=args):
                output = os.path.join(self.work, "scan%d.png" % len(args))
                done = run_tool("scan", report, "-o", output, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, "")
                self.assertEqual(png_size(output), (1000, height))
                self.assertEqual(png_text(output).get("Title"), title)

    def test_marks_agree_with_the_runs_own_warnings(self):
        for name in ("water", "propane-on-end", "contact-at-lowest"):
            with self.subTest(run=name):
                folder, warnings = packscan_run(self.work, name)
                warned = warned_steps(warnings)
                fig = self.figure(plot_scan.draw(plot_scan.read_scan(folder, trace=True), "a title", trace=True))
                energy = fig.axes[0]
                bands = by_gid(energy, "flagged")
                self.assertEqual(sorted(round((b.get_xy()[0][0] + b.get_xy()[2][0]) / 2, 4) for b in bands),
                                 sorted(warned))
                # The star: the lowest Total of the steps packscan did not warn about, as the report prints it.
                total, fai = min((t, f) for f, t in report_summary(folder) if f not in warned and t is not None)
                star, = by_gid(energy, "best")
                self.assertEqual((star.get_xdata()[0], round(star.get_ydata()[0], 4)), (fai, total))
                self.assertIn("kJ/mol", energy.get_ylabel())
                self.assertIn("kJ/mol", fig.axes[2].get_ylabel())
                # Totals of warned steps far below the others stand at the panel's edge.
                low = energy.get_ylim()[0]
                beyond = [f for f, t in report_summary(folder) if f in warned and (t is None or t < low)]
                edges = [x for line in by_gid(energy, "off-scale") for x in line.get_xdata()]
                self.assertTrue(set(beyond) <= set(edges), (beyond, edges))

    def test_the_steps_are_the_reports_to_its_printed_digits(self):
        # The plot reads result.json, exactly; the report's summary prints
        # the same Totals to four decimals.
        for name in ("water", "contact-at-lowest", "charged-water"):
            folder, _ = packscan_run(self.work, name)
            steps = plot_scan.read_scan(folder)
            for step, (fai, total) in zip(steps, report_summary(folder)):
                self.assertEqual(step.of.fai, fai, name)
                if total is not None:
                    self.assertAlmostEqual(step.of.best.total, total, delta=5.1e-5, msg=(name, step.of.step))

    def test_a_run_without_a_physical_step_says_so(self):
        folder, _ = packscan_run(self.work, "contact-everywhere")
        energy = self.figure(plot_scan.draw(plot_scan.read_scan(folder), "a title")).axes[0]
        self.assertEqual(by_gid(energy, "best"), [])
        self.assertEqual([t.get_text() for t in by_gid(energy, "no-best")], ["no step is physical"])
        self.assertEqual(len(by_gid(energy, "flagged")), 12)

    def test_failures_give_one_line_and_a_status(self):
        # A report without result.json: a folder of a packscan before 0.10,
        # or one copied without its result file; and a folder whose record
        # does not vouch for result.json.
        unfinished = os.path.join(self.work, "unfinished")
        os.makedirs(unfinished)
        shutil.copy(os.path.join(SOURCE, "examples", "water", "expected", "rb872.dat"), unfinished)
        folder, _ = packscan_run(self.work, "water")
        cases = (
            ([unfinished, "-o", "never.png"], 2, "packscan-plot scan: %s: " % unfinished),
            ([os.path.join(self.work, "notes.txt"), "-o", "never.png"], 2,
             "packscan-plot scan: %s/notes.txt: give a run folder or its report rb872.dat" % self.work),
            ([folder, "-o", os.path.join(self.work, "no-such-folder", "scan.png")], 3,
             "packscan-plot scan: cannot write %s/no-such-folder/scan.png: No such file or directory" % self.work),
        )
        for args, status, message in cases:
            with self.subTest(args=args):
                done = run_tool("scan", *args, cwd=self.work)
                self.assertEqual(done.returncode, status)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "never.png")))
        self.assertIn("run packscan", run_tool("scan", unfinished, "-o", "never.png").stderr)

    def test_a_python_without_matplotlib_gets_one_line_that_says_what_to_install(self):
        # Python started without its site packages stands for one that never had
        # matplotlib (another Python on the PATH, a bare virtual environment).
        bare = subprocess.run(["/usr/bin/python3", "-S", "-c", "import matplotlib"], capture_output=True)
        self.assertNotEqual(bare.returncode, 0, "python3 -S still imports matplotlib: the case cannot be made")
        water, _ = packscan_run(self.work, "water")
        for kind, args in (("scan", [water]), ("screen", ["results.csv"]), ("packing", [water])):
            with self.subTest(kind=kind):
                done = run_tool(kind, *args, "-o", "plot.png", cwd=self.work, python=("/usr/bin/python3", "-S"))
                self.assertEqual(done.returncode, 3)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertRegex(done.stderr, r"^packscan-plot %s: this Python \(/usr/bin/python3\) cannot import "
                                              r"matplotlib \(No module named 'matplotlib'\), which packscan-plot %s "
                                              r"draws with: install Debian's python3-matplotlib" % (kind, kind))
                self.assertFalse(os.path.exists(os.path.join(self.work, "plot.png")))


class RunawayReport(unittest.TestCase):
    """A charged molecule kept charged runs every search to its bound of 100,000
    trials: an 80 MB report. The plot of it, with the search paths, stays
    under 200 MB of memory."""

    CEILING_KB = 200 * 1024

    def test_plot_of_an_80_mb_report_stays_under_200_mb(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([os.path.join(BUILD, "packscan-listing"), "--keep-charge", "-o", "atp.dat",
                            os.path.join(SOURCE, "tests", "fixtures", "molecules", "benzoate.mol2")],
                           cwd=work, check=True, capture_output=True)
            subprocess.run([os.path.join(BUILD, "packscan")], cwd=work, check=True, capture_output=True)
            report = os.path.join(work, "rb872.dat")
            self.assertGreater(os.path.getsize(report), 75e6, "the search did not run away")
            with open(os.path.join(work, "plot.err"), "w+") as err:
                child = subprocess.Popen([PLOT, "scan", report, "-o", "scan.png", "--trace"], cwd=work, stderr=err)
                _, status, usage = os.wait4(child.pid, 0)
                child.returncode = os.waitstatus_to_exitcode(status)
                err.seek(0)
                self.assertEqual(child.returncode, 0, err.read())
            self.assertEqual(png_size(os.path.join(work, "scan.png")), (1000, 960))
            # The sanitizers' shadow memory makes the instrumented summary's peak meaningless.
            if not os.environ.get("PACKSCAN_SANITIZED"):
                self.assertLess(usage.ru_maxrss, self.CEILING_KB, "peak resident memory in KB")


def listing_charges(path):
    """The charges of the coordinate block of a listing, read by splitting on blanks."""
    with open(path) as handle:
        lines = handle.read().splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith(" Molecular Coord")) + 2
    charges = []
    for line in lines[start:]:
        fields = line.split()
        if len(fields) != 5:
            break
        charges.append(float(fields[4]))
    return charges


class PackingFile(Work):
    """packscan-packing's file as ASE reads it: the contract of the screen."""

    def test_ase_reads_molecules_charges_and_the_step(self):
        import ase.io
        folder, _ = packscan_run(self.work, "water")
        output = os.path.join(self.work, "best.xyz")
        done = subprocess.run([os.path.join(BUILD, "packscan-packing"), folder, "-o", output], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        atoms = ase.io.read(output)
        charges = listing_charges(os.path.join(folder, "atp.dat"))
        n = len(charges)
        self.assertEqual(list(atoms.get_initial_charges()), charges * 3)
        self.assertEqual(list(atoms.arrays["molecule"]), [0] * n + [1] * n + [2] * n)
        self.assertEqual(atoms.get_chemical_symbols(), ["O", "H", "H"] * 3)
        self.assertFalse(atoms.pbc.any())
        # The report's best step: the lowest Total of the summary rows (water has no flagged step).
        total, fai = min((t, f) for f, t in report_summary(folder))
        info = atoms.info
        self.assertEqual((info["fai"], info["total"], info["energy_unit"]), (fai, total, "kJ/mol"))
        self.assertEqual((info["physical"], info["contact"], info["asterisks"]), (True, False, False))
        self.assertAlmostEqual(info["e_ac"] + 2 * info["e_ab"], info["total"], delta=2e-4)
        positions = atoms.get_positions()
        for j in range(n):
            shift = positions[2 * n + j] - positions[j]
            self.assertAlmostEqual(shift[0], 0.0, delta=1e-5)
            self.assertAlmostEqual(math.hypot(shift[1], shift[2]), info["b"], delta=2e-5)
        closest = min(math.dist(positions[i], positions[n + j]) for i in range(n) for j in range(n))
        self.assertAlmostEqual(closest, info["closest_ab"], delta=1e-3)


class PackingPlot(Work):
    def test_the_three_molecules_from_above_and_from_the_side(self):
        folder, _ = packscan_run(self.work, "contact-at-lowest")
        for step, physical in ((None, True), (12, False)):
            with self.subTest(step=step):
                packing = plot_packing.read_packing_or_run(folder, step)
                self.assertEqual(packing.name, "contact-at-lowest")  # the run folder's name
                fig = self.figure(plot_packing.draw(packing))
                for axis in fig.axes[:2]:  # from above, from the side
                    for label in "ABC":
                        collection, = by_gid(axis, "atoms-" + label)
                        self.assertEqual(len(collection.get_paths()), 27)  # camphor's atoms
                        self.assertTrue(by_gid(axis, "bond-" + label))
                title, = [t.get_text() for t in fig.findobj(lambda a: a.get_gid() == "title")]
                caption, = [t.get_text() for t in fig.findobj(lambda a: a.get_gid() == "caption")]
                self.assertEqual(title, "contact-at-lowest")
                self.assertIn("kJ/mol", caption)
                self.assertEqual("NOT PHYSICAL: contact" in caption, not physical)
                self.assertIn("step %d at" % (step or 4), caption)

    def test_command_line(self):
        folder, _ = packscan_run(self.work, "water")
        everywhere, _ = packscan_run(self.work, "contact-everywhere")
        packing = os.path.join(self.work, "water.xyz")
        subprocess.run([os.path.join(BUILD, "packscan-packing"), folder, "-o", packing], check=True)
        cases = (
            ([packing, "-o", "a.png"], 0, ""),
            ([folder, "--step", "3", "-o", "b.png"], 0, ""),
            ([everywhere, "-o", "never.png"], 2, "packscan-plot packing: %s: no step of the run is physical" % everywhere),
            ([os.path.join(folder, "rb872.dat"), "-o", "never.png"], 2,
             "packscan-plot packing: %s/rb872.dat: not an extended XYZ file of packscan-packing" % folder),
            ([packing, "--step", "3", "-o", "never.png"], 1, "packscan-plot packing: --step goes with a run folder"),
        )
        for args, status, message in cases:
            with self.subTest(args=args):
                done = run_tool("packing", *args, cwd=self.work)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
                if status == 0:
                    self.assertEqual(png_size(os.path.join(self.work, args[-1]))[0], 1100)
        self.assertFalse(os.path.exists(os.path.join(self.work, "never.png")))


class ScreenPlot(Work):
    def screen(self):
        """results.csv of packscan-summary over a run of every listing."""
        names = []
        for name in LISTINGS:
            packscan_run(self.work, name)
            names.append(name)
        results = os.path.join(self.work, "results.csv")
        with open(results, "w") as out:
            subprocess.run([os.path.join(BUILD, "packscan-summary")] + names, cwd=self.work, stdout=out, check=True)
        with open(results, newline="") as handle:
            return results, list(csv.DictReader(handle))

    def test_rows_in_scope_ranked_and_flagged_rows_marked(self):
        results, rows = self.screen()
        fig = self.figure(plot_screen.draw(plot_screen.read_screen(results), "a title", top=3))
        axis, listing = fig.axes
        physical = sorted((float(r["best_total_kjmol"]), r["name"]) for r in rows if r["physical"] == "true")
        # Ranked: the physical rows of flat molecules; the others are listed with their reason.
        inside = [(t, n) for t, n in physical if rows[[r["name"] for r in rows].index(n)]["flat"] == "true"]
        self.assertTrue(inside and len(inside) < len(physical), "the case tests nothing")
        flagged = [r for r in rows if r["physical"] == "false"]
        drawn = by_gid(axis, "physical") + by_gid(axis, "physical-non-flat")
        self.assertEqual(sorted(round(y, 4) for line in drawn for y in line.get_ydata()), [t for t, _ in physical])
        marks = by_gid(axis, "flagged") + by_gid(axis, "flagged-off-scale")
        self.assertEqual(sum(len(m.get_xdata()) for m in marks), len(flagged))
        listed, = by_gid(listing, "top-list")
        ranks = [line.split() for line in listed.get_text().splitlines() if line[:2].strip().isdigit()]
        self.assertEqual([line[-1] for line in ranks], [n for _, n in inside[:3]])
        self.assertEqual([a.get_text() for a in by_gid(axis, "top")], [str(k) for k in range(1, len(inside[:3]) + 1)])
        for _, name in physical:
            if (_, name) not in inside:
                self.assertIn("%s: non-flat" % name[:18], listed.get_text())
        self.assertIn("kJ/mol", axis.get_ylabel())

    def test_command_line(self):
        results, _ = self.screen()
        done = run_tool("screen", results, "-o", "screen.png", cwd=self.work)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(png_size(os.path.join(self.work, "screen.png")), (1300, 720))
        # Titled after the screen: the folder that holds results.csv.
        self.assertEqual(png_text(os.path.join(self.work, "screen.png")).get("Title"), os.path.basename(self.work))
        notes = os.path.join(self.work, "notes.csv")
        with open(notes, "w") as handle:
            handle.write("name,total\nx,1\n")
        done = run_tool("screen", notes, "-o", "never.png", cwd=self.work)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "packscan-plot screen: %s: no column physical, heavy_atoms, best_total_kjmol, "
                                      "lowest_total_kjmol: not a table of packscan-summary rows\n" % notes)


if __name__ == "__main__":
    unittest.main()
