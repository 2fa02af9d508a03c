"""What the parts of packscan-screen share: the programs it runs, the chunk
tables it writes and reads, and the partial charges of a molecule file."""
import csv
import os
import shutil

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MOLECULE_COLUMNS = ["name", "smiles", "file"]
SPLIT_TABLE = "split.tsv"


class ScreenError(Exception):
    """A problem that ends the command: its message and exit status."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def program(name):
    """The path of packscan, packscan-listing or packscan-summary: in
    $PACKSCAN_BIN when it is set, else in the build folder of this checkout,
    else on the PATH."""
    folder = os.environ.get("PACKSCAN_BIN") or os.path.join(REPO, "build")
    path = os.path.join(folder, name)
    if os.access(path, os.X_OK):
        return path
    if not os.environ.get("PACKSCAN_BIN") and shutil.which(name):
        return shutil.which(name)
    raise ScreenError(f"cannot find {name} in {folder}: build packscan first "
                      "(cmake -S . -B build && cmake --build build) or set PACKSCAN_BIN")


def obabel():
    found = shutil.which("obabel")
    if not found:
        raise ScreenError("cannot find obabel, which builds molecules from SMILES "
                          "(Debian: apt-get install openbabel)")
    return found


def read_tsv(path):
    """The rows of a table with a header line, as dictionaries."""
    with open(path, newline="", encoding="utf-8") as table:
        return list(csv.DictReader(table, delimiter="\t", quoting=csv.QUOTE_NONE))


def write_atomically(path, text):
    """Writes the file under a temporary name first, so that it is either
    complete or absent, also when the job is killed."""
    part = path + ".part"
    with open(part, "w", encoding="utf-8", newline="") as out:
        out.write(text)
    os.replace(part, path)


def chunk_molecules(chunk):
    path = os.path.join(chunk, "molecules.tsv")
    if not os.path.isfile(path):
        raise ScreenError(f"{chunk} is not a chunk of a split: it has no molecules.tsv")
    return read_tsv(path)


def net_charge(path):
    """The sum of the partial charges in a MOL2 or XYZ file, or None when the
    file gives none (packscan-listing then says what is wrong with it)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as molecule:
            lines = molecule.read().splitlines()
        charges = []
        if path.lower().endswith(".mol2"):
            in_atoms = False
            for line in lines:
                if line.startswith("@<TRIPOS>"):
                    in_atoms = line.strip() == "@<TRIPOS>ATOM"
                elif in_atoms and line.strip():
                    fields = line.split()
                    if len(fields) >= 9:
                        charges.append(float(fields[8]))
        else:
            count = int(lines[0].split()[0])
            for line in lines[2:2 + count]:
                fields = line.split()
                if len(fields) >= 5:
                    charges.append(float(fields[4]))
        return sum(charges) if charges else None
    except (OSError, ValueError, IndexError):
        return None
