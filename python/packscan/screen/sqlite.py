"""collect -o results.sqlite: the screen's table as an SQLite file, written
with Python's own sqlite3.

    results   one row per molecule, in the screen's order (rowid), a column
              per column of results.csv, typed: INTEGER, REAL, TEXT, and
              true/false as 1/0; an empty cell is NULL
    columns   each column's position, name, kind (text, integer, real,
              boolean) and, for reals, the decimals the table prints them
              with, so that a reader gives back the CSV's text

Indexed for the top of the ranking (results_by_ranking: in_scope, then
total_with_strain_kjmol; results_by_total: the best physical Total) and by
status, so that

    SELECT name, total_with_strain_kjmol FROM results WHERE in_scope = 1
    ORDER BY total_with_strain_kjmol LIMIT 20

reads twenty rows, not a million. The file is written under a name of its
own, without locks (no other process sees it), synced and renamed: complete
or absent."""
import os
import sqlite3
from urllib.parse import quote

from .common import remove_quietly, temporary_name
from .table import column_kinds, decimals_of

SQL_TYPES = {"integer": "INTEGER", "real": "REAL", "boolean": "INTEGER", "text": "TEXT"}
# The indexes: the ranking's order (rows in scope by Total + strain), the
# best physical Total, and the status a count or a filter takes.
INDEXED = {"results_by_ranking": ("in_scope", "total_with_strain_kjmol"), "results_by_total": ("total",),
           "results_by_status": ("status",)}
BATCH = 5000


def identifier(name):
    return '"' + name.replace('"', '""') + '"'


def converter(kind):
    """The value stored for a cell's text; text that is not of the column's
    kind is kept as text (SQLite keeps any value in any column)."""
    if kind == "integer":
        def convert(text):
            try:
                return int(text) if text else None
            except ValueError:
                return text
    elif kind == "real":
        def convert(text):
            try:
                return float(text) if text else None
            except ValueError:
                return text
    elif kind == "boolean":
        def convert(text):
            return {"true": 1, "false": 0}.get(text, text or None)
    else:
        def convert(text):
            return text or None
    return convert


def write_sqlite(output, header, rows):
    """Writes the table; the number of rows. OSError when it cannot be
    written (the file is then as it was)."""
    kinds = [kind or "text" for kind in column_kinds(header)]
    converters = [converter(kind) for kind in kinds]
    reals = [k for k, kind in enumerate(kinds) if kind == "real"]
    decimals = {k: None for k in reals}
    varying = set()
    fd, part = temporary_name(output)
    os.close(fd)
    connection = None
    try:
        # No locks: the file is this writer's own until it is renamed.
        connection = sqlite3.connect(f"file:{quote(os.path.abspath(part))}?vfs=unix-none", uri=True)
        connection.execute("PRAGMA journal_mode=OFF")
        connection.execute("PRAGMA synchronous=OFF")
        connection.execute("CREATE TABLE results (%s)" % ", ".join(
            f"{identifier(name)} {SQL_TYPES[kind]}" for name, kind in zip(header, kinds)))
        insert = "INSERT INTO results VALUES (%s)" % ", ".join("?" * len(header))
        count, batch = 0, []
        for row in rows:
            for k in reals:
                if row[k] and k not in varying:
                    places = decimals_of(row[k])
                    if decimals[k] is None:
                        decimals[k] = places
                    elif places != decimals[k]:
                        varying.add(k)
            batch.append([convert(text) for convert, text in zip(converters, row)])
            if len(batch) == BATCH:
                connection.executemany(insert, batch)
                count, batch = count + len(batch), []
        connection.executemany(insert, batch)
        count += len(batch)
        for index, columns in INDEXED.items():
            if all(column in header for column in columns):
                connection.execute(f"CREATE INDEX {index} ON results ({', '.join(map(identifier, columns))})")
        connection.execute("CREATE TABLE columns (position INTEGER PRIMARY KEY, name TEXT, kind TEXT, decimals INTEGER)")
        connection.executemany("INSERT INTO columns VALUES (?, ?, ?, ?)",
                               [(k, name, kind, None if k in varying else decimals.get(k))
                                for k, (name, kind) in enumerate(zip(header, kinds))])
        connection.commit()
        connection.close()
        connection = None
        with open(part, "rb+") as written:
            os.fsync(written.fileno())
        os.replace(part, output)
        return count
    except sqlite3.Error as error:
        remove_quietly(part)
        raise OSError(str(error)) from error
    except BaseException:
        remove_quietly(part)
        raise
    finally:
        if connection is not None:
            connection.close()
