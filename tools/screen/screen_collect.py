"""packscan-screen collect: the results of every chunk in one table."""
import os

from screen_common import SPLIT_TABLE, ScreenError, read_tsv, write_atomically


def collect(work, output, partial):
    split_table = os.path.join(work, SPLIT_TABLE)
    if not os.path.isfile(split_table):
        raise ScreenError(f"{work} holds no split: run packscan-screen split first")
    chunks = [row["chunk"] for row in read_tsv(split_table)]
    header, rows, unfinished = None, [], []
    for k in chunks:
        chunk = os.path.join(work, "chunks", k)
        if not os.path.exists(os.path.join(chunk, "done")):
            unfinished.append(chunk)
            continue
        with open(os.path.join(chunk, "results.csv"), encoding="utf-8", newline="") as table:
            lines = table.read().splitlines(keepends=True)
        if header is None:
            header = lines[0]
        elif lines[0] != header:
            raise ScreenError(f"{chunk}/results.csv has other columns than the chunks before it")
        rows += lines[1:]
    if unfinished and not partial:
        shown = ", ".join(unfinished[:5]) + (", ..." if len(unfinished) > 5 else "")
        raise ScreenError(f"{len(unfinished)} of {len(chunks)} chunks have not finished ({shown}); "
                          "run them, or collect with --partial")
    if header is None:
        raise ScreenError(f"no chunk of {work} has finished")
    write_atomically(output, header + "".join(rows))
    print(f"{output}: {len(rows)} molecules from {len(chunks) - len(unfinished)} chunks")
