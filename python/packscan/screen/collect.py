"""packscan-screen collect: the results of every chunk in one table, in
chunk order, each row as its chunk wrote it with the column duplicate_of
added: the line of the first row of the screen with the same canonical
SMILES and build settings. It notes in WORK/collected.json which table it
wrote from which chunks' results, so that status can tell whether a chunk
changed after the table was written."""
import csv
import json
import os
import sys

from .common import ScreenError, csv_line, remove_quietly, split_chunks, temporary_name, write_atomically

KEYS_FILE = "geometry_keys.tsv"
COLLECT_COLUMNS = ["duplicate_of"]
# The tables collect wrote, each with the chunks it took its rows from.
RECORD_FILE = "collected.json"


def identity(path):
    """What tells one version of a file from the next: its size, time and
    inode (a chunk's results.csv is replaced whole, never edited); None
    when there is no file."""
    try:
        facts = os.stat(path)
    except OSError:
        return None
    return [facts.st_size, facts.st_mtime_ns, facts.st_ino]


def read_record(work):
    """The tables collect wrote, by absolute path; {} when it noted none."""
    try:
        with open(os.path.join(work, RECORD_FILE), encoding="utf-8") as kept:
            record = json.load(kept)
    except (OSError, ValueError):
        return {}
    return record.get("tables", {}) if isinstance(record, dict) and isinstance(record.get("tables"), dict) else {}


def note_table(work, output, rows, chunks, total):
    """Notes the table written from the chunks ({chunk: identity of its
    results.csv}); a work folder that cannot be written loses the note only."""
    tables = read_record(work)
    tables[os.path.abspath(output)] = {"rows": rows, "chunks": chunks, "of": total, "table": identity(output)}
    try:
        write_atomically(os.path.join(work, RECORD_FILE), json.dumps({"tables": tables}, sort_keys=True) + "\n")
    except OSError as error:
        print(f"packscan-screen: warning: cannot write {os.path.join(work, RECORD_FILE)}: "
              f"{error.strerror or error}; status will not know of {output}", file=sys.stderr)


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
    taken = {}
    try:
        fd, part = temporary_name(output)
        with open(fd, "w", encoding="utf-8", newline="") as out:
            count = write_rows(finished, out, taken)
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
    note_table(work, output, count, taken, len(chunks))
    print(f"{output}: {count} molecules from {len(finished)} chunks")


def write_rows(chunks, out, taken):
    """Writes the header and every chunk's rows; the number of rows. Each
    chunk's results.csv as it was before it was read goes to `taken`, by the
    chunk's name."""
    header, first_line, count = None, {}, 0
    for chunk in chunks:
        taken[os.path.basename(chunk)] = identity(os.path.join(chunk, "results.csv"))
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
