"""packscan from Python: scan the packing of a rigid molecule with two copies
of itself, from the molecules a chemist already holds.

    import packscan
    molecule = packscan.Molecule.from_rdkit(mol)      # a conformer with hydrogens
    result = packscan.scan(molecule)
    result.best                                        # the lowest physical step, or None
    result.to_pandas()                                 # one row per orientation step
    result.structure(result.best.step)                 # A, B and C as an ASE Atoms
    result.write("run")                                # atp.dat and the program's files, result.json
    packscan.load("run")                               # the same Result, from the folder's result.json

Molecules are checked as packscan-listing checks them (net charge, flatness,
van der Waals parameters, atom limit); a refusal raises MoleculeError with
packscan-listing's message, a listing packscan cannot read raises ScanError
with packscan's own diagnostic. A scan releases the GIL, so threads over
molecules use every core. Energies are in kJ/mol, the unit that the model's
constants imply (docs/tools.md gives the reasoning); distances in angstrom.
Atoms are counted from 0, as ASE and RDKit count them. Every quantity has
the name docs/result-file.md gives it in the result file and the tables.
"""
import dataclasses
import functools
import os
import warnings as _warnings
from typing import Optional

from . import _packscan as _native
from ._packscan import FolderBusyError, MoleculeError, ScanError
from .conformers import FLATNESS_TOLERANCE, PlanarConformer, PlanarTorsion, planar_conformer

__all__ = ["FolderBusyError", "Molecule", "MoleculeError", "PackscanWarning", "Result", "ScanError", "Step", "Point",
           "Contact", "RunWarning", "load", "scan", "FLATNESS_TOLERANCE", "PlanarConformer", "PlanarTorsion",
           "planar_conformer"]

CLOSE_CONTACT = _native.close_contact  # angstrom: closer pairs flag a step as not physical
MAX_ATOMS = _native.max_atoms
TABLE_VERSION = _native.table_version  # of the run table's columns (Result.table_row, packscan-summary)


class PackscanWarning(UserWarning):
    """Something packscan carried on with: a molecule far from flat, elements
    without parameters, a scan whose steps are not all physical."""


@dataclasses.dataclass(frozen=True)
class Point:
    """A placement of the copies: the orientation FAI (degrees), the cell
    edges a and b and the screw offset Rx (angstrom), and the energies."""
    fai: float
    a: float
    b: float
    rx: float
    e_ab: float
    e_ac: float
    total: float  # e_ac + 2 e_ab


@dataclasses.dataclass(frozen=True)
class Contact:
    """The closest pair of an atom of A and an atom of a copy (atoms from 0)."""
    distance: float
    atom_a: int
    atom_copy: int


@dataclasses.dataclass(frozen=True)
class Step:
    """One orientation step: where its search started and its best point (the
    trial with the lowest total), with the closest contacts there, the flags
    that make it not physical (contact, asterisks, trial-bound) and whether
    it is physical: no flag, and none of the molecule's that voids every
    energy of the scan (net-charge, no-parameters)."""
    step: int
    fai: float
    start: Point
    best: Point
    trials: int
    best_trial: int  # 0 when no trial beat the start
    closest_ab: Optional[Contact]
    closest_ac: Optional[Contact]
    flags: tuple
    physical: bool


@dataclasses.dataclass(frozen=True)
class RunWarning:
    """A warning of the scan: what kind, where (the step, the line of atp.dat,
    the atoms from 0 and the copy, None where the warning has none), its value
    and the message packscan prints."""
    kind: str
    step: Optional[int]
    line: Optional[int]
    atom_a: Optional[int]
    atom_copy: Optional[int]
    copy: Optional[str]
    value: float
    text: str


def _step(d):
    def contact(c):
        return None if c is None else Contact(*c)
    return Step(step=d["step"], fai=d["fai"], start=Point(**d["start"]), best=Point(**d["best"]),
                trials=d["trials"], best_trial=d["best_trial"], closest_ab=contact(d["closest_ab"]),
                closest_ac=contact(d["closest_ac"]), flags=tuple(d["flags"]), physical=d["physical"])


class Molecule:
    """A rigid molecule with partial charges, checked as packscan-listing
    checks it. Build one from what you hold: from_rdkit, from_ase, from_xyz,
    from_mol2, from_listing; or give elements, positions (angstrom) and charges
    (e) directly. A net charge is refused unless neutralize=True (spread it
    evenly over the atoms) or keep_charge=True. element_table="extended"
    gives F, Cl, Br, I, P, Si and B van der Waals parameters too (MM3's): a
    scan of the molecule then uses that table."""

    def __init__(self, elements, positions, charges=None, *, name="molecule", neutralize=False,
                 keep_charge=False, turn=True, element_table="standard"):
        self.name = str(name)
        self.elements = [str(e) for e in elements]
        self.positions = [tuple(float(v) for v in p) for p in positions]
        if any(len(p) != 3 for p in self.positions):
            raise MoleculeError(f"{self.name}: every position needs three coordinates")
        self.charges = None if charges is None else [float(q) for q in charges]
        self.element_table = str(element_table)
        self._options = dict(neutralize=bool(neutralize), keep_charge=bool(keep_charge), turn=bool(turn))
        self._given_listing = None
        built = self._build(0.0, 15.0, 90.0)
        self.formula = built["formula"]
        self.net_charge = built["net_charge"]
        self.plane_rms = built["plane_rms"]
        self.notes = [text for warning, text in built["notes"] if not warning]
        self.warnings = [text for warning, text in built["notes"] if warning]
        for text in self.warnings:
            _warnings.warn(text, PackscanWarning, stacklevel=3)

    def _build(self, fai, dfai, theta):
        return _native.build_listing(self.elements, self.positions, self.charges, self.name, fai, dfai, theta,
                                     self._options["neutralize"], self._options["keep_charge"],
                                     self._options["turn"], self.element_table)

    def listing(self, *, fai=0.0, dfai=15.0, theta=90.0):
        """The text of atp.dat for this molecule, as packscan-listing writes it."""
        if self._given_listing is not None:
            if (fai, dfai, theta) != (0.0, 15.0, 90.0):
                raise ValueError(f"{self.name} comes from a listing, which carries its own angles: edit its "
                                 "angles line, or build the Molecule from atoms to give fai, dfai and theta")
            return self._given_listing
        return self._build(float(fai), float(dfai), float(theta))["listing"]

    @classmethod
    def from_rdkit(cls, mol, *, conf_id=-1, charges="mmff94", name=None, **options):
        """From an RDKit molecule with a conformer and explicit hydrogens.
        charges: "mmff94" or "gasteiger" computes them with that model; any
        other text names an atom property that holds them (for instance
        "_GasteigerCharge" after ComputeGasteigerCharges); None gives none."""
        from rdkit.Chem import AllChem
        if name is None:
            name = mol.GetProp("_Name") if mol.HasProp("_Name") and mol.GetProp("_Name") else "molecule"
        if mol.GetNumConformers() == 0:
            raise MoleculeError(f"{name}: the RDKit molecule has no conformer: embed it first "
                                "(AllChem.EmbedMolecule after Chem.AddHs)")
        # Hydrogens that are atoms of their own have coordinates; counted ones do not.
        implicit = sum(atom.GetTotalNumHs() for atom in mol.GetAtoms())
        if implicit > 0:
            raise MoleculeError(f"{name}: the RDKit molecule has {implicit} hydrogens without coordinates: "
                                "add them before embedding (Chem.AddHs)")
        conformer = mol.GetConformer(conf_id)
        elements = [atom.GetSymbol() for atom in mol.GetAtoms()]
        positions = [tuple(conformer.GetAtomPosition(i)) for i in range(mol.GetNumAtoms())]
        values = _rdkit_charges(mol, charges, name, AllChem)
        return cls(elements, positions, values, name=name, **options)

    @classmethod
    def from_ase(cls, atoms, *, charges=None, name=None, **options):
        """From an ASE Atoms; the charges are its initial charges unless given."""
        if charges is None and atoms.has("initial_charges"):
            charges = atoms.get_initial_charges()
        name = name or atoms.info.get("name") or atoms.get_chemical_formula()
        return cls(atoms.get_chemical_symbols(), atoms.get_positions(),
                   None if charges is None else list(charges), name=name, **options)

    @classmethod
    def from_xyz(cls, path, **options):
        """From an XYZ file, charges in a fifth column, as packscan-listing reads it."""
        return cls._from_file(path, "xyz", options)

    @classmethod
    def from_mol2(cls, path, **options):
        """From a Tripos MOL2 file with partial charges, as packscan-listing reads it."""
        return cls._from_file(path, "mol2", options)

    @classmethod
    def _from_file(cls, path, format, options):
        path = os.fspath(path)
        with open(path, "rb") as source:
            content = source.read().decode("utf-8", errors="replace")
        read = _native.read_molecule_text(content, path, format)
        for text in read["warnings"]:
            _warnings.warn(text, PackscanWarning, stacklevel=3)
        options.setdefault("name", path)
        return cls(read["elements"], read["positions"], read["charges"], **options)

    @classmethod
    def from_listing(cls, listing, *, name=None, keep_charge=False, element_table="standard"):
        """From a packscan listing (its text, or the path of atp.dat): the scan
        uses the listing as it is; its atoms are checked as a molecule's."""
        text = _listing_text(listing)
        atoms = _native.read_listing_atoms(text)
        name = name or (os.fspath(listing) if _is_path(listing) else "atp.dat")
        molecule = cls(atoms["elements"], atoms["positions"], atoms["charges"], name=name,
                       keep_charge=keep_charge, turn=False, element_table=element_table)
        molecule._given_listing = text
        return molecule

    def __repr__(self):
        return f"Molecule({self.name!r}, {len(self.elements)} atoms, {self.formula}, net charge {self.net_charge:+.5f} e)"


def _rdkit_charges(mol, charges, name, AllChem):
    if charges is None:
        return None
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
    missing = [atom.GetIdx() + 1 for atom in mol.GetAtoms() if not atom.HasProp(charges)]
    if missing:
        raise MoleculeError(f"{name}: atom {missing[0]} has no property {charges!r}: give charges=\"mmff94\", "
                            "\"gasteiger\" or the name of a property every atom holds")
    return [mol.GetAtomWithIdx(i).GetDoubleProp(charges) for i in range(mol.GetNumAtoms())]


def _is_path(value):
    return isinstance(value, os.PathLike) or (isinstance(value, str) and "\n" not in value)


def _listing_text(listing):
    if isinstance(listing, bytes):
        return listing.decode("latin-1")
    if _is_path(listing):
        with open(listing, "rb") as source:
            return source.read().decode("latin-1")
    return listing


class Result:
    """The scan of one molecule: .steps, .best, .warnings, .flags, .flat and
    the rest of the molecule's verdict, .to_pandas(), .table_row(),
    .write(folder), .report_text(), .structure(step). packscan.scan() makes
    one by scanning, packscan.load() from a run folder's result.json."""

    def __init__(self, native, listing, name, folder=None):
        self._native = native
        self._summary = native.summary()
        self._folder = folder
        self.listing = listing
        self.name = name
        summary = self._summary
        self.flags = tuple(summary["molecule_flags"])
        self.net_charge = summary["net_charge"]
        self.plane_rms = summary["plane_rms"]
        self.formula = summary["formula"]
        self.atoms = summary["atoms"]
        self.heavy_atoms = summary["heavy_atoms"]
        self.flat = summary["flat"]  # not flagged non-flat, and the distance from the best plane known
        self.elements = summary["elements"]  # the element table of the run
        self.input = dict(summary["input"])  # name, size, digest: the listing as the run read it

    # The records are made when first asked for: a screen that reads only the
    # best step does not pay for the rest.
    @functools.cached_property
    def steps(self):
        return [_step(d) for d in self._summary["steps"]]

    @functools.cached_property
    def warnings(self):
        return [RunWarning(**w) for w in self._summary["warnings"]]

    @property
    def best(self):
        best = self._summary["best_step"]
        return None if best is None else self.steps[best - 1]

    @property
    def physical(self):
        """Whether some step is physical: the molecule has no flag that voids
        its energies and some step has no flag."""
        return self.best is not None

    def to_pandas(self):
        """One row per step, indexed by step: the columns of packscan-summary
        --steps (without the folder's name), with exact values."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("Result.to_pandas needs pandas (Debian: apt-get install python3-pandas)") from error
        table = self._native.step_table()
        return pandas.DataFrame(table, index=pandas.Index(table.pop("step"), name="step"))

    @staticmethod
    def table_columns():
        """The columns of the run table, as packscan-summary writes them."""
        return _native.table_columns()

    def table_row(self, name=None, status=None, warnings=None):
        """The run table's row of this result (name defaults to the result's
        name; status and warnings are the screen's notes), each cell a text
        exactly as packscan-summary's CSV writes it, in the order of
        table_columns()."""
        return self._native.table_row(self.name if name is None else str(name), status, warnings)

    def report_text(self):
        """The report rb872.dat of this scan, as the program writes it."""
        if self._folder is not None:
            stale, input_changed, message = _native.folder_check(self._folder)
            if "rb872.dat" in stale or input_changed:
                raise ScanError(f"{self._folder}: {message}")
            with open(os.path.join(self._folder, "rb872.dat"), "rb") as report:
                return report.read().decode("latin-1")
        return self._native.run_files()["rb872.dat"].decode("latin-1")

    def write(self, folder, *, overwrite=False):
        """Writes the run folder as the program would: atp.dat, its thirteen
        files and result.json, without scanning again (a result loaded from a
        folder copies that folder's files). The folder is held as a run holds
        it: while another writer or a packscan run holds it, FolderBusyError
        is raised and nothing is touched. A different atp.dat already there is
        kept (FileExistsError) unless overwrite=True."""
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        if self._folder is not None:
            outcome, message = _native.copy_folder(self._folder, folder, bool(overwrite))
        else:
            outcome, message = self._native.write_folder(folder, self.listing, bool(overwrite))
        if outcome == 1:
            raise FileExistsError(f"{message}: give overwrite=True to replace it")

    def structure(self, step):
        """Molecules A, B and C at the best point of a step as an ASE Atoms,
        with arrays 'molecule' (0, 1, 2 for A, B, C) and the initial charges."""
        import numpy
        from ase import Atoms
        from ase.data import chemical_symbols
        number = step.step if isinstance(step, Step) else int(step)
        molecules = self._native.packing(number)
        atoms_a = self._native.molecule()
        symbols = [e if e in chemical_symbols else "X" for e in atoms_a["elements"]]
        s = self.steps[number - 1]
        atoms = Atoms(symbols=symbols * 3, positions=[p for m in molecules for p in m])
        atoms.set_initial_charges(list(atoms_a["charges"]) * 3)
        atoms.set_array("molecule", numpy.repeat(numpy.arange(3), len(symbols)))
        atoms.info.update(step=s.step, fai=s.fai, a=s.best.a, b=s.best.b, rx=s.best.rx, e_ab=s.best.e_ab,
                          e_ac=s.best.e_ac, total=s.best.total, flags=",".join(s.flags))
        return atoms

    def __repr__(self):
        best = "no physical step" if self.best is None else f"best step {self.best.step} total {self.best.best.total:.4f}"
        return f"Result({self.name!r}, {len(self.steps)} steps, {best})"


def load(folder):
    """The Result of a packscan run folder, from its result.json: the same
    Result that scan() gives, without scanning again. Refused (ScanError)
    when the folder's run record says result.json is not the last run's, or
    the listing changed since that run read it; the message names what."""
    folder = os.fspath(folder)
    native = _native.load_result(folder)
    listing_path = os.path.join(folder, "atp.dat")
    listing = None
    if os.path.exists(listing_path):
        with open(listing_path, "rb") as source:
            listing = source.read().decode("latin-1")
    return Result(native, listing, folder, folder=folder)


def scan(molecule_or_listing, *, fai=None, dfai=None, theta=None, elements=None):
    """Scans a Molecule (fai, dfai, theta set its angles line: the first
    orientation, the step between orientations and the screw angle, degrees)
    or a listing (its text, or the path of atp.dat, used as it is).
    elements: the element table, "standard" (S, C, H, N, O) or "extended"
    (adds F, Cl, Br, I, P, Si, B); by default a Molecule's own
    element_table, else "standard"."""
    angles = dict(fai=0.0 if fai is None else fai, dfai=15.0 if dfai is None else dfai,
                  theta=90.0 if theta is None else theta)
    if isinstance(molecule_or_listing, Molecule):
        name = molecule_or_listing.name
        listing = molecule_or_listing.listing(**angles)
        elements = molecule_or_listing.element_table if elements is None else elements
    else:
        if any(v is not None for v in (fai, dfai, theta)):
            raise ValueError("a listing carries its own angles: edit its angles line, or scan a Molecule")
        name = os.fspath(molecule_or_listing) if _is_path(molecule_or_listing) else "atp.dat"
        listing = _listing_text(molecule_or_listing)
    result = Result(_native.scan_listing(listing, "standard" if elements is None else str(elements)), listing, name)
    unphysical = [s["step"] for s in result._summary["steps"] if s["flags"]]
    if result.flags or unphysical:
        what = ", ".join(result.flags + ((f"steps {unphysical} flagged",) if unphysical else ()))
        _warnings.warn(f"{name}: {what}; see Result.warnings and Step.flags", PackscanWarning, stacklevel=2)
    return result
