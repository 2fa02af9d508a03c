"""Molecules as packscan scans them: from what a chemist holds (RDKit, ASE,
XYZ, MOL2, a listing), checked as packscan-listing checks them."""
import dataclasses
import os
import warnings as _warnings
from typing import Optional, Sequence, Tuple, Union

from . import _checks
from . import _packscan as _native
from ._listing import is_path, listing_bytes, listing_text
from .errors import MoleculeError, PackscanWarning, callers_level

@dataclasses.dataclass(frozen=True)
class MoleculeFile:
    """The atoms of an XYZ or MOL2 file as packscan-listing reads them, not
    yet checked as a molecule (Molecule does that).

    elements: the element symbols, one per atom.
    positions: (x, y, z) per atom, angstrom.
    charges: the partial charges per atom, e; None when the file gives none.
    warnings: what the reader carried on with (a file of several molecules: the first is read).
    """
    elements: Tuple[str, ...]
    positions: Tuple[Tuple[float, float, float], ...]
    charges: Optional[Tuple[float, ...]]
    warnings: Tuple[str, ...]


def read_molecule_file(content: Union[bytes, str], name: str, format: str) -> MoleculeFile:
    """The atoms of a molecule file's content (format "xyz" or "mol2"), as
    packscan-listing reads them; its messages name the file `name`. Raises
    MoleculeError, with packscan-listing's message, when it cannot be read."""
    if format not in ("xyz", "mol2"):
        raise ValueError(f"format takes \"xyz\" or \"mol2\", not {format!r}")
    read = _native.read_molecule_text(content, str(name), format)
    charges = read["charges"]
    return MoleculeFile(elements=tuple(read["elements"]), positions=tuple(tuple(p) for p in read["positions"]),
                        charges=None if charges is None else tuple(charges), warnings=tuple(read["warnings"]))


@dataclasses.dataclass(frozen=True)
class IntramolecularContact:
    """Two atoms of a molecule that a torsion could move apart, closer than
    INTRAMOLECULAR_CONTACT_FRACTION of the sum of their van der Waals radii:
    what flags a scan's molecule intramolecular-contact. atoms: the pair,
    counted from 0; distance and bound: angstrom; pairs: how many pairs are
    inside their bound (this one is the furthest inside)."""
    atoms: Tuple[int, int]
    distance: float
    bound: float
    pairs: int


def intramolecular_contact(elements: Sequence[str], positions: Sequence[Sequence[float]]
                           ) -> Optional[IntramolecularContact]:
    """The clash packscan's scan flags as intramolecular-contact, or None."""
    found = _native.intramolecular_contact(_checks.elements(elements), _checks.positions(positions))
    return None if found is None else IntramolecularContact(tuple(found["atoms"]), found["distance"], found["bound"],
                                                              found["pairs"])


class Molecule:
    """A rigid molecule with partial charges, checked as packscan-listing
    checks it. Build one from what you hold: from_rdkit, from_ase, from_xyz,
    from_mol2, from_listing; or give elements, positions (angstrom) and
    charges (e) directly.

    A net charge is refused unless neutralize=True (spread it evenly over the
    atoms) or keep_charge=True; atoms that form several fragments (a salt, a
    solvate) are refused unless keep_fragments=True (scan them as one rigid
    body). turn=False keeps the coordinates as given instead of turning the
    molecule onto its principal axes. element_table="extended" gives F, Cl,
    Br, I, P, Si and B van der Waals parameters too (MM3's): a scan of the
    molecule then uses that table.

    name: the name its messages start with.
    elements: the element symbols, one per atom.
    positions: (x, y, z) per atom, angstrom, as given.
    charges: the partial charges per atom as given, e; None when none were given (all 0).
    formula: the Hill formula, "C10H8".
    net_charge: the sum of the charges of its listing, e (after neutralize=True, 0 to the rounding of its five
        decimals).
    plane_rms: the RMS distance of the atoms from their best plane, angstrom.
    unparameterised: the elements of the molecule that the element table gives no van der Waals parameters.
    notes: what the check says about the molecule.
    warnings: what the check, and the reader of a file, carried on with (also issued as PackscanWarning; an
        element without parameters by scan(), with the element table the scan uses).
    element_table: the element table its scans use, "standard" or "extended".
    """

    def __init__(self, elements: Sequence[str], positions: Sequence[Sequence[float]],
                 charges: Optional[Sequence[float]] = None, *, name: Optional[str] = "molecule",
                 neutralize: bool = False, keep_charge: bool = False, keep_fragments: bool = False, turn: bool = True,
                 element_table: str = "standard"):
        self.name = "molecule" if name is None else str(name)
        self.elements = _checks.elements(elements)
        self.positions = _checks.positions(positions)
        self.charges = _checks.charges(charges)
        self.element_table = _checks.element_table(element_table)
        self._options = dict(neutralize=bool(neutralize), keep_charge=bool(keep_charge),
                             keep_fragments=bool(keep_fragments), turn=bool(turn))
        self._given_listing = None
        self._setup(can_neutralize=True)

    def _setup(self, can_neutralize):
        built = self._build(0.0, 15.0, 90.0, can_neutralize)
        self.formula = built["formula"]
        self.net_charge = built["net_charge"]
        self.plane_rms = built["plane_rms"]
        self.unparameterised = tuple(built["unparameterised"])
        self.notes = [text for warning, text in built["notes"] if not warning]
        self.warnings = [text for warning, text in built["notes"] if warning]
        # An element without parameters is warned about by scan(), with the table the scan uses.
        for text in self.warnings:
            if text not in built["parameter_warnings"]:
                _warnings.warn(text, PackscanWarning, stacklevel=callers_level())

    def _build(self, fai, dfai, theta, can_neutralize=True, element_table=None):
        o = self._options
        return _native.build_listing(self.elements, self.positions, self.charges, self.name, fai, dfai, theta,
                                     o["neutralize"], o["keep_charge"], o["keep_fragments"], o["turn"],
                                     can_neutralize, element_table or self.element_table)

    def intramolecular_contact(self) -> Optional[IntramolecularContact]:
        """The clash of two of its atoms that a scan flags as
        intramolecular-contact (the molecule then does not count as flat), or None."""
        return intramolecular_contact(self.elements, self.positions)

    def listing(self, *, fai: float = 0.0, dfai: float = 15.0, theta: float = 90.0) -> str:
        """The text of atp.dat for this molecule, as packscan-listing writes it;
        fai, dfai and theta (degrees) set its angles line."""
        angles = _checks.angles(fai, dfai, theta)
        if self._given_listing is not None:
            if tuple(angles.values()) != (0.0, 15.0, 90.0):
                raise ValueError(f"{self.name} comes from a listing, which carries its own angles: edit its "
                                 "angles line, or build the Molecule from atoms to give fai, dfai and theta")
            return self._given_listing
        return self._build(angles["fai"], angles["dfai"], angles["theta"])["listing"]

    @classmethod
    def from_rdkit(cls, mol, *, conf_id: int = -1, charges: Union[str, Sequence[float], None] = "mmff94",
                   name: Optional[str] = None, **options) -> "Molecule":
        """From an RDKit molecule with a conformer and explicit hydrogens.
        charges: "mmff94" or "gasteiger" computes them with that model; any
        other text names an atom property that holds them (for instance
        "_GasteigerCharge" after ComputeGasteigerCharges); a sequence gives
        one charge per atom (e); None gives none. Options as for Molecule."""
        from rdkit import Chem
        from rdkit.Chem import AllChem
        if not isinstance(mol, Chem.Mol):
            raise _checks.not_rdkit_molecule("from_rdkit", mol)
        if name is None:
            name = mol.GetProp("_Name") if mol.HasProp("_Name") and mol.GetProp("_Name") else "molecule"
        problem = _checks.rdkit_atoms_problem(mol, name)
        if problem:
            raise MoleculeError(problem)
        if not options.get("keep_fragments", False):
            _checks.refuse_rdkit_fragments(mol, name)
        conformer = mol.GetConformer(conf_id)
        drawing = []
        if not conformer.Is3D():  # a 2-D MOL block, Compute2DCoords: bonds of one length, every atom flat
            drawing.append(f"{name}: the RDKit conformer is 2-D (Is3D() is false: a drawing's coordinates), so its "
                           "bond lengths and angles are not the molecule's; embed a 3-D conformer "
                           "(AllChem.EmbedMolecule after Chem.AddHs) and optimise it (AllChem.MMFFOptimizeMolecule)")
            _warnings.warn(drawing[0], PackscanWarning, stacklevel=2)
        elements = [atom.GetSymbol() for atom in mol.GetAtoms()]
        positions = [tuple(conformer.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())]
        values = _rdkit_charges(mol, charges, name, AllChem)
        molecule = cls(elements, positions, values, name=name, **options)
        molecule.warnings[:0] = drawing
        return molecule

    @classmethod
    def from_ase(cls, atoms, *, charges: Optional[Sequence[float]] = None, name: Optional[str] = None,
                 **options) -> "Molecule":
        """From an ASE Atoms (positions in angstrom); the charges (e) are its
        initial charges unless given. Options as for Molecule."""
        if not _checks.is_ase_atoms(atoms):
            raise TypeError(f"from_ase takes an ase.Atoms, not {_checks.kind_of(atoms)}")
        if charges is None and atoms.has("initial_charges"):
            charges = atoms.get_initial_charges()
        name = name or atoms.info.get("name") or atoms.get_chemical_formula()
        return cls(atoms.get_chemical_symbols(), atoms.get_positions(),
                   None if charges is None else list(charges), name=name, **options)

    @classmethod
    def from_xyz(cls, path: Union[str, os.PathLike], **options) -> "Molecule":
        """From an XYZ file (angstrom), charges (e) in a fifth column, as
        packscan-listing reads it. Options as for Molecule."""
        return cls._from_file(path, "xyz", options)

    @classmethod
    def from_mol2(cls, path: Union[str, os.PathLike], **options) -> "Molecule":
        """From a Tripos MOL2 file with partial charges, as packscan-listing
        reads it. Options as for Molecule."""
        return cls._from_file(path, "mol2", options)

    @classmethod
    def _from_file(cls, path, format, options):
        if not isinstance(path, (str, os.PathLike)):
            raise TypeError(f"from_{format} takes the path of a .{format} file, not {_checks.kind_of(path)}")
        path = os.fspath(path)
        with open(path, "rb") as source:
            content = source.read().decode("utf-8", errors="replace")
        read = read_molecule_file(content, path, format)
        for text in read.warnings:
            _warnings.warn(text, PackscanWarning, stacklevel=3)
        if options.get("name") is None:
            options["name"] = path
        molecule = cls(read.elements, read.positions, read.charges, **options)
        molecule.warnings[:0] = read.warnings
        return molecule

    @classmethod
    def from_listing(cls, listing: Union[str, bytes, os.PathLike], *, name: Optional[str] = None,
                     keep_charge: bool = False, keep_fragments: bool = False,
                     element_table: str = "standard") -> "Molecule":
        """From a packscan listing (its text, or the path of atp.dat): the scan
        uses the listing as it is; its atoms are checked as a molecule's."""
        text = listing_text(listing)
        atoms = _native.read_listing_atoms(listing_bytes(text))
        name = name or (os.fspath(listing) if is_path(listing) else "atp.dat")
        molecule = cls.__new__(cls)
        molecule.name = str(name)
        molecule.elements = list(atoms["elements"])
        molecule.positions = [tuple(p) for p in atoms["positions"]]
        molecule.charges = list(atoms["charges"])
        molecule.element_table = _checks.element_table(element_table)
        molecule._options = dict(neutralize=False, keep_charge=bool(keep_charge),
                                 keep_fragments=bool(keep_fragments), turn=False)
        molecule._given_listing = None
        # Its charges are the listing's: there is no neutralising it here.
        molecule._setup(can_neutralize=False)
        molecule._given_listing = text
        return molecule

    def __repr__(self):
        return f"Molecule({self.name!r}, {len(self.elements)} atoms, {self.formula}, net charge {self.net_charge:+.5f} e)"


def _rdkit_charges(mol, charges, name, AllChem):
    if charges is None:
        return None
    if not isinstance(charges, str):
        values = _checks.charges(charges)
        if len(values) != mol.GetNumAtoms():
            raise ValueError(f"{name}: {len(values)} charges for {mol.GetNumAtoms()} atoms: give one per atom, "
                             "hydrogens included")
        return values
    if charges == "mmff94":
        properties = AllChem.MMFFGetMoleculeProperties(mol)
        if properties is None:
            raise MoleculeError(f"{name}: MMFF94 has no atom types for this molecule: give charges=\"gasteiger\"")
        return [properties.GetMMFFPartialCharge(i) for i in range(mol.GetNumAtoms())]
    if charges == "gasteiger":
        from rdkit import Chem
        copy = Chem.Mol(mol)
        AllChem.ComputeGasteigerCharges(copy)
        values = [atom.GetDoubleProp("_GasteigerCharge") for atom in copy.GetAtoms()]
        if any(v != v for v in values):
            raise MoleculeError(f"{name}: Gasteiger charges are not defined for every atom of this molecule")
        return values
    missing = [atom.GetIdx() for atom in mol.GetAtoms() if not atom.HasProp(charges)]
    if missing:
        raise MoleculeError(f"{name}: atom {missing[0]} has no property {charges!r}: give charges=\"mmff94\", "
                            "\"gasteiger\", the name of a property every atom holds, or a list of charges")
    return [mol.GetAtomWithIdx(i).GetDoubleProp(charges) for i in range(mol.GetNumAtoms())]


