"""packscan-screen collect: the results of every chunk in one table, in
chunk order, each row as its chunk wrote it with the column duplicate_of
added: the line of the first row of the screen with the same canonical
SMILES and build settings."""
import csv
import os

from .common import ScreenError, csv_line, remove_quietly, split_chunks, temporary_name

KEYS_FILE = "geometry_keys.tsv"
COLLECT_COLUMNS = ["duplicate_of"]


def chunk_table(chunk):
    """The header and rows of a chunk's results.csv. Only \\n ends a line: a
    name may hold \\r, U+0085 or U+2028, which csv quotes or leaves inside
    its field."""
    with open(os.path.join(chunk, "results.csv"), encoding="utf-8", newline="") as table:
        rows = list(csv.reader(table))
    return rows[0], rows[1:]


def chunk_keys(chunk, count):
    """Each row's line and duplicate key; empty keys for a chunk run before
    the keys were kept."""
    try:
        with open(os.path.join(chunk, KEYS_FILE), encoding="utf-8") as table:
            keys = [line.rstrip("\n").split("\t") for line in table]
    except FileNotFoundError:
        return [("", "")] * count
    if len(keys) != count:
        raise ScreenError(f"{chunk}/{KEYS_FILE} holds {len(keys)} lines for {count} rows: the chunk is damaged; "
                          "delete its done and run it again")
    return keys


def collect(work, output, partial):
    chunks = [k for k, _ in split_chunks(work)]
    finished = [os.path.join(work, "chunks", k) for k in chunks
                if os.path.exists(os.path.join(work, "chunks", k, "done"))]
    unfinished = [os.path.join(work, "chunks", k) for k in chunks
                  if not os.path.exists(os.path.join(work, "chunks", k, "done"))]
    if unfinished and not partial:
        named = ", ".join(unfinished[:5]) + (", ..." if len(unfinished) > 5 else "")
        raise ScreenError(f"{len(unfinished)} of {len(chunks)} chunks have not finished ({named}); "
                          "run them, or collect with --partial")
    if not finished:
        raise ScreenError(f"no chunk of {work} has finished")
    part = None
    try:
        fd, part = temporary_name(output)
        with open(fd, "w", encoding="utf-8", newline="") as out:
            count = write_rows(finished, out)
            out.flush()
            os.fsync(out.fileno())
        os.replace(part, output)
    except OSError as error:
        if part:
            remove_quietly(part)
        raise ScreenError(f"cannot write {output}: {error.strerror or error}; it is as it was before")
    except BaseException:
        if part:
            remove_quietly(part)
        raise
    print(f"{output}: {count} molecules from {len(finished)} chunks")


def write_rows(chunks, out):
    """Writes the header and every chunk's rows; the number of rows."""
    header, first_line, count = None, {}, 0
    for chunk in chunks:
        chunk_header, rows = chunk_table(chunk)
        if header is None:
            header = chunk_header
            out.write(csv_line(header + COLLECT_COLUMNS))
        elif chunk_header != header:
            raise ScreenError(f"{chunk}/results.csv has other columns than the chunks before it")
        for row, (line, key) in zip(rows, chunk_keys(chunk, len(rows))):
            first = first_line.setdefault(key, line) if key else line
            out.write(csv_line(row + ["" if first == line else first]))
        count += len(rows)
    return count
