"""A molecule's listing and packscan's run of it in its run folder, in this
process through the packscan module: the atp.dat that packscan-listing
writes for the geometry file, packscan's thirteen files and run record, and
the messages each program would print, for the row."""
import os
import warnings

from screen_common import ChunkWriteError

LISTING_WARNING = "packscan-listing: warning: "
LISTING_FAILURE = "packscan-listing: "
# packscan's exit status when it cannot write its files: the chunk's disk,
# not the molecule.
CANNOT_WRITE = 3
# packscan's warning in a folder it cannot lock; the chunk says it once for
# all its folders instead of every row.
NO_LOCK_WARNING = "packscan: warning: cannot lock "


def message_lines(text):
    return [line.rstrip() for line in text.split("\n") if line.strip()]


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
        read = packscan._packscan.read_molecule_text(content, geometry, kind)
    except packscan.MoleculeError as error:
        messages.append(LISTING_FAILURE + str(error))
        return None
    messages += [LISTING_WARNING + text for text in read["warnings"]]
    return read["elements"], read["positions"], read["charges"]


def make_listing(packscan, atoms, geometry, messages):
    """The listing packscan-listing writes for the atoms read from the file
    `geometry`, and its warnings for the row. A molecule with an element
    without van der Waals parameters gets no listing: such an atom would
    take no part in the van der Waals energy."""
    elements, positions, charges = atoms
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        try:
            molecule = packscan.Molecule(elements, positions, charges, name=geometry)
        except packscan.MoleculeError as error:
            messages.append(LISTING_FAILURE + str(error))
            return Listing(status="listing-failed")
    messages += [LISTING_WARNING + text for text in molecule.warnings]
    if molecule.unparameterised:
        messages.append("packscan-screen: an element without parameters would take no part in the "
                        "van der Waals energy, so the molecule is not scanned")
        return Listing(status="no-parameters")
    return Listing(text=molecule.listing())


def scan_in_folder(packscan, folder, listing, messages):
    """Writes atp.dat and runs packscan in the folder, in this process; the
    molecule's status."""
    with open(os.path.join(folder, "atp.dat"), "wb") as out:
        out.write(listing.encode("latin-1"))
    # Until a Result writes its files from the scan it kept, the program's
    # own run in the folder writes them.
    status, said = packscan._packscan.run_in_folder(folder)
    lines = [line for line in message_lines(said) if not line.startswith(NO_LOCK_WARNING)]
    if status == CANNOT_WRITE:
        raise ChunkWriteError(" | ".join(lines) or f"packscan cannot write in {folder}")
    messages += lines
    return "ok" if status == 0 else f"packscan-exit-{status}"
