"""packscan's exceptions and its warning category: the errors of the native
part, shown as packscan's own, and PackscanWarning."""
import sys

from ._packscan import FolderBusyError, MoleculeError, ScanError, ScanStopped

__all__ = ["FolderBusyError", "MoleculeError", "PackscanWarning", "ScanError", "ScanStopped"]

# The exceptions show as packscan's own in tracebacks.
for _error in (FolderBusyError, MoleculeError, ScanError, ScanStopped):
    _error.__module__ = "packscan"
MoleculeError.__doc__ = ("A molecule that packscan-listing would refuse (a ValueError); the message says why and "
                         "what to do, with atoms counted from 0.")
ScanError.__doc__ = "A listing that packscan cannot scan, or a folder it cannot load; the message says why."
FolderBusyError.__doc__ = ("A run folder that another writer or a packscan run holds (a ScanError); nothing in it "
                           "was touched.")
ScanStopped.__doc__ = ("A scan stopped before its end by stop_scans() or by the interpreter's exit; there is no "
                       "result.")


class PackscanWarning(UserWarning):
    """Something packscan carried on with: a molecule far from flat, elements
    without parameters, a scan whose steps are not all physical."""


PackscanWarning.__module__ = "packscan"


def callers_level() -> int:
    """The stacklevel that makes a warning name the line of the first caller
    outside this package, however deep in it the function that warns is
    (Molecule is built directly, or through from_rdkit, from_xyz, ...)."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_globals.get("__name__", "").partition(".")[0] == "packscan":
        frame, level = frame.f_back, level + 1
    return level
