"""packscan-screen collect: the results of every chunk in one table, the
chunks' rows byte for byte in chunk order."""
import csv
import io
import os

from screen_common import SPLIT_TABLE, ScreenError, write_atomically


def header_and_rows(path):
    """The header line and the rest of a chunk's results.csv, as bytes of
    text, and the number of rows. Only \\n ends a line: a name may hold
    \\r, U+0085 or U+2028, which csv quotes or leaves inside its field."""
    with open(path, encoding="utf-8", newline="") as table:
        text = table.read()
    header, _, rows = text.partition("\n")
    count = sum(1 for _ in csv.reader(io.StringIO(rows, newline="")))
    return header + "\n", rows, count


def collect(work, output, partial):
    split_table = os.path.join(work, SPLIT_TABLE)
    if not os.path.isfile(split_table):
        raise ScreenError(f"{work} holds no split: run packscan-screen split first")
    with open(split_table, encoding="utf-8") as table:
        chunks = [line.split("\t")[0] for line in table.read().split("\n")[1:] if line]
    header, parts, count, unfinished = None, [], 0, []
    for k in chunks:
        chunk = os.path.join(work, "chunks", k)
        if not os.path.exists(os.path.join(chunk, "done")):
            unfinished.append(chunk)
            continue
        chunk_header, rows, rows_count = header_and_rows(os.path.join(chunk, "results.csv"))
        if header is None:
            header = chunk_header
        elif chunk_header != header:
            raise ScreenError(f"{chunk}/results.csv has other columns than the chunks before it")
        parts.append(rows)
        count += rows_count
    if unfinished and not partial:
        named = ", ".join(unfinished[:5]) + (", ..." if len(unfinished) > 5 else "")
        raise ScreenError(f"{len(unfinished)} of {len(chunks)} chunks have not finished ({named}); "
                          "run them, or collect with --partial")
    if header is None:
        raise ScreenError(f"no chunk of {work} has finished")
    write_atomically(output, header + "".join(parts))
    print(f"{output}: {count} molecules from {len(chunks) - len(unfinished)} chunks")
