"""packscan-screen split: the molecules of a screen in chunks, the unit of a job."""
import os
import sys

from screen_common import MOLECULE_COLUMNS, SPLIT_TABLE, ScreenError, write_atomically

MOLECULE_FILE_TYPES = (".xyz", ".mol2")
NAME_LIMIT = 100  # characters of a run folder's name


def safe_name(name):
    """The name as a run folder can hold it: no path separators, control
    characters or tabs, not empty and not a name of the folder itself."""
    kept = "".join("_" if c == "/" or ord(c) < 0x20 or c == "\x7f" else c for c in name.strip())
    kept = kept[:NAME_LIMIT]
    return "" if kept in (".", "..") else kept


def smiles_molecules(path):
    """(name, smiles, file) of each `SMILES NAME` line; blank lines and lines
    starting with # are passed over, a line without a name is named after
    its line number."""
    molecules = []
    with open(path, encoding="utf-8", errors="replace") as lines:
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = text.split(None, 1)
            name = safe_name(fields[1]) if len(fields) > 1 else ""
            molecules.append((name or f"line{number}", fields[0], ""))
    return molecules


def file_molecules(folder):
    """(name, smiles, file) of each XYZ or MOL2 file of a folder, by file name."""
    molecules = []
    for entry in sorted(os.listdir(folder)):
        stem, extension = os.path.splitext(entry)
        path = os.path.join(folder, entry)
        if extension.lower() in MOLECULE_FILE_TYPES and os.path.isfile(path):
            if "\t" in path or "\n" in path:
                raise ScreenError(f"{path!r}: a file name with a tab or a line end cannot go into a chunk table")
            molecules.append((safe_name(stem) or entry, "", os.path.abspath(path)))
    return molecules


def unique_names(molecules):
    """Later molecules of a name already taken get the suffix _2, _3, ..."""
    seen = set()
    renamed = []
    result = []
    for name, smiles, file in molecules:
        unique, k = name, 1
        while unique in seen:
            k += 1
            unique = f"{name}_{k}"
        seen.add(unique)
        if unique != name:
            renamed.append(f"{name} -> {unique}")
        result.append((unique, smiles, file))
    if renamed:
        print(f"packscan-screen: warning: repeated names were given a suffix: {len(renamed)} "
              f"({', '.join(renamed[:3])}{', ...' if len(renamed) > 3 else ''})", file=sys.stderr)
    return result


def split(source, chunk_size, work):
    if chunk_size < 1:
        raise ScreenError("--chunk must be at least 1", 1)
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
    molecules = unique_names(molecules)

    counts = []
    for k, first in enumerate(range(0, len(molecules), chunk_size)):
        chunk = os.path.join(work, "chunks", str(k))
        os.makedirs(chunk)
        rows = ["\t".join(MOLECULE_COLUMNS)]
        rows += ["\t".join(m) for m in molecules[first:first + chunk_size]]
        write_atomically(os.path.join(chunk, "molecules.tsv"), "\n".join(rows) + "\n")
        counts.append(len(rows) - 1)
    # Written last: a split is complete when its table is there.
    table = "chunk\tmolecules\n" + "".join(f"{k}\t{n}\n" for k, n in enumerate(counts))
    write_atomically(os.path.join(work, SPLIT_TABLE), table)
    print(f"{len(molecules)} molecules in {len(counts)} chunks: "
          f"{os.path.join(work, 'chunks', '0')} .. {os.path.join(work, 'chunks', str(len(counts) - 1))}")
