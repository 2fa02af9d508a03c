"""A molecule's listing, scan, run folder and row, in this process through
the packscan module: the atp.dat that packscan-listing writes for the
geometry file, packscan's files and run record written from the scan, the
messages each program would print, and the run table's row."""
import os
import warnings

import packscan

from .common import ChunkWriteError

LISTING_WARNING = "packscan-listing: warning: "
LISTING_FAILURE = "packscan-listing: "
class Listing:
    """The listing text, or None with the status that says why not."""

    def __init__(self, text=None, status=None):
        self.text = text
        self.status = status


def geometry_atoms(packscan, content, geometry, messages):
    """(elements, positions, charges) of a geometry file as packscan-listing
    reads it, its warnings named after the file as packscan-listing names
    them; None when it cannot be read, with the message."""
    kind = os.path.splitext(geometry)[1][1:].lower()
    try:
        read = packscan.read_molecule_file(content, geometry, kind)
    except packscan.MoleculeError as error:
        messages.append(LISTING_FAILURE + str(error))
        return None
    messages += [LISTING_WARNING + text for text in read.warnings]
    return list(read.elements), list(read.positions), None if read.charges is None else list(read.charges)


def make_listing(packscan, atoms, geometry, messages, table="standard"):
    """The listing packscan-listing writes for the atoms read from the file
    `geometry`, and its warnings for the row. A molecule with an element
    that the element table named `table` has no van der Waals parameters for
    gets no listing: such an atom would take no part in the van der Waals
    energy."""
    elements, positions, charges = atoms
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        try:
            molecule = packscan.Molecule(elements, positions, charges, name=geometry, element_table=table)
        except packscan.MoleculeError as error:
            messages.append(LISTING_FAILURE + str(error))
            return Listing(status="listing-failed")
    messages += [LISTING_WARNING + text for text in molecule.warnings]
    if molecule.unparameterised:
        messages.append("packscan-screen: an element without parameters would take no part in the "
                        "van der Waals energy, so the molecule is not scanned")
        return Listing(status="no-parameters")
    return Listing(text=molecule.listing())


def program_line(text, prefix="warning: "):
    """A line as packscan prints it: every byte outside printable ASCII as
    \\xhh, so that no label from a listing can cut or colour the line."""
    return f"packscan: {prefix}{packscan.escape_unprintable(text.encode('utf-8', 'surrogateescape'))}"


def scan_in_folder(packscan, folder, listing, messages, table="standard"):
    """Scans the listing in this process with the element table named
    `table` and writes the run folder from the scan, as packscan would
    (packscan --elements TABLE): atp.dat, the thirteen files, result.json and
    the run record. The molecule's status and its Result; the warnings the
    program would print go to `messages`. A listing the scan cannot finish
    (none that the listing builder writes is known) leaves atp.dat alone in
    the folder, the status `scan-failed` and packscan's diagnostic."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        try:
            result = packscan.scan(listing, elements=table)
        except packscan.ScanError as error:
            with open(os.path.join(folder, "atp.dat"), "wb") as out:
                out.write(listing.encode("latin-1"))
            messages.append(program_line(str(error), prefix=""))
            return "scan-failed", None
        try:
            result.write(folder)
        except (packscan.ScanError, FileExistsError) as error:
            raise ChunkWriteError(f"cannot write the run folder {folder}: {error}")
    messages += [program_line(w.text) for w in result.warnings]
    return "ok", result


def table_row(packscan, name, status_bytes, stderr_bytes, result=None, report="no-report"):
    """The run table's row of a run folder, formed by the library: from the
    Result of its scan, or without one (`report` says why there is none)."""
    status, notes = packscan.folder_notes(status_bytes, stderr_bytes)
    if result is not None:
        return result.table_row(name, status, notes)
    return packscan.Result.table_row_without_result(name, status, notes, report)
