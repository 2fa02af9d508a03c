"""Scanning: scan() runs packscan's calculation on a Molecule or a listing in
this process; stop_scans() stops the scans of other threads."""
import os
import warnings as _warnings
from typing import Optional, Union

from . import _packscan as _native
from ._listing import is_path, listing_bytes, listing_text
from .errors import PackscanWarning
from .molecule import Molecule
from .result import Result


def stop_scans() -> int:
    """Stops every scan running in this process on another thread (each
    raises ScanStopped within a few milliseconds) and gives how many there
    were. A threaded screen calls it on KeyboardInterrupt, after cancelling
    the work not yet started (Executor.shutdown(cancel_futures=True))."""
    return _native.stop_scans()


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
        listing = listing_text(molecule_or_listing)
        if any(v is not None for v in (fai, dfai, theta)):
            raise ValueError("a listing carries its own angles: edit its angles line, or scan a Molecule")
        name = os.fspath(molecule_or_listing) if is_path(molecule_or_listing) else "atp.dat"
    result = Result(_native.scan_listing(listing_bytes(listing), "standard" if elements is None else str(elements)),
                    listing, name)
    if isinstance(molecule_or_listing, Molecule):  # its elements without parameters in the table this scan used
        for text in molecule_or_listing._build(0.0, 15.0, 90.0, element_table=result.elements)["parameter_warnings"]:
            _warnings.warn(text, PackscanWarning, stacklevel=2)
    # A geometry that packscan-listing would refuse, in a listing scanned as it is.
    for warning in result._summary["warnings"]:
        if warning["kind"] in ("unit-slip", "atoms-too-close", "fragments"):
            _warnings.warn(warning["text"], PackscanWarning, stacklevel=2)
    unphysical = [s["step"] for s in result._summary["steps"] if s["flags"]]
    if result.flags or unphysical:
        what = ", ".join(result.flags + ((f"steps {unphysical} flagged",) if unphysical else ()))
        _warnings.warn(f"{name}: {what}; see Result.warnings and Step.flags", PackscanWarning, stacklevel=2)
    return result

