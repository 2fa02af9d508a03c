"""packscan from Python: scan the packing of a rigid molecule with two copies
of itself, from the molecules a chemist already holds.

    import packscan
    molecule = packscan.Molecule.from_rdkit(mol)      # a conformer with hydrogens
    result = packscan.scan(molecule)
    result.best                                        # the lowest physical step, or None
    result.best.total                                  # its Total, kJ/mol
    result.to_pandas()                                 # one row per orientation step
    result.structure(result.best)                      # A, B and C as an ASE Atoms
    result.write("run")                                # atp.dat and the program's files, result.json
    packscan.load("run")                               # the same Result, from the folder's result.json

Units: energies in kJ/mol (the unit the model's constants imply; docs/tools.md
gives the reasoning), lengths in angstrom, angles in degrees, charges in e.
Atoms are counted from 0, as ASE and RDKit count them. Every quantity has
the name docs/result-file.md gives it in the result file and the tables.

Molecules are checked as packscan-listing checks them: their geometry (atoms
closer than 0.5 angstrom, coordinates that look like nm, bohr or pm, several
fragments unless keep_fragments=True), net charge, flatness, van der Waals
parameters and atom limit. A refusal raises MoleculeError (a ValueError)
with packscan-listing's message; a listing packscan cannot read raises
ScanError with packscan's own diagnostic; a wrong argument raises TypeError
or ValueError naming what to pass instead.

A scan releases the GIL, so threads over molecules use every core. Ctrl-C
during a scan on the main thread raises KeyboardInterrupt within about 10 ms;
stop_scans() stops the scans of other threads (each raises ScanStopped), and
the scans still running when the interpreter exits are stopped too. Molecule,
Result, Step and the rest pickle and deep-copy, so they travel to and from a
ProcessPoolExecutor.
"""
import array
import dataclasses
import os
import sys
import warnings as _warnings
from typing import TYPE_CHECKING, Dict, List, Optional, Sequence, Tuple, Union

from . import _checks
from . import _packscan as _native
from ._packscan import FolderBusyError, MoleculeError, ScanError, ScanStopped
from .conformers import FLATNESS_TOLERANCE, PlanarConformer, PlanarTorsion, planar_conformer

if TYPE_CHECKING:
    import pandas

__all__ = ["FolderBusyError", "Molecule", "MoleculeError", "PackscanWarning", "Result", "ScanError", "ScanStopped",
           "Step", "Point", "Contact", "RunWarning", "SearchPath", "load", "scan", "stop_scans", "__version__", "FLATNESS_TOLERANCE",
           "PlanarConformer", "PlanarTorsion", "planar_conformer"]

# The exceptions show as packscan's own in tracebacks.
for _error in (FolderBusyError, MoleculeError, ScanError, ScanStopped):
    _error.__module__ = __name__
MoleculeError.__doc__ = ("A molecule that packscan-listing would refuse (a ValueError); the message says why and "
                         "what to do, with atoms counted from 0.")
ScanError.__doc__ = "A listing that packscan cannot scan, or a folder it cannot load; the message says why."
FolderBusyError.__doc__ = ("A run folder that another writer or a packscan run holds (a ScanError); nothing in it "
                           "was touched.")
ScanStopped.__doc__ = ("A scan stopped before its end by stop_scans() or by the interpreter's exit; there is no "
                       "result.")

__version__: str = _native.__version__
CLOSE_CONTACT: float = _native.close_contact  # angstrom: closer pairs flag a step as not physical
MAX_ATOMS: int = _native.max_atoms
TABLE_VERSION: int = _native.table_version  # of the run table's columns (Result.table_row, packscan-summary)
STEPS = 12  # orientation steps of a scan
# The element symbols each element table gives van der Waals parameters, by
# the table's name ("standard", "extended"): what Molecule's element_table and
# scan's elements take.
ELEMENT_TABLES: Dict[str, Tuple[str, ...]] = dict(_native.element_tables)


def _callers_level() -> int:
    """The stacklevel that makes a warning name the line of the first caller
    outside this package, however deep in it the function that warns is
    (Molecule is built directly, or through from_rdkit, from_xyz, ...)."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_globals.get("__name__", "").partition(".")[0] == __name__:
        frame, level = frame.f_back, level + 1
    return level


def stop_scans() -> int:
    """Stops every scan running in this process on another thread (each
    raises ScanStopped within a few milliseconds) and gives how many there
    were. A threaded screen calls it on KeyboardInterrupt, after cancelling
    the work not yet started (Executor.shutdown(cancel_futures=True))."""
    return _native.stop_scans()


class PackscanWarning(UserWarning):
    """Something packscan carried on with: a molecule far from flat, elements
    without parameters, a scan whose steps are not all physical."""


@dataclasses.dataclass(frozen=True)
class Point:
    """A placement of the copies B and C and its energies.

    fai: the orientation of molecule A about z, degrees.
    a, b: the cell edges, angstrom (b: the distance from A to its translated copy C).
    rx: the screw offset of copy B along x, angstrom.
    e_ab, e_ac: the energy of A with copy B and with copy C, kJ/mol.
    total: e_ac + 2 e_ab, kJ/mol, the value the search minimises.
    """
    fai: float
    a: float
    b: float
    rx: float
    e_ab: float
    e_ac: float
    total: float


@dataclasses.dataclass(frozen=True)
class Contact:
    """The closest pair of an atom of A and an atom of a copy.

    distance: angstrom.
    atom_a, atom_copy: the atoms of A and of the copy, counted from 0 (as ASE and RDKit count them).
    """
    distance: float
    atom_a: int
    atom_copy: int


@dataclasses.dataclass(frozen=True)
class Step:
    """One orientation step of the scan.

    step: its number, 1 to 12.
    fai: the orientation of A, degrees.
    start: where its search started (a Point).
    best: its best point, the trial with the lowest total (a Point).
    total: the step's Total, kJ/mol: best.total.
    trials: how many trials its search made.
    best_trial: the trial that holds the best point; 0 when no trial beat the start.
    closest_ab, closest_ac: the closest pairs of A with B and with C at the best point (Contact, angstrom), or None.
    flags: why the step is not physical: "contact" (atoms closer than CLOSE_CONTACT angstrom), "asterisks"
        (values too wide for the report), "trial-bound" (the search did not finish).
    physical: no flag, and none of the molecule's flags that voids every energy of the scan (net-charge,
        no-parameters, no-atoms).
    """
    step: int
    fai: float
    start: Point
    best: Point
    trials: int
    best_trial: int
    closest_ab: Optional[Contact]
    closest_ac: Optional[Contact]
    flags: Tuple[str, ...]
    physical: bool

    @property
    def total(self) -> float:
        """The step's Total, kJ/mol: the total of its best point (best.total)."""
        return self.best.total


@dataclasses.dataclass(frozen=True)
class RunWarning:
    """A warning of the scan: what kind, where, and the message packscan prints.

    kind: "contact", "asterisks", "trial-bound", "net-charge", "no-parameters", "implied-decimals",
        "missing-marker", "atoms-left-out", "unit-record", "unit-slip", "atoms-too-close", "fragments",
        "no-atoms".
    step: the orientation step 1 to 12; None for the whole run.
    line: the line of atp.dat; None when none.
    atom_a, atom_copy: the atoms concerned, counted from 0; None when none.
    copy: "B" or "C" for close contacts, "A" when both atoms are of A; None otherwise.
    value: the distance (angstrom), net charge (e), trials or value read, as the kind says.
    text: the message, without packscan's "packscan: warning: ".
    """
    kind: str
    step: Optional[int]
    line: Optional[int]
    atom_a: Optional[int]
    atom_copy: Optional[int]
    copy: Optional[str]
    value: float
    text: str


@dataclasses.dataclass(frozen=True)
class SearchPath:
    """The search of one step, trial by trial, as the report's trial rows and
    result.json's "search" hold it (the start is the step's `start`, not a
    trial here): arrays with one value per trial, in order.

    a, b, rx: the point the trial's move left, angstrom (float32 values).
    total: the total there, kJ/mol (float32).
    flag_a, flag_b, flag_rx: the three search flags as they stood before the
        trial was judged: 0 undecided, 1 up, -1 down, 2 finished (int8).
    """
    a: "array.array"
    b: "array.array"
    rx: "array.array"
    total: "array.array"
    flag_a: "array.array"
    flag_b: "array.array"
    flag_rx: "array.array"

    def __len__(self) -> int:
        return len(self.total)


def _search_path(columns):
    def values(kind, data):
        column = array.array(kind)
        column.frombytes(data)
        return column
    return SearchPath(**{name: values("b" if name.startswith("flag") else "f", data)
                         for name, data in columns.items()})


def _step(d):
    def contact(c):
        return None if c is None else Contact(*c)
    return Step(step=d["step"], fai=d["fai"], start=Point(**d["start"]), best=Point(**d["best"]),
                trials=d["trials"], best_trial=d["best_trial"], closest_ab=contact(d["closest_ab"]),
                closest_ac=contact(d["closest_ac"]), flags=tuple(d["flags"]), physical=d["physical"])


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
    warnings: what the check, and the reader of a file, carried on with (also issued as PackscanWarning).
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
        for text in self.warnings:
            _warnings.warn(text, PackscanWarning, stacklevel=_callers_level())

    def _build(self, fai, dfai, theta, can_neutralize=True):
        o = self._options
        return _native.build_listing(self.elements, self.positions, self.charges, self.name, fai, dfai, theta,
                                     o["neutralize"], o["keep_charge"], o["keep_fragments"], o["turn"],
                                     can_neutralize, self.element_table)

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
        if mol.GetNumConformers() == 0:
            raise MoleculeError(f"{name}: the RDKit molecule has no conformer: embed it first "
                                "(AllChem.EmbedMolecule after Chem.AddHs)")
        # Hydrogens that are atoms of their own have coordinates; counted ones do not.
        implicit = sum(atom.GetTotalNumHs() for atom in mol.GetAtoms())
        if implicit > 0:
            raise MoleculeError(f"{name}: the RDKit molecule has {implicit} hydrogens without coordinates: "
                                "add them before embedding (Chem.AddHs)")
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
        read = _native.read_molecule_text(content, path, format)
        for text in read["warnings"]:
            _warnings.warn(text, PackscanWarning, stacklevel=3)
        if options.get("name") is None:
            options["name"] = path
        molecule = cls(read["elements"], read["positions"], read["charges"], **options)
        molecule.warnings[:0] = read["warnings"]
        return molecule

    @classmethod
    def from_listing(cls, listing: Union[str, bytes, os.PathLike], *, name: Optional[str] = None,
                     keep_charge: bool = False, keep_fragments: bool = False,
                     element_table: str = "standard") -> "Molecule":
        """From a packscan listing (its text, or the path of atp.dat): the scan
        uses the listing as it is; its atoms are checked as a molecule's."""
        text = _listing_text(listing)
        atoms = _native.read_listing_atoms(_listing_bytes(text))
        name = name or (os.fspath(listing) if _is_path(listing) else "atp.dat")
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


# A listing's text holds the bytes packscan reads: decoded as UTF-8, a byte
# that is not UTF-8 kept as a lone surrogate, and encoded back the same way
# for packscan, so the scan, the input digest and the atp.dat written are those
# of the file.
def _listing_from_bytes(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def _listing_bytes(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


def _is_path(value):
    return isinstance(value, os.PathLike) or (isinstance(value, str) and "\n" not in value)


def _listing_text(listing):
    if isinstance(listing, bytes):
        return _listing_from_bytes(listing)
    if not isinstance(listing, (str, os.PathLike)):
        raise _checks.scan_input_error(listing)
    if isinstance(listing, str) and not listing.strip():
        raise ValueError("the listing is empty: give the text of atp.dat, its path, or a packscan.Molecule")
    if _is_path(listing):
        if isinstance(listing, str) and not os.path.exists(listing):
            raise _checks.listing_path_error(listing)
        with open(listing, "rb") as source:
            return _listing_from_bytes(source.read())
    if "\n" not in listing.strip() and os.path.isfile(listing.strip()):
        raise ValueError(f"{listing!r} ends in a line end, so it is read as the text of a listing, but it is the "
                         "path of a file: give the path without the line end (str.strip())")
    return listing


class Result:
    """The scan of one molecule: .steps, .best, .warnings, .flags, .flat and
    the rest of the molecule's verdict, .to_pandas(), .table_row(),
    .write(folder), .report_text(), .structure(step). packscan.scan() makes
    one by scanning, packscan.load() from a run folder's result.json.

    name: the molecule's name, or the listing's path (the folder's, when loaded).
    listing: the text of atp.dat that was scanned, its bytes decoded as UTF-8 with surrogateescape (None when a
        loaded folder has none).
    flags: the molecule's flags: "net-charge", "no-parameters", "no-atoms" (each makes every step not
        physical), "non-flat" (a caution).
    net_charge: the sum of the charges of the listing, e.
    plane_rms: the RMS distance of the atoms from their best plane, angstrom.
    formula: the Hill formula of the element labels.
    atoms, heavy_atoms: how many atoms, and how many of them are not hydrogen.
    flat: not flagged non-flat, and the distance from the best plane known.
    elements: the element table the scan used: "standard" or "extended".
    input: the listing as the run read it: its name, size (bytes) and digest.
    """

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
        self._steps = None
        self._warnings = None

    # The records are made when first asked for: a screen that reads only the
    # best step does not pay for the rest.
    @property
    def steps(self) -> List[Step]:
        """The twelve orientation steps (Step), in order."""
        if self._steps is None:
            self._steps = [_step(d) for d in self._summary["steps"]]
        return self._steps

    @property
    def warnings(self) -> List[RunWarning]:
        """What the scan warned about (RunWarning), in the order it happened."""
        if self._warnings is None:
            self._warnings = [RunWarning(**w) for w in self._summary["warnings"]]
        return self._warnings

    @property
    def best(self) -> Optional[Step]:
        """The physical step with the lowest Total (the first of equals); None
        when no step is physical. Its Total: result.best.total, kJ/mol."""
        best = self._summary["best_step"]
        return None if best is None else self.steps[best - 1]

    @property
    def physical(self) -> bool:
        """Whether some step is physical: the molecule has no flag that voids
        its energies and some step has no flag."""
        return self.best is not None

    def to_pandas(self) -> "pandas.DataFrame":
        """One row per step, indexed by step: the columns of packscan-summary
        --steps (without the folder's name), with exact values."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("Result.to_pandas needs pandas (Debian: apt-get install python3-pandas)") from error
        import numpy
        table = self._native.step_table()
        step = pandas.Index(numpy.array(table.pop("step")), name="step")
        # Columns as arrays, taken without a copy: a third of the time of
        # letting pandas infer each list's type.
        return pandas.DataFrame({column: numpy.array(values, dtype=object if values and type(values[0]) is str else None)
                                 for column, values in table.items()}, index=step, copy=False)

    @staticmethod
    def table_columns() -> List[str]:
        """The columns of the run table, as packscan-summary writes them."""
        return _native.table_columns()

    def table_row(self, name: Optional[str] = None, status: Optional[str] = None,
                  warnings: Optional[str] = None) -> List[str]:
        """The run table's row of this result (name defaults to the result's
        name; status and warnings are the screen's notes), each cell a text
        exactly as packscan-summary's CSV writes it, in the order of
        table_columns()."""
        return self._native.table_row(self.name if name is None else str(name), status, warnings)

    def report_text(self) -> str:
        """The report rb872.dat of this scan, as the program writes it."""
        if self._in_folder():
            stale, input_changed, message = _native.folder_check(self._folder)
            if "rb872.dat" in stale or input_changed:
                raise ScanError(f"{self._folder}: {message}")
            with open(os.path.join(self._folder, "rb872.dat"), "rb") as report:
                return report.read().decode("latin-1")
        return self._traced().run_files()["rb872.dat"].decode("latin-1")

    def write(self, folder: Union[str, os.PathLike], *, overwrite: bool = False) -> None:
        """Writes the run folder as the program would: atp.dat, its thirteen
        files and result.json, without scanning again (a result loaded from a
        folder copies that folder's files; once another run has replaced
        them there, it scans the listing read at the load again, which gives
        the same bytes). The folder is held as a run holds it: while another
        writer or a packscan run holds it, FolderBusyError is raised and
        nothing is touched. A different atp.dat already there is
        kept (FileExistsError) unless overwrite=True. Where the folder cannot
        be locked (a file system without locks) a PackscanWarning says so."""
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        outcome = 2
        if self._folder is not None:  # copied only while its folder still holds this very run (2: not)
            outcome, message = _native.copy_folder(self._folder, folder, bool(overwrite), self._native.result_text())
        if outcome == 2:
            outcome, message = self._traced().write_folder(folder, _listing_bytes(self.listing), bool(overwrite))
        if outcome == 1:
            raise FileExistsError(f"{message}: give overwrite=True to replace it")
        for line in message.splitlines():  # what the writer had to say: a folder it could not lock
            _warnings.warn(line, PackscanWarning, stacklevel=2)

    def packing_text(self, step: Union[int, Step, None] = None) -> str:
        """Molecules A, B and C at the best point of a step (its number 1 to
        12, or the Step; by default the best physical one) as extended XYZ
        text, the bytes packscan-packing writes: ase.io.read takes it.
        ValueError when no step is physical and none is named."""
        if step is None:
            if self.best is None:
                raise ValueError(f"{self.name}: no step of the run is physical: name a step")
            step = self.best
        return self._native.packing_text(_checks.step_number(step, len(self.steps), Step))

    def search(self, step: Union[int, Step]) -> SearchPath:
        """The search path of a step (its number 1 to 12, or the Step): every
        trial's a, b, rx (angstrom), total (kJ/mol) and search flags, in the
        order the search made them."""
        return _search_path(self._native.search_path(_checks.step_number(step, len(self.steps), Step)))

    def structure(self, step: Union[int, Step]):
        """Molecules A, B and C at the best point of a step (its number 1 to 12,
        or the Step) as an ASE Atoms: positions in angstrom, the initial
        charges (e) and an array 'molecule' (0, 1, 2 for A, B, C). Its info
        holds the step's values under the names packscan-packing writes:
        step, fai (degrees), a, b, rx (angstrom), e_ab, e_ac, total (kJ/mol,
        as energy_unit says), closest_ab, closest_ac (angstrom), a boolean per
        flag (contact, asterisks, trial_bound, unresolved) and physical. Extended XYZ
        keeps all of it: ase.io.read gives the same info back."""
        import numpy
        from ase import Atoms
        from ase.data import chemical_symbols
        number = _checks.step_number(step, len(self.steps), Step)
        molecules = self._native.packing(number)
        atoms_a = self._native.molecule()
        symbols = [e if e in chemical_symbols else "X" for e in atoms_a["elements"]]
        s = self.steps[number - 1]
        atoms = Atoms(symbols=symbols * 3, positions=[p for m in molecules for p in m])
        atoms.set_initial_charges(list(atoms_a["charges"]) * 3)
        atoms.set_array("molecule", numpy.repeat(numpy.arange(3), len(symbols)))
        nan = float("nan")
        atoms.info.update(step=s.step, fai=s.fai, a=s.best.a, b=s.best.b, rx=s.best.rx, e_ab=s.best.e_ab,
                          e_ac=s.best.e_ac, total=s.best.total, energy_unit="kJ/mol",
                          closest_ab=s.closest_ab.distance if s.closest_ab else nan,
                          closest_ac=s.closest_ac.distance if s.closest_ac else nan,
                          contact="contact" in s.flags, asterisks="asterisks" in s.flags,
                          trial_bound="trial-bound" in s.flags, unresolved="unresolved" in s.flags,
                          physical=s.physical)
        return atoms

    def _in_folder(self) -> bool:
        """Whether this Result's files are to be had from the folder it was
        loaded from: that folder's result file is still this run's. A folder
        that got another run since (another listing written over it, a run
        with the other element table) no longer holds them; they are made
        from the listing as read at the load instead."""
        if self._folder is None:
            return False
        try:
            with open(os.path.join(self._folder, "result.json"), "rb") as source:
                now = _native.result_from_text(source.read())
        except (OSError, ScanError):
            return False
        return now.result_text() == self._native.result_text()

    def _traced(self):
        """The native scan with the events of its run. A Result that came
        through pickle from another build of packscan holds its result file's
        data only, so its files are made by scanning its listing again, which
        gives the same bytes."""
        if not self._native.has_trace():
            if self.listing is None:
                raise ScanError(f"{self.name}: the folder no longer holds this run, and there is no listing to "
                                "scan again: load the folder again")
            self._native = _native.scan_listing(_listing_bytes(self.listing), self.elements)
        return self._native

    # A Result travels as its result file's text, which holds every value
    # exactly, with its listing and name, and the events of its run that its
    # files are written from (pickle, copy, a ProcessPoolExecutor), and a
    # digest of them all, checked when it arrives.
    def __reduce__(self):
        fields = (self._native.result_text(), self.listing, self.name, self._folder, self._native.trace_bytes())
        return _result_from_file_text, fields + (_travel_digest(fields),)

    def __repr__(self):
        best = "no physical step" if self.best is None else f"best step {self.best.step} total {self.best.total:.4f} kJ/mol"
        return f"Result({self.name!r}, {len(self.steps)} steps, {best})"


def _travel_digest(fields):
    """A digest of what a Result travels as: any byte of it changed on the way
    (a damaged pickle) is told, and none of it used."""
    import hashlib
    digest = hashlib.blake2b(digest_size=16)
    for field in fields:
        data = b"" if field is None else field if isinstance(field, bytes) else str(field).encode("utf-8", "surrogateescape")
        digest.update(b"N" if field is None else b"B" + len(data).to_bytes(8, "little") + data)
    return digest.hexdigest()


def _result_from_file_text(text, listing, name, folder, trace=None, digest=None):
    if digest != _travel_digest((text, listing, name, folder, trace)):
        import pickle
        raise pickle.UnpicklingError("a damaged pickle of a packscan Result: what it holds does not match its digest"
                                     if digest is not None else
                                     "a pickle of a packscan Result without its digest (from an older packscan), "
                                     "so it cannot be told undamaged: load its folder or scan its listing again")
    native = _native.result_from_text(text)
    if trace is not None:
        try:
            native.take_trace(trace)
        except ValueError:
            pass  # the events of another build: the files come from a new scan
    return Result(native, listing, name, folder=folder)


def load(folder: Union[str, os.PathLike]) -> "Result":
    """The Result of a packscan run folder, from its result.json: the same
    Result that scan() gives, without scanning again. Refused (ScanError)
    when the folder's run record says result.json is not the last run's, the
    listing changed since that run read it, the record does not vouch for
    result.json, the result is of another listing than atp.dat, or another
    run wrote the folder while it was read; the message names what."""
    folder = os.fspath(folder)
    # The listing comes with the result from one check of both against the
    # folder's record: read here afterwards, it could be another run's.
    native, listing = _native.load_folder(folder)
    return Result(native, None if listing is None else _listing_from_bytes(listing), folder, folder=folder)


def scan(molecule_or_listing: Union[Molecule, str, bytes, os.PathLike], *, fai: Optional[float] = None,
         dfai: Optional[float] = None, theta: Optional[float] = None, elements: Optional[str] = None) -> Result:
    """Scans a Molecule (fai, dfai, theta set its angles line: the first
    orientation, the step between orientations and the screw angle of copy B,
    degrees; by default 0, 15 and 90) or a listing (its text, or the path of
    atp.dat, used as it is). elements: the element table, "standard" (S, C,
    H, N, O) or "extended" (adds F, Cl, Br, I, P, Si, B); by default a
    Molecule's own element_table, else "standard". Raises ScanError when
    packscan cannot read the listing, ScanStopped when stop_scans() stopped
    it, KeyboardInterrupt on Ctrl-C."""
    if isinstance(molecule_or_listing, Molecule):
        name = molecule_or_listing.name
        listing = molecule_or_listing.listing(fai=0.0 if fai is None else fai, dfai=15.0 if dfai is None else dfai,
                                              theta=90.0 if theta is None else theta)
        elements = molecule_or_listing.element_table if elements is None else elements
    else:
        listing = _listing_text(molecule_or_listing)
        if any(v is not None for v in (fai, dfai, theta)):
            raise ValueError("a listing carries its own angles: edit its angles line, or scan a Molecule")
        name = os.fspath(molecule_or_listing) if _is_path(molecule_or_listing) else "atp.dat"
    result = Result(_native.scan_listing(_listing_bytes(listing), "standard" if elements is None else str(elements)),
                    listing, name)
    # A geometry that packscan-listing would refuse, in a listing scanned as it is.
    for warning in result._summary["warnings"]:
        if warning["kind"] in ("unit-slip", "atoms-too-close", "fragments"):
            _warnings.warn(warning["text"], PackscanWarning, stacklevel=2)
    unphysical = [s["step"] for s in result._summary["steps"] if s["flags"]]
    if result.flags or unphysical:
        what = ", ".join(result.flags + ((f"steps {unphysical} flagged",) if unphysical else ()))
        _warnings.warn(f"{name}: {what}; see Result.warnings and Step.flags", PackscanWarning, stacklevel=2)
    return result
