#!/usr/bin/python3
"""Draws a finished packscan report (rb872.dat) as a PNG.

The top panel shows the total packing energy and the two pair energies of each
orientation step against the orientation angle (the summary rows), with the
lowest Total marked; the second panel the placement parameters a, b and Rx.
With --trace a third panel shows the search path of every step: the energy of
each trial against its number, trial 0 being the start placement.

    tools/plot_scan.py rb872.dat -o scan.png [--trace] [--title TEXT]

Values that the report prints as asterisks (too wide for their field) have no
number: they show as gaps, marked with a dotted line and a cross in the colour
of their curve. The report is read line by line and the trials are kept column
by column, so a runaway search of 100,000 trials per step plots in little
memory. Needs Python 3 with matplotlib (Debian: python3-matplotlib).
"""
import argparse
import math
import sys
from array import array
from dataclasses import dataclass, field

STEPS = 12
ROW_FIELDS = 12
FIELD = 10
HEADER = "  Theta      a         b         Rx"
# Columns of a step row and of a summary row, in report order.
# A search path longer than twice this many trials is drawn as the lowest and
# highest value of each of this many stretches.
TRACE_STRETCHES = 2000
COLUMNS = ("theta", "a", "b", "rx", "ry", "rz", "e_ab", "fx", "fy", "fz", "e_ac", "total")
NO_MATPLOTLIB = ("plot_scan: this Python (%s) cannot import matplotlib (%s): install it for this Python "
                 "(pip install matplotlib), or install Debian's python3-matplotlib and run /usr/bin/python3 "
                 "tools/plot_scan.py")


class ReportError(Exception):
    """The text is not a finished packscan report."""


@dataclass
class Trial:
    a: float
    b: float
    rx: float
    energy: float
    flags: tuple


@dataclass
class Trials:
    """The trials of one search, held column by column: a report can hold
    100,000 of them per step, and one object per trial would take gigabytes."""
    a: array = field(default_factory=lambda: array("d"))
    b: array = field(default_factory=lambda: array("d"))
    rx: array = field(default_factory=lambda: array("d"))
    energy: array = field(default_factory=lambda: array("d"))
    flags: array = field(default_factory=lambda: array("b"))  # three per trial

    def __len__(self):
        return len(self.energy)

    def __getitem__(self, k):
        k = range(len(self.energy))[k]
        return Trial(self.a[k], self.b[k], self.rx[k], self.energy[k], tuple(self.flags[3 * k:3 * k + 3]))


@dataclass
class Step:
    fai: float
    start: dict
    trials: Trials = field(default_factory=Trials)
    end: dict = None


@dataclass
class Report:
    steps: list
    summary: list  # twelve rows, one per step, first column the orientation angle
    closing: dict  # step 1 again under the angle 180


def number(text):
    """A fixed-column field: asterisks (no room for the value) give NaN."""
    if "*" in text and not text.strip().strip("*"):
        return math.nan
    return float(text)  # also reads Infinity, -Infinity, Inf, -Inf and NaN, with blanks around


def row(line):
    values = [number(line[k * FIELD:(k + 1) * FIELD]) for k in range(ROW_FIELDS)]
    return dict(zip(COLUMNS, values))


def is_row(line):
    return len(line) == ROW_FIELDS * FIELD and not line.startswith(" " * 11)


def is_trial(line):
    return len(line) == 66 and line.startswith(" " * 11)


def trial(line):
    flags = tuple(int(line[51 + 5 * k:56 + 5 * k]) for k in range(3))
    return Trial(number(line[11:21]), number(line[21:31]), number(line[31:41]), number(line[41:51]), flags)


def add_trial(trials, line):
    trials.a.append(number(line[11:21]))
    trials.b.append(number(line[21:31]))
    trials.rx.append(number(line[31:41]))
    trials.energy.append(number(line[41:51]))
    trials.flags.extend((int(line[51:56]), int(line[56:61]), int(line[61:66])))


def parse_lines(lines):
    """The report from an iterable of its lines (a file object will do), read once."""
    lines = (line.rstrip("\r\n") for line in lines)
    if not any(line.startswith(HEADER) for line in lines):
        raise ReportError("no table header: the run ended before the orientation scan")
    steps, rows = [], []
    for line in lines:  # the lines after the header
        if is_trial(line):
            if not steps or steps[-1].start is None or steps[-1].end is not None:
                raise ReportError("a search trial outside an orientation step")
            add_trial(steps[-1].trials, line)
        elif line.startswith(" FAI = "):
            if len(steps) == STEPS:
                raise ReportError("more than twelve orientation steps")
            steps.append(Step(fai=number(line[7:17]), start=None))
        elif is_row(line):
            if steps and steps[-1].start is None:
                steps[-1].start = row(line)
            elif steps and steps[-1].end is None:
                steps[-1].end = row(line)
            else:
                rows.append(row(line))
        elif line.strip():
            raise ReportError("unexpected line in the scan: " + line.strip()[:40])
    if len(steps) < STEPS or steps[-1].end is None or len(rows) < STEPS + 1:
        raise ReportError("the report ends before the summary rows: the run did not finish")
    return Report(steps=steps, summary=rows[:STEPS], closing=rows[STEPS])


def parse_report(text):
    return parse_lines(text.splitlines())


def lowest_total(report):
    """(FAI, Total) of the summary row with the lowest Total, or None when no Total is a number."""
    finite = [(r["total"], r["theta"]) for r in report.summary if math.isfinite(r["total"])]
    if not finite:
        return None
    total, fai = min(finite)
    return fai, total


def gaps(x, values):
    """The x of each value without a number (asterisks, or Inf/NaN)."""
    return [xk for xk, v in zip(x, values) if not math.isfinite(v)]


def mark_gaps(axis, where, colour, height=0.03, lines=True):
    """Marks gaps with a cross in the curve's colour near the foot of the panel
    (at `height`, a fraction of the panel, so that the crosses of several curves
    stand apart) and, with `lines`, a dotted line across the panel."""
    if not where:
        return False
    if lines:
        for xk in where:
            axis.axvline(xk, color="red", linestyle=":", alpha=0.5, gid="asterisk-gap")
    axis.plot(where, [height] * len(where), "x", color=colour, markersize=8, clip_on=False,
              transform=axis.get_xaxis_transform(), gid="asterisk-gap")
    return True


def envelope(values, stretches=TRACE_STRETCHES):
    """(x, y) of a long search path cut to the lowest and the highest value of
    each of `stretches` stretches of trials, in trial order: all that a panel
    800 pixels wide can show of 100,000 trials, in a small part of the memory.
    A stretch without any number gives a gap."""
    if len(values) <= 2 * stretches:
        return range(len(values)), values
    size = math.ceil(len(values) / stretches)
    xs, ys = array("d"), array("d")
    for start in range(0, len(values), size):
        finite = [(v, start + k) for k, v in enumerate(values[start:start + size]) if math.isfinite(v)]
        if not finite:
            xs.append(start)
            ys.append(math.nan)
            continue
        for v, k in sorted({min(finite), max(finite)}, key=lambda point: point[1]):
            xs.append(k)
            ys.append(v)
    return xs, ys


def draw(report, title, trace=False):
    """The figure of a report; matplotlib must be importable."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D

    panels = 3 if trace else 2
    fig, axes = plt.subplots(panels, 1, figsize=(8, 3.2 * panels), constrained_layout=True)
    angle = [r["theta"] for r in report.summary]
    energy, placement = axes[0], axes[1]
    series = {
        energy: (("total", "o-", "Total (best found)"), ("e_ab", "s--", "A with B (last trial)"),
                 ("e_ac", "^--", "A with C (last trial)")),
        placement: (("a", "o-", "a"), ("b", "o-", "b"), ("rx", "o-", "Rx")),
    }
    gap_key = Line2D([], [], color="red", linestyle=":", marker="x", label="printed as asterisks: no value")
    for axis, curves in series.items():
        gapped = False
        for k, (column, style, label) in enumerate(curves):
            values = [r[column] for r in report.summary]
            line, = axis.plot(angle, values, style, label=label, color="black" if column == "total" else None)
            gapped |= mark_gaps(axis, gaps(angle, values), line.get_color(), height=0.03 + 0.05 * k)
        if axis is energy:
            lowest = lowest_total(report)
            if lowest:
                unknown = gaps(angle, [r["total"] for r in report.summary])
                axis.plot([lowest[0]], [lowest[1]], "*", color="red", markersize=16, zorder=5, gid="lowest-total",
                          label="lowest Total %.4f at FAI %g%s" %
                          (lowest[1], lowest[0], " (of those with a value)" if unknown else ""))
        handles = axis.get_legend_handles_labels()[0] + ([gap_key] if gapped else [])
        axis.legend(handles=handles, fontsize="small")
        axis.set_xlabel("orientation angle FAI (degrees)")
        axis.grid(alpha=0.3)
    energy.set_ylabel("energy")
    energy.set_title(title)
    placement.set_ylabel("length")
    if trace:
        path = axes[2]
        colours = plt.get_cmap("viridis")
        gapped = False
        for k, step in enumerate(report.steps):
            energies = array("d", [step.start["total"]]) + step.trials.energy
            colour = colours(k / (STEPS - 1))
            path.plot(*envelope(energies), "-", color=colour, label="FAI %g" % step.fai)
            where = gaps(range(len(energies)), energies)
            if len(where) > TRACE_STRETCHES:  # one cross per stretch is all the panel can show
                size = math.ceil(len(energies) / TRACE_STRETCHES)
                where = sorted({xk // size * size for xk in where})
            gapped |= mark_gaps(path, where, colour, lines=False)
        path.set_xlabel("trial number (0: start placement)")
        path.set_ylabel("total energy of the trial")
        path.grid(alpha=0.3)
        handles = path.get_legend_handles_labels()[0] + ([gap_key] if gapped else [])
        path.legend(handles=handles, fontsize="x-small", ncol=4)
    return fig


def plot(report, output, title, trace=False):
    """Writes the figure as a PNG; the title is also the PNG's Title text."""
    import matplotlib.pyplot as plt
    fig = draw(report, title, trace)
    try:
        fig.savefig(output, dpi=100, metadata={"Title": title})
    finally:
        plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Plot a finished packscan report (rb872.dat) as a PNG.")
    parser.add_argument("report", nargs="?", default="rb872.dat", help="the report (default: rb872.dat)")
    parser.add_argument("-o", "--output", default="scan.png", help="the PNG to write (default: scan.png)")
    parser.add_argument("--trace", action="store_true", help="add the search path of every orientation step")
    parser.add_argument("--title", help="the title above the plot (default: packscan: REPORT)")
    args = parser.parse_args(argv)
    try:
        import matplotlib  # noqa: F401  (before reading what may be a long report)
    except ImportError as error:
        print(NO_MATPLOTLIB % (sys.executable, error), file=sys.stderr)
        return 3
    try:
        with open(args.report, encoding="ascii", errors="replace") as handle:
            report = parse_lines(handle)
    except OSError as error:
        print("plot_scan: cannot read %s: %s" % (args.report, error.strerror), file=sys.stderr)
        return 2
    except (ReportError, ValueError) as error:
        print("plot_scan: %s: %s" % (args.report, error), file=sys.stderr)
        return 2
    title = args.title if args.title is not None else "packscan: " + args.report
    try:
        plot(report, args.output, title, args.trace)
    except OSError as error:
        print("plot_scan: cannot write %s: %s" % (args.output, error.strerror or error), file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
