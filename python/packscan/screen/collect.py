"""packscan-screen collect: the results of every chunk in one table, in
chunk order, each row as its chunk wrote it with the column duplicate_of
added: the line of the first row of the screen with the same canonical
SMILES and build settings. It notes in WORK/collected.json which table it
wrote from which chunks' results, so that status can tell whether a chunk
changed after the table was written.

The table is CSV, or SQLite when the output's name ends in .sqlite (or .db):
typed columns, indexed by the ranking energy and by status
(screen/sqlite.py). Rows stream from chunk to chunk: a CSV row is copied as
its chunk's bytes with its new cell appended, never parsed; what grows with
the screen is only the line of each duplicate key met so far."""
import csv
import json
import os
import sys

from .common import ScreenError, remove_quietly, split_chunks, temporary_name, write_atomically

KEYS_FILE = "geometry_keys.tsv"
COLLECT_COLUMNS = ["duplicate_of"]
SQLITE_SUFFIXES = (".sqlite", ".sqlite3", ".db")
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


def chunk_records(chunk):
    """The header and the rows of a chunk's results.csv as the bytes of their
    records, each without its line end. Only \\n ends a record, and only
    outside quotes: a name may hold \\r, U+0085 or U+2028, which the CSV
    quotes or leaves inside its field."""
    with open(os.path.join(chunk, "results.csv"), "rb") as table:
        record, quotes = b"", 0
        for line in table:
            record += line
            quotes += line.count(b'"')
            if quotes % 2 == 0:
                yield record[:-1] if record.endswith(b"\n") else record
                record, quotes = b"", 0
        if record:
            yield record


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


def finished_chunks(work, partial):
    """The chunk folders whose runs have finished, in order; ScreenError
    when some have not (unless partial) or none has."""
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
    return finished


class Duplicates:
    """The line of the first row met with each duplicate key."""

    def __init__(self):
        self.first_line = {}

    def of(self, line, key):
        first = self.first_line.setdefault(key, line) if key else line
        return "" if first == line else first


def chunk_rows(chunks, taken):
    """(header record, [(row record, duplicate_of)]) of each chunk in turn,
    the header the same for all. Each chunk's results.csv as it was before
    it was read goes to `taken`, by the chunk's name."""
    header, duplicates = None, Duplicates()
    for chunk in chunks:
        taken[os.path.basename(chunk)] = identity(os.path.join(chunk, "results.csv"))
        records = chunk_records(chunk)
        chunk_header = next(records, b"")
        if header is None:
            header = chunk_header
        elif chunk_header != header:
            raise ScreenError(f"{chunk}/results.csv has other columns than the chunks before it")
        rows = list(records)
        yield header, [(row, duplicates.of(line, key)) for row, (line, key) in zip(rows, chunk_keys(chunk, len(rows)))]


def collected_rows(chunks, taken=None):
    """The collected table's header and an iterator of its rows (lists of
    the cells' text), as collect writes them; ScreenError as collect gives.
    `taken` gets each chunk's results.csv as it was before it was read."""
    taken = {} if taken is None else taken

    def read(chunk):
        taken[os.path.basename(chunk)] = identity(os.path.join(chunk, "results.csv"))
        with open(os.path.join(chunk, "results.csv"), encoding="utf-8", errors="replace", newline="") as table:
            rows = list(csv.reader(table))
        return rows[0] if rows else [], rows[1:]

    header, _ = read(chunks[0])

    def rows():
        duplicates = Duplicates()
        for chunk in chunks:
            chunk_header, chunk_rows_ = read(chunk)
            if chunk_header != header:
                raise ScreenError(f"{chunk}/results.csv has other columns than the chunks before it")
            for row, (line, key) in zip(chunk_rows_, chunk_keys(chunk, len(chunk_rows_))):
                yield row + [duplicates.of(line, key)]
    return header + COLLECT_COLUMNS, rows()


def write_csv(chunks, out, taken):
    """Writes the header and every chunk's rows; the number of rows."""
    count = 0
    for k, (header, rows) in enumerate(chunk_rows(chunks, taken)):
        if k == 0:
            out.write(header + b"," + ",".join(COLLECT_COLUMNS).encode() + b"\n")
        out.write(b"".join(row + b"," + duplicate.encode() + b"\n" for row, duplicate in rows))
        count += len(rows)
    return count


def collect(work, output, partial):
    finished = finished_chunks(work, partial)
    total = len(split_chunks(work))
    taken = {}
    if output.lower().endswith(SQLITE_SUFFIXES):
        from .sqlite import write_sqlite
        header, rows = collected_rows(finished, taken)
        try:
            count = write_sqlite(output, header, rows)
        except OSError as error:
            raise ScreenError(f"cannot write {output}: {error.strerror or error}; it is as it was before")
        note_table(work, output, count, taken, total)
        print(f"{output}: {count} molecules from {len(finished)} chunks")
        return
    part = None
    try:
        fd, part = temporary_name(output)
        with open(fd, "wb") as out:
            count = write_csv(finished, out, taken)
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
    note_table(work, output, count, taken, total)
    print(f"{output}: {count} molecules from {len(finished)} chunks")
