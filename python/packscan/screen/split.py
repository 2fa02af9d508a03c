"""packscan-screen split: the molecules of a screen in chunks, the unit of a job.

Each molecule becomes one line of its chunk's table: its input line, the name
as given, the folder name made from it, the SMILES or the geometry file, and
for an input that cannot be a molecule (a line too long, a geometry entry that
is no file) the status and message its row will carry."""
import codecs
import itertools
import os
import re
import stat
import sys

from .common import SPLIT_TABLE, ScreenError, shown, write_atomically, write_chunk_table
from .names import folder_name, unique_folder_names

MOLECULE_FILE_TYPES = (".xyz", ".mol2")
# Characters of a SMILES line; the longest SMILES in PubChem has about 2,000.
LINE_LIMIT = 131072
# Bytes read at a time: LINE_LIMIT characters of UTF-8 and a \r\n at most; more of a
# line too long to read is counted in blocks.
READ_LIMIT = 4 * LINE_LIMIT + 2
BLOCK = 1 << 20
SMILES_AND_NAME = re.compile(r"[ \t]*([^ \t]+)(?:[ \t]+(.*?))?[ \t]*")


def molecule(line, given, smiles="", file="", refused=None, asked=None):
    """A line of a chunk table; `asked` is the folder name the input asks
    for (the name as given, or a file's name without its extension)."""
    asked = given if asked is None else asked
    return {"line": line, "given": given, "name": folder_name(asked), "smiles": smiles, "file": file,
            "refused": refused, "asked": asked}


def lines_of(data):
    """(number, text) of each line of a binary file, holding at most
    READ_LIMIT bytes at a time: a line of more than LINE_LIMIT characters
    comes back as its length in characters instead of its text."""
    for number in itertools.count(1):
        raw = data.readline(READ_LIMIT)
        if not raw:
            return
        if raw.endswith(b"\n") or len(raw) < READ_LIMIT:
            text = raw.rstrip(b"\n").rstrip(b"\r").decode("utf-8", "backslashreplace")
            yield number, text if len(text) <= LINE_LIMIT else len(text)
        else:
            yield number, overlong_length(raw, data)


def overlong_length(start, data):
    """The characters of a line begun by `start`, read in pieces to its end;
    \\r before the line end not counted."""
    decoder = codecs.getincrementaldecoder("utf-8")("backslashreplace")
    count = trailing = 0
    piece = start
    while True:
        ends = piece.endswith(b"\n") or not piece
        text = decoder.decode(piece.rstrip(b"\n"), final=ends)
        count += len(text)
        kept = text.rstrip("\r")
        trailing = trailing + len(text) if not kept else len(text) - len(kept)
        if ends:
            return count - trailing
        piece = data.readline(BLOCK)


def smiles_molecules(path):
    """The molecule of each `SMILES NAME` line. Lines end at \\n only (a \\r
    before it is dropped); blank lines and lines starting with # are passed
    over; a line without a name is named after its number. Bytes that are
    not UTF-8 are kept as \\xNN escapes. A line longer than LINE_LIMIT
    characters is a molecule refused, and never held whole in memory."""
    molecules = []
    with open(path, "rb") as data:
        for number, text in lines_of(data):
            if isinstance(text, int):
                molecules.append(molecule(number, "", refused=[
                    "input-too-long", f"line {number} holds {text} characters, "
                    f"more than the {LINE_LIMIT} a line of SMILES and name may hold; it is not read"]))
                continue
            if not text.strip(" \t") or text.lstrip(" \t").startswith("#"):
                continue
            smiles, name = SMILES_AND_NAME.fullmatch(text).groups()
            molecules.append(molecule(number, name or "", smiles=smiles))
    return molecules


def entry_problem(path):
    """Why a folder entry named like a geometry file cannot be read as one,
    or None when it is a file."""
    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        if os.path.islink(path):
            target = shown(os.fsdecode(os.readlink(path)))
            if isinstance(error, FileNotFoundError):
                return f"is a symbolic link to {target}, which does not exist"
            return f"is a symbolic link to {target} that cannot be followed: {error.strerror}"
        return f"cannot be read: {error.strerror}"
    if stat.S_ISREG(mode):
        return None
    kind = ("a folder" if stat.S_ISDIR(mode) else "a FIFO (named pipe)" if stat.S_ISFIFO(mode)
            else "a socket" if stat.S_ISSOCK(mode) else "a device")
    return f"is {kind}, not a file"


def file_molecules(folder):
    """The molecule of each .xyz or .mol2 entry of a folder, in order of entry
    name, named after the entry. An entry that is no readable file (a
    symbolic link to nothing or in a loop, a FIFO, a folder) is a molecule
    refused with the reason."""
    molecules, passed_over = [], 0
    for entry in sorted(os.listdir(folder)):
        stem, extension = os.path.splitext(entry)
        if extension.lower() not in MOLECULE_FILE_TYPES:
            passed_over += 1
            continue
        path = os.path.abspath(os.path.join(folder, entry))
        given = os.fsencode(entry).decode("utf-8", "backslashreplace")
        problem = entry_problem(path)
        refused = ["no-geometry", f"{shown(given)} {problem}"] if problem else None
        molecules.append(molecule(None, given, file=path, refused=refused,
                                  asked=os.fsencode(stem).decode("utf-8", "backslashreplace")))
    if passed_over:
        print(f"packscan-screen: {folder}: passed over {passed_over} entries whose names do not end "
              f"in {' or '.join(MOLECULE_FILE_TYPES)}", file=sys.stderr)
    return molecules


def name_folders(molecules):
    """Gives every molecule a folder name of its own: lineN for a line
    without a usable name, a suffix for names taken before in any case."""
    for k, m in enumerate(molecules, 1):
        if not m["name"]:
            m["name"] = f"line{m['line']}" if m["line"] else f"file{k}"
    names, renamed = unique_folder_names([m["name"] for m in molecules])
    for m, name in zip(molecules, names):
        m["name"] = name
    if renamed:
        print(f"packscan-screen: warning: names taken before (in any letter case) were given a suffix: "
              f"{len(renamed)} ({shown(', '.join(renamed[:3]))}{', ...' if len(renamed) > 3 else ''})",
              file=sys.stderr)
    changed = sum(1 for m in molecules if m.pop("asked") not in ("", m["name"]))
    if changed:
        print(f"packscan-screen: {changed} names differ from their folder names; each row holds both "
              "(columns input_name and name)", file=sys.stderr)


def split(source, chunk_size, work):
    if os.path.isdir(source):
        molecules = file_molecules(source)
    elif os.path.isfile(source):
        molecules = smiles_molecules(source)
    else:
        raise ScreenError(f"{source}: no such file or folder")
    if not molecules:
        raise ScreenError(f"{source} holds no molecules")
    if os.path.exists(os.path.join(work, SPLIT_TABLE)) or os.path.exists(os.path.join(work, "chunks")):
        raise ScreenError(f"{work} already holds a split; give a new folder")
    name_folders(molecules)

    counts = []
    for k, first in enumerate(range(0, len(molecules), chunk_size)):
        chunk = os.path.join(work, "chunks", str(k))
        os.makedirs(chunk)
        part = molecules[first:first + chunk_size]
        write_chunk_table(chunk, part)
        counts.append(len(part))
    # Written last: a split is complete when its table is there.
    table = "chunk\tmolecules\n" + "".join(f"{k}\t{n}\n" for k, n in enumerate(counts))
    write_atomically(os.path.join(work, SPLIT_TABLE), table)
    print(f"{len(molecules)} molecules in {len(counts)} chunks: "
          f"{os.path.join(work, 'chunks', '0')} .. {os.path.join(work, 'chunks', str(len(counts) - 1))}")
