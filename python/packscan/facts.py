"""The facts of packscan's model that its functions and tables use, from the
core: the version, limits and element tables."""
from typing import Dict, Tuple

from . import _packscan as _native

__version__: str = _native.__version__
CLOSE_CONTACT: float = _native.close_contact  # angstrom: closer pairs flag a step as not physical
# Two atoms of a molecule that a torsion could move apart clash closer than
# this fraction of the sum of their van der Waals radii (2.00 angstrom for
# H...H): the molecule flag intramolecular-contact.
INTRAMOLECULAR_CONTACT_FRACTION: float = _native.intramolecular_contact_fraction
MAX_ATOMS: int = _native.max_atoms
TABLE_VERSION: int = _native.table_version  # of the run table's columns (Result.table_row, packscan-summary)
STEPS = 12  # orientation steps of a scan
# The element symbols each element table gives van der Waals parameters, by
# the table's name ("standard", "extended"): what Molecule's element_table and
# scan's elements take.
ELEMENT_TABLES: Dict[str, Tuple[str, ...]] = dict(_native.element_tables)
