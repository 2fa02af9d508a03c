"""The validation plot: Total against the sublimation enthalpy, Total + strain
of the planar recipe against it, and Total per heavy atom against the
enthalpy per heavy atom, one colour per class, every point labelled. Written
as PNG and SVG with matplotlib's Agg backend."""
import matplotlib
import matplotlib.transforms

matplotlib.use("Agg")
from matplotlib import pyplot  # noqa: E402

COLOURS = {"hydrocarbon": "tab:blue", "heteroaromatic": "tab:green", "quinone": "tab:orange",
           "hydrogen-bonded": "tab:red", "aliphatic": "tab:gray", "halogenated": "tab:purple",
           "twisted": "tab:brown"}
OTHER_COLOUR = "black"


def rho_label(value):
    return "n/a" if value is None else "%.2f" % value


# Label offsets tried in turn, in points: near first, then further out with a
# leader line, in eight directions.
OFFSETS = [(r * dx, r * dy) for r in (5, 12, 22, 34) for dx, dy in
           ((1, 0.3), (1, -1), (-1, 0.3), (-1, -1), (0.2, 1.2), (0.2, -1.6), (1, 1), (-1, 1))]
LEADER_FROM = 12


def place_labels(axes, points, names):
    """Each name beside its point where it overlaps no other label and no
    point: the first free offset of OFFSETS, else the least crowded one."""
    figure = axes.figure
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    dots = [axes.transData.transform(p) for p in points]
    dot_boxes = [matplotlib.transforms.Bbox.from_extents(x - 3, y - 3, x + 3, y + 3) for x, y in dots]
    frame = axes.get_window_extent(renderer)
    taken = []
    for index in sorted(range(len(points)), key=lambda i: points[i]):
        best = None
        for dx, dy in OFFSETS:
            label = axes.annotate(names[index], points[index], xytext=(dx, dy), textcoords="offset points",
                                  fontsize=7, color="0.15", ha="left" if dx >= 0 else "right",
                                  va="bottom" if dy >= 0 else "top")
            box = label.get_window_extent(renderer).expanded(1.05, 1.1)
            clashes = sum(box.overlaps(b) for b in taken) + sum(
                box.overlaps(b) for k, b in enumerate(dot_boxes) if k != index)
            clashes += 0 if frame.contains(box.x0, box.y0) and frame.contains(box.x1, box.y1) else 5
            if best is None or clashes < best[0]:
                if best is not None:
                    best[1].remove()
                best = (clashes, label, box, (dx, dy))
            else:
                label.remove()
            if clashes == 0:
                break
        clashes, label, box, (dx, dy) = best
        if max(abs(dx), abs(dy)) >= LEADER_FROM:
            label.remove()
            label = axes.annotate(names[index], points[index], xytext=(dx, dy), textcoords="offset points",
                                  fontsize=7, color="0.15", ha="left" if dx >= 0 else "right",
                                  va="bottom" if dy >= 0 else "top",
                                  arrowprops={"arrowstyle": "-", "color": "0.6", "lw": 0.5, "shrinkA": 0, "shrinkB": 3})
        taken.append(box)


def panel(axes, entries, x_of, y_of, x_label, y_label, rho):
    for name in sorted({e["class"] for e in entries}):
        members = [e for e in entries if e["class"] == name]
        axes.scatter([x_of(e) for e in members], [y_of(e) for e in members], s=28,
                     color=COLOURS.get(name, OTHER_COLOUR), label="%s (%d)" % (name, len(members)), zorder=3)
    axes.margins(0.08)
    place_labels(axes, [(x_of(e), y_of(e)) for e in entries], [e["name"].replace("_", " ") for e in entries])
    axes.set_xlabel(x_label)
    axes.set_ylabel(y_label)
    axes.set_title("Spearman rho of -y against x: %s" % rho_label(rho), fontsize=10)
    axes.grid(True, color="0.9", zorder=0)


def draw(entries, rhos, stem):
    scored = [e for e in entries if e["total_kjmol"] is not None and e["total_with_strain_kjmol"] is not None]
    per_atom = [e for e in scored if e["total_per_heavy_atom_kjmol"] is not None]
    figure, (left, middle, right) = pyplot.subplots(1, 3, figsize=(24, 8))
    panel(left, scored, lambda e: e["sublimation_enthalpy_kjmol"], lambda e: e["total_kjmol"],
          "experimental sublimation enthalpy (kJ/mol)", "Total of the best physical step (kJ/mol)",
          rhos["all"]["total"])
    panel(middle, scored, lambda e: e["sublimation_enthalpy_kjmol"], lambda e: e["total_with_strain_kjmol"],
          "experimental sublimation enthalpy (kJ/mol)", "planar conformers: Total + strain (kJ/mol)",
          rhos["all"]["total_with_strain"])
    panel(right, per_atom, lambda e: e["sublimation_enthalpy_kjmol"] / e["heavy_atoms"],
          lambda e: e["total_per_heavy_atom_kjmol"], "sublimation enthalpy per heavy atom (kJ/mol)",
          "Total per heavy atom (kJ/mol)", rhos["all"]["per_heavy_atom"])
    left.legend(fontsize=8, loc="lower left")
    figure.suptitle("packscan's Total against experimental sublimation enthalpies (%d molecules)" % len(scored))
    figure.tight_layout()
    for suffix in (".png", ".svg"):
        figure.savefig(stem + suffix, dpi=150)
    pyplot.close(figure)
