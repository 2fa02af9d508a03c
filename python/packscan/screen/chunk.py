"""packscan-screen run-chunk: every molecule of a chunk, its cores used inside.

Under the chunk's lock, the molecules without a status run in worker
processes (screen_pool, screen_molecule), each built, listed, scanned and
given its row of the run table in the worker's own process. When all have
one the chunk writes results.csv: the run table's rows (as packscan-summary
writes them) with the screen's columns appended, and geometry_keys.tsv,
which collect marks duplicates by. Then it packs what --keep does not keep
into runs.tar.gz and marks itself done."""
import dataclasses
import gzip
import json
import os
import subprocess
import sys
import warnings
from typing import Optional

import packscan

from . import signals
from .settings import BuildSettings
from .common import ScreenError, chunk_molecules, csv_line, read_status, write_atomically
from .lock import lock_chunk
from . import ranking
from .molecule import BUILD_FACTS, CONFORMER_FLAGS, Settings
from .pool import run_molecules
from .progress import Progress
from .scan import table_row

SCREEN_COLUMNS = ["line", "input_name", "smiles", "geometry", *BUILD_FACTS, *ranking.COLUMNS]
# Files that --keep report keeps unpacked in each run folder: the report and
# the run's result, which packscan.load, packscan-summary and
# packscan-packing read. The run record stays with them, so that
# packscan-summary can still tell they are the last run's.
REPORT_FILES = ("rb872.dat", "result.json", "status", "stderr", "build.json", ".packscan-record")
BEST_FILE = "best.xyz"
ARCHIVE = "runs.tar.gz"
# Each molecule's line and duplicate key, for collect.
KEYS_FILE = "geometry_keys.tsv"
# The build settings the chunk was first run with, so that a run with others
# is refused rather than mixing rows or keeping the first run's for its own.
SETTINGS_FILE = "settings.json"


def file_bytes(path):
    try:
        with open(path, "rb") as data:
            return data.read()
    except FileNotFoundError:
        return b""


def folder_row(packscan, folder, name):
    """The row of a molecule run before this run-chunk (or whose worker
    died), formed from its folder: from its result.json when the folder's
    record says it is the last run's, else without a result."""
    notes = file_bytes(os.path.join(folder, "status")), file_bytes(os.path.join(folder, "stderr"))
    if not os.path.exists(os.path.join(folder, "result.json")):
        return table_row(packscan, name, *notes)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", packscan.PackscanWarning)
            result = packscan.load(folder)
    except packscan.ScanError:  # its files are not the last run's
        return table_row(packscan, name, *notes, report="stale")
    return table_row(packscan, name, *notes, result)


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


def screen_row(header, row, facts):
    """The run table's row of a molecule with the verdict of its build (a
    planar conformer strained beyond the bound is not flat), and the cells of
    the ranking's columns."""
    cells = dict(zip(header, row))
    if ranking.STRAINED in facts.get(CONFORMER_FLAGS, "").split():
        cells = ranking.strained_row(cells)
    return [cells[column] for column in header], ranking.scope_cells(
        dict(cells, strain_kjmol=facts.get("strain_kjmol", "")))


def chunk_results(chunk, molecules, rows, packscan):
    """results.csv: each molecule's row of the run table with its input line,
    the name as given, its SMILES, the geometry scanned (its path from the
    work folder), how that geometry was built and the ranking's columns; and
    geometry_keys.tsv. Nothing in them depends on the machine, the time or
    the order the molecules ran in. Returns the run table's header and rows."""
    runs = os.path.join(chunk, "runs")
    header = packscan.Result.table_columns()
    chunk_in_work = os.path.join("chunks", os.path.basename(os.path.normpath(chunk)))
    lines = [csv_line(header + SCREEN_COLUMNS)]
    keys, table = [], []
    for molecule in molecules:
        folder = os.path.join(runs, molecule["name"])
        facts = build_facts(folder)
        row, scope = screen_row(header, rows.get(molecule["name"]) or folder_row(packscan, folder, molecule["name"]),
                                facts)
        table.append(row)
        geometry = geometry_file(folder)
        line = "" if molecule["line"] is None else str(molecule["line"])
        lines.append(csv_line(row + [
            line, molecule["given"], molecule["smiles"],
            os.path.join(chunk_in_work, "runs", molecule["name"], geometry) if geometry else "",
            *[facts.get(key, "") for key in BUILD_FACTS], *scope]))
        keys.append(f"{line}\t{facts.get('duplicate_key', '')}\n")
    write_atomically(os.path.join(chunk, KEYS_FILE), "".join(keys))
    write_atomically(os.path.join(chunk, "results.csv"), "".join(lines))
    return header, table


def keep_best(chunk, header, rows, packscan):
    """best.xyz in the run folder of each row marked physical: the three
    molecules of the best physical packing, as packscan-packing writes them,
    from the run's result. A run it cannot draw is named in a warning; the
    row stays as it is."""
    runs = os.path.join(chunk, "runs")
    kept = []
    for row in rows:
        if row[header.index("physical")] != "true":
            continue
        name = row[header.index("name")]
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", packscan.PackscanWarning)
                text = packscan.load(os.path.join(runs, name)).packing_text()
        except (packscan.ScanError, ValueError) as error:
            print(f"packscan-screen: warning: {runs}/{name}: no {BEST_FILE}: {error}", file=sys.stderr)
            continue
        write_atomically(os.path.join(runs, name, BEST_FILE), text, sync=False)
        kept.append(name)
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
    listed = os.path.join(chunk, ARCHIVE + ".files")
    with open(listed, "wb") as out:
        out.write("".join(os.path.join("runs", name) + "\0" for name in files).encode("utf-8", "surrogateescape"))
    # GNU tar packs in a third of the time Python's tarfile takes; gzip's
    # fastest level, in this process, suits run files, which are text that
    # packs well anyway.
    packing = subprocess.Popen(["tar", "--create", "--file", "-", "--directory", chunk, "--no-recursion", "--null",
                                "--verbatim-files-from", "--files-from", listed],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(part, "wb") as archive:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=1, fileobj=archive, mtime=0) as compressed:
            while block := packing.stdout.read(1 << 20):
                compressed.write(block)
        said = packing.stderr.read().decode("utf-8", "replace").strip()
        if signals.stopped_by_us(packing.wait()):
            raise signals.Interrupted(-packing.returncode)
        signals.check()
        if packing.returncode != 0:
            raise ScreenError(f"cannot pack the run folders of {chunk}: {said}")
        archive.flush()
        os.fsync(archive.fileno())
    os.replace(part, os.path.join(chunk, ARCHIVE))
    os.remove(listed)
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
    import tarfile
    with tarfile.open(os.path.join(chunk, ARCHIVE)) as archive:
        files = [os.path.relpath(name, "runs") for name in archive.getnames()]
    remove_packed(os.path.join(chunk, "runs"), files)


def chunk_settings(runs, to_run, build, cache_folder):
    """The settings of the chunk's molecules, with what they need loaded
    before the workers are forked: the packscan module always; RDKit only
    when some geometry is not in the cache; Open Babel's version for its
    builds."""
    settings = Settings(runs, build, packscan)
    smiles = [m for m in to_run if m["smiles"] and not m["refused"]]
    if not smiles:
        return settings
    if build.builder == "obabel":
        from . import build_obabel
        settings.obabel_version = build_obabel.version()
        return settings
    from . import recipe
    from .cache import GeometryCache
    try:
        with signals.deferred():
            settings.recipe = recipe.rdkit_recipe(build, settings.packscan, cache_folder)
    except ImportError as error:
        raise ScreenError(f"cannot load RDKit, which builds molecules from SMILES ({error}); "
                          "Debian: apt-get install python3-rdkit, or give --builder obabel")
    if cache_folder:
        settings.cache = GeometryCache(cache_folder, settings.recipe)
    if not settings.cache or not all(settings.cache.holds(m["smiles"]) for m in smiles):
        try:
            with signals.deferred():
                from . import build_rdkit  # noqa: F401  (loaded once here, shared by the forked workers)
        except ImportError as error:
            raise ScreenError(f"cannot load RDKit, which builds molecules from SMILES ({error}); "
                              "Debian: apt-get install python3-rdkit, or give --builder obabel")
    return settings


def option_text(settings):
    return " ".join(f"--{key} {value}" for key, value in settings.items())


def check_settings(chunk, wanted):
    """Refuses a chunk begun with other build settings than `wanted` (by
    option name): its molecules with a status would keep rows those settings
    never made. So is a begun chunk whose settings are lost: the settings of
    its rows are then unknown. A chunk with no molecule run takes the new
    settings."""
    path = os.path.join(chunk, SETTINGS_FILE)
    packed = any(os.path.exists(os.path.join(chunk, name)) for name in (ARCHIVE, "done"))
    if os.path.isdir(path) and not os.path.islink(path):
        raise ScreenError(lost_settings(chunk, path, "is a folder, not the file of the chunk's build settings"))
    if packed or has_status(os.path.join(chunk, "runs")):
        before, problem = kept_settings(path)
        if problem:
            raise ScreenError(lost_settings(chunk, path, problem))
        differ = {key: before.get(key) for key in wanted if before.get(key) != wanted[key]}
        if differ:
            asked = {key: wanted[key] for key in differ}
            raise ScreenError(f"{chunk} was run with {option_text(differ)}; this run asks for "
                              f"{option_text(asked)}: run it with the options it was run with, or delete its "
                              f"runs, {ARCHIVE} and done to run it afresh (a workflow: give a new work folder)")
    if not packed:
        # A chunk that cannot be written (a full disk) stops at its first
        # molecule, with the reason; losing this file loses only the check.
        try:
            write_atomically(path, json.dumps(wanted) + "\n", sync=False)
        except OSError:
            pass


def has_status(runs):
    """Whether some molecule of the chunk has its status."""
    try:
        with os.scandir(runs) as folders:
            return any(os.path.exists(os.path.join(runs, folder.name, "status")) for folder in folders)
    except (FileNotFoundError, NotADirectoryError):
        return False


def kept_settings(path):
    """The build settings a chunk was begun with, as its settings file holds
    them, and None; or None and what is wrong with the file."""
    try:
        with open(path, encoding="utf-8") as kept:
            before = json.load(kept)
    except FileNotFoundError:
        return None, "is missing"
    except (OSError, ValueError) as error:
        return None, f"cannot be read ({getattr(error, 'strerror', None) or error})"
    if not isinstance(before, dict) or not before:
        return None, "holds no build settings"
    return before, None


def lost_settings(chunk, path, problem):
    return (f"{chunk} cannot be run: its settings file {path} {problem}, and the settings its molecules were "
            "built with must be known so that no row of other settings joins theirs. Each run folder's "
            f"build.json (runs/NAME/build.json) holds the settings its molecule was built with: write them to "
            f"{path} as run-chunk does ({json.dumps(dataclasses.asdict(BuildSettings()))}, with the values of "
            f"the chunk's run), or delete its runs, {ARCHIVE} and done to run it afresh")


@dataclasses.dataclass(frozen=True)
class ChunkOptions:
    """How run-chunk runs a chunk: `jobs` molecules at a time, each built
    with `build`; what stays unpacked (`keep`: summary, report, best or
    all); whether to wait for another run-chunk of the chunk; and the folder
    of the geometry cache (None: no cache)."""
    jobs: int = 1
    build: BuildSettings = BuildSettings()
    keep: str = "summary"
    wait: bool = False
    cache_folder: Optional[str] = None


def run_chunk(chunk, options):
    """Runs one chunk under its lock; prints what it did. Every molecule is
    checked and scanned with the element table of options.build."""
    build, keep = options.build, options.keep
    molecules = chunk_molecules(chunk)
    lock = lock_chunk(chunk, options.wait)
    try:
        check_settings(chunk, dataclasses.asdict(build))
        done = os.path.join(chunk, "done")
        if os.path.exists(done):
            print(f"{chunk}: done before")
            return
        counts = ""
        if os.path.exists(os.path.join(chunk, ARCHIVE)):
            finish_interrupted_packing(chunk)
        else:
            runs = os.path.join(chunk, "runs")
            os.makedirs(runs, exist_ok=True)
            before = {}
            to_run = []
            for m in molecules:
                status = read_status(os.path.join(runs, m["name"]))
                if status:
                    before[status] = before.get(status, 0) + 1
                else:
                    to_run.append(m)
            progress = Progress(chunk, len(molecules), before)
            rows = {}
            try:
                if to_run:
                    settings = chunk_settings(runs, to_run, build, options.cache_folder)
                    rows = run_molecules(to_run, options.jobs, settings, progress)
            finally:
                counts = progress.finish()
            header, table = chunk_results(chunk, molecules, rows, packscan)
            best = keep_best(chunk, header, table, packscan) if keep == "best" else []
            pack(chunk, molecules, keep, set(best))
        write_atomically(done, "")
        print(f"{chunk}: {len(molecules)} molecules done" + (f" ({counts})" if counts else ""))
    finally:
        os.close(lock)
