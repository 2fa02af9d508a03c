"""A screen's table, read a row at a time: results.csv (collect's CSV, or a
chunk's), results.sqlite (collect -o results.sqlite), or the chunks of a work
folder that has not been collected yet; and packscan.load_screen(), the
table as a pandas DataFrame with a dtype per column.

Every column has a kind: the run table's from the core
(packscan.Result.table_column_kinds()), the screen's own declared here, and
any other column is read as text unless all its cells are whole numbers,
reals or true/false. A row is read as the text the CSV holds, digit for
digit, from either file: the SQLite file keeps each real column's decimals
beside its values, so that its text can be given back as the CSV has it.

Nothing holds a table whole but load_screen's DataFrame, whose columns are
filled as typed arrays row by row (a million rows of the benchmark's
molecules in a few hundred megabytes)."""
import array
import csv
import os
import re
from typing import TYPE_CHECKING, Iterable, Iterator, List, Optional

from .common import ScreenError

if TYPE_CHECKING:
    import pandas

RESULTS_CSV = "results.csv"
RESULTS_SQLITE = "results.sqlite"
SQLITE_MAGIC = b"SQLite format 3\0"
# The columns the screen appends to the run table's, by kind (with the
# ranking's, total_with_strain_kjmol and in_scope); those it does not name
# here are text.
SCREEN_KINDS = {"line": "integer", "seed": "integer", "strain_kjmol": "real", "duplicate_of": "integer"}
INTEGER = re.compile(r"[-+]?\d+")
TRUTH = {"true": True, "false": False}


def column_kinds(header):
    """The kind of each column of a screen's table ("text", "integer",
    "real", "boolean"), None for a column this screen does not know."""
    import packscan

    from . import ranking
    known = {**packscan.Result.table_column_kinds(), **SCREEN_KINDS,
             ranking.TOTAL_WITH_STRAIN: "real", ranking.IN_SCOPE: "boolean"}
    screen_columns = set(known) | {"input_name", "smiles", "geometry", "builder", "builder_version",
                                   "force_field", "charge_model", "fragments", "conformer"}
    return [known.get(name, "text" if name in screen_columns else None) for name in header]


def decimals_of(text):
    """The digits after the point of a real as written; None without a point."""
    point = text.find(".")
    if point < 0 or "e" in text or "E" in text:
        return None
    return len(text) - point - 1


class Table:
    """An open table: `header`, `rows()` (each a list of the cells' text, in
    the table's order), `count` where known beforehand (SQLite), close()."""

    def __init__(self, header, rows, close=None, count=None, path=None, values=None):
        self.header = header
        self._rows = rows
        self._close = close
        self.count = count
        self.path = path
        self._values = values

    def values(self):
        """Each row's values as the file holds them: the cells' text of a
        CSV, typed values (None where empty) of an SQLite file."""
        return self._values() if self._values else self.rows()

    def rows(self) -> Iterator[List[str]]:
        width = len(self.header)
        for row in self._rows:
            yield row if len(row) == width else (row + [""] * width)[:width]

    def checked_rows(self) -> Iterator[List[str]]:
        """rows(), each cell of a column of a known number or truth kind
        checked to hold one (or nothing): a damaged table ends in a
        ScreenError that names the file, the row and the column, never in
        a number made up or a traceback."""
        return checked(self.path, self.header, self.rows())

    def close(self):
        if self._close:
            self._close()
            self._close = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _is_real(text):
    try:
        float(text)
    except ValueError:
        return False
    return True


# How a cell of each kind is told from damage (an empty cell holds no value).
CELL_CHECKS = {"integer": INTEGER.fullmatch, "real": _is_real, "boolean": TRUTH.__contains__}
KIND_NAMES = {"integer": "a whole number", "real": "a number", "boolean": "true or false"}


def checked(path, header, rows):
    """The rows, each checked as Table.checked_rows says; rows are counted
    from 1, the header not counted."""
    checks = [(k, name, kind, CELL_CHECKS[kind]) for k, (name, kind) in enumerate(zip(header, column_kinds(header)))
              if kind in CELL_CHECKS]
    for n, row in enumerate(rows, 1):
        for k, name, kind, holds in checks:
            cell = row[k]
            if cell and not holds(cell):
                raise ScreenError(f"{path}: row {n}, column {name}: {cell!r} is not {KIND_NAMES[kind]}; the table "
                                  "is damaged: collect the screen again, or mend the cell")
        yield row


def is_sqlite(path):
    try:
        with open(path, "rb") as head:
            return head.read(len(SQLITE_MAGIC)) == SQLITE_MAGIC
    except OSError:
        return False


def open_table(path):
    """The table of a results file, CSV or SQLite (by its content). A table
    without the columns name and status is not a screen's: ScreenError."""
    if is_sqlite(path):
        return open_sqlite(path)
    try:
        handle = open(path, newline="", encoding="utf-8", errors="replace")
    except FileNotFoundError:
        raise ScreenError(f"{path}: no such file: collect the screen first "
                          "(packscan-screen collect WORK -o WORK/results.csv), or give --results")
    except OSError as error:
        raise ScreenError(f"cannot read {path}: {error.strerror or error}")
    reader = csv.reader(handle)
    header = next(reader, None)
    if not header or "name" not in header or "status" not in header:
        handle.close()
        raise ScreenError(f"{path}: not a results table of packscan-screen (no columns name and status)")
    return Table(header, reader, handle.close, path=path)


def sqlite_connection(path):
    """A read-only connection that takes no lock and never waits: the file
    is a finished table (SQLite's immutable mode)."""
    import sqlite3
    from urllib.parse import quote
    return sqlite3.connect(f"file:{quote(os.path.abspath(path))}?mode=ro&immutable=1", uri=True)


def sqlite_columns(connection, path):
    import sqlite3
    try:
        columns = connection.execute("SELECT name, kind, decimals FROM columns ORDER BY position").fetchall()
    except sqlite3.DatabaseError:
        columns = []
    names = [c[0] for c in columns]
    if "name" not in names or "status" not in names:
        raise ScreenError(f"{path}: not a results table of packscan-screen (no columns name and status)")
    return columns


def cell_text(kind, decimals):
    """How a value of the SQLite file is written as the CSV holds it."""
    if kind == "boolean":
        return lambda v: "" if v is None else ("true" if v == 1 else "false" if v == 0 else str(v))
    if kind == "real" and decimals is not None:
        return lambda v: "" if v is None else (f"{v:.{decimals}f}" if isinstance(v, float) else str(v))
    if kind == "real":
        return lambda v: "" if v is None else repr(v) if isinstance(v, float) else str(v)
    return lambda v: "" if v is None else str(v)


def open_sqlite(path):
    import sqlite3
    try:
        connection = sqlite_connection(path)
        columns = sqlite_columns(connection, path)
        count = connection.execute("SELECT count(*) FROM results").fetchone()[0]
    except sqlite3.DatabaseError as error:
        raise ScreenError(f"cannot read {path}: {error}")
    texts = [cell_text(kind, decimals) for _, kind, decimals in columns]

    def values():
        return connection.execute("SELECT * FROM results ORDER BY rowid")

    def rows():
        for row in values():
            yield [text(v) for text, v in zip(texts, row)]
    return Table([c[0] for c in columns], rows(), connection.close, count, path, values)


def work_table(work):
    """The table of a work folder: its collected results.sqlite or
    results.csv, the newer where both are there; else its finished chunks'
    rows, as collect --partial would write them."""
    found = [os.path.join(work, name) for name in (RESULTS_SQLITE, RESULTS_CSV)
             if os.path.isfile(os.path.join(work, name))]
    if found:
        return open_table(max(found, key=lambda p: os.stat(p).st_mtime_ns))
    from .collect import collected_rows, finished_chunks
    header, rows = collected_rows(finished_chunks(work, partial=True))
    return Table(header, rows, path=work)


def table_of(path):
    """The table of a work folder or a results file."""
    return work_table(path) if os.path.isdir(path) else open_table(path)


# The DataFrame

class Column:
    """One column filled row by row into a typed array: reals with NaN for
    empty cells, whole numbers and truth values with a mask, text as Python
    strings, repeated values kept once."""

    SHARED = 100_000  # distinct texts kept once per column; beyond, each as read

    def __init__(self, kind):
        self.kind = kind
        self.mask = bytearray()
        if kind == "real":
            self.values = array.array("d")
            self.add = self.add_real
        elif kind == "integer":
            self.values = array.array("q")
            self.add = self.add_integer
        elif kind == "boolean":
            self.values = bytearray()
            self.add = self.add_boolean
        else:
            self.values = []
            self.shared = {}
            self.add = self.add_text

    def add_real(self, value):
        if value is None or value == "":
            self.values.append(float("nan"))
        else:
            self.values.append(float(value))

    def add_integer(self, value):
        if value is None or value == "":
            self.values.append(0)
            self.mask.append(1)
        else:
            self.values.append(int(value))
            self.mask.append(0)

    def add_boolean(self, value):
        truth = TRUTH.get(value) if isinstance(value, str) else (None if value is None else bool(value))
        self.values.append(1 if truth else 0)
        self.mask.append(truth is None)

    def add_text(self, value):
        value = "" if value is None else str(value)
        if self.shared is not None:
            value = self.shared.setdefault(value, value)
            if len(self.shared) > self.SHARED:
                self.shared = None
        self.values.append(value)

    def array(self):
        import numpy
        import pandas
        if self.kind == "real":
            return numpy.frombuffer(self.values, dtype=numpy.float64)
        mask = numpy.frombuffer(self.mask, dtype=numpy.bool_)
        if self.kind == "integer":
            return pandas.arrays.IntegerArray(numpy.frombuffer(self.values, dtype=numpy.int64), mask)
        if self.kind == "boolean":
            return pandas.arrays.BooleanArray(numpy.frombuffer(self.values, dtype=numpy.bool_), mask)
        values = numpy.empty(len(self.values), dtype=object)
        values[:] = self.values
        self.values = None
        return values


def bad_cell(header, kinds, row):
    if len(row) != len(header):
        return f"{len(row)} cells for {len(header)} columns"
    for name, kind, value in zip(header, kinds, row):
        try:
            Column(kind or "text").add(value)
        except ValueError:
            return f"{name} holds {value!r}, not a value of its kind ({kind})"
    return "a cell cannot be read"


def inferred_kind(values: Iterable[str]):
    """The kind of a column this screen does not know, from its cells."""
    kinds = {"boolean", "integer", "real"}
    for v in values:
        if v == "":
            continue
        if v not in TRUTH:
            kinds.discard("boolean")
        if not INTEGER.fullmatch(v):
            kinds.discard("integer")
        if "real" in kinds:
            try:
                float(v)
            except ValueError:
                kinds.discard("real")
        if not kinds:
            return "text"
    for kind in ("boolean", "integer", "real"):
        if kind in kinds:
            return kind
    return "text"


def load_screen(path: "os.PathLike | str", columns: Optional[List[str]] = None) -> "pandas.DataFrame":
    """The table of a screen as a pandas DataFrame, one row per molecule in
    the screen's order.

    path: a work folder (its collected results.sqlite or results.csv, the
        newer of the two; else the rows of its finished chunks, as collect
        --partial gives them) or a results file, CSV or SQLite.
    columns: the columns to read (default: all), in the table's order.

    FileNotFoundError when there is no such path, ValueError when it holds
    no screen's table. Each column has the dtype of its kind: whole numbers Int64 (nullable:
    steps, counts, line, seed, duplicate_of), reals float64 (NaN where a
    cell is empty: energies in kJ/mol, lengths in angstrom, charges in e, as
    the column names say), true/false the nullable boolean dtype (physical,
    flat), text Python strings ("" where a cell is empty). Reals are the
    values the table prints, read exactly. Rows are read one at a time:
    nothing but the DataFrame's columns is held."""
    try:  # said before a million rows are read
        import pandas
    except ImportError as error:
        raise ImportError("packscan.load_screen needs pandas (Debian: apt-get install python3-pandas)") from error
    del pandas
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(2, "no such file or folder", path)
    try:
        return typed_frame(path, columns)
    except ScreenError as error:
        raise ValueError(str(error)) from None


def typed_frame(path, columns):
    with table_of(path) as table:
        header = table.header
        wanted = list(range(len(header))) if columns is None else [header.index(c) for c in columns
                                                                   if c in header]
        missing = [c for c in (columns or []) if c not in header]
        if missing:
            raise KeyError(f"{path} has no column {', '.join(missing)}")
        kinds = column_kinds(header)
        filled = [Column(kinds[k] or "text") for k in wanted]
        adders = [c.add for c in filled]
        for n, row in enumerate(table.values(), 1):
            try:
                for add, k in zip(adders, wanted):
                    add(row[k])
            except (ValueError, IndexError):
                raise ScreenError(f"{path}: row {n} is damaged: {bad_cell(header, kinds, row)}") from None
    import pandas
    frame = {}
    for k, column in zip(wanted, filled):
        if kinds[k] is None:
            kind = inferred_kind(column.values)
            if kind != "text":
                typed = Column(kind)
                for value in column.values:
                    typed.add(value)
                column = typed
        frame[header[k]] = column.array()
    return pandas.DataFrame(frame, copy=False)
