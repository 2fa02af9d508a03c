#!/usr/bin/python3
"""tools/plot_scan.py: the values it reads from a report, and the PNG it draws.

The test of a runaway report runs the real packscan-listing and packscan from
the build folder that PACKSCAN_BUILD_DIR names (ctest sets it)."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import plot_scan  # noqa: E402

EXAMPLES = ["starter", "water", "caffeine", "sexithiophene", "dodecithiophene"]


def report_text(example):
    with open(os.path.join(SOURCE, "examples", example, "expected", "rb872.dat")) as handle:
        return handle.read()


def png_size(path):
    with open(path, "rb") as handle:
        head = handle.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def same(a, b):
    return a == b or (math.isnan(a) and math.isnan(b))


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


def summary_lines(example):
    """The twelve summary rows as lists of numbers, None for a field of asterisks."""
    lines = report_text(example).splitlines()[-13:-1]
    return [[None if "*" in line[k:k + 10] else float(line[k:k + 10]) for k in range(0, 120, 10)] for line in lines]


def gap_marks(axis):
    return [line for line in axis.get_lines() if line.get_gid() == "asterisk-gap"]


class ParseReport(unittest.TestCase):
    def test_summary_rows_match_the_report_lines(self):
        for example in EXAMPLES:
            with self.subTest(example=example):
                lines = report_text(example).splitlines()
                report = plot_scan.parse_report("\n".join(lines))
                # The summary is the last thirteen lines; read them here by splitting on blanks.
                for parsed, line in zip(report.summary + [report.closing], lines[-13:]):
                    if "*" in line:
                        continue
                    self.assertEqual([parsed[c] for c in plot_scan.COLUMNS], [float(v) for v in line.split()])
                self.assertEqual(report.closing["theta"], 180.0)

    def test_steps_hold_every_trial_and_agree_with_the_summary(self):
        for example in EXAMPLES:
            with self.subTest(example=example):
                text = report_text(example)
                report = plot_scan.parse_report(text)
                trial_lines = [l for l in text.splitlines() if l.startswith(" " * 11) and len(l) == 66]
                self.assertEqual(len(report.steps), 12)
                self.assertEqual(sum(len(s.trials) for s in report.steps), len(trial_lines))
                for step, row in zip(report.steps, report.summary):
                    self.assertTrue(same(step.fai, row["theta"]))
                    for column in plot_scan.COLUMNS[1:]:
                        self.assertTrue(same(step.end[column], row[column]), column)
                    self.assertGreaterEqual(len(step.trials), 6)  # a search makes at least six trials
                last = trial_lines[-1]
                self.assertEqual(report.steps[-1].trials[-1].energy, plot_scan.number(last[41:51]))
                self.assertEqual(report.steps[-1].trials[-1].flags, tuple(int(f) for f in last[51:].split()))

    def test_fixed_columns_read_touching_fields_asterisks_and_infinities(self):
        fields = ["-1234.5678", "*" * 10, "  Infinity", "      -Inf", "       NaN", "    0.0000",
                  "-9999.9999", "   -0.0000", "   12.5000", "    1.0000", "    2.0000", "    3.0000"]
        parsed = plot_scan.row("".join(fields))
        expected = [-1234.5678, math.nan, math.inf, -math.inf, math.nan, 0.0, -9999.9999, -0.0, 12.5, 1.0, 2.0, 3.0]
        for column, value in zip(plot_scan.COLUMNS, expected):
            self.assertTrue(same(parsed[column], value), column)
        t = plot_scan.trial(" " * 11 + "   3.75716   5.04975" + "*" * 10 + "-999.56789   -1    2    0")
        self.assertEqual((t.a, t.b, t.energy, t.flags), (3.75716, 5.04975, -999.56789, (-1, 2, 0)))
        self.assertTrue(math.isnan(t.rx))

    def test_unfinished_reports_are_refused(self):
        lines = report_text("water").splitlines()
        header = next(i for i, l in enumerate(lines) if l.startswith(plot_scan.HEADER))
        cases = [
            ("ends after the type table (a bad unit record)", lines[:header - 14]),
            ("ends in the middle of the scan", lines[:header + 40]),
            ("ends before the closing row", lines[:-1]),
        ]
        for what, cut in cases:
            with self.subTest(what):
                with self.assertRaises(plot_scan.ReportError):
                    plot_scan.parse_report("\n".join(cut))


PLOT_SCAN = os.path.join(SOURCE, "tools", "plot_scan.py")


class DrawPng(unittest.TestCase):
    def test_png_is_written_with_and_without_trace_under_its_title(self):
        report = os.path.join(SOURCE, "examples", "caffeine", "expected", "rb872.dat")
        with tempfile.TemporaryDirectory() as work:
            for args, height, title in (([], 640, "packscan: " + report), (["--trace"], 960, "packscan: " + report),
                                        (["--title", "caffeine, MMFF94"], 640, "caffeine, MMFF94")):
                with self.subTest(args=args):
                    output = os.path.join(work, "scan%d.png" % len(args))
                    done = subprocess.run(["/usr/bin/python3", PLOT_SCAN, report, "-o", output] + args,
                                          capture_output=True, text=True)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(done.stderr, "")
                    self.assertEqual(png_size(output), (800, height))
                    self.assertEqual(png_text(output).get("Title"), title)
                    import matplotlib.image
                    self.assertEqual(matplotlib.image.imread(output).shape[:2], (height, 800))

    def test_a_python_without_matplotlib_gets_one_line_that_says_what_to_install(self):
        # Python started without its site packages stands for one that never had
        # matplotlib (another Python on the PATH, a bare virtual environment).
        bare = subprocess.run(["/usr/bin/python3", "-S", "-c", "import matplotlib"], capture_output=True)
        self.assertNotEqual(bare.returncode, 0, "python3 -S still imports matplotlib: the case cannot be made")
        report = os.path.join(SOURCE, "examples", "water", "expected", "rb872.dat")
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "scan.png")
            done = subprocess.run(["/usr/bin/python3", "-S", PLOT_SCAN, report, "-o", output],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 3)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertRegex(done.stderr, r"^plot_scan: this Python \(/usr/bin/python3\) cannot import matplotlib "
                                          r"\(No module named 'matplotlib'\): install it for this Python \(pip install "
                                          r"matplotlib\), or install Debian's python3-matplotlib")
            self.assertFalse(os.path.exists(output))

    def test_an_unwritable_output_gives_the_systems_reason(self):
        report = os.path.join(SOURCE, "examples", "water", "expected", "rb872.dat")
        with tempfile.TemporaryDirectory() as work:
            output = os.path.join(work, "no-such-folder", "scan.png")
            done = subprocess.run(["/usr/bin/python3", PLOT_SCAN, report, "-o", output], capture_output=True, text=True)
            self.assertEqual(done.returncode, 3)
            self.assertEqual(done.stderr, "plot_scan: cannot write %s: No such file or directory\n" % output)


class Marks(unittest.TestCase):
    def figure(self, example, trace=False):
        import matplotlib.pyplot as plt
        fig = plot_scan.draw(plot_scan.parse_report(report_text(example)), "a title", trace)
        self.addCleanup(plt.close, fig)
        return fig

    def test_the_lowest_total_is_marked(self):
        for example in EXAMPLES:
            with self.subTest(example=example):
                rows = [r for r in summary_lines(example) if r[11] is not None]
                total, fai = min((r[11], r[0]) for r in rows)
                energy = self.figure(example).axes[0]
                marks = [line for line in energy.get_lines() if line.get_gid() == "lowest-total"]
                self.assertEqual(len(marks), 1)
                self.assertEqual((list(marks[0].get_xdata()), list(marks[0].get_ydata())), ([fai], [total]))
                self.assertTrue(marks[0].get_label().startswith("lowest Total %.4f at FAI %g" % (total, fai)))
                self.assertIn(marks[0].get_label(), energy.get_legend_handles_labels()[1])
                self.assertEqual(energy.get_title(), "a title")

    def test_values_printed_as_asterisks_are_marked_gaps(self):
        for example in EXAMPLES:
            with self.subTest(example=example):
                rows = summary_lines(example)
                text = report_text(example)
                fig = self.figure(example, trace=True)
                for axis, columns in ((fig.axes[0], (11, 6, 10)), (fig.axes[1], (1, 2, 3))):
                    # One dotted line per value without a number, and one cross per curve that misses one.
                    missing = [(r[0], c) for r in rows for c in columns if r[c] is None]
                    marks = gap_marks(axis)
                    lines = [m for m in marks if m.get_linestyle() == ":"]
                    crosses = [m for m in marks if m.get_marker() == "x"]
                    self.assertEqual(sorted(m.get_xdata()[0] for m in lines), sorted(fai for fai, _ in missing))
                    self.assertEqual(sorted(x for m in crosses for x in m.get_xdata()),
                                     sorted(fai for fai, _ in missing))
                    has_key = "printed as asterisks: no value" in [t.get_text() for t in axis.get_legend().get_texts()]
                    self.assertEqual(has_key, bool(missing))
                trial_gaps = any("*" in line[41:51] for line in text.splitlines()
                                 if line.startswith(" " * 11) and len(line) == 66)
                self.assertEqual(bool(gap_marks(fig.axes[2])), trial_gaps)
        self.assertTrue(any(None in r for r in summary_lines("dodecithiophene")), "no example with asterisks")


class RunawayReport(unittest.TestCase):
    """A charged molecule kept charged runs every search to its bound of 100,000
    trials: an 80 MB report. The plot of it, with the search paths, stays
    under 200 MB of memory."""

    CEILING_KB = 200 * 1024

    def test_plot_of_an_80_mb_report_stays_under_200_mb(self):
        build = os.environ.get("PACKSCAN_BUILD_DIR")
        if not build:
            self.skipTest("PACKSCAN_BUILD_DIR names no build folder")
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([os.path.join(build, "packscan-listing"), "--keep-charge", "-o", "atp.dat",
                            os.path.join(SOURCE, "tests", "fixtures", "molecules", "benzoate.mol2")],
                           cwd=work, check=True, capture_output=True)
            subprocess.run([os.path.join(build, "packscan")], cwd=work, check=True, capture_output=True)
            report = os.path.join(work, "rb872.dat")
            self.assertGreater(os.path.getsize(report), 75e6, "the search did not run away")
            with open(os.path.join(work, "plot.err"), "w+") as err:
                child = subprocess.Popen(["/usr/bin/python3", PLOT_SCAN, report, "-o", "scan.png", "--trace"],
                                         cwd=work, stderr=err)
                _, status, usage = os.wait4(child.pid, 0)
                child.returncode = os.waitstatus_to_exitcode(status)
                err.seek(0)
                self.assertEqual(child.returncode, 0, err.read())
            self.assertEqual(png_size(os.path.join(work, "scan.png")), (800, 960))
            self.assertLess(usage.ru_maxrss, self.CEILING_KB, "peak resident memory in KB")


if __name__ == "__main__":
    unittest.main()
