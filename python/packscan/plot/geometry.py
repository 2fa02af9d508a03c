"""What a picture of a packing shows beyond the atoms: element colours, bonds,
hydrogen bonds between molecule A and its copies, and how far apart the
planes of A and its translated copy C lie. Plain Python on plain data, shared
by packscan-plot packing and the screen's report page. Each element's colour
and radius are the core's (packscan.element_colour, packscan.drawing_radius)."""
import math
from dataclasses import dataclass, field

import packscan

# Two atoms of a molecule are bonded when closer than this times the sum of their radii.
BOND_TOLERANCE = 1.2
# A hydrogen bond: H bonded to N or O within its molecule, and N or O of another molecule closer than this to the H.
HYDROGEN_BOND_LIMIT = 2.5
HYDROGEN_BOND_ELEMENTS = ("N", "O")
MOLECULE_NAMES = ("A", "B", "C")


@dataclass
class Packing:
    """Molecules A, B and C of one step's best point, as plain data: the
    molecule's name, per atom its element, position (Å) and molecule (0 A,
    1 B, 2 C), and what packscan-packing's comment line says (step, fai, a,
    b, rx, e_ab, e_ac, total, closest_ab, closest_ac, the step flags and
    physical)."""
    name: str
    symbols: list
    positions: list
    molecule: list
    info: dict = field(default_factory=dict)


def element_colour(symbol):
    return packscan.element_colour(symbol)


def radius(symbol):
    return packscan.drawing_radius(symbol)


def members(packing, index):
    """The atoms of molecule `index`, by their place in the packing."""
    return [k for k, m in enumerate(packing.molecule) if m == index]


def bonds(packing):
    """Pairs (i, j) of atoms of one molecule closer than their covalent radii allow."""
    found = []
    for index in range(len(MOLECULE_NAMES)):
        atoms = members(packing, index)
        for n, i in enumerate(atoms):
            for j in atoms[n + 1:]:
                limit = BOND_TOLERANCE * (radius(packing.symbols[i]) + radius(packing.symbols[j]))
                if math.dist(packing.positions[i], packing.positions[j]) < limit:
                    found.append((i, j))
    return found


def hydrogen_bonds(packing, pairs=None):
    """Hydrogen bonds (hydrogen, acceptor, H...acceptor distance in Å) between
    A and B or A and C, the pairs the packing energy counts: a hydrogen bonded
    to N or O in its molecule, and an N or O of the other molecule closer
    than HYDROGEN_BOND_LIMIT to it."""
    pairs = bonds(packing) if pairs is None else pairs
    symbols, positions, molecule = packing.symbols, packing.positions, packing.molecule
    donors = set()
    for i, j in pairs:
        for hydrogen, heavy in ((i, j), (j, i)):
            if symbols[hydrogen] == "H" and symbols[heavy] in HYDROGEN_BOND_ELEMENTS:
                donors.add(hydrogen)
    acceptors = [k for k, s in enumerate(symbols) if s in HYDROGEN_BOND_ELEMENTS]
    found = []
    for hydrogen in sorted(donors):
        for acceptor in acceptors:
            if molecule[acceptor] == molecule[hydrogen] or 0 not in (molecule[acceptor], molecule[hydrogen]):
                continue
            distance = math.dist(positions[hydrogen], positions[acceptor])
            if distance < HYDROGEN_BOND_LIMIT:
                found.append((hydrogen, acceptor, distance))
    return found


def centroid(points):
    return [sum(p[k] for p in points) / len(points) for k in range(3)]


def plane_normal(points):
    """The unit normal of the best plane through the points: the direction of their smallest spread."""
    import numpy
    centred = numpy.asarray(points, dtype=float) - numpy.mean(points, axis=0)
    return list(numpy.linalg.svd(centred)[2][-1])


def stacking_distance(packing):
    """How far apart the best planes of A and of its translated copy C lie
    (Å): C's shift along A's normal. Parallel planes, as C is A moved."""
    a = [packing.positions[k] for k in members(packing, 0)]
    c = [packing.positions[k] for k in members(packing, 2)]
    if len(a) < 3 or not c:
        return math.nan
    normal = plane_normal(a)
    shift = [cc - ca for cc, ca in zip(centroid(c), centroid(a))]
    return abs(sum(s * n for s, n in zip(shift, normal)))
