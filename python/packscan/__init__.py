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
    packscan.load_screen("work")                       # a screen's table as a DataFrame, a row per molecule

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
from ._packscan import FolderBusyError, MoleculeError, ScanError, ScanStopped
from .conformers import (FLATNESS_TOLERANCE, STRAIN_PER_TORSION_BOUND, PlanarConformer, PlanarTorsion,
                         planar_conformer)
from .errors import PackscanWarning
from .facts import (CLOSE_CONTACT, ELEMENT_ROWS, ELEMENT_TABLES, INTRAMOLECULAR_CONTACT_FRACTION, MAX_ATOMS,
                    NET_CHARGE_LIMIT, NOTES_LIMIT, STEPS, TABLE_VERSION, TRIAL_BOUND, UNKNOWN_ELEMENT_COLOUR,
                    UNKNOWN_ELEMENT_RADIUS, __version__, drawing_radius, element_colour, escape_unprintable,
                    folder_notes)
from .molecule import IntramolecularContact, Molecule, MoleculeFile, intramolecular_contact, read_molecule_file
from .result import Contact, Point, Result, RunWarning, SearchPath, Step, load
from .result import _result_from_file_text  # noqa: F401  (the name Results pickled by earlier versions call)
from .run import scan, stop_scans
from .screen.table import load_screen

__all__ = ["FolderBusyError", "Molecule", "MoleculeError", "PackscanWarning", "Result", "ScanError", "ScanStopped",
           "Step", "Point", "Contact", "RunWarning", "SearchPath", "load", "load_screen", "scan", "stop_scans",
           "__version__",
           "FLATNESS_TOLERANCE", "STRAIN_PER_TORSION_BOUND", "PlanarConformer", "PlanarTorsion", "planar_conformer",
           "CLOSE_CONTACT", "ELEMENT_TABLES", "INTRAMOLECULAR_CONTACT_FRACTION", "MAX_ATOMS", "NET_CHARGE_LIMIT",
           "STEPS", "TABLE_VERSION", "TRIAL_BOUND", "ELEMENT_ROWS", "UNKNOWN_ELEMENT_COLOUR", "UNKNOWN_ELEMENT_RADIUS",
           "NOTES_LIMIT", "drawing_radius", "element_colour", "escape_unprintable", "folder_notes", "MoleculeFile",
           "read_molecule_file", "IntramolecularContact", "intramolecular_contact"]

# The public classes and functions are packscan's own, wherever in the
# package they are defined: help(), tracebacks and pickles name them so.
for _public in (Molecule, Result, Step, Point, Contact, RunWarning, SearchPath, load, load_screen, scan, stop_scans,
                drawing_radius, element_colour, escape_unprintable, folder_notes, MoleculeFile, read_molecule_file,
                IntramolecularContact, intramolecular_contact):
    _public.__module__ = __name__
del _public
