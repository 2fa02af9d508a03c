"""packscan-screen status: how far a screen is. For every chunk of a split:
done (it has `done`), running (a run-chunk holds its lock now) or waiting;
the molecules with a status so far, by status (done chunks from their
results.csv, the others from their molecules' status files, which a killed
run-chunk leaves as they are while its progress.json lags); the time left at
the rate the running chunks go at; and each table collect wrote, with
whether a chunk changed after it was written."""
import collections
import csv
import json
import os
import shlex
import time

from .collect import identity, read_record
from .common import read_status, split_chunks
from .lock import lock_is_held
from .progress import PROGRESS_FILE, counts_text, duration_text

# A chunk on a file system without locks counts as running while its
# progress.json is this fresh.
FRESH_SECONDS = 60


def done_counts(chunk):
    """The counts by status of a done chunk's results.csv, read row by row."""
    counts = collections.Counter()
    try:
        with open(os.path.join(chunk, "results.csv"), encoding="utf-8", errors="replace", newline="") as table:
            rows = csv.reader(table)
            at = next(rows, ["status"]).index("status")
            for row in rows:
                counts[row[at] if len(row) > at and row[at] else "(none)"] += 1
    except (OSError, ValueError):
        pass
    return counts


def status_counts(chunk):
    """The counts by status of a chunk's molecules that have their status,
    read from their status files: progress.json is written every few seconds
    and may be behind them."""
    counts = collections.Counter()
    runs = os.path.join(chunk, "runs")
    try:
        with os.scandir(runs) as folders:
            for folder in folders:
                status = read_status(os.path.join(runs, folder.name))
                if status:
                    counts[status] += 1
    except (FileNotFoundError, NotADirectoryError):
        pass
    return counts


def chunk_progress(chunk):
    try:
        with open(os.path.join(chunk, PROGRESS_FILE), encoding="utf-8") as state:
            return json.load(state)
    except (OSError, ValueError):
        return None


def chunk_state(chunk):
    """'done', 'running' or 'waiting', the counts by status so far and, for
    a running chunk, its rate in molecules per second."""
    if os.path.exists(os.path.join(chunk, "done")):
        return "done", done_counts(chunk), 0.0
    progress = chunk_progress(chunk)
    counts = status_counts(chunk)
    held = lock_is_held(chunk)
    if held is None:  # no locks here: a fresh progress file is the sign of life
        held = bool(progress) and time.time() - progress.get("updated", 0) < FRESH_SECONDS
    if held:
        return "running", counts, float(progress.get("rate", 0.0)) if progress else 0.0
    return "waiting", counts, 0.0


def collected(work, chunks):
    """A line for each table collect wrote that is still there: its rows and
    chunks, and whether a chunk changed after it was written (its
    results.csv replaced, it finished since, or it is no longer done), with
    the command that writes it again."""
    lines = []
    for table, noted in sorted(read_record(work).items()):
        if not os.path.isfile(table):
            continue
        taken = noted.get("chunks", {})
        changed = [k for k, _ in chunks if taken.get(k) != (
            identity(os.path.join(work, "chunks", k, "results.csv"))
            if os.path.exists(os.path.join(work, "chunks", k, "done")) else None)]
        line = (f"the table is there: {table}, {noted.get('rows', '?')} rows from {len(taken)} of {len(chunks)} "
                "chunks")
        if identity(table) != noted.get("table"):
            line += "; the file changed since collect wrote it"
        if changed:
            many = "s" if len(changed) > 1 else ""
            named = ", ".join(changed[:8]) + (", ..." if len(changed) > 8 else "")
            partial = any(not os.path.exists(os.path.join(work, "chunks", k, "done")) for k, _ in chunks)
            line += (f"; {len(changed)} chunk{many} changed since it was written (chunk{many} {named}): collect "
                     f"again: packscan-screen collect {shlex.quote(work)} -o {shlex.quote(table)}"
                     + (" --partial" if partial else ""))
        else:
            line += "; no chunk changed since it was written"
        lines.append(line)
    return lines


def status(work):
    chunks = split_chunks(work)
    states = collections.Counter()
    counts = collections.Counter()
    total = sum(n for _, n in chunks)
    rate, partly = 0.0, 0
    for k, _ in chunks:
        state, found, chunk_rate = chunk_state(os.path.join(work, "chunks", k))
        states[state] += 1
        counts.update(found)
        rate += chunk_rate
        partly += state == "waiting" and bool(found)
    done = sum(counts.values())
    print(f"{work}: {len(chunks)} chunks: {states['done']} done, {states['running']} running, "
          f"{states['waiting']} waiting" + (f" ({partly} of them partly run)" if partly else ""))
    print(f"molecules: {done} of {total} have a status" + (f": {counts_text(counts)}" if counts else ""))
    tables = collected(work, chunks)
    if states["done"] == len(chunks):
        if not tables:
            # The table where report looks for it, paths quoted for the shell.
            print(f"the screen is done: packscan-screen collect {shlex.quote(work)} -o "
                  f"{shlex.quote(os.path.join(work, 'results.csv'))}")
    elif rate > 0:
        print(f"rate: {rate:.1f} molecules/s in the running chunks; about {duration_text((total - done) / rate)} "
              "left at that rate")
    else:
        print("nothing is running: start the waiting chunks (run-chunk, or the jobs that run them)")
    for line in tables:
        print(line)
