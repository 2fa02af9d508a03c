"""The facts of packscan's model that its functions and tables use, from the
core: the version, limits, element tables (with each element's drawing
colour and radius), how a run folder's notes are read and how packscan
prints a name. Nothing here is a copy: each comes from the native part."""
from typing import Dict, Tuple, Union

from . import _packscan as _native

__version__: str = _native.__version__
CLOSE_CONTACT: float = _native.close_contact  # angstrom: closer pairs flag a step as not physical
# Two atoms of a molecule that a torsion could move apart clash closer than
# this fraction of the sum of their van der Waals radii (2.00 angstrom for
# H...H): the molecule flag intramolecular-contact.
INTRAMOLECULAR_CONTACT_FRACTION: float = _native.intramolecular_contact_fraction
MAX_ATOMS: int = _native.max_atoms
NET_CHARGE_LIMIT: float = _native.net_charge_limit  # e: a larger net charge makes every step not physical
TRIAL_BOUND: int = _native.trial_bound  # trials a step's search may make
TABLE_VERSION: int = _native.table_version  # of the run table's columns (Result.table_row, packscan-summary)
STEPS = 12  # orientation steps of a scan
# The element symbols each element table gives van der Waals parameters, by
# the table's name ("standard", "extended"): what Molecule's element_table and
# scan's elements take.
ELEMENT_TABLES: Dict[str, Tuple[str, ...]] = dict(_native.element_tables)
# Each element table's rows: symbol, eps (kJ/mol), rstar (angstrom) as the
# scan uses them, covalent radius (angstrom) and drawing colour (Jmol's).
ELEMENT_ROWS: Dict[str, Tuple["_native.ElementRow", ...]] = dict(_native.element_rows)
# An element outside the tables is drawn in this colour and radius.
UNKNOWN_ELEMENT_COLOUR: str = _native.unknown_element_colour
UNKNOWN_ELEMENT_RADIUS: float = _native.unknown_element_radius  # angstrom
# How many bytes of a run folder's stderr its row of the run table shows.
NOTES_LIMIT: int = _native.notes_limit


def element_colour(symbol: str) -> str:
    """The colour a picture draws an element in ("#909090" for C; Jmol's),
    UNKNOWN_ELEMENT_COLOUR for an element outside the tables."""
    return _native.element_colour(symbol)


def drawing_radius(symbol: str) -> float:
    """The radius, in angstrom, pictures draw an element with and find bonds
    by: its covalent radius, UNKNOWN_ELEMENT_RADIUS outside the tables."""
    return _native.drawing_radius(symbol)


def folder_notes(status: bytes, stderr: bytes) -> Tuple[str, str]:
    """The status and warnings cells of a run folder's row, from the bytes of
    its files `status` and `stderr`, as packscan-summary reads them."""
    return _native.folder_notes(status, stderr)


def escape_unprintable(text: Union[str, bytes]) -> str:
    """The text as packscan prints a name or a message: every byte of its
    UTF-8 outside printable ASCII as \\xhh, so that no name can cut or colour
    a line of a terminal or a log."""
    return _native.escape_unprintable(text)
