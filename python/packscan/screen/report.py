"""packscan-screen report: one self-contained HTML page for a screen, read
from its work folder: the settings and counts, the overview plot, every row
of results.csv in a table that sorts and filters, and for the molecules
ranked first their 2-D drawing and their best packing, seen from above, from
the side and turned by hand. Everything is inlined; nothing is fetched when
the page opens, so it can be copied off a cluster and mailed.

The page reads WORK/results.csv (written by collect; `collect --partial` for
a screen still running) or the table given with --results. A row's packing
comes from what the chunk kept: best.xyz (--keep best), else the run's
result.json, unpacked (--keep report or all) or inside runs.tar.gz (--keep
summary), read with packscan.load."""
import csv
import io
import json
import os
import sys
import tarfile
import tempfile

import packscan

from . import ranking, report_page
from .common import SPLIT_TABLE, ScreenError, write_atomically

# The molecules drawn by default: enough for a page that is read, few
# enough for one that is mailed (a drawing and a packing take about 15 KB).
MOLECULES = 100
# Files of a run folder that packscan.load reads, taken from runs.tar.gz.
RUN_FILES = ("result.json", "atp.dat", ".packscan-record")
BEST_FILE = "best.xyz"
# Columns whose values sum up how the molecules were built.
BUILD_COLUMNS = ("builder", "builder_version", "seed", "force_field", "charge_model", "fragments")


def read_results(path):
    """The header and the rows of a results table, every cell the text the
    table holds."""
    try:
        with open(path, newline="", encoding="utf-8", errors="replace") as handle:
            table = list(csv.reader(handle))
    except FileNotFoundError:
        raise ScreenError(f"{path}: no such file: collect the screen first "
                          "(packscan-screen collect WORK -o WORK/results.csv), or give --results")
    except OSError as error:
        raise ScreenError(f"cannot read {path}: {error.strerror or error}")
    if not table or "name" not in table[0] or "status" not in table[0]:
        raise ScreenError(f"{path}: not a results table of packscan-screen (no columns name and status)")
    header = table[0]
    rows = [row + [""] * (len(header) - len(row)) for row in table[1:]]
    return header, rows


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


def chunk_table(work):
    """(chunk, molecules) of the split, as split.tsv lists them."""
    try:
        with open(os.path.join(work, SPLIT_TABLE), encoding="utf-8") as table:
            lines = table.read().split("\n")[1:]
    except OSError:
        return []
    return [tuple(line.split("\t")[:2]) for line in lines if line]


def settings(work, header, rows):
    """What the page says about how the screen ran: (label, value) pairs."""
    chunks = chunk_table(work)
    found = [("work folder", os.path.abspath(work))]
    if chunks:
        sizes = sorted({int(n) for _, n in chunks if n.isdigit()})
        found.append(("chunks", "%d of at most %s molecules" % (len(chunks), sizes[-1] if sizes else "?")))
    kept = {"runs.tar.gz": 0, BEST_FILE: 0, "rb872.dat": 0}
    for chunk, _ in chunks:
        folder = os.path.join(work, "chunks", chunk)
        kept["runs.tar.gz"] += os.path.isfile(os.path.join(folder, "runs.tar.gz"))
        runs = os.path.join(folder, "runs")
        for name in (os.listdir(runs) if os.path.isdir(runs) else []):
            for file in (BEST_FILE, "rb872.dat"):
                kept[file] += os.path.isfile(os.path.join(runs, name, file))
    found.append(("kept files", "runs.tar.gz in %d chunks, %s in %d run folders, unpacked reports in %d" % (
        kept["runs.tar.gz"], BEST_FILE, kept[BEST_FILE], kept["rb872.dat"])))
    for column in BUILD_COLUMNS:
        if column in header:
            found.append((column, counted(rows, header.index(column))))
    asked = chunk_settings(work, chunks)
    found.append(("element table", table_text(asked.get("elements"), header, rows)))
    found.append(("conformer mode", mode_text(asked.get("conformer"), header, rows)))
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


def table_text(asked, header, rows):
    """The element table the screen was run with, with its elements, as its
    chunks were asked to scan (else as its rows were scanned)."""
    if asked:
        names = sorted(asked)
    elif "elements" in header:
        names = sorted({row[header.index("elements")] for row in rows} - {""})
    else:
        names = []
    said = ["%s: %s" % (name, ", ".join(packscan.ELEMENT_TABLES[name])) for name in names
            if name in packscan.ELEMENT_TABLES]
    text = "; ".join(said) or "not recorded"
    if asked:
        text += "; run-chunk --elements: " + chunks_text(asked)
    if "elements" in header:
        text += "; rows scanned: " + counted(rows, header.index("elements"))
    return text


def mode_text(asked, header, rows):
    """The conformer mode the chunks were asked for, and the rows built each way."""
    said = ["run-chunk --conformer: " + chunks_text(asked)] if asked else []
    if "conformer" in header:
        said.append("rows built: " + counted(rows, header.index("conformer")))
    return "; ".join(said) or "not recorded"


def counted(rows, column):
    """The values of a column with how often each occurs, most frequent first."""
    counts = {}
    for row in rows:
        counts[row[column]] = counts.get(row[column], 0) + 1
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
    the work folder}), from what its chunk kept; {row: packing} and
    {row: why there is none}."""
    found, missing, archived = {}, {}, {}
    for k, folder in wanted.items():
        path = os.path.join(work, folder)
        name = os.path.basename(folder)
        if os.path.isfile(os.path.join(path, BEST_FILE)):
            found[k], missing[k] = read_packing(os.path.join(path, BEST_FILE), name)
        elif os.path.isfile(os.path.join(path, "result.json")):
            found[k], missing[k] = run_packing(path, name)
        else:
            chunk = os.path.dirname(os.path.dirname(folder))
            archived.setdefault(chunk, {})[name] = k
    for chunk, names in archived.items():
        archive = os.path.join(work, chunk, "runs.tar.gz")
        with tempfile.TemporaryDirectory() as scratch:
            try:
                unpack_results(archive, names, scratch)
            except (OSError, tarfile.TarError) as error:
                for k in names.values():
                    missing[k] = f"cannot read {archive}: {error}"
                continue
            for name, k in names.items():
                folder = os.path.join(scratch, str(k))
                if os.path.isfile(os.path.join(folder, "result.json")):
                    found[k], missing[k] = run_packing(folder, name)
                else:
                    missing[k] = f"{archive} holds no result of {name}"
    return {k: p for k, p in found.items() if p}, {k: why for k, why in missing.items() if why}


def unpack_results(archive, names, scratch):
    """The files packscan.load reads of each named run folder of a chunk's
    archive, into scratch/ROW/, read member by member: no path of the
    archive is followed."""
    with tarfile.open(archive, "r:gz") as packed:
        for member in packed:
            parts = member.name.split("/")
            if (len(parts) != 3 or parts[0] != "runs" or parts[1] not in names or parts[2] not in RUN_FILES
                    or not member.isfile()):
                continue
            folder = os.path.join(scratch, str(names[parts[1]]))
            os.makedirs(folder, exist_ok=True)
            with packed.extractfile(member) as source, open(os.path.join(folder, parts[2]), "wb") as target:
                target.write(source.read())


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


def report(work, output, results=None, molecules=None):
    results = results or os.path.join(work, "results.csv")
    molecules = MOLECULES if molecules is None else molecules
    header, rows = read_results(results)
    name = os.path.basename(os.path.abspath(work))
    at = {column: k for k, column in enumerate(header)}
    chosen = ranked_rows(header, rows)[:molecules]
    dicts = row_dicts(header, rows)
    reasons = {k: ranking.reason(dicts[k]) for k in chosen}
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
        name=name, header=header, rows=rows, settings=settings(work, header, rows), overview=plot,
        overview_note=plot_note, chosen=chosen, drawings=pictures, packings=found, missing=missing,
        notes=[note] if note else [], reasons=reasons)
    try:
        write_atomically(output, page)
    except OSError as error:
        raise ScreenError(f"cannot write {output}: {error.strerror or error}")
    print(f"{output}: {len(rows)} rows, {len(chosen)} molecules drawn, {len(found)} packings")
    # What the page lacks, said where the user looks; the page says it too.
    for what in (plot_note, note):
        if what:
            print(f"packscan-screen: warning: {output}: {what}", file=sys.stderr)
    if missing:
        first = rows[min(missing)][at["name"]]
        print(f"packscan-screen: warning: {output}: {len(missing)} of {len(wanted)} packings are not drawn "
              f"({first}: {missing[min(missing)]})", file=sys.stderr)
