"""packscan-screen report: one self-contained HTML page for a screen, read
from its work folder: the settings and counts, the overview plot, every row
of results.csv in a table that sorts and filters, and for the molecules
ranked first their 2-D drawing and their best packing, seen from above, from
the side and turned by hand. Everything is inlined; nothing is fetched when
the page opens, so it can be copied off a cluster and mailed.

The page reads WORK/results.csv (written by collect; `collect --partial` for
a screen still running) or the table given with --results. A row's packing
comes from what the chunk kept: best.xyz (--keep best), else the run's
result.json, unpacked (--keep report or all) or inside the chunk's archive
(--keep summary), read with packscan.load."""
import collections
import heapq
import io
import json
import os
import sys

import packscan

from . import pack, ranking, report_page, table
from .common import SPLIT_TABLE, ScreenError, write_atomically

# The molecules drawn by default: enough for a page that is read, few
# enough for one that is mailed (a drawing and a packing take about 15 KB).
MOLECULES = 100
BEST_FILE = "best.xyz"
# The rows the page's table holds: a screen's rows up to this many, else
# those ranked first (every row stays in the results file). A page of
# 10,000 rows opens in about a second.
TABLE_ROWS = 10000
# Columns whose values sum up how the molecules were built.
BUILD_COLUMNS = ("builder", "builder_version", "seed", "force_field", "charge_model", "fragments")


def number(text):
    try:
        return float(text)
    except ValueError:
        return float("nan")


def row_dicts(header, rows):
    """The rows as mappings of column to text, as the ranking reads them."""
    return [dict(zip(header, row)) for row in rows]


def ranked_rows(header, rows):
    """The rows in the order the page draws their molecules: the ranking's
    (packscan.screen.ranking): in-scope rows by Total + strain, then the rest."""
    return ranking.ranked(row_dicts(header, rows))


class Summary:
    """What the page says of every row of a table, read once, row by row:
    how many, the counts of the columns it sums up, and the `top` rows
    ranked first as (index, row), in rank order."""

    COUNTED = ("status", "physical", "elements", "conformer") + BUILD_COLUMNS

    def __init__(self, table, top):
        header = table.header
        self.counts = {column: collections.Counter() for column in self.COUNTED if column in header}
        counted = [(header.index(column), counter) for column, counter in self.counts.items()]
        self.rows = 0

        def rows():
            for k, row in enumerate(table.checked_rows()):
                for at, counter in counted:
                    counter[row[at]] += 1
                self.rows = k + 1
                yield k, row
        self.ranked = heapq.nsmallest(top, rows(), key=lambda item: ranking.rank_key(dict(zip(header, item[1])),
                                                                                     item[0]))


def chunk_table(work):
    """(chunk, molecules) of the split, as split.tsv lists them."""
    try:
        with open(os.path.join(work, SPLIT_TABLE), encoding="utf-8") as table:
            lines = table.read().split("\n")[1:]
    except OSError:
        return []
    return [tuple(line.split("\t")[:2]) for line in lines if line]


def settings(work, header, counts):
    """What the page says about how the screen ran: (label, value) pairs.
    `counts` holds each column's values with how often each occurs."""
    chunks = chunk_table(work)
    found = [("work folder", os.path.abspath(work))]
    if chunks:
        sizes = sorted({int(n) for _, n in chunks if n.isdigit()})
        found.append(("chunks", "%d of at most %s molecules" % (len(chunks), sizes[-1] if sizes else "?")))
    kept = {pack.ARCHIVE: 0, BEST_FILE: 0, "rb872.dat": 0}
    for chunk, _ in chunks:
        folder = os.path.join(work, "chunks", chunk)
        kept[pack.ARCHIVE] += pack.chunk_archive(folder) is not None
        runs = os.path.join(folder, "runs")
        for name in (os.listdir(runs) if os.path.isdir(runs) else []):
            for file in (BEST_FILE, "rb872.dat"):
                kept[file] += os.path.isfile(os.path.join(runs, name, file))
    found.append(("kept files", "%s in %d chunks, %s in %d run folders, unpacked reports in %d" % (
        pack.ARCHIVE, kept[pack.ARCHIVE], BEST_FILE, kept[BEST_FILE], kept["rb872.dat"])))
    for column in BUILD_COLUMNS:
        if column in header:
            found.append((column, counted(counts[column])))
    asked = chunk_settings(work, chunks)
    found.append(("element table", table_text(asked.get("elements"), header, counts)))
    found.append(("conformer mode", mode_text(asked.get("conformer"), header, counts)))
    found.append(("ranking", ranking.ORDER))
    return found


def chunk_settings(work, chunks):
    """What run-chunk was asked for, from each chunk's settings.json: each
    setting's values with how many chunks asked for each."""
    asked = {}
    for chunk, _ in chunks:
        try:
            with open(os.path.join(work, "chunks", chunk, "settings.json"), encoding="utf-8") as kept:
                settings = json.load(kept)
        except (OSError, ValueError):
            continue
        for key, value in (settings.items() if isinstance(settings, dict) else ()):
            counts = asked.setdefault(key, {})
            counts[str(value)] = counts.get(str(value), 0) + 1
    return asked


def chunks_text(counts):
    return ", ".join("%s (%d chunk%s)" % (value, n, "" if n == 1 else "s")
                     for value, n in sorted(counts.items(), key=lambda item: (-item[1], item[0])))


def table_text(asked, header, counts):
    """The element table the screen was run with, with its elements, as its
    chunks were asked to scan (else as its rows were scanned)."""
    if asked:
        names = sorted(asked)
    elif "elements" in header:
        names = sorted(set(counts["elements"]) - {""})
    else:
        names = []
    said = ["%s: %s" % (name, ", ".join(packscan.ELEMENT_TABLES[name])) for name in names
            if name in packscan.ELEMENT_TABLES]
    text = "; ".join(said) or "not recorded"
    if asked:
        text += "; run-chunk --elements: " + chunks_text(asked)
    if "elements" in header:
        text += "; rows scanned: " + counted(counts["elements"])
    return text


def mode_text(asked, header, counts):
    """The conformer mode the chunks were asked for, and the rows built each way."""
    said = ["run-chunk --conformer: " + chunks_text(asked)] if asked else []
    if "conformer" in header:
        said.append("rows built: " + counted(counts["conformer"]))
    return "; ".join(said) or "not recorded"


def counted(counts):
    """The values of a column with how often each occurs, most frequent first."""
    order = sorted(counts.items(), key=lambda item: (-item[1], item[0]))
    return ", ".join("%s (%d)" % (value or "none", n) for value, n in order)


def drawings(smiles):
    """RDKit's 2-D drawing (SVG text) of each SMILES that RDKit reads, by row;
    an empty dictionary and a note when this Python has no RDKit."""
    try:
        from rdkit import Chem, RDLogger
        from rdkit.Chem import rdDepictor
        from rdkit.Chem.Draw import rdMolDraw2D
    except ImportError as error:
        return {}, f"no 2-D drawings: this Python cannot import RDKit ({error}); Debian: python3-rdkit"
    RDLogger.DisableLog("rdApp.*")
    found = {}
    for k, text in smiles.items():
        molecule = Chem.MolFromSmiles(text) if text else None
        if molecule is None:
            continue
        rdDepictor.Compute2DCoords(molecule)
        drawer = rdMolDraw2D.MolDraw2DSVG(260, 200)
        drawer.DrawMolecule(molecule)
        drawer.FinishDrawing()
        found[k] = drawer.GetDrawingText()
    return found, None


def read_packing(path, name):
    """The packing in a file of packscan-packing, or None and why not."""
    from ..plot import packing as plot_packing
    from ..plot.common import PlotError
    try:
        return plot_packing.read_packing(path, name=name), None
    except PlotError as error:
        return None, str(error)


def run_packing(folder, name):
    """The best packing of a run folder, from its result.json, or None and why not."""
    from ..plot import packing as plot_packing
    from ..plot.common import PlotError, load_result
    try:
        return plot_packing.packing_of_result(load_result(folder), None, name), None
    except PlotError as error:
        return None, str(error)


def packings(work, wanted):
    """The best packing of each row asked for ({row: run folder relative to
    the work folder}), from what its chunk kept: best.xyz, else the run read
    with packscan.load, from its folder or its chunk's archive (the runs of
    one archive read together); {row: packing} and {row: why there is none}."""
    found, missing, archived = {}, {}, {}
    for k, folder in wanted.items():
        path = os.path.join(work, folder)
        name = os.path.basename(folder)
        if os.path.isfile(os.path.join(path, BEST_FILE)):
            found[k], missing[k] = read_packing(os.path.join(path, BEST_FILE), name)
        elif os.path.isfile(os.path.join(path, "result.json")):
            found[k], missing[k] = run_packing(path, name)
        else:
            archived.setdefault(os.path.dirname(os.path.dirname(path)), {})[name] = k
    for chunk, names in archived.items():
        unreadable = pack.preload(chunk, list(names))
        for name, k in names.items():
            if name in unreadable:
                missing[k] = unreadable[name]
            else:
                found[k], missing[k] = run_packing(os.path.join(chunk, "runs", name), name)
    return {k: p for k, p in found.items() if p}, {k: why for k, why in missing.items() if why}


def overview(results, name):
    """The overview plot of packscan-plot screen as a PNG, as it writes it
    (an SVG of 10,000 points takes a second to open); or None and why not."""
    from ..plot import screen as plot_screen
    from ..plot.common import PlotError, pyplot, write_figure
    try:
        plt = pyplot("packscan-screen report")
        fig = plot_screen.draw(plot_screen.read_screen(results, name), name)
    except PlotError as error:
        return None, f"no overview plot: {error}"
    picture = io.BytesIO()
    try:
        write_figure(fig, picture, name, "png")
    finally:
        plt.close(fig)
    return picture.getvalue(), None


def default_results(work):
    """WORK/results.csv, or WORK/results.sqlite where only that is there."""
    csv_file, sqlite_file = (os.path.join(work, name) for name in ("results.csv", "results.sqlite"))
    return sqlite_file if os.path.isfile(sqlite_file) and not os.path.exists(csv_file) else csv_file


def report(work, output, results=None, molecules=None, table_rows=None):
    results = results or default_results(work)
    molecules = MOLECULES if molecules is None else molecules
    table_rows = TABLE_ROWS if table_rows is None else table_rows
    with table.open_table(results) as opened:
        header = opened.header
        summary = Summary(opened, max(molecules, table_rows))
    # The page's table: the rows ranked first, in the table's order (every
    # row of a screen of up to table_rows molecules).
    kept = sorted(summary.ranked)
    rows = [row for _, row in kept]
    place = {k: n for n, (k, _) in enumerate(kept)}
    name = os.path.basename(os.path.abspath(work))
    at = {column: k for k, column in enumerate(header)}
    chosen = [place[k] for k, _ in summary.ranked[:molecules]]
    reasons = {k: ranking.reason(dict(zip(header, rows[k]))) for k in chosen}
    smiles = {k: rows[k][at["smiles"]] for k in chosen} if "smiles" in at else {}
    pictures, note = drawings(smiles)
    # Packings exist for physical rows only: the page draws the best physical step.
    wanted = {}
    if "geometry" in at and "physical" in at:
        wanted = {k: os.path.dirname(rows[k][at["geometry"]]) for k in chosen
                  if rows[k][at["geometry"]] and rows[k][at["physical"]] == "true"}
    found, missing = packings(work, wanted)
    plot, plot_note = overview(results, name)
    page = report_page.page(
        name=name, header=header, rows=rows, settings=settings(work, header, summary.counts), overview=plot,
        overview_note=plot_note, chosen=chosen, drawings=pictures, packings=found, missing=missing,
        notes=[note] if note else [], reasons=reasons, total=summary.rows, counts=summary.counts)
    try:
        write_atomically(output, page)
    except OSError as error:
        raise ScreenError(f"cannot write {output}: {error.strerror or error}")
    shown = "" if len(rows) == summary.rows else f" ({len(rows)} in the page's table)"
    print(f"{output}: {summary.rows} rows{shown}, {len(chosen)} molecules drawn, {len(found)} packings")
    # What the page lacks, said where the user looks; the page says it too.
    for what in (plot_note, note):
        if what:
            print(f"packscan-screen: warning: {output}: {what}", file=sys.stderr)
    if missing:
        first = rows[min(missing)][at["name"]]
        print(f"packscan-screen: warning: {output}: {len(missing)} of {len(wanted)} packings are not drawn "
              f"({first}: {missing[min(missing)]})", file=sys.stderr)
