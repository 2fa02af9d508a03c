"""The arguments of packscan's functions, checked before any work: a wrong
call raises TypeError or ValueError that says what to pass instead."""
import math
import numbers
import operator
import os

from . import _packscan as _native


def kind_of(value) -> str:
    """What a value is, as a message names it: "an RDKit Mol", "None", "a float"."""
    if value is None:
        return "None"
    cls = type(value)
    module = cls.__module__.split(".")[0]
    if module == "rdkit" and cls.__name__ in ("Mol", "RWMol", "EditableMol"):
        return "an RDKit " + cls.__name__
    if module == "ase" and cls.__name__ == "Atoms":
        return "an ASE Atoms"
    name = cls.__name__
    return ("an " if name[:1].lower() in "aeiou" else "a ") + name


def is_rdkit_molecule(value) -> bool:
    return type(value).__module__.split(".")[0] == "rdkit" and type(value).__name__ in ("Mol", "RWMol")


def is_ase_atoms(value) -> bool:
    return type(value).__module__.split(".")[0] == "ase" and type(value).__name__ == "Atoms"


# How to turn what a chemist holds into what packscan scans.
_CONVERSIONS = {
    "rdkit": "packscan.Molecule.from_rdkit(mol) (with hydrogens and a conformer: Chem.AddHs, then "
             "AllChem.EmbedMolecule)",
    "ase": "packscan.Molecule.from_ase(atoms)",
}


def scan_input_error(value) -> TypeError:
    """The TypeError for something scan() does not take."""
    if is_rdkit_molecule(value):
        way = "; for an RDKit molecule use " + _CONVERSIONS["rdkit"]
    elif is_ase_atoms(value):
        way = "; for ASE Atoms use " + _CONVERSIONS["ase"]
    else:
        way = ("; for a molecule from a file use packscan.Molecule.from_xyz(path) or from_mol2(path), or "
               "packscan.Molecule(elements, positions, charges)")
    return TypeError(f"scan() takes a packscan.Molecule, or a listing: the text of atp.dat or its path (str, bytes "
                     f"or os.PathLike), not {kind_of(value)}{way}")


def not_rdkit_molecule(function: str, value) -> TypeError:
    """The TypeError for something other than an RDKit molecule where one is due."""
    if isinstance(value, str):
        way = " (for a SMILES string: mol = Chem.AddHs(Chem.MolFromSmiles(text)), then AllChem.EmbedMolecule(mol))"
    elif type(value).__module__.split(".")[0] == "packscan" and type(value).__name__ == "Molecule":
        way = (": give the RDKit molecule, then the planar one (.mol of what it returns) to "
               "packscan.Molecule.from_rdkit")
    else:
        way = ""
    return TypeError(f"{function} takes an RDKit molecule (rdkit.Chem.Mol) with hydrogens and a conformer, not "
                     f"{kind_of(value)}{way}")


def element_table(value) -> str:
    """The name of an element table, as Molecule's element_table takes it."""
    if not isinstance(value, str) or value not in _native.element_tables:
        given = f'"{value}"' if isinstance(value, str) else kind_of(value)
        raise ValueError(f'element_table must be "standard" or "extended", not {given}')
    return value


def listing_path_error(text: str) -> FileNotFoundError:
    """A one-line str that names no file: most likely not meant as a path."""
    hint = ""
    if text and os.sep not in text and not text.endswith(".dat"):
        hint = ("; for a SMILES string build the molecule with RDKit first (Chem.MolFromSmiles, Chem.AddHs, "
                "AllChem.EmbedMolecule) and pass packscan.Molecule.from_rdkit(mol)")
    return FileNotFoundError(f"no listing file {text!r}: a str without a line end is read as the path of atp.dat; "
                             f"give the path of an existing file, the listing's text, or a packscan.Molecule{hint}")


def number(value, name: str) -> float:
    """A real number argument, as a float; bool and text are refused."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {kind_of(value)}")
    return float(value)


def angle(value, name: str, *, nonzero: bool = False) -> float:
    """An angle in degrees: a finite number, not 0 where the scan divides by it."""
    degrees = number(value, name)
    if not math.isfinite(degrees):
        raise ValueError(f"{name} must be a finite angle in degrees, not {degrees}")
    if nonzero and degrees == 0.0:
        raise ValueError(f"{name} must not be 0 degrees")
    return degrees


def angles(fai, dfai, theta) -> dict:
    """The angles line of a listing: the first orientation, the step between
    orientations and the screw angle of copy B, degrees."""
    return dict(fai=angle(fai, "fai"), dfai=angle(dfai, "dfai (the step between orientations)", nonzero=True),
                theta=angle(theta, "theta (the screw angle of copy B)", nonzero=True))


def step_number(step, steps: int, step_class) -> int:
    """The number 1..steps of an orientation step given as a Step or an int."""
    if isinstance(step, step_class):
        return step.step
    if isinstance(step, bool):
        raise TypeError(f"step must be a step number 1 to {steps} or a packscan.Step, not a bool")
    try:
        number = operator.index(step)
    except TypeError:
        raise TypeError(f"step must be a step number 1 to {steps} (an int) or a packscan.Step, not "
                        f"{kind_of(step)}") from None
    if not 1 <= number <= steps:
        raise IndexError(f"no step {number}: the scan has steps 1 to {steps}")
    return number


def sequence(value, name: str, what: str):
    """A list of the items of a sequence argument; one str is refused."""
    if isinstance(value, (str, bytes)) or value is None:
        raise TypeError(f"{name} must be a sequence of {what}, not {kind_of(value)}")
    try:
        return list(value)
    except TypeError:
        raise TypeError(f"{name} must be a sequence of {what}, not {kind_of(value)}") from None


def elements(value):
    items = sequence(value, "elements", "element symbols such as 'C' (one per atom)")
    for k, item in enumerate(items):
        if not isinstance(item, str):
            raise TypeError(f"elements[{k}] must be an element symbol (str), not {kind_of(item)}")
    return items


def positions(value):
    rows = []
    for k, row in enumerate(sequence(value, "positions", "(x, y, z) in angstrom (one per atom)")):
        xyz = sequence(row, f"positions[{k}]", "three coordinates in angstrom")
        if len(xyz) != 3:
            raise ValueError(f"positions[{k}] has {len(xyz)} coordinates; every position needs three (x, y, z) "
                             "in angstrom")
        rows.append(tuple(number(v, f"positions[{k}]") for v in xyz))
    return rows


def charges(value):
    if value is None:
        return None
    return [number(q, f"charges[{k}]") for k, q in
            enumerate(sequence(value, "charges", "partial charges in e (one per atom)"))]


def rdkit_atoms_problem(mol, name):
    """Why an RDKit molecule has no atoms to place, or None: no conformer, or
    hydrogens that are counted on their atoms instead of being atoms with
    coordinates of their own."""
    if mol.GetNumConformers() == 0:
        return f"{name}: the RDKit molecule has no conformer: embed it first (AllChem.EmbedMolecule after Chem.AddHs)"
    implicit = sum(atom.GetTotalNumHs() for atom in mol.GetAtoms())
    if implicit > 0:
        return (f"{name}: the RDKit molecule has {implicit} hydrogens without coordinates: add them before "
                "embedding (Chem.AddHs)")
    return None


def refuse_rdkit_fragments(mol, name):
    """A molecule of several fragments by its own bonds (a salt, a solvate),
    as packscan-screen finds them; ETKDG may lay them on top of each other,
    so their distances cannot tell."""
    from rdkit import Chem
    from rdkit.Chem.rdMolDescriptors import CalcMolFormula
    fragments = Chem.GetMolFrags(mol)
    if len(fragments) < 2:
        return
    molecules = Chem.GetMolFrags(mol, asMols=True, sanitizeFrags=False)
    parts = [f"{CalcMolFormula(part)} (atoms {index_ranges(atoms)})"
             for atoms, part in zip(fragments[:4], molecules[:4])]
    listed = ", ".join(parts[:-1]) + " and " + parts[-1] if len(fragments) <= 4 else \
        ", ".join(parts) + f" and {len(fragments) - 4} more"
    raise _native.MoleculeError(
        f"{name}: the RDKit molecule holds {len(fragments)} fragments that no bond joins: {listed}; packscan moves "
        "the molecule as one rigid body, so it would pack them as one unit, as the embedding laid them; give one "
        "molecule (packscan-screen scans the largest: max(Chem.GetMolFrags(mol, asMols=True), key=lambda m: "
        "m.GetNumHeavyAtoms())), or keep_fragments=True to scan the fragments as one rigid body")


def index_ranges(indices):
    """"0-11", "0, 2, 4-6": atom indices, counted from 0."""
    text, k = [], 0
    indices = sorted(indices)
    while k < len(indices):
        end = k
        while end + 1 < len(indices) and indices[end + 1] == indices[end] + 1:
            end += 1
        text.append(str(indices[k]) if end == k else f"{indices[k]}-{indices[end]}")
        k = end + 1
    return ", ".join(text)
