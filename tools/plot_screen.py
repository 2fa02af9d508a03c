#!/usr/bin/python3
"""Draws an overview of a screen as a PNG: the best physical Total of each
molecule against its heavy atoms, from a table of packscan-summary rows (the
screen's results.csv, or packscan-summary's own output).

    tools/plot_screen.py results.csv -o screen.png [--top 20] [--title TEXT]

Rows whose result is not physical (column physical = false) are drawn apart,
as red crosses at their lowest Total, which is flagged; one beyond the scale
of the physical rows stands at the panel's edge. The TOP molecules with the
lowest physical Total are labelled with their names. Rows without a Total
(failed builds, unfinished runs) are counted in the legend. Needs Python 3
with matplotlib (Debian: python3-matplotlib).
"""
import argparse
import csv
import math
import sys

sys.dont_write_bytecode = True
from plot_common import ENERGY, PlotError, main_of, number, pyplot, save  # noqa: E402

COLUMNS = ("name", "physical", "heavy_atoms", "best_total_kjmol", "lowest_total_kjmol")
MARGIN = 0.1


class Screen:
    """The columns of a screen that the overview draws."""

    def __init__(self):
        self.physical = ([], [], [])  # heavy atoms, Total, name
        self.flagged = ([], [])       # heavy atoms, lowest Total
        self.without = 0              # rows without any Total


def read_screen(path):
    screen = Screen()
    try:
        with open(path, newline="", encoding="utf-8", errors="replace") as handle:
            table = csv.DictReader(handle)
            missing = [c for c in COLUMNS if c not in (table.fieldnames or [])]
            if missing:
                raise PlotError("%s: no column %s: not a table of packscan-summary rows" % (path, ", ".join(missing)))
            for row in table:
                heavy = number(row["heavy_atoms"])
                if row["physical"] == "true":
                    screen.physical[0].append(heavy)
                    screen.physical[1].append(number(row["best_total_kjmol"]))
                    screen.physical[2].append(row["name"])
                elif row["lowest_total_kjmol"] and math.isfinite(heavy):
                    screen.flagged[0].append(heavy)
                    screen.flagged[1].append(number(row["lowest_total_kjmol"]))
                else:
                    screen.without += 1
    except OSError as error:
        raise PlotError("cannot read %s: %s" % (path, error.strerror or error))
    return screen


def draw(screen, title, top):
    plt = pyplot("tools/plot_screen.py")
    # A fixed layout: the constrained one takes a tenth of the time of the whole plot.
    fig, (axis, listing) = plt.subplots(1, 2, figsize=(13, 7), gridspec_kw={"width_ratios": (3, 1), "wspace": 0.04})
    fig.subplots_adjust(left=0.07, right=0.99, bottom=0.08, top=0.94)
    heavy, total, names = screen.physical
    # Markers of one line each, not scatter collections: ten times faster to draw for 10,000 rows.
    axis.plot(heavy, total, "o", markersize=3.5, color="tab:blue", label="physical: best Total (%d)" % len(total),
              gid="physical")
    values = [v for v in total if math.isfinite(v)]
    if values:
        low, high = min(values), max(values)
        room = (high - low) * MARGIN or max(abs(high), 1.0) * MARGIN
        limits = (low - room, high + room)
    else:
        limits = None
    fx, fy = screen.flagged
    if fx:
        inside = [(x, y) for x, y in zip(fx, fy) if limits is None or limits[0] <= y <= limits[1]]
        below = [x for x, y in zip(fx, fy) if limits is not None and y < limits[0]]
        above = [x for x, y in zip(fx, fy) if limits is not None and y > limits[1]]
        axis.plot([x for x, _ in inside], [y for _, y in inside], "x", markersize=3, color="red", alpha=0.5,
                  label="not physical: lowest Total, flagged (%d)" % len(fx), gid="flagged")
        for where, marker, edge in ((below, "v", 0.02), (above, "^", 0.98)):
            if where:
                axis.plot(where, [edge] * len(where), marker, markersize=3, color="red", alpha=0.5, clip_on=False,
                          transform=axis.get_xaxis_transform(), gid="flagged-off-scale",
                          label="not physical, beyond the scale (%d)" % len(where))
    # The lowest Totals get their rank beside the point and a line in the list on the right.
    ranked = sorted((t, k) for k, t in enumerate(total) if math.isfinite(t))[:top]
    lines = []
    for rank, (value, k) in enumerate(ranked, 1):
        axis.annotate(str(rank), (heavy[k], value), xytext=(3, 2), textcoords="offset points", fontsize="x-small",
                      gid="top")
        lines.append("%2d  %9.2f  %s" % (rank, value, names[k][:28]))
    listing.axis("off")
    listing.set_title("lowest physical Totals (%s)" % ENERGY, fontsize="medium")
    listing.text(0, 1, "\n".join(lines) or "no physical row", va="top", family="monospace", fontsize="small",
                 transform=listing.transAxes, gid="top-list")
    if limits:
        axis.set_ylim(*limits)
    if screen.without:
        axis.plot([], [], " ", label="no Total (failed or unfinished): %d" % screen.without)
    axis.set_xlabel("heavy atoms")
    axis.set_ylabel("Total (%s): the best physical; flagged rows their lowest" % ENERGY)
    axis.set_title(title)
    axis.grid(alpha=0.3)
    axis.legend(fontsize="small")
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(description="Draw Total against heavy atoms for a screen's results.")
    parser.add_argument("results", help="results.csv of a screen, or packscan-summary's CSV output")
    parser.add_argument("-o", "--output", default="screen.png", help="the PNG to write (default: screen.png)")
    parser.add_argument("--top", type=int, default=20, help="how many of the lowest physical Totals to label (20)")
    parser.add_argument("--title", help="the title above the plot (default: packscan screen: RESULTS)")
    args = parser.parse_args(argv)

    def body():
        pyplot("tools/plot_screen.py")
        title = args.title if args.title is not None else "packscan screen: " + args.results
        save(draw(read_screen(args.results), title, args.top), args.output, title)

    return main_of("plot_screen", body)


if __name__ == "__main__":
    sys.exit(main())
