"""packscan-screen run-chunk: every molecule of a chunk, its cores used inside.

Under the chunk's lock, the molecules without a status run in worker
processes (screen_pool, screen_molecule). When all have one the chunk writes
results.csv: packscan-summary's rows as it gives them, with the screen's
columns appended. Then it packs what --keep does not keep into runs.tar.gz and
marks itself done."""
import csv
import io
import json
import os
import subprocess
import sys
import tarfile

import screen_signals
from build_settings import BuildSettings
from screen_common import ScreenError, chunk_molecules, packscan_module, program, write_atomically
from screen_lock import lock_chunk
from screen_molecule import BUILD_FACTS, Settings
from screen_pool import run_molecules

SCREEN_COLUMNS = ["line", "input_name", "smiles", "geometry", *BUILD_FACTS]
# Files that --keep report keeps unpacked in each run folder.
# The run record stays with the report, so that packscan-summary can still tell
# it is the last run's.
REPORT_FILES = ("rb872.dat", "status", "stderr", "build.json", ".packscan-record")
BEST_FILE = "best.xyz"
ARCHIVE = "runs.tar.gz"
# Folders per packscan-summary process: a command line of a few hundred
# kilobytes at most, far below the kernel's limit.
SUMMARY_BATCH = 2000


def tool(command, cwd=None, stdin=None):
    """Runs a chunk-level tool; a stop signal ends it and raises Interrupted."""
    result = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True)
    if screen_signals.stopped_by_us(result.returncode):
        raise screen_signals.Interrupted(-result.returncode)
    screen_signals.check()
    return result


def summary_rows(runs, names):
    """packscan-summary's header and rows, one per folder in the order given."""
    header, rows, log = None, [], []
    for first in range(0, len(names), SUMMARY_BATCH):
        batch = names[first:first + SUMMARY_BATCH]
        result = tool([program("packscan-summary"), "--", *batch], cwd=runs)
        said = result.stderr.decode("utf-8", "replace")
        if result.returncode != 0:
            raise ScreenError(f"packscan-summary failed in {runs} (status {result.returncode}): {said.strip()}")
        log.append(said)
        table = list(csv.reader(io.StringIO(result.stdout.decode("utf-8", "replace"), newline="")))
        if not table or "name" not in table[0]:
            raise ScreenError(f"packscan-summary gave no header line with a name column in {runs}")
        header = header or table[0]
        if table[0] != header:
            raise ScreenError(f"packscan-summary gave two different header lines in {runs}")
        given = [row[header.index("name")] if len(row) == len(header) else None for row in table[1:]]
        if given != batch:
            raise ScreenError(f"packscan-summary gave {len(table) - 1} rows for {len(batch)} folders in {runs}, "
                              "not one per folder in order")
        rows += table[1:]
    return header, rows, "".join(log)


def build_facts(folder):
    try:
        with open(os.path.join(folder, "build.json"), encoding="utf-8") as facts:
            return json.load(facts)
    except FileNotFoundError:
        return {}


def geometry_file(folder):
    for name in sorted(os.listdir(folder)):
        if name.startswith("geometry.") and not name.endswith(".part"):
            return name
    return None


def chunk_results(chunk, molecules):
    """results.csv: each summary row with the molecule's input line, the name
    as given, its SMILES, the geometry scanned (its path from the work
    folder) and how that geometry was built. Nothing in it depends on the
    machine, the time or the order the molecules ran in. Returns the summary's
    header and rows."""
    runs = os.path.join(chunk, "runs")
    header, rows, log = summary_rows(runs, [m["name"] for m in molecules])
    write_atomically(os.path.join(chunk, "summary.log"), log)
    chunk_in_work = os.path.join("chunks", os.path.basename(os.path.normpath(chunk)))
    lines = [csv_line(header + SCREEN_COLUMNS)]
    for molecule, row in zip(molecules, rows):
        folder = os.path.join(runs, molecule["name"])
        geometry = geometry_file(folder)
        facts = build_facts(folder)
        lines.append(csv_line(row + [
            "" if molecule["line"] is None else str(molecule["line"]), molecule["given"], molecule["smiles"],
            os.path.join(chunk_in_work, "runs", molecule["name"], geometry) if geometry else "",
            *[facts.get(key, "") for key in BUILD_FACTS]]))
    write_atomically(os.path.join(chunk, "results.csv"), "".join(lines))
    return header, rows


def csv_line(fields):
    """One CSV record ending in \n. A field holding a comma, a quote or a
    line end of either kind is quoted (Python's csv leaves a lone \r bare
    when lines end in \n, and readers then split the record there)."""
    return ",".join('"' + f.replace('"', '""') + '"' if any(c in f for c in ',"\r\n') else f
                    for f in fields) + "\n"


def keep_best(chunk, header, rows):
    """best.xyz in the run folder of each row that packscan-summary marks
    physical, written by packscan-packing. A run it cannot draw is named
    in a warning; the row stays as it is."""
    if "physical" not in header:
        raise ScreenError("--keep best needs the column physical of packscan-summary, which this "
                          f"packscan-summary ({program('packscan-summary')}) does not write")
    packing = program("packscan-packing")
    runs = os.path.join(chunk, "runs")
    kept = []
    for row in rows:
        if row[header.index("physical")] != "true":
            continue
        name = row[header.index("name")]
        result = tool([packing, name, "-o", os.path.join(name, BEST_FILE)], cwd=runs)
        if result.returncode == 0:
            kept.append(name)
            continue
        why = {4: "it found no physical step", 2: "it cannot read the run folder"}.get(
            result.returncode, f"status {result.returncode}")
        said = result.stderr.decode("utf-8", "replace").strip()
        print(f"packscan-screen: warning: {runs}/{name}: packscan-packing wrote no {BEST_FILE} ({why})"
              + (f": {said}" if said else ""), file=sys.stderr)
    return kept


def kept_unpacked(name, file, keep, best):
    if keep == "report":
        return file in REPORT_FILES or file.startswith("geometry.")
    return keep == "best" and file == BEST_FILE and name in best


def pack(chunk, molecules, keep, best):
    """Packs what --keep does not keep into one archive per chunk; the archive
    is complete before any file goes."""
    if keep == "all":
        return
    runs = os.path.join(chunk, "runs")
    files = [os.path.join(m["name"], file) for m in molecules
             for file in sorted(os.listdir(os.path.join(runs, m["name"])))
             if not kept_unpacked(m["name"], file, keep, best)]
    part = os.path.join(chunk, ARCHIVE + ".part")
    # GNU tar packs in a third of the time Python's tarfile takes; gzip's
    # fastest level suits run files, which are text that packs well anyway.
    listed = "".join(os.path.join("runs", name) + "\0" for name in files).encode("utf-8", "surrogateescape")
    packed = tool(["tar", "--create", "--file", part, "--use-compress-program", "gzip -1 -n",
                   "--directory", chunk, "--no-recursion", "--null", "--verbatim-files-from", "--files-from", "-"],
                  stdin=listed)
    if packed.returncode != 0:
        raise ScreenError(f"cannot pack the run folders of {chunk}: {packed.stderr.decode('utf-8', 'replace').strip()}")
    with open(part, "rb") as archive:
        os.fsync(archive.fileno())
    os.replace(part, os.path.join(chunk, ARCHIVE))
    remove_packed(runs, files)


def remove_packed(runs, files):
    """Removes the packed files, then the folders that are left empty."""
    for name in files:
        try:
            os.remove(os.path.join(runs, name))
        except FileNotFoundError:
            pass
    for folder in sorted({os.path.dirname(name) for name in files}):
        try:
            os.rmdir(os.path.join(runs, folder))
        except OSError:
            pass
    try:
        os.rmdir(runs)
    except OSError:
        pass


def finish_interrupted_packing(chunk):
    with tarfile.open(os.path.join(chunk, ARCHIVE)) as archive:
        files = [os.path.relpath(name, "runs") for name in archive.getnames()]
    remove_packed(os.path.join(chunk, "runs"), files)


def tools_needed(molecules, build, keep):
    needed = ["packscan", "packscan-listing", "packscan-summary"] + (["packscan-packing"] if keep == "best" else [])
    tools = {name: program(name) for name in needed}
    obabel_version = ""
    if any(m["smiles"] and not m["refused"] for m in molecules):
        if build.builder == "rdkit":
            try:
                import build_rdkit  # noqa: F401  (loaded once here, shared by the forked workers)
            except ImportError as error:
                raise ScreenError(f"cannot load RDKit, which builds molecules from SMILES ({error}); "
                                  "Debian: apt-get install python3-rdkit, or give --builder obabel")
            if build.conformer == "planar":
                packscan_module()
        else:
            import build_obabel
            obabel_version = build_obabel.version()
    return tools, obabel_version


def run_chunk(chunk, jobs, builder, charges, seed, keep, wait, conformer="default"):
    """Runs one chunk under its lock; prints what it did."""
    build = BuildSettings(builder=builder, charges=charges, seed=seed, conformer=conformer)
    molecules = chunk_molecules(chunk)
    lock = lock_chunk(chunk, wait)
    try:
        done = os.path.join(chunk, "done")
        if os.path.exists(done):
            print(f"{chunk}: done before")
            return
        if os.path.exists(os.path.join(chunk, ARCHIVE)):
            finish_interrupted_packing(chunk)
        else:
            tools, obabel_version = tools_needed(molecules, build, keep)
            runs = os.path.join(chunk, "runs")
            os.makedirs(runs, exist_ok=True)
            settings = Settings(runs, build, tools, obabel_version)
            run_molecules(molecules, jobs, settings)
            header, rows = chunk_results(chunk, molecules)
            best = keep_best(chunk, header, rows) if keep == "best" else []
            pack(chunk, molecules, keep, set(best))
        write_atomically(done, "")
        print(f"{chunk}: {len(molecules)} molecules done")
    finally:
        os.close(lock)
