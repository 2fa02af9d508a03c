"""Draws molecules A, B and C of one orientation step's best point, seen from
above (along z, the normal of a flat molecule's plane) and from the side
(along y), as a PNG, SVG or PDF picture.

    packscan-plot packing PACKING.xyz -o packing.png [--title TEXT] [--format png|svg|pdf]
    packscan-plot packing RUN [--step M] -o packing.svg

PACKING.xyz is what packscan-packing (or Result.packing_text) writes; given a
run folder instead, its result.json gives the packing (the run's best step,
or step M). Atoms are
drawn in their element's colour (Jmol's CPK scheme), nearest last; A is drawn
in full colour with black outlines, its copies B and C paler; hydrogen bonds
between A and its copies (N/O-H...N/O under 2.5 Å) are dashed, and the side
view marks the planes of A and C and how far apart they lie. The title names
the molecule (its run folder, or the file) and gives the energies in kJ/mol
and the lengths in Å, and says so when the step is not physical. Needs
matplotlib and ASE (Debian: python3-matplotlib, python3-ase).
"""
import argparse
import math
import os
import sys

from .common import ENERGY, PlotError, add_output_options, load_result, main_of, output_format, pyplot, save, signed
from .geometry import (HYDROGEN_BOND_LIMIT, MOLECULE_NAMES, Packing, bonds, element_colour, hydrogen_bonds, members,
                       plane_normal, radius, stacking_distance)

# How each molecule is told apart: how far its element colours are mixed
# with white, its outline and the colour of its bonds (greys, as the report
# page draws them too).
MOLECULE_STYLES = (
    {"label": "A, the molecule", "pale": 0.0, "edge": "#000000", "edge_width": 0.9, "bond": "#000000"},
    {"label": "B, its screw copy", "pale": 0.6, "edge": "#737373", "edge_width": 0.5, "bond": "#808080"},
    {"label": "C, its translated copy", "pale": 0.35, "edge": "#404040", "edge_width": 0.6, "bond": "#4d4d4d"},
)
# The two views: the axes across and up, the axis seen along, and the sign
# that turns that axis into depth (larger is nearer the viewer). Seen along
# y, A and C lie edge-on, one layer above the other, and B, turned by the
# screw, shows its face.
VIEWS = (
    {"name": "top", "title": "from above (along z)", "across": 0, "up": 1, "depth": 2, "sign": 1},
    {"name": "side", "title": "from the side (along y)", "across": 0, "up": 2, "depth": 1, "sign": -1},
)
HYDROGEN_BOND_COLOUR = "#008000"
# The figure's width and what the two panels get of it (inches).
FIGURE_WIDTH = 11.0
PANELS_WIDTH = 9.6
# Room around the atoms in each view, and a molecule's letter from its outermost atom (Å).
ROOM = 1.2
LABEL_DISTANCE = 0.9
STEP_FLAGS = ("contact", "asterisks", "trial_bound", "unresolved")


def packing_name(path, info):
    """The molecule's name: from the file's comment line when it gives one,
    else the file's name, or for a file named best.xyz (the screen's) the
    folder it lies in, the molecule's run folder."""
    if info.get("name"):
        return str(info["name"])
    stem = os.path.splitext(os.path.basename(path))[0]
    if stem == "best":
        return os.path.basename(os.path.dirname(os.path.abspath(path))) or stem
    return stem


def ase_io():
    """ASE's reader and writer of files; PlotError when this Python has no ASE (nor numpy)."""
    try:
        import ase.io
    except ImportError as error:
        raise PlotError("this Python (%s) cannot import ASE (%s): install Debian's python3-ase (a virtual "
                        "environment made with --system-site-packages sees it)" % (sys.executable, error), 3)
    return ase.io


def read_packing(path, name=None):
    """The packing in a file of packscan-packing, as ASE reads it."""
    io = ase_io()
    try:
        atoms = io.read(path, format="extxyz")
    except (OSError, ValueError, IndexError, KeyError) as error:
        raise PlotError("%s: not an extended XYZ file of packscan-packing (%s)" % (path, error))
    if "molecule" not in atoms.arrays or "step" not in atoms.info:
        raise PlotError("%s: not written by packscan-packing: no molecule column or no step" % path)
    return packing_of_atoms(atoms, name or packing_name(path, atoms.info))


def packing_of_atoms(atoms, name):
    """A Packing from an ASE Atoms of a step's three molecules (Result.structure, or a file of
    packscan-packing read by ASE)."""
    return Packing(name=name, symbols=atoms.get_chemical_symbols(),
                   positions=[list(map(float, p)) for p in atoms.get_positions()],
                   molecule=[int(m) for m in atoms.arrays["molecule"]], info=dict(atoms.info))


def packing_of_result(result, step, name):
    """The packing of a run's result (a packscan.Result) at the best point of
    step `step`, by default its best physical step."""
    if step is None:
        if result.best is None:
            raise PlotError("%s: no step of the run is physical: give --step M to draw one anyway" % result.name)
        step = result.best
    elif not 1 <= step <= len(result.steps):
        raise PlotError("--step takes a step from 1 to %d, not %d" % (len(result.steps), step), 1)
    ase_io()  # Result.structure gives an ASE Atoms
    return packing_of_atoms(result.structure(step), name)


def read_packing_or_run(source, step=None):
    """The packing of a file of packscan-packing, or of a run folder (the
    run's best step, or step M), named after the folder."""
    if not os.path.isdir(source):
        if step:
            raise PlotError("--step goes with a run folder, not with a file of packscan-packing", 1)
        return read_packing(source)
    return packing_of_result(load_result(source), step, os.path.basename(os.path.abspath(source)))


def caption(packing):
    """The lines under the name: where the step's best point lies and what it gives."""
    info = packing.info
    fai = ("%g" % info["fai"]).replace("-", "\u2212")  # the orientation as the report gives it
    lines = ["step %d at FAI %s\u00b0:  Total %s %s   (E(A, B) %s %s, E(A, C) %s %s)" % (
                 info["step"], fai, signed(info["total"]), ENERGY, signed(info["e_ab"]), ENERGY,
                 signed(info["e_ac"]), ENERGY),
             "a %s \u00c5, b %s \u00c5, Rx %s \u00c5;  A and C planes %s \u00c5 apart;  closest atoms "
             "A\u2013B %s \u00c5, A\u2013C %s \u00c5" % (
                 signed(info["a"]), signed(info["b"]), signed(info["rx"]), signed(stacking_distance(packing)),
                 signed(info["closest_ab"]), signed(info["closest_ac"]))]
    if not info.get("physical", False):
        flags = [name for name in STEP_FLAGS if info.get(name)]
        lines.append("NOT PHYSICAL: " + (", ".join(flags) if flags else "see the molecule's flags"))
    return lines


def pale(colour, amount):
    """The colour mixed with white: 0 leaves it, 1 gives white."""
    from matplotlib.colors import to_rgb
    return tuple(c + (1 - c) * amount for c in to_rgb(colour))


def draw_view(axis, packing, view, pairs, contacts, span):
    """One view of the packing: molecules farthest first, atoms farthest
    first within each, bonds under their atoms, hydrogen bonds on top."""
    from matplotlib.collections import LineCollection, PatchCollection
    from matplotlib.patches import Circle
    across, up, depth, sign = view["across"], view["up"], view["depth"], view["sign"]
    points = packing.positions

    def at(k):
        return points[k][across], points[k][up]

    def near(k):
        return sign * points[k][depth]

    order = sorted(range(len(MOLECULE_NAMES)),
                   key=lambda m: sum(near(k) for k in members(packing, m)) / max(len(members(packing, m)), 1))
    for rank, index in enumerate(order):
        style, label = MOLECULE_STYLES[index], MOLECULE_NAMES[index]
        atoms = sorted(members(packing, index), key=near)
        if not atoms:
            continue
        segments = [(at(i), at(j)) for i, j in pairs if packing.molecule[i] == index]
        axis.add_collection(LineCollection(segments, colors=style["bond"], linewidths=1.6, zorder=2 + 2 * rank,
                                           gid="bond-" + label))
        circles = [Circle(at(k), 0.5 * radius(packing.symbols[k])) for k in atoms]
        faces = [pale(element_colour(packing.symbols[k]), style["pale"]) for k in atoms]
        axis.add_collection(PatchCollection(circles, facecolors=faces, edgecolors=style["edge"],
                                            linewidths=style["edge_width"], zorder=3 + 2 * rank,
                                            gid="atoms-" + label))
        label_molecule(axis, packing, index, at, span)
    if contacts:
        axis.add_collection(LineCollection([(at(h), at(a)) for h, a, _ in contacts], colors=HYDROGEN_BOND_COLOUR,
                                           linewidths=1.6, linestyles=(0, (3, 2)), zorder=25,
                                           gid="hydrogen-bonds"))
    if view["name"] == "side":
        mark_planes(axis, packing, view)
    low_x, high_x, low_y, high_y = span
    axis.set_xlim(low_x, high_x)
    axis.set_ylim(low_y, high_y)
    axis.set_aspect("equal")
    axis.set_xlabel("xyz"[across] + " (\u00c5)")
    axis.set_ylabel("xyz"[up] + " (\u00c5)")
    axis.set_title(view["title"], fontsize="medium")
    axis.grid(alpha=0.25)


def label_molecule(axis, packing, index, at, span):
    """The molecule's letter just outside its atoms: of eight directions, the
    one whose place lies farthest from every atom in the view."""
    from matplotlib.patheffects import withStroke
    own = members(packing, index)
    everyone = [at(k) for k in range(len(packing.molecule))]
    low_x, high_x, low_y, high_y = span
    best = None
    for step in range(8):
        angle = math.pi - step * math.pi / 4  # left first, then clockwise
        way = (math.cos(angle), math.sin(angle))
        edge = max(own, key=lambda k: at(k)[0] * way[0] + at(k)[1] * way[1])
        place = (min(max(at(edge)[0] + LABEL_DISTANCE * way[0], low_x + 0.4), high_x - 0.4),
                 min(max(at(edge)[1] + LABEL_DISTANCE * way[1], low_y + 0.4), high_y - 0.4))
        room = min(math.dist(place, point) for point in everyone)
        if best is None or room > best[0] + 1e-9:
            best = (room, place)
    axis.text(*best[1], MOLECULE_NAMES[index], ha="center", va="center", fontsize="x-large", fontweight="bold",
              zorder=30, color="black" if index == 0 else "0.35", gid="label-" + MOLECULE_NAMES[index],
              path_effects=[withStroke(linewidth=3, foreground="white")])


def mark_planes(axis, packing, view):
    """The planes of A and C as dotted lines across the side view, with the
    distance between them, where A lies near the xy plane (a flat molecule
    as packscan-listing turns it)."""
    a = [packing.positions[k] for k in members(packing, 0)]
    c = [packing.positions[k] for k in members(packing, 2)]
    if len(a) < 3 or not c or abs(plane_normal(a)[2]) < 0.9:
        return
    up = view["up"]
    level_a = sum(p[up] for p in a) / len(a)
    level_c = sum(p[up] for p in c) / len(c)
    for level in (level_a, level_c):
        axis.axhline(level, color="0.4", linestyle=":", linewidth=1.0, zorder=1, gid="plane")
    right = max(p[view["across"]] for p in packing.positions) + 0.5 * ROOM
    axis.annotate("", (right, level_c), xytext=(right, level_a), zorder=26, gid="stacking",
                  arrowprops={"arrowstyle": "<|-|>", "color": "0.2", "shrinkA": 0, "shrinkB": 0})
    axis.text(right + 0.15, (level_a + level_c) / 2, "%s \u00c5" % signed(stacking_distance(packing)),
              rotation=90, va="center", ha="left", fontsize="small", zorder=26, gid="stacking-label")


def spans(packing):
    """The ranges of both views, with equal heights so that an Å is as long in each."""
    points = packing.positions
    ranges = []
    for view in VIEWS:
        across = [p[view["across"]] for p in points]
        up = [p[view["up"]] for p in points]
        ranges.append([min(across) - ROOM, max(across) + ROOM + (1.2 if view["name"] == "side" else 0),
                       min(up) - ROOM, max(up) + ROOM])
    height = max(r[3] - r[2] for r in ranges)
    for r in ranges:
        middle = (r[2] + r[3]) / 2
        r[2], r[3] = middle - height / 2, middle + height / 2
    return ranges


def legend_entries(packing, contacts):
    from matplotlib.lines import Line2D
    handles = [Line2D([], [], marker="o", linestyle="", markersize=9, markerfacecolor=element_colour(symbol),
                      markeredgecolor="black", label=symbol)
               for symbol in sorted(set(packing.symbols), key=lambda s: ("CHNOS".find(s) % 6, s))]
    for style in MOLECULE_STYLES:
        handles.append(Line2D([], [], marker="o", linestyle="-", markersize=9, color=style["bond"],
                              markerfacecolor=pale(element_colour("C"), style["pale"]),
                              markeredgecolor=style["edge"], label=style["label"]))
    handles.append(Line2D([], [], color=HYDROGEN_BOND_COLOUR, linestyle=(0, (3, 2)), linewidth=1.6,
                          label="hydrogen bonds, H\u00b7\u00b7\u00b7N/O < %g \u00c5 (%d)" % (
                              HYDROGEN_BOND_LIMIT, len(contacts))))
    return handles


def draw(packing, title=None):
    """The figure of a packing: both views, the caption above and the legend below."""
    plt = pyplot("packscan-plot packing")
    title = packing.name if title is None else title
    pairs = bonds(packing)
    contacts = hydrogen_bonds(packing, pairs)
    ranges = spans(packing)
    widths = [r[1] - r[0] for r in ranges]
    height = ranges[0][3] - ranges[0][2]
    # The panels' height for their width on the page, the axes' labels taken off.
    panel_height = min(max(PANELS_WIDTH * height / sum(widths), 2.5), 8.0)
    lines = caption(packing)
    top = 0.25 + 0.22 * len(lines)
    fig = plt.figure(figsize=(FIGURE_WIDTH, panel_height + top + 1.1), constrained_layout=True)
    grid = fig.add_gridspec(3, 2, width_ratios=widths, height_ratios=(top, panel_height, 0.7))
    for k, (view, span) in enumerate(zip(VIEWS, ranges)):
        draw_view(fig.add_subplot(grid[1, k]), packing, view, pairs, contacts, span)
    physical = packing.info.get("physical", False)
    fig.suptitle(title, fontsize="x-large", fontweight="bold", gid="title")
    head = fig.add_subplot(grid[0, :])
    head.axis("off")
    head.text(0.5, 0.5, "\n".join(lines), ha="center", va="center", fontsize="medium", linespacing=1.5,
              color="black" if physical else "red", transform=head.transAxes, gid="caption")
    key = fig.add_subplot(grid[2, :])
    key.axis("off")
    key.legend(handles=legend_entries(packing, contacts), loc="center", ncol=5, fontsize="small", frameon=False)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(prog="packscan-plot packing", description="Draw molecules A, B and C of a step's best point, "
                                                 "seen from above and from the side.")
    parser.add_argument("packing", help="a file of packscan-packing, or a run folder")
    parser.add_argument("--step", type=int, help="with a run folder: step M instead of the best")
    add_output_options(parser, "packing.png")
    parser.add_argument("--title", help="the name above the drawing (default: the run folder's or the file's)")
    args = parser.parse_args(argv)

    def body():
        pyplot("packscan-plot packing")
        packing = read_packing_or_run(args.packing, args.step)
        title = packing.name if args.title is None else args.title
        save(draw(packing, title), args.output, title, output_format(args.output, args.format))

    return main_of("packscan-plot packing", body)
