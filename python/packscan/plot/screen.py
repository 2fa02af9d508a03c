"""Draws an overview of a screen as a PNG, SVG or PDF picture: each
molecule's ranking energy (Total + strain, the best physical Total plus what
holding the molecule flat costs; the Total where the table has no strain)
against its heavy atoms, from a table of packscan-summary rows (the screen's
results.csv, or packscan-summary's own output).

    packscan-plot screen results.csv -o screen.png [--top 20] [--title TEXT] [--format png|svg|pdf]

Rows in scope (physical and flat: packscan.screen.ranking) are blue dots;
physical rows out of scope (far from flat, a clash of their atoms, a strained
conformer) open orange diamonds. Rows whose result is not physical
(physical = false) are red crosses at their lowest Total, which is flagged;
one beyond the scale of the physical rows stands at the panel's edge.
Duplicates (a row whose duplicate_of names another's line, or rows with the
same formula, heavy atoms and energy, which would sit on one point) are
drawn once. The TOP rows in scope with the lowest energy get their rank
beside the point, placed so that no two labels overlap, and a line in the
list on the right, which then names the physical rows out of scope with
their reason, and the rows without any Total (failed builds, unfinished
runs). The title is the screen's name: the folder of results.csv. Needs
matplotlib (Debian: python3-matplotlib).
"""
import argparse
import contextlib
import csv
import math
import os
from dataclasses import dataclass, field

from ..screen import ranking
from .common import ENERGY, PlotError, add_output_options, main_of, number, output_format, pyplot, save, signed

COLUMNS = ("name", "physical", "heavy_atoms", "best_total_kjmol", "lowest_total_kjmol")
MARGIN = 0.1
# Rows without a Total named one by one in the list; the rest are counted by status.
WITHOUT_LISTED = 12
# The names a point keeps: the list names three rows of a point (one and two
# of its duplicates) and counts the rest.
NAMES_KEPT = 3
# Physical rows out of scope named one by one in the list; the rest are counted by reason.
OUT_LISTED = 8
# The rank labels: their size, and their distance from the points they label (pixels).
LABEL_SIZE = "small"
LABEL_GAP = 7


@dataclass(slots=True)
class Point:
    """One drawn point: a molecule, or several whose rows duplicate each
    other; `names` the first NAMES_KEPT of them in the order of the table,
    `count` how many. total: the ranking energy of a physical row, the
    lowest Total of a flagged one; reason: why a physical row is out of
    scope ("" in scope). Small, as a screen of a million distinct molecules
    holds a million of them: the first name alone until a duplicate joins."""
    heavy: float
    total: float
    in_scope: bool = True
    reason: str = ""
    index: int = 0
    first: str = ""
    count: int = 0
    others: list = None

    @property
    def names(self):
        return ([self.first] if self.count else []) + (self.others or [])

    def add(self, name):
        if not self.count:
            self.first = name
        elif len(self.others or ()) < NAMES_KEPT - 1:
            self.others = (self.others or []) + [name]
        self.count += 1


@dataclass
class Screen:
    """What the overview draws of a screen: its name, its physical points,
    its flagged points (at their lowest Total), the rows without a Total
    (name, why) and how many rows were merged into a duplicate's point."""
    name: str
    rows: int = 0
    physical: list = field(default_factory=list)
    flagged: list = field(default_factory=list)
    without: list = field(default_factory=list)
    duplicates: int = 0


def screen_name(path):
    """The screen's name: the folder that holds its results.csv (the work
    folder), or the table's own name when it has another."""
    folder, file = os.path.split(os.path.abspath(path))
    stem = os.path.splitext(file)[0]
    return os.path.basename(folder) if stem == "results" and os.path.basename(folder) else stem


def why_no_total(row):
    """Why a row has no Total, in a word: the screen's status, else the report's."""
    status = row.get("status") or ""
    if status and status != "ok":
        return status
    report = row.get("report") or ""
    return report if report and report != "complete" else "no total"


@contextlib.contextmanager
def read_rows(path):
    """The columns of a table and its rows as dictionaries, one at a time,
    each cell of a number or truth column checked: a CSV file, or a
    screen's results.sqlite."""
    from ..screen import table
    try:
        if table.is_sqlite(path):
            opened = table.open_table(path)
        else:
            handle = open(path, newline="", encoding="utf-8", errors="replace")
            reader = csv.reader(handle)
            opened = table.Table(next(reader, None) or [], (row for row in reader if row), handle.close, path=path)
        with opened:
            yield opened.header, (dict(zip(opened.header, row)) for row in opened.checked_rows())
    except table.ScreenError as error:
        raise PlotError(str(error))


def line_key(text):
    """A line as a dictionary key: a number where it is one (smaller)."""
    return int(text) if text and text.isdigit() else text


def read_screen(path, name=None):
    """The screen of a table of packscan-summary rows."""
    screen = Screen(name=name or screen_name(path))
    points = {}  # a duplicate's key (one text: few bytes a row at a million rows): its point
    lines = ({}, {})  # by physical: a row's line (a number where it is one): its point, for duplicate_of
    try:
        with read_rows(path) as (fieldnames, table):
            missing = [c for c in COLUMNS if c not in (fieldnames or [])]
            if missing:
                raise PlotError("%s: no column %s: not a table of packscan-summary rows" % (path, ", ".join(missing)))
            for index, row in enumerate(table):
                screen.rows += 1
                heavy = number(row["heavy_atoms"])
                physical = row["physical"] == "true"
                energy = ranking.ranking_energy(row) if physical else number(row["lowest_total_kjmol"])
                if not math.isfinite(energy) or not math.isfinite(heavy):
                    screen.without.append((row["name"], why_no_total(row)))
                    continue
                key = "\x00".join(("p" if physical else "f", row.get("formula", ""), row["heavy_atoms"], repr(energy)))
                # A duplicate joins the row it names when their results are of one kind.
                point = lines[physical].get(line_key(row.get("duplicate_of"))) or points.get(key)
                if point is None:
                    point = Point(heavy, energy, ranking.in_scope(row), ranking.reason(row, short=True) if physical else "",
                                  index)
                    points[key] = point
                    (screen.physical if physical else screen.flagged).append(point)
                else:
                    screen.duplicates += 1
                point.add(row["name"])
                if row.get("line"):
                    lines[physical][line_key(row["line"])] = point
    except OSError as error:
        raise PlotError("cannot read %s: %s" % (path, error.strerror or error))
    return screen


def ranked(screen, top):
    """The TOP points in scope in the ranking's order: lowest energy first
    (the first in the table of equals)."""
    return sorted((p for p in screen.physical if p.in_scope), key=lambda p: (p.total, p.index))[:top]


def out_of_scope(screen):
    """The physical points out of scope, in the ranking's order."""
    return sorted((p for p in screen.physical if not p.in_scope), key=lambda p: (p.total, p.index))


def scale(points):
    values = [p.total for p in points if math.isfinite(p.total)]
    if not values:
        return None
    low, high = min(values), max(values)
    room = (high - low) * MARGIN or max(abs(high), 1.0) * MARGIN
    return low - room, high + room


def overlaps(box, boxes):
    return any(box[0] < b[2] and b[0] < box[2] and box[1] < b[3] and b[1] < box[3] for b in boxes)


def spread(wanted, pitch, low, high):
    """Heights for labels that want to sit at `wanted` (any order), at least
    `pitch` apart and within [low, high]: neighbours that would overlap are
    merged into a block centred on what its members want."""
    order = sorted(range(len(wanted)), key=lambda k: wanted[k])
    blocks = []  # [first height, members]
    for k in order:
        blocks.append([wanted[k], [k]])
        while len(blocks) > 1 and blocks[-2][0] + len(blocks[-2][1]) * pitch > blocks[-1][0]:
            last = blocks.pop()
            members = blocks[-1][1] + last[1]
            blocks[-1] = [sum(wanted[m] for m in members) / len(members) - (len(members) - 1) * pitch / 2, members]
    heights = [0.0] * len(wanted)
    # Kept inside the panel: blocks pushed down from the top, then up from the bottom.
    ceiling = high
    for block in reversed(blocks):
        block[0] = min(block[0], ceiling - (len(block[1]) - 1) * pitch)
        ceiling = block[0] - pitch
    floor = low
    for block in blocks:
        block[0] = max(block[0], floor)
        floor = block[0] + len(block[1]) * pitch
    for first, members in blocks:
        for n, k in enumerate(members):
            heights[k] = first + n * pitch
    return heights


def label_boxes(where, columns, width, height, frame):
    """The labels' boxes (x0, y0, x1, y1) in display space: each column of
    labels beside its points, right of them (left near the panel's right
    edge), spread up and down so that none overlaps another of its column."""
    boxes = [None] * len(where)
    for members in columns:
        right = max(where[k][0] for k in members) + LABEL_GAP
        left = min(where[k][0] for k in members) - LABEL_GAP
        to_right = right + max(width[k] for k in members) <= frame.x1
        heights = spread([where[k][1] for k in members], height + 1, frame.y0 + height / 2, frame.y1 - height / 2)
        for k, y in zip(members, heights):
            x0 = right if to_right else left - width[k]
            boxes[k] = (x0, y - height / 2, x0 + width[k], y + height / 2)
    return boxes


def place_labels(axis, points, renderer):
    """Each ranked point's rank beside it, no two labels overlapping. Labels
    of points close in x share a column, spread up and down from their
    points as little as they must; a label moved away from its point gets a
    thin line to it. Columns whose labels would overlap are merged."""
    frame = axis.get_window_extent(renderer)
    where = [tuple(axis.transData.transform((p.heavy, p.total))) for p in points]
    probe = axis.text(0, 0, "0", fontsize=LABEL_SIZE)
    extent = probe.get_window_extent(renderer)
    probe.remove()
    width = [extent.width * len(str(rank)) for rank in range(1, len(points) + 1)]
    height = extent.height
    # Points closer in x than a label's width share a column.
    columns = []
    for k in sorted(range(len(points)), key=lambda k: where[k][0]):
        if columns and where[k][0] - where[columns[-1][-1]][0] < 2 * extent.width + LABEL_GAP:
            columns[-1].append(k)
        else:
            columns.append([k])
    while True:
        boxes = label_boxes(where, columns, width, height, frame)
        clash = next((n for n in range(len(columns) - 1)
                      if any(overlaps(boxes[a], [boxes[b] for b in columns[n + 1]]) for a in columns[n])), None)
        if clash is None:
            break
        columns[clash:clash + 2] = [columns[clash] + columns[clash + 1]]
    labels = []
    to_data = axis.transData.inverted()
    for rank, (point, box, (x, y)) in enumerate(zip(points, boxes, where), 1):
        centre = to_data.transform(((box[0] + box[2]) / 2, (box[1] + box[3]) / 2))
        moved = abs((box[1] + box[3]) / 2 - y) > height / 3
        arrow = {"arrowstyle": "-", "color": "0.45", "linewidth": 0.6, "shrinkA": 1, "shrinkB": 2.5} \
            if moved else None
        labels.append(axis.annotate(str(rank), (point.heavy, point.total), xytext=tuple(centre), textcoords="data",
                                    ha="center", va="center", fontsize=LABEL_SIZE, gid="top", arrowprops=arrow))
    return labels


def listing_text(screen, best):
    """The list on the right: the ranked rows in scope, the physical rows out
    of scope with their reason, then the rows without a Total."""
    lines = ["in scope, lowest %s (%s)" % (ranking.ENERGY_NAME, ENERGY), ""]
    for rank, point in enumerate(best, 1):
        lines.append("%2d %9s  %s" % (rank, signed(point.total), point.names[0][:26]))
        for other in point.names[1:3]:
            lines.append("%12s= %s" % ("", other[:26]))
        if point.count > 3:
            lines.append("%12s= ... %d more" % ("", point.count - 3))
    if not best:
        lines.append("no physical row in scope")
    outside = out_of_scope(screen)
    if outside:
        lines += ["", "out of scope (%d)" % sum(p.count for p in outside), ""]
        for point in outside[:OUT_LISTED]:
            lines.append("   %s: %s" % (point.names[0][:18], point.reason[:32]))
        rest = outside[OUT_LISTED:]
        if rest:
            counts = {}
            for point in rest:
                why = point.reason
                counts[why] = counts.get(why, 0) + point.count
            lines.append("   and %d more: %s" % (sum(counts.values()), ", ".join(
                "%s %d" % (why, n) for why, n in sorted(counts.items(), key=lambda item: (-item[1], item[0])))))
    if screen.without:
        lines += ["", "no Total (%d)" % len(screen.without), ""]
        for name, why in screen.without[:WITHOUT_LISTED]:
            lines.append("   %s: %s" % (name[:22], why))
        rest = screen.without[WITHOUT_LISTED:]
        if rest:
            counts = {}
            for _, why in rest:
                counts[why] = counts.get(why, 0) + 1
            lines.append("   and %d more: %s" % (len(rest), ", ".join(
                "%s %d" % (why, n) for why, n in sorted(counts.items(), key=lambda item: (-item[1], item[0])))))
    return "\n".join(lines)


def draw(screen, title=None, top=20):
    plt = pyplot("packscan-plot screen")
    title = screen.name if title is None else title
    # A fixed layout: the constrained one takes a tenth of the time of the whole plot.
    fig, (axis, listing) = plt.subplots(1, 2, figsize=(13, 7.2), gridspec_kw={"width_ratios": (2.6, 1),
                                                                              "wspace": 0.04})
    fig.subplots_adjust(left=0.07, right=0.99, bottom=0.2, top=0.9)
    inside = [p for p in screen.physical if p.in_scope]
    outside = [p for p in screen.physical if not p.in_scope]
    # Markers of one line each, not scatter collections: ten times faster to draw for 10,000 rows.
    axis.plot([p.heavy for p in inside], [p.total for p in inside], "o", markersize=3.5, color="tab:blue",
              label="in scope: physical and flat (%d)" % len(inside) if inside else None, gid="physical")
    if outside:
        axis.plot([p.heavy for p in outside], [p.total for p in outside], "D", markersize=4.5, markerfacecolor="none",
                  markeredgewidth=1.0, color="tab:orange", gid="physical-non-flat",
                  label="physical, out of scope: far from flat, a clash or strained (%d)" % len(outside))
    limits = scale(screen.physical)
    if screen.flagged:
        fx = [p.heavy for p in screen.flagged]
        fy = [p.total for p in screen.flagged]
        within = [(x, y) for x, y in zip(fx, fy) if limits is None or limits[0] <= y <= limits[1]]
        below = [x for x, y in zip(fx, fy) if limits is not None and y < limits[0]]
        above = [x for x, y in zip(fx, fy) if limits is not None and y > limits[1]]
        axis.plot([x for x, _ in within], [y for _, y in within], "x", markersize=3.5, color="red", alpha=0.6,
                  label="not physical: lowest Total, flagged (%d)" % len(fx) if within else None, gid="flagged")
        for points, marker, edge in ((below, "v", 0.02), (above, "^", 0.98)):
            if points:
                axis.plot(points, [edge] * len(points), marker, markersize=3.5, color="red", alpha=0.6, clip_on=False,
                          transform=axis.get_xaxis_transform(), gid="flagged-off-scale",
                          label="not physical, beyond the scale: at the edge (%d)" % len(points))
    if limits:
        axis.set_ylim(*limits)
    heavy = [p.heavy for p in screen.physical + screen.flagged]
    if heavy:
        axis.set_xlim(min(heavy) - 1.5, max(heavy) + 1.5)
    if screen.duplicates:
        axis.plot([], [], " ", label="duplicates drawn with the row they repeat: %d" % screen.duplicates)
    if screen.without:
        axis.plot([], [], " ", label="no Total (failed or unfinished, listed on the right): %d" % len(screen.without))
    axis.set_xlabel("heavy atoms")
    axis.set_ylabel("%s (%s): the best physical; flagged rows their lowest Total" % (ranking.ENERGY_NAME, ENERGY))
    axis.grid(alpha=0.3)
    # Below the panel, where it covers no point.
    axis.legend(fontsize="small", loc="upper center", bbox_to_anchor=(0.5, -0.09), ncol=2, frameon=False)
    best = ranked(screen, top)
    place_labels(axis, best, fig.canvas.get_renderer())
    listing.axis("off")
    listing.text(0, 1, listing_text(screen, best), va="top", family="monospace", fontsize="small",
                 transform=listing.transAxes, gid="top-list")
    fig.suptitle("%s: %d molecules, %d with a physical result" % (title, screen.rows,
                                                                   sum(p.count for p in screen.physical)),
                 fontsize="large", gid="title")
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(prog="packscan-plot screen", description="Draw Total against heavy atoms for a screen's results.")
    parser.add_argument("results", help="results.csv of a screen, or packscan-summary's CSV output")
    add_output_options(parser, "screen.png")
    parser.add_argument("--top", type=int, default=20,
                        help="how many rows in scope, lowest Total + strain first, to label (20)")
    parser.add_argument("--title", help="the screen's name above the plot (default: the folder of RESULTS)")
    args = parser.parse_args(argv)

    def body():
        pyplot("packscan-plot screen")
        screen = read_screen(args.results)
        title = screen.name if args.title is None else args.title
        save(draw(screen, title, args.top), args.output, title, output_format(args.output, args.format))

    return main_of("packscan-plot screen", body)
