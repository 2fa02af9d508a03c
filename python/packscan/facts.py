"""The facts of packscan's model that its functions and tables use, from the
core: the version, limits and element tables."""
from typing import Dict, Tuple

from . import _packscan as _native

__version__: str = _native.__version__
CLOSE_CONTACT: float = _native.close_contact  # angstrom: closer pairs flag a step as not physical
MAX_ATOMS: int = _native.max_atoms
NET_CHARGE_LIMIT: float = _native.net_charge_limit  # e: a larger net charge makes every step not physical
TRIAL_BOUND: int = _native.trial_bound  # trials a step's search may make
TABLE_VERSION: int = _native.table_version  # of the run table's columns (Result.table_row, packscan-summary)
STEPS = 12  # orientation steps of a scan
# The element symbols each element table gives van der Waals parameters, by
# the table's name ("standard", "extended"): what Molecule's element_table and
# scan's elements take.
ELEMENT_TABLES: Dict[str, Tuple[str, ...]] = dict(_native.element_tables)
