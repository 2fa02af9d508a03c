#!/usr/bin/python3
"""Draws molecules A, B and C of one orientation step's best point, seen
along z (the normal of a flat molecule's plane), as a PNG.

    tools/plot_packing.py PACKING.xyz -o packing.png [--title TEXT]
    tools/plot_packing.py RUN [--step M] -o packing.png

PACKING.xyz is what packscan-packing writes; given a run folder instead, the
tool runs packscan-packing on it (the run's best step, or step M). Atoms are
drawn lowest z first, each molecule in its own colour, bonds where two atoms
of a molecule are closer than their covalent radii allow; the title gives the
step, FAI, a, b, Rx, the energies in kJ/mol and the closest contacts, and says
so when the step is not physical. Needs Python 3 with matplotlib and ASE
(Debian: python3-matplotlib, python3-ase).
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
from plot_common import ENERGY, PlotError, main_of, program, pyplot, save  # noqa: E402

MOLECULES = (("A", "tab:blue"), ("B", "tab:orange"), ("C", "tab:green"))
# Covalent radii (Å) for bonds and atom sizes; others take 1.5.
RADII = {"H": 0.31, "C": 0.76, "N": 0.71, "O": 0.66, "S": 1.05, "Cl": 1.02, "F": 0.57, "Br": 1.20, "P": 1.07}
BOND_TOLERANCE = 1.2


def read_packing(path):
    """The atoms of a packscan-packing file as ASE reads them."""
    try:
        import ase.io
    except ImportError as error:
        raise PlotError("this Python (%s) cannot import ASE (%s): install Debian's python3-ase and run "
                        "/usr/bin/python3 tools/plot_packing.py" % (sys.executable, error), 3)
    try:
        atoms = ase.io.read(path, format="extxyz")
    except (OSError, ValueError, IndexError, KeyError) as error:
        raise PlotError("%s: not an extended XYZ file of packscan-packing (%s)" % (path, error))
    if "molecule" not in atoms.arrays or "step" not in atoms.info:
        raise PlotError("%s: not written by packscan-packing: no molecule column or no step" % path)
    return atoms


def packing_of_run(folder, step, work):
    """Runs packscan-packing on a run folder; the file it wrote."""
    output = os.path.join(work, "packing.xyz")
    command = [program("packscan-packing"), folder, "-o", output] + (["--step", str(step)] if step else [])
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise PlotError(done.stderr.strip().replace("packscan-packing: ", "", 1) or
                        "packscan-packing ended with status %d" % done.returncode)
    return output


def bonds(positions, symbols):
    """Pairs of atoms closer than their covalent radii allow."""
    found = []
    for i in range(len(positions)):
        for j in range(i + 1, len(positions)):
            limit = BOND_TOLERANCE * (RADII.get(symbols[i], 1.5) + RADII.get(symbols[j], 1.5))
            if math.dist(positions[i], positions[j]) < limit:
                found.append((i, j))
    return found


def caption(info):
    """The lines under the title: where the step's best point lies and what it gives."""
    lines = ["step %d, FAI %g: a %.3f Å, b %.3f Å, Rx %.3f Å" % (info["step"], info["fai"], info["a"], info["b"],
                                                              info["rx"]),
             "Total %s %s: E(A, B) %s, E(A, C) %s" % (info["total"], ENERGY, info["e_ab"], info["e_ac"]),
             "closest atoms: A-B %s Å, A-C %s Å" % (info["closest_ab"], info["closest_ac"])]
    if not info.get("physical", False):
        flags = [name for name in ("contact", "asterisks", "trial_bound", "unresolved") if info.get(name)]
        lines.append("NOT PHYSICAL: " + (", ".join(flags) if flags else "see the molecule's flags"))
    return "\n".join(lines)


def draw(atoms, title):
    plt = pyplot("tools/plot_packing.py")
    from matplotlib.collections import PatchCollection
    from matplotlib.patches import Circle
    positions = atoms.get_positions()
    xs, ys = positions[:, 0], positions[:, 1]
    width, height = max(xs.max() - xs.min(), 1.0) + 3, max(ys.max() - ys.min(), 1.0) + 3
    fig, axis = plt.subplots(figsize=(9, min(max(9 * height / width, 4), 12) + 1.2), constrained_layout=True)
    symbols = atoms.get_chemical_symbols()
    molecule = atoms.arrays["molecule"]
    for index, (label, colour) in enumerate(MOLECULES):
        members = [k for k in range(len(atoms)) if molecule[k] == index]
        points = [positions[k] for k in members]
        names = [symbols[k] for k in members]
        depth = sum(p[2] for p in points) / max(len(points), 1)
        for i, j in bonds(points, names):
            axis.plot([points[i][0], points[j][0]], [points[i][1], points[j][1]], "-", color=colour, linewidth=1.5,
                      zorder=depth, gid="bond-" + label)
        # Atoms at half their covalent radius, in Å, lowest z first.
        order = sorted(range(len(points)), key=lambda k: points[k][2])
        circles = [Circle((points[k][0], points[k][1]), 0.5 * RADII.get(names[k], 1.5)) for k in order]
        axis.add_collection(PatchCollection(circles, facecolor=colour, edgecolor="black", linewidth=0.4,
                                            zorder=depth + 0.5, gid="atoms-" + label))
        axis.plot([], [], "o", color=colour, label="%s (z %.2f Å on average)" % (label, depth))
    axis.set_xlim(xs.min() - 1.5, xs.max() + 1.5)
    axis.set_ylim(ys.min() - 1.5, ys.max() + 1.5)
    axis.set_aspect("equal")
    axis.set_xlabel("x (Å)")
    axis.set_ylabel("y (Å)")
    axis.grid(alpha=0.3)
    axis.legend(fontsize="small", loc="upper right")
    axis.set_title(title + "\n" + caption(atoms.info), fontsize="medium",
                   color="black" if atoms.info.get("physical", False) else "red")
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(description="Draw molecules A, B and C of a step's best point, seen along z.")
    parser.add_argument("packing", help="a file of packscan-packing, or a run folder")
    parser.add_argument("--step", type=int, help="with a run folder: step M instead of the best")
    parser.add_argument("-o", "--output", default="packing.png", help="the PNG to write (default: packing.png)")
    parser.add_argument("--title", help="the title above the drawing (default: packscan: PACKING)")
    args = parser.parse_args(argv)

    def body():
        pyplot("tools/plot_packing.py")
        title = args.title if args.title is not None else "packscan: " + args.packing
        with tempfile.TemporaryDirectory() as work:
            path = args.packing
            if os.path.isdir(path):
                path = packing_of_run(path, args.step, work)
            elif args.step:
                raise PlotError("--step goes with a run folder, not with a file of packscan-packing", 1)
            atoms = read_packing(path)
        save(draw(atoms, title), args.output, title)

    return main_of("plot_packing", body)


if __name__ == "__main__":
    sys.exit(main())
