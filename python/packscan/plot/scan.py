"""Draws the orientation scan of a finished packscan run as a PNG, SVG or PDF picture.

The top panel shows each orientation step's Total and its two pair energies
E(A, B) and E(A, C) at the step's best point, in kJ/mol, with the best
physical step marked; the second panel a, b and Rx of those points. Steps
whose result is not physical (packscan-summary's flags: close contacts, values
the report prints as asterisks, a search stopped at its bound) are marked; a
value of one too far off the scale of the others stands at the panel's edge.
With --trace a third panel shows the search path of every step: the Total of
each trial against its number, trial 0 being the start placement.

    packscan-plot scan RUN -o scan.png [--trace] [--title TEXT] [--format png|svg|pdf]

RUN is a run folder or its report rb872.dat. The values are the run's
result.json, read with packscan.load; a search path comes as arrays, so a
runaway search of 100,000 trials per step plots in little memory. Needs
matplotlib (Debian: python3-matplotlib).
"""
import argparse
import math
from array import array
from dataclasses import dataclass, field

import packscan

from .common import ENERGY, add_output_options, load_result, main_of, output_format, pyplot, run_folder, save

# A search path longer than twice this many trials is drawn as the lowest and
# highest value of each of this many stretches.
TRACE_STRETCHES = 2000
# The room around the values of the physical steps that a panel shows.
MARGIN = 0.15
# Colours of the search paths (matplotlib's tab10 without its greys and pale ones).
TRACE_COLOURS = ("tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown")


@dataclass
class Trials:
    """The search path of one step: the Total of every trial, held as an array
    (a report can hold 100,000 trials per step; trial 0 is the start), and a,
    b and Rx of the last trial, which left the copies of the coordinate files."""
    total: array = field(default_factory=lambda: array("d"))
    last: tuple = (math.nan, math.nan, math.nan)

    def __len__(self):
        return len(self.total)


@dataclass
class Step:
    """One orientation step as the panels draw it: the result's step (a
    packscan.Step, drawn at its best point), whether it is the run's best
    (its lowest Total among the physical steps, Result.best), and its search
    path on request."""
    of: packscan.Step
    best: bool = False
    path: Trials = None


def steps_of_result(result, trace):
    """The twelve steps of a packscan.Result, with their search paths on request."""
    steps = []
    best = result.best.step if result.best else None
    for s in result.steps:
        step = Step(s, best=s.step == best)
        if trace:
            search = result.search(s.step)
            step.path = Trials(array("d", [s.start.total]))  # trial 0: the start
            step.path.total.extend(search.total.tolist())
            step.path.last = (search.a[-1], search.b[-1], search.rx[-1]) if len(search) else (s.start.a, s.start.b,
                                                                                            s.start.rx)
        steps.append(step)
    return steps


def read_scan(run, trace=False):
    """The steps of a run (a folder, or its rb872.dat), with their search paths on request."""
    return steps_of_result(load_result(run_folder(run)), trace)


def best_step(steps):
    """The run's best step, as its result names it, or None."""
    return next((step for step in steps if step.best), None)


def scale(values):
    """(low, high) of a panel that shows these values with some room, or None."""
    finite = [v for v in values if math.isfinite(v)]
    if not finite:
        return None
    low, high = min(finite), max(finite)
    room = (high - low) * MARGIN or max(abs(high), 1.0) * MARGIN
    return low - room, high + room


def off_scale(axis, x, values, limits, colour):
    """Draws the values beyond the panel's limits at its edge, as triangles
    pointing the way they lie; gives how many there were."""
    if limits is None:
        return 0
    low, high = limits
    above = [(xk, v) for xk, v in zip(x, values) if math.isfinite(v) and v > high]
    below = [(xk, v) for xk, v in zip(x, values) if math.isfinite(v) and v < low]
    for points, marker, edge in ((above, "^", 0.97), (below, "v", 0.03)):
        if points:
            axis.plot([xk for xk, _ in points], [edge] * len(points), marker, color=colour, markersize=9,
                      transform=axis.get_xaxis_transform(), clip_on=False, gid="off-scale")
    return len(above) + len(below)


def limits_of(steps, columns):
    """The scale of the physical steps' values, or of all when none is physical."""
    chosen = [s for s in steps if s.of.physical] or steps
    return scale([getattr(s.of.best, c) for s in chosen for c in columns])


def draw_panel(axis, steps, curves, ylabel):
    """One panel: a curve per column against FAI, flagged steps marked with a
    red ring, values far off the scale of the physical steps at the edge."""
    fai = [s.of.fai for s in steps]
    limits = limits_of(steps, [c for c, _, _ in curves])
    outside = 0
    for column, style, label in curves:
        values = [getattr(s.of.best, column) for s in steps]
        inside = [v if limits is None or limits[0] <= v <= limits[1] else math.nan for v in values]
        line, = axis.plot(fai, inside, style, label=label, color="black" if column == "total" else None, gid=column)
        outside += off_scale(axis, fai, values, limits, line.get_color())
    flagged = [s for s in steps if not s.of.physical]
    half = (max(fai) - min(fai)) / (4 * max(len(steps) - 1, 1)) if len(steps) > 1 else 1.0
    for k, step in enumerate(flagged):
        why = sorted({f for s in flagged for f in s.of.flags}) or ["the molecule"]
        axis.axvspan(step.of.fai - half, step.of.fai + half, color="red", alpha=0.12, linewidth=0, gid="flagged",
                     label="not physical: " + ", ".join(why) if k == 0 else None)
    if limits:
        axis.set_ylim(*limits)
    if outside:
        axis.plot([], [], "^", color="grey", label="beyond the scale of the physical steps")
    axis.set_xlabel("orientation angle FAI (degrees)")
    axis.set_ylabel(ylabel)
    axis.grid(alpha=0.3)


def envelope(values, stretches=TRACE_STRETCHES):
    """(x, y) of a long search path cut to the lowest and the highest value of
    each of `stretches` stretches of trials, in trial order: all that a panel
    800 pixels wide can show of 100,000 trials. A stretch without a number
    gives a gap."""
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


def trace_style(k):
    """Colour, line style and end marker of step k's search path: six
    colours, solid for the first six steps and dashed for the next six, so
    that neighbouring steps differ in colour and steps six apart in style."""
    return TRACE_COLOURS[k % len(TRACE_COLOURS)], "-" if k < len(TRACE_COLOURS) else "--", \
        "o" if k < len(TRACE_COLOURS) else "s"


def outside_legend(fig, place, axis, columns=1):
    """The panel's legend in a place of its own beside it."""
    key = fig.add_subplot(place)
    key.axis("off")
    handles, labels = axis.get_legend_handles_labels()
    key.legend(handles, labels, fontsize="small", loc="upper left", borderaxespad=0.0, ncol=columns,
               columnspacing=1.0).set_gid("legend")


def draw(steps, title, trace=False):
    """The figure of a run's steps; matplotlib must be importable."""
    plt = pyplot("packscan-plot scan")
    panels = 3 if trace else 2
    fig = plt.figure(figsize=(10, 3.2 * panels), constrained_layout=True)
    # Each panel's legend in a column of its own to the right, where it covers no
    # data and leaves the panels the same width.
    grid = fig.add_gridspec(panels, 2, width_ratios=(3.1, 1))
    axes = [fig.add_subplot(grid[k, 0]) for k in range(panels)]
    energy, placement = axes[0], axes[1]
    draw_panel(energy, steps, (("total", "o-", "Total = E(A, C) + 2 E(A, B)"), ("e_ab", "s--", "E(A, B)"),
                               ("e_ac", "^--", "E(A, C)")), "energy (%s)" % ENERGY)
    best = best_step(steps)
    if best:
        energy.plot([best.of.fai], [best.of.best.total], "*", color="red", markersize=16, zorder=5, gid="best",
                    label="best physical: FAI %g,\nTotal %.4f %s" % (best.of.fai, best.of.best.total, ENERGY))
    else:
        energy.text(0.5, 0.5, "no step is physical", transform=energy.transAxes, ha="center", color="red",
                    gid="no-best")
    energy.set_title(title)
    draw_panel(placement, steps, (("a", "o-", "a"), ("b", "o-", "b"), ("rx", "o-", "Rx")), "length (Å)")
    for k, axis in enumerate((energy, placement)):
        outside_legend(fig, grid[k, 1], axis)
    if trace:
        path = axes[2]
        for k, step in enumerate(steps):
            colour, style, marker = trace_style(k)
            xs, ys = envelope(step.path.total)
            path.plot(xs, ys, style, color=colour, linewidth=1.2, gid="trace",
                      label="FAI %g%s" % (step.of.fai, "" if step.of.physical else " (not physical)"))
            if len(xs):
                # The search's last trial, where its path ends.
                path.plot([xs[-1]], [ys[-1]], marker, color=colour, markersize=5, gid="trace-end")
        physical = [v for s in steps if s.of.physical for v in s.path.total]
        limits = scale(physical)
        if limits:
            path.set_ylim(*limits)
        path.set_xlabel("trial number (0: start placement)")
        path.set_ylabel("Total of the trial (%s)" % ENERGY)
        path.grid(alpha=0.3)
        outside_legend(fig, grid[2, 1], path, columns=2)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(prog="packscan-plot scan", description="Plot the orientation scan of a finished packscan run.")
    parser.add_argument("run", nargs="?", default=".", help="the run folder or its rb872.dat (default: .)")
    add_output_options(parser, "scan.png")
    parser.add_argument("--trace", action="store_true", help="add the search path of every orientation step")
    parser.add_argument("--title", help="the title above the plot (default: packscan: RUN)")
    args = parser.parse_args(argv)

    def body():
        pyplot("packscan-plot scan")  # before reading what may be a long report
        steps = read_scan(args.run, args.trace)
        title = args.title if args.title is not None else "packscan: " + args.run
        save(draw(steps, title, args.trace), args.output, title, output_format(args.output, args.format))

    return main_of("packscan-plot scan", body)
