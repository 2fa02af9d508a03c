"""Flat conformers of conjugated molecules, for a model that stacks flat molecules.

A force field minimises a molecule alone in vacuum, where nothing holds its
conjugated parts in one plane: MMFF94 twists biphenyl's rings by 54 degrees and
turns tolane's by 90, while in their crystals these molecules are planar or
nearly so. planar_conformer holds each torsion about a single bond between
conjugated parts (ring-ring, ring-vinyl, ring-alkyne) at the planar value
nearest to where the unconstrained minimum has it (0 or 180 degrees, so s-cis
stays s-cis), lets MMFF94 (UFF where MMFF94 has no atom types) optimise
everything else, and says what that costs:

    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("c1ccccc1-c1ccccc1"))
    AllChem.EmbedMolecule(mol, randomSeed=42)
    flat = packscan.planar_conformer(mol)
    flat.plane_rms, flat.strain_kjmol        # about 0 angstrom, 15.2 kJ/mol
    packscan.scan(packscan.Molecule.from_rdkit(flat.mol))

RDKit is imported when a conformer is made, not with the package.
"""
import dataclasses
import warnings as _warnings
from typing import Optional

from . import _packscan as _native
from . import _checks
from ._checks import not_rdkit_molecule
from .molecule import IntramolecularContact, intramolecular_contact

__all__ = ["FLATNESS_TOLERANCE", "STRAIN_PER_TORSION_BOUND", "PlanarConformer", "PlanarTorsion", "planar_conformer"]

# Angstrom: packscan flags a molecule further than this (RMS, as shown with two
# decimals) from its best plane as non-flat.
FLATNESS_TOLERANCE = _native.flatness_tolerance
KCAL_TO_KJ = 4.184
# kcal/mol per degree squared, the unit of RDKit's torsion constraints: a
# degree off costs 100 kcal/mol, so even the 100 kJ/mol that MMFF94 spends
# pushing 2,2'-dimethylbiphenyl's rings apart leaves the torsion within
# 0.003 degrees of its target, and the minimiser still converges (a hundred
# times stiffer, it ran out of iterations on 4,4'-di-tert-butylbiphenyl).
TORSION_FORCE_CONSTANT = 100.0
# Enough for 60-atom molecules with flexible chains, as for the builder's
# unconstrained optimisation.
MAX_ITERATIONS = 10000
# kJ/mol per torsion held planar: a planar conformer whose strain is above
# this times its torsions is no conformer the molecule adopts, and does not
# count as flat. MMFF94 charges an unhindered link 0 to 17 kJ/mol for lying
# flat (bithiophene 0, stilbene 2.5 a link, biphenyl 15.2, p-quinquephenyl
# 58.2 for four links), more than the 6 to 8 kJ/mol of experiment and
# coupled-cluster calculations for biphenyl; links that stay twisted in their
# crystals cost 26 to 97 kJ/mol each (2-phenylphenol 26, 2-methylbiphenyl 54,
# 1-phenylnaphthalene 69, 2,4,6-trichloronitrobenzene 48, 9-anthracene-
# carboxylic acid 95). The bound scales with the links held because the
# strain of an unhindered chain grows with them: p-quinquephenyl, flat in its
# crystal, costs more in all (58 kJ/mol) than 2-methylbiphenyl (54) does.
STRAIN_PER_TORSION_BOUND = 25.0


@dataclasses.dataclass(frozen=True)
class PlanarTorsion:
    """A dihedral held planar: four atom indices (from 0, as RDKit counts),
    its value at the unconstrained minimum and the planar value it was held
    at (0.0 or 180.0), degrees. For a link through an alkyne the dihedral
    runs across the whole linear unit (ortho, ipso, ipso', ortho' for tolane)."""
    atoms: tuple
    relaxed_deg: float
    target_deg: float


@dataclasses.dataclass(frozen=True)
class PlanarConformer:
    """What planar_conformer made. mol: a copy of the molecule whose only
    conformer is the planar one (the one given, unchanged, when there is
    nothing to planarise). strain_kjmol: the force field's energy of that
    conformer minus that of the unconstrained minimum (0.0 when nothing was
    planarised). plane_rms: its RMS distance from the best plane, angstrom,
    as packscan computes it. contact: the clash packscan flags as
    intramolecular-contact (an IntramolecularContact), or None; packscan's
    scan warns about it, naming the atoms. strained: the strain is above STRAIN_PER_TORSION_BOUND times the
    torsions held. flat: the conformer counts as flat: within
    FLATNESS_TOLERANCE, no contact and not strained. notes and warnings:
    one line each, without the molecule's name."""
    mol: object
    strain_kjmol: float
    torsions: tuple
    plane_rms: float
    flat: bool
    force_field: str
    notes: tuple
    warnings: tuple
    contact: Optional[IntramolecularContact] = None
    strained: bool = False


def planar_conformer(mol, *, conf_id=-1, max_iterations=MAX_ITERATIONS):
    """The planar conformer of an RDKit molecule with explicit hydrogens and a
    conformer (conf_id; the default one by default). The same input gives
    the same coordinates to the last bit. A molecule that stays beyond
    FLATNESS_TOLERANCE, a strain above the bound or an optimisation that did
    not converge is named in .warnings and a PackscanWarning; a clash of its
    atoms is in .contact, and packscan's scan of the conformer warns about
    it. The conformer is returned all the same."""
    from rdkit import Chem
    if not isinstance(mol, Chem.Mol):
        raise not_rdkit_molecule("planar_conformer", mol)
    name = mol.GetProp("_Name") if mol.HasProp("_Name") and mol.GetProp("_Name") else "molecule"
    _check_input(mol, conf_id, name)
    conformer_id = mol.GetConformer(conf_id).GetId()
    given = Chem.Mol(mol, False, conformer_id)
    force_field, make_field, constrain = _force_field(given, conformer_id, name)
    relaxed = Chem.Mol(given)
    notes, warnings = [], []
    torsions = _planar_torsions(relaxed)
    if not torsions:
        return _finish(given, 0.0, (), force_field, notes, warnings, name, nothing_to_planarise=True)

    if make_field(relaxed).Minimize(maxIts=max_iterations) != 0:
        warnings.append(f"the unconstrained {force_field.upper()} optimisation did not converge in "
                        f"{max_iterations} iterations; the strain is measured from where it stopped")
    relaxed_energy = make_field(relaxed).CalcEnergy()
    from rdkit.Chem import rdMolTransforms
    held = []
    for atoms in torsions:
        value = rdMolTransforms.GetDihedralDeg(relaxed.GetConformer(conformer_id), *atoms)
        held.append(PlanarTorsion(atoms, value, 0.0 if abs(value) <= 90.0 else 180.0))

    planar = Chem.Mol(relaxed)
    field = make_field(planar)
    for torsion in held:
        constrain(field, *torsion.atoms, False, torsion.target_deg, torsion.target_deg, TORSION_FORCE_CONSTANT)
    field.Initialize()
    if field.Minimize(maxIts=max_iterations) != 0:
        warnings.append(f"the {force_field.upper()} optimisation with {len(held)} torsions held planar did not "
                        f"converge in {max_iterations} iterations; the conformer is where it stopped")
    # The strain is the force field's own energy: a fresh field, without the
    # constraint terms.
    strain = (make_field(planar).CalcEnergy() - relaxed_energy) * KCAL_TO_KJ
    if strain <= -0.005:
        notes.append(f"the planar conformer lies {-strain:.2f} kJ/mol below the unconstrained minimum reached "
                     "from the conformer given, which is therefore a local one")
    strained = strain > STRAIN_PER_TORSION_BOUND * len(held)
    if strained:
        warnings.append(f"holding {_torsions_text(len(held))} planar costs {strain:.1f} kJ/mol, more than "
                        f"{STRAIN_PER_TORSION_BOUND:.0f} kJ/mol per torsion: atoms clash in the planar form (an "
                        "ortho or peri neighbour), so the molecule does not pack flat and the conformer does not "
                        "count as flat (strained); compare its row with the default conformer's")
    return _finish(planar, strain, tuple(held), force_field, notes, warnings, name, strained=strained)


def _check_input(mol, conf_id, name):
    problem = _checks.rdkit_atoms_problem(mol, name)
    if problem:
        raise ValueError(problem)
    try:
        mol.GetConformer(conf_id)
    except ValueError as error:
        raise ValueError(f"{name}: the RDKit molecule has no conformer {conf_id}") from error


def _force_field(mol, conformer_id, name):
    """MMFF94 where it has atom types for every atom, else UFF, as the screen's
    builder chooses: the name, a maker of a fresh field for a molecule's
    conformer, and the field's torsion constraint."""
    from rdkit.Chem import rdForceFieldHelpers
    from rdkit.ForceField import rdForceField  # registers the force field classes with Python
    properties = rdForceFieldHelpers.MMFFGetMoleculeProperties(mol)
    if properties is not None:
        return ("mmff94",
                lambda m: rdForceFieldHelpers.MMFFGetMoleculeForceField(m, properties, confId=conformer_id),
                rdForceField.ForceField.MMFFAddTorsionConstraint)
    if rdForceFieldHelpers.UFFHasAllMoleculeParams(mol):
        return ("uff", lambda m: rdForceFieldHelpers.UFFGetMoleculeForceField(m, confId=conformer_id),
                rdForceField.ForceField.UFFAddTorsionConstraint)
    raise ValueError(f"{name}: neither MMFF94 nor UFF has parameters for every atom")


def _conjugated(atom):
    """Aromatic, or an sp2 or sp atom of a double or triple bond; the
    hybridisation leaves out the tetrahedral S and P of S=O and P=O."""
    from rdkit import Chem
    if atom.GetIsAromatic():
        return True
    multiple = any(b.GetBondType() in (Chem.BondType.DOUBLE, Chem.BondType.TRIPLE) for b in atom.GetBonds())
    return multiple and atom.GetHybridization() in (Chem.HybridizationType.SP, Chem.HybridizationType.SP2)


def _linear(atom):
    from rdkit import Chem
    return atom.GetHybridization() == Chem.HybridizationType.SP


def _neighbour(atom, away_from):
    """The atom that fixes the dihedral at this end: a heavy neighbour if there
    is one, the lowest index first, so that a molecule always gets the same
    dihedrals."""
    others = [n for n in atom.GetNeighbors() if n.GetIdx() != away_from]
    others.sort(key=lambda n: (n.GetAtomicNum() == 1, n.GetIdx()))
    return others[0].GetIdx() if others else None


def _planar_torsions(mol):
    """The dihedrals to hold planar, as four atom indices each: one per single
    bond outside rings between two conjugated atoms, and one across each
    linear unit (alkynes, cumulenes) between two conjugated atoms, whose
    single bonds have no dihedral of their own."""
    from rdkit import Chem
    torsions = []
    for bond in mol.GetBonds():
        if bond.GetBondType() != Chem.BondType.SINGLE or bond.IsInRing():
            continue
        b, c = bond.GetBeginAtom(), bond.GetEndAtom()
        if _linear(b) or _linear(c) or not (_conjugated(b) and _conjugated(c)):
            continue
        a, d = _neighbour(b, c.GetIdx()), _neighbour(c, b.GetIdx())
        if a is not None and d is not None:
            torsions.append((a, b.GetIdx(), c.GetIdx(), d))
    seen = set()
    for atom in mol.GetAtoms():
        if _linear(atom) and atom.GetIdx() not in seen:
            unit, ends = _linear_unit(atom)
            seen |= unit
            torsion = _across(ends)
            if torsion:
                torsions.append(torsion)
    return torsions


def _linear_unit(start):
    """The linear atoms bonded in a row with `start`, and the bonds that leave
    the unit as (atom outside, bond)."""
    unit, ends, stack = {start.GetIdx()}, [], [start]
    while stack:
        atom = stack.pop()
        for bond in atom.GetBonds():
            other = bond.GetOtherAtom(atom)
            if other.GetIdx() in unit:
                continue
            if _linear(other):
                unit.add(other.GetIdx())
                stack.append(other)
            else:
                ends.append((other, atom, bond))
    return unit, ends


def _across(ends):
    """The dihedral across a linear unit, from a neighbour of one end to a
    neighbour of the other, when both ends are conjugated and bonded to the
    unit outside rings; else None (a terminal alkyne, a nitrile, a methyl end)."""
    if len(ends) != 2:
        return None
    (b, inner_b, bond_b), (c, inner_c, bond_c) = ends
    if bond_b.IsInRing() or bond_c.IsInRing() or not (_conjugated(b) and _conjugated(c)):
        return None
    a, d = _neighbour(b, inner_b.GetIdx()), _neighbour(c, inner_c.GetIdx())
    if a is None or d is None:
        return None
    return (a, b.GetIdx(), c.GetIdx(), d)


def _torsions_text(count):
    return "1 torsion" if count == 1 else f"{count} torsions"


def _finish(mol, strain, torsions, force_field, notes, warnings, name, nothing_to_planarise=False, strained=False):
    positions = [tuple(p) for p in mol.GetConformer().GetPositions()]
    plane_rms, shown = _native.plane_rms(positions)
    contact = intramolecular_contact([a.GetSymbol() for a in mol.GetAtoms()], positions)
    flat = shown <= FLATNESS_TOLERANCE
    if flat and nothing_to_planarise:
        notes.append("no single bond between conjugated parts to hold planar: the conformer is the one given")
    elif nothing_to_planarise:
        warnings.append(f"{shown:.2f} angstrom RMS from its best plane (more than {FLATNESS_TOLERANCE:.1f} angstrom) and "
                        "no single bond between conjugated parts to hold planar: no flatter conformer is to be had "
                        "this way, and packscan's model, which stacks flat molecules, does not fit it")
    elif not flat:
        warnings.append(f"still {shown:.2f} angstrom RMS from its best plane (more than "
                        f"{FLATNESS_TOLERANCE:.1f} angstrom) with {_torsions_text(len(torsions))} between conjugated parts "
                        "held planar: tetrahedral groups (tert-butyl, CH2 chains) or the ring system keep it from "
                        "being flat, and packscan's model stacks flat molecules")
    result = PlanarConformer(mol=mol, strain_kjmol=strain, torsions=torsions, plane_rms=plane_rms,
                             flat=flat and contact is None and not strained, force_field=force_field,
                             notes=tuple(notes), warnings=tuple(warnings), contact=contact, strained=strained)
    if warnings:
        from . import PackscanWarning
        for text in warnings:
            _warnings.warn(f"{name}: {text}", PackscanWarning, stacklevel=3)
    return result
