#!/usr/bin/python3
"""The plot tools' pictures as a talk shows them: PNG, SVG and PDF; legends
that cover no data, measured with matplotlib's renderer; rank labels that do
not overlap on a screen of close Totals, duplicates drawn once, rows far from
flat, flagged and without a Total told apart; packings in element colours,
A, B and C told apart, hydrogen bonds found and drawn. Every picture made is
kept in the artefacts folder (PACKSCAN_ARTEFACTS) to be looked at.

The programs and packscan-plot come from the build folder that PACKSCAN_BIN
names, the package packscan from its python folder (ctest sets both)."""
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["PACKSCAN_BIN"]
ARTEFACTS = os.path.join(os.environ.get("PACKSCAN_ARTEFACTS") or tempfile.mkdtemp(prefix="packscan-artefacts-"),
                         "pictures")
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import to_hex  # noqa: E402
from matplotlib.legend import Legend  # noqa: E402
from matplotlib.text import Text  # noqa: E402

from packscan.plot import geometry as packing_geometry  # noqa: E402
from packscan.plot import packing as plot_packing  # noqa: E402
from packscan.plot import scan as plot_scan  # noqa: E402
from packscan.plot import screen as plot_screen  # noqa: E402
from packscan.plot.common import write_figure  # noqa: E402
from packscan.plot.geometry import Packing  # noqa: E402

# A run of caffeine, made once for the tests that draw its scan.
RUNS = tempfile.mkdtemp(prefix="packscan-pictures-")


def run_listing(work, name, listing):
    """A packscan run folder of a listing."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    shutil.copy(os.path.join(SOURCE, listing), os.path.join(folder, "atp.dat"))
    subprocess.run([os.path.join(BUILD, "packscan")], cwd=folder, check=True, capture_output=True)
    return folder


def tool(kind, *args):
    """packscan-plot KIND ARGS of the build tree."""
    return subprocess.run([os.path.join(BUILD, "packscan-plot"), kind] + [str(a) for a in args],
                          capture_output=True, text=True)


CAFFEINE_REPORT = os.path.join(run_listing(RUNS, "caffeine", "examples/caffeine/atp.dat"), "rb872.dat")


def keep(fig, name):
    """Saves a figure made in a test as an artefact, PNG and SVG, and closes it."""
    os.makedirs(ARTEFACTS, exist_ok=True)
    for form in ("png", "svg"):
        write_figure(fig, os.path.join(ARTEFACTS, "%s.%s" % (name, form)), name, form)
    plt.close(fig)


def by_gid(fig, gid):
    return fig.findobj(lambda artist: artist.get_gid() == gid)


def points_in_display(fig, axes):
    """Every data point drawn in the axes (markers and line vertices, patches' centres), in display pixels."""
    found = []
    for axis in axes:
        for line in axis.get_lines():
            xy = line.get_xydata()
            if len(xy):
                found += [tuple(p) for p in line.get_transform().transform(xy) if all(map(math.isfinite, p))]
        for collection in axis.collections:
            for path in collection.get_paths():
                vertices = collection.get_transform().transform(path.vertices)
                found += [tuple((vertices.min(axis=0) + vertices.max(axis=0)) / 2)]
    return found


def legends(fig):
    return [legend for legend in fig.findobj(Legend)]


def inside(point, box):
    return box.x0 <= point[0] <= box.x1 and box.y0 <= point[1] <= box.y1


def write_table(path, rows):
    columns = ["name", "status", "report", "physical", "total", "best_total_kjmol", "lowest_total_kjmol",
               "heavy_atoms", "formula", "molecule_flags", "line", "flat", "duplicate_of"]
    with open(path, "w", newline="") as handle:
        table = csv.DictWriter(handle, fieldnames=columns, lineterminator="\n")
        table.writeheader()
        for line, row in enumerate(rows, 1):
            full = {column: "" for column in columns}
            full.update(line=str(line), status="ok", report="complete")
            full.update(row)
            table.writerow(full)
    return path


def close_screen(folder):
    """A screen whose 20 lowest Totals lie within 1.5 kJ/mol at four heavy-atom counts, with a
    duplicate by duplicate_of, one by the same formula and Total, rows far from flat, flagged
    rows and failed ones."""
    rows = []
    for k in range(36):
        heavy = (6, 7, 10, 12)[k % 4]
        total = -40.0 + 1.5 * ((k * 7) % 36) / 36 + (0 if k < 24 else 10 + k)
        rows.append({"name": "m%02d" % k, "physical": "true", "total": "%.4f" % total,
                     "best_total_kjmol": "%.4f" % total, "lowest_total_kjmol": "%.4f" % total,
                     "heavy_atoms": str(heavy), "formula": "C%dH%d" % (heavy, heavy)})
    rows[5].update(molecule_flags="non-flat")  # far from flat by the molecule flag
    rows[9].update(flat="false")               # far from flat by the column flat
    rows.append(dict(rows[0], name="m00-again", duplicate_of="1"))            # a duplicate by duplicate_of
    rows.append(dict(rows[2], name="m02-same", line=""))                      # the same formula and Total
    rows.append({"name": "bent", "physical": "false", "lowest_total_kjmol": "-39.5000", "heavy_atoms": "8",
                 "formula": "C8H18", "molecule_flags": "non-flat"})
    rows.append({"name": "overlap", "physical": "false", "lowest_total_kjmol": "-912345.0000", "heavy_atoms": "9",
                 "formula": "C9H20"})
    rows.append({"name": "broken", "status": "invalid-smiles", "report": "no-report"})
    rows.append({"name": "copper", "status": "no-parameters", "report": "no-report"})
    os.makedirs(folder, exist_ok=True)
    return write_table(os.path.join(folder, "results.csv"), rows), rows


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="packscan-pictures-")
        self.addCleanup(shutil.rmtree, self.work, True)


class Formats(Work):
    """Each tool writes PNG, SVG or PDF, chosen by -o's extension or by
    --format, the title in the file, the same bytes for the same picture."""

    def test_every_tool_every_format(self):
        urea = run_listing(self.work, "urea", "examples/urea/atp.dat")
        results, _ = close_screen(os.path.join(self.work, "close-screen"))
        heads = {"png": (b"\x89PNG\r\n\x1a\n", b"Title"), "svg": (b"<?xml", b"<dc:title>"),
                 "pdf": (b"%PDF", b"/Title")}
        cases = (  # tool, its input and options, the title it gives
            ("scan", [CAFFEINE_REPORT, "--trace", "--title", "caffeine"], "caffeine"),
            ("packing", [urea], "urea"),
            ("screen", [results], "close-screen"),
        )
        os.makedirs(ARTEFACTS, exist_ok=True)
        for name, args, title in cases:
            for form in ("png", "svg", "pdf"):
                with self.subTest(tool=name, form=form):
                    named = os.path.join(self.work, "%s.%s" % (name, form))
                    chosen = os.path.join(self.work, "%s-%s.picture" % (name, form))
                    for output, extra in ((named, []), (chosen, ["--format", form])):
                        done = tool(name, *args, "-o", output, *extra)
                        self.assertEqual((done.returncode, done.stderr), (0, ""))
                    with open(named, "rb") as handle:
                        data = handle.read()
                    magic, title_key = heads[form]
                    self.assertTrue(data.startswith(magic), data[:20])
                    self.assertIn(title_key, data)
                    if form != "pdf":  # PDF keeps its title as UTF-16 in a string
                        self.assertIn(title.encode(), data)
                    # Chosen by --format, made a second time: the same bytes.
                    with open(chosen, "rb") as handle:
                        self.assertEqual(handle.read(), data, "the same picture, other bytes")
                    shutil.copy(named, ARTEFACTS)


class LegendsCoverNoData(Work):
    """No data point of any panel lies inside a legend, as the renderer lays them out."""

    def check(self, fig, axes, name):
        fig.canvas.draw()
        renderer = fig.canvas.get_renderer()
        boxes = [legend.get_window_extent(renderer) for legend in legends(fig)]
        points = points_in_display(fig, axes)
        self.assertTrue(boxes and len(points) > 20, "nothing to check")
        covered = [(p, box) for p in points for box in boxes if inside(p, box)]
        self.assertEqual(covered, [])
        keep(fig, name)

    def test_scan_with_search_paths(self):
        folder = run_listing(self.work, "contact-at-lowest", "tests/fixtures/verdicts/camphor-contact-at-lowest.dat")
        for run, name in ((CAFFEINE_REPORT, "scan-caffeine"), (folder, "scan-contact-at-lowest")):
            with self.subTest(run=name):
                fig = plot_scan.draw(plot_scan.read_scan(run, trace=True), name, trace=True)
                self.check(fig, fig.axes[:3], name)

    def test_screen(self):
        results, _ = close_screen(os.path.join(self.work, "close-screen"))
        fig = plot_screen.draw(plot_screen.read_screen(results))
        self.check(fig, fig.axes[:1], "screen-close-totals-legend")

    def test_packing(self):
        urea = run_listing(self.work, "urea", "examples/urea/atp.dat")
        fig = plot_packing.draw(plot_packing.read_packing_or_run(urea, 7))
        self.check(fig, fig.axes[:2], "packing-urea-step-7-legend")

    def test_scan_traces_told_apart(self):
        steps = plot_scan.read_scan(CAFFEINE_REPORT, trace=True)
        fig = plot_scan.draw(steps, "caffeine", trace=True)
        traces = by_gid(fig, "trace")
        self.assertEqual(len(traces), 12)
        looks = {(to_hex(t.get_color()), str(t.get_linestyle())) for t in traces}
        self.assertEqual(len(looks), 12, "two search paths look the same")
        # Neighbouring steps differ in colour.
        colours = [to_hex(t.get_color()) for t in traces]
        self.assertTrue(all(a != b for a, b in zip(colours, colours[1:])))
        plt.close(fig)


class ScreenPicture(Work):
    def test_labels_of_close_totals_do_not_overlap(self):
        results, rows = close_screen(os.path.join(self.work, "close-screen"))
        screen = plot_screen.read_screen(results)
        fig = plot_screen.draw(screen, top=20)
        fig.canvas.draw()
        renderer = fig.canvas.get_renderer()
        axis = fig.axes[0]
        labels = sorted(by_gid(fig, "top"), key=lambda a: int(a.get_text()))
        self.assertEqual([a.get_text() for a in labels], [str(k) for k in range(1, 21)])
        # The labels' text, without the lines that lead some of them to their points.
        boxes = [Text.get_window_extent(label, renderer) for label in labels]
        frame = axis.get_window_extent(renderer)
        for k, box in enumerate(boxes):
            self.assertTrue(frame.x0 <= box.x0 and box.x1 <= frame.x1 and frame.y0 <= box.y0 and box.y1 <= frame.y1,
                            "label %d leaves the panel" % (k + 1))
            for j in range(k):
                self.assertFalse(box.overlaps(boxes[j]), "labels %d and %d overlap" % (j + 1, k + 1))
        # Label k points at the k-th lowest Total of the rows in scope (flat), duplicates counted once.
        distinct = sorted({(float(r["best_total_kjmol"]), r["heavy_atoms"]) for r in rows
                           if r.get("physical") == "true" and r.get("flat") != "false"
                           and "non-flat" not in r.get("molecule_flags", "")})
        self.assertEqual([(round(a.xy[1], 4), str(int(a.xy[0]))) for a in labels], distinct[:20])
        # The labels that had to move from their points are led back to them by a line.
        for label, box in zip(labels, boxes):
            point = axis.transData.transform(label.xy)
            if abs((box.y0 + box.y1) / 2 - point[1]) > box.height:
                self.assertIsNotNone(label.arrow_patch, "label %s far from its point without a line" % label.get_text())
        keep(fig, "screen-close-totals")

    def test_duplicates_once_and_every_kind_of_row_marked(self):
        results, rows = close_screen(os.path.join(self.work, "close-screen"))
        screen = plot_screen.read_screen(results)
        self.assertEqual(screen.name, "close-screen")
        self.assertEqual(screen.duplicates, 2)
        fig = plot_screen.draw(screen, top=20)
        flat, = by_gid(fig, "physical")
        bent, = by_gid(fig, "physical-non-flat")
        self.assertEqual((flat.get_marker(), bent.get_marker()), ("o", "D"))
        self.assertEqual(len(flat.get_xdata()) + len(bent.get_xdata()), 36)  # 38 physical rows, 2 duplicates
        self.assertEqual(sorted(round(y, 4) for y in bent.get_ydata()),
                         sorted(float(rows[k]["best_total_kjmol"]) for k in (5, 9)))
        flagged = by_gid(fig, "flagged") + by_gid(fig, "flagged-off-scale")
        self.assertEqual(sum(len(m.get_xdata()) for m in flagged), 2)
        self.assertEqual({m.get_marker() for m in by_gid(fig, "flagged")}, {"x"})
        listing, = by_gid(fig, "top-list")
        text = listing.get_text()
        for name, why in (("broken", "invalid-smiles"), ("copper", "no-parameters")):
            self.assertIn("%s: %s" % (name, why), text)
        self.assertIn("no Total (2)", text)
        self.assertRegex(text, r"(?m)^ 1 +\u221240\.00  m00\n +=  ?m00-again$")
        self.assertIn("= m02-same", text)
        title, = by_gid(fig, "title")
        self.assertEqual(title.get_text(), "close-screen: 42 molecules, 38 with a physical result")
        keep(fig, "screen-kinds-of-rows")


def formamide(shift=(0.0, 0.0, 0.0)):
    """Formamide in the xy plane: C, O, N, H on C, H on N (two), moved by shift."""
    atoms = (("C", 0.000, 0.420), ("O", 1.200, 0.650), ("N", -0.900, -0.560), ("H", -0.450, 1.420),
             ("H", -1.880, -0.350), ("H", -0.620, -1.530))
    return [(s, [x + shift[0], y + shift[1], shift[2]]) for s, x, y in atoms]


def pair(donor_atom, acceptor_atom, distance, donor_molecule=0, acceptor_molecule=1, third=2):
    """A packing of three formamides: the acceptor's atom `distance` Å from the donor's atom,
    along the donor's N-H (or C-H) bond; the third far away."""
    donor = formamide()
    towards = [donor[donor_atom][1][k] - donor[2 if donor[donor_atom][0] == "H" and donor_atom > 3 else 0][1][k]
               for k in range(3)]
    length = math.sqrt(sum(v * v for v in towards))
    target = [donor[donor_atom][1][k] + distance * towards[k] / length for k in range(3)]
    acceptor = formamide([target[k] - formamide()[acceptor_atom][1][k] for k in range(3)])
    far = formamide((0.0, 40.0, 0.0))
    molecules = {donor_molecule: donor, acceptor_molecule: acceptor, third: far}
    symbols, positions, molecule = [], [], []
    for index in range(3):
        for symbol, position in molecules[index]:
            symbols.append(symbol)
            positions.append(position)
            molecule.append(index)
    return Packing(name="formamide", symbols=symbols, positions=positions, molecule=molecule)


class HydrogenBonds(unittest.TestCase):
    def test_cases(self):
        # atom 5 is the H on N, 3 the H on C, 1 the O, 2 the N
        cases = (  # what, packing, hydrogen bonds (H's molecule, acceptor's element and molecule, distance)
            ("N-H of A to O of B", pair(5, 1, 1.95), [(0, "O", 1, 1.95)]),
            ("N-H of A to N of B", pair(5, 2, 2.1), [(0, "N", 1, 2.1)]),
            ("too far", pair(5, 1, 2.6), []),
            ("N-H of A to O of C", pair(5, 1, 1.95, acceptor_molecule=2, third=1), [(0, "O", 2, 1.95)]),
            ("N-H of B to O of A", pair(5, 1, 1.95, donor_molecule=1, acceptor_molecule=0), [(1, "O", 0, 1.95)]),
            ("C-H is no donor", pair(3, 1, 1.95), []),
            ("B with C: not a pair the energy counts", pair(5, 1, 1.95, donor_molecule=1, acceptor_molecule=2,
                                                            third=0), []),
        )
        for what, packing, expected in cases:
            with self.subTest(what):
                found = packing_geometry.hydrogen_bonds(packing)
                self.assertEqual([(packing.molecule[h], packing.symbols[a], packing.molecule[a], round(d, 3))
                                  for h, a, d in found], expected)
                for h, _, _ in found:
                    self.assertEqual(packing.symbols[h], "H")

    def test_drawn_dashed_in_both_views_of_a_real_run(self):
        # urea's step 7 holds an N-H of B 2.43 Å from the O of A.
        with tempfile.TemporaryDirectory() as work:
            packing = plot_packing.read_packing_or_run(run_listing(work, "urea", "examples/urea/atp.dat"), 7)
        found = packing_geometry.hydrogen_bonds(packing)
        self.assertEqual([(packing.molecule[h], packing.symbols[a], packing.molecule[a]) for h, a, _ in found],
                         [(1, "O", 0)])
        self.assertTrue(2.0 < found[0][2] < 2.5)
        fig = plot_packing.draw(packing)
        drawn = by_gid(fig, "hydrogen-bonds")
        self.assertEqual(len(drawn), 2)  # from above, from the side
        for lines in drawn:
            self.assertEqual(len(lines.get_segments()), 1)
            self.assertTrue(lines.get_linestyle()[0][1], "not dashed")
        self.assertIn("hydrogen bonds, H\u00b7\u00b7\u00b7N/O < 2.5 \u00c5 (1)",
                      [t.get_text() for legend in legends(fig) for t in legend.get_texts()])
        keep(fig, "packing-urea-step-7")


class PackingPicture(Work):
    def test_element_colours_and_the_three_molecules_told_apart(self):
        caffeine = run_listing(self.work, "caffeine", "examples/caffeine/atp.dat")
        packing = plot_packing.read_packing_or_run(caffeine)
        fig = plot_packing.draw(packing)
        top = fig.axes[0]
        faces = {}
        for label in "ABC":
            collection, = [c for c in top.collections if c.get_gid() == "atoms-" + label]
            index = "ABC".index(label)
            # Atoms are drawn farthest first: match each circle to its atom by its centre.
            centres = [(path.vertices.min(axis=0) + path.vertices.max(axis=0)) / 2 for path in collection.get_paths()]
            atoms = packing_geometry.members(packing, index)
            colours = [to_hex(c) for c in collection.get_facecolors()]
            faces[label] = {}
            for centre, colour in zip(centres, colours):
                atom = min(atoms, key=lambda k: math.dist(packing.positions[k][:2], centre))
                self.assertLess(math.dist(packing.positions[atom][:2], centre), 1e-6)
                faces[label].setdefault(packing.symbols[atom], set()).add(colour)
        # A in Jmol's colours, one colour per element.
        self.assertEqual(faces["A"], {"C": {"#909090"}, "H": {"#ffffff"}, "N": {"#3050f8"}, "O": {"#ff0d0d"}})
        # B and C paler than A and unlike each other, element by element.
        for element in ("C", "N", "O"):
            a, b, c = (faces[m][element] for m in "ABC")
            self.assertEqual(len(b | c), 2)
            self.assertTrue(a.isdisjoint(b | c))
            brightness = [sum(matplotlib.colors.to_rgb(next(iter(s)))) for s in (a, b, c)]
            self.assertLess(brightness[0], min(brightness[1:]))
        self.assertEqual({t.get_text() for t in fig.axes[0].texts if t.get_gid()}, {"A", "B", "C"})
        keep(fig, "packing-caffeine")

    def test_title_names_the_molecule_with_units_and_one_precision(self):
        caffeine = run_listing(self.work, "caffeine", "examples/caffeine/atp.dat")
        packing = plot_packing.read_packing_or_run(caffeine)
        fig = plot_packing.draw(packing)
        title, = by_gid(fig, "title")
        caption, = by_gid(fig, "caption")
        self.assertEqual(title.get_text(), "caffeine")
        text = caption.get_text()
        numbers = re.findall(r"\u2212?\d+\.\d+", text)
        self.assertEqual(len(numbers), 9)  # Total, two pair energies, a, b, Rx, planes, two closest atoms
        self.assertTrue(all(len(n.split(".")[1]) == 2 for n in numbers), numbers)
        self.assertEqual(len(re.findall(r"\d kJ/mol", text)), 3)
        self.assertEqual(len(re.findall(r"\d \u00c5", text)), 6)
        self.assertIn("Total %s kJ/mol" % ("%.2f" % packing.info["total"]).replace("-", "\u2212"), text)
        # The side view marks the planes of A and C and how far apart they lie.
        a = [packing.positions[k][2] for k in packing_geometry.members(packing, 0)]
        c = [packing.positions[k][2] for k in packing_geometry.members(packing, 2)]
        apart = abs(sum(c) / len(c) - sum(a) / len(a))
        label, = by_gid(fig, "stacking-label")
        self.assertEqual(label.get_text(), "%.2f \u00c5" % apart)
        self.assertIn("A and C planes %.2f \u00c5 apart" % apart, text)
        plt.close(fig)
        # Named by a file's folder when the file is the screen's best.xyz, else by the file.
        best = os.path.join(caffeine, "best.xyz")
        subprocess.run([os.path.join(BUILD, "packscan-packing"), caffeine, "-o", best], check=True)
        shutil.copy(best, os.path.join(self.work, "naphthalene-best.xyz"))
        self.assertEqual(plot_packing.read_packing(best).name, "caffeine")
        self.assertEqual(plot_packing.read_packing(os.path.join(self.work, "naphthalene-best.xyz")).name,
                         "naphthalene-best")


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(RUNS, ignore_errors=True)
