"""The result of a scan as data: each orientation step (Step) with its start
and best point (Point), closest contacts (Contact) and flags, the warnings
(RunWarning) and search paths (SearchPath), gathered in a Result; load()
reads one back from a run folder's result.json."""
import array
import dataclasses
import os
import warnings as _warnings
from typing import TYPE_CHECKING, Dict, List, Optional, Tuple, Union

from . import _checks
from . import _packscan as _native
from ._listing import listing_bytes, listing_from_bytes
from .errors import PackscanWarning, ScanError

if TYPE_CHECKING:
    import pandas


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
        "no-atoms", "intramolecular-contact".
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


class Result:
    """The scan of one molecule: .steps, .best, .warnings, .flags, .flat and
    the rest of the molecule's verdict, .to_pandas(), .table_row(),
    .write(folder), .report_text(), .structure(step). packscan.scan() makes
    one by scanning, packscan.load() from a run folder's result.json.

    name: the molecule's name, or the listing's path (the folder's, when loaded).
    listing: the text of atp.dat that was scanned, its bytes decoded as UTF-8 with surrogateescape (None when a
        loaded folder has none).
    flags: the molecule's flags: "net-charge", "no-parameters", "no-atoms" (each makes every step not
        physical), "non-flat" and "intramolecular-contact" (cautions: the molecule does not count as flat).
    net_charge: the sum of the charges of the listing, e.
    plane_rms: the RMS distance of the atoms from their best plane, angstrom.
    formula: the Hill formula of the element labels.
    atoms, heavy_atoms: how many atoms, and how many of them are not hydrogen.
    flat: flagged neither non-flat nor intramolecular-contact, and the distance from the best plane known.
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
        self.flat = summary["flat"]  # neither non-flat nor intramolecular-contact, and the plane's distance known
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

    @staticmethod
    def table_column_kinds() -> Dict[str, str]:
        """What each column of the run table holds, by column, in the order
        of table_columns(): "text", "integer", "real" or "boolean" (true or
        false). Any cell may be empty."""
        return dict(zip(_native.table_columns(), _native.table_column_kinds()))

    @staticmethod
    def table_row_without_result(name: str, status: Optional[str] = None, warnings: Optional[str] = None,
                                 report: str = "no-report") -> List[str]:
        """The run table's row of a run folder without a result to judge, as
        packscan-summary writes it: `report` says why there is none
        ("no-report", "stale", ...); status and warnings are the folder's
        notes."""
        return _native.table_row_without_result(str(name), status, warnings, report)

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
            outcome, message = self._traced().write_folder(folder, listing_bytes(self.listing), bool(overwrite))
        if outcome == 1:
            raise FileExistsError(f"{message}: give overwrite=True to replace it")
        for line in message.splitlines():  # what the writer had to say: a folder it could not lock
            _warnings.warn(line, PackscanWarning, stacklevel=2)

    def load_files(self) -> Dict[str, bytes]:
        """The files load() reads of a run folder, the bytes write() gives
        them: {"atp.dat": ..., "result.json": ..., ".packscan-record": ...}.
        The run record accounts for the report and coordinate files too: a
        folder that holds these three loads as this run's, and write() of
        the Result loaded there writes the rest again, byte for byte (a
        screen keeps its runs so)."""
        listing = listing_bytes(self.listing)
        result, record = self._traced().kept_files(listing)
        return {"atp.dat": listing, "result.json": result, ".packscan-record": record}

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
            self._native = _native.scan_listing(listing_bytes(self.listing), self.elements)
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
    listing changed since that run read it, the result is of another listing
    than atp.dat, or another run wrote the folder while it was read; the
    message names what. A
    folder with a report but no result.json (a run of packscan before 0.10)
    is refused with the command that gives it one: packscan run again in the
    folder, which writes the same report and its result.json. The folder is
    read as packscan-summary reads it (the library's one reader).

    A screen's run folder WORK/chunks/K/runs/NAME that its chunk packed is
    read from the chunk's archive (runs.tar.xz, or runs.tar.gz of before),
    checked against its run record as a folder is; write() of such a Result
    writes the run's files again, the bytes of the run."""
    folder = os.fspath(folder)
    if not _holds_run(folder):
        from .screen import pack
        packed = pack.run_in_archive(folder)
        if packed is not None:
            return _load_packed(folder, *packed)
    # The listing comes with the result from one check of both against the
    # folder's record: read here afterwards, it could be another run's.
    native, listing = _native.load_folder(folder)
    return Result(native, None if listing is None else listing_from_bytes(listing), folder, folder=folder)


def _holds_run(folder):
    """Whether the folder holds a run's files of its own (not only best.xyz,
    or nothing, as a packed screen leaves it)."""
    return any(os.path.lexists(os.path.join(folder, name)) for name in ("result.json", ".packscan-record", "rb872.dat"))


def _load_packed(folder, chunk, name, files):
    """The Result of a run kept in its chunk's archive: its result file,
    listing and run record, checked as a folder's are, in a private
    temporary folder."""
    if isinstance(files, str):
        raise ScanError(f"{folder}: {files}")
    import tempfile
    with tempfile.TemporaryDirectory(prefix="packscan-load-") as scratch:
        for file, data in files.items():
            with open(os.path.join(scratch, file), "wb") as out:
                out.write(data)
        try:
            native, listing = _native.load_folder(scratch)
        except ScanError as error:
            raise ScanError(str(error).replace(scratch, f"{folder} (in {chunk}'s archive)")) from None
    # No folder holds its files: write() and report_text() make them from the listing.
    return Result(native, None if listing is None else listing_from_bytes(listing), folder)
