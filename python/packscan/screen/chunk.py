"""packscan-screen run-chunk: every molecule of a chunk, its cores used inside.

Under the chunk's lock, the molecules without a status run in worker
processes (screen_pool, screen_molecule), each built, listed, scanned and
given its row of the run table in the worker's own process. When all have
one the chunk writes results.csv: the run table's rows (as packscan-summary
writes them) with the screen's columns appended, and geometry_keys.tsv,
which collect marks duplicates by. Then it packs what --keep does not keep
into runs.tar.xz (screen/pack.py) and marks itself done."""
import dataclasses
import json
import os
import sys
import warnings
from typing import Optional

import packscan

from . import pack as archive
from . import signals
from .settings import BuildSettings
from .common import ScreenError, chunk_molecules, csv_line, read_status, remove_quietly, write_atomically
from .lock import lock_chunk
from . import ranking
from .built import BUILD_FACTS, CONFORMER_FLAGS
from .molecule import Settings
from .pool import run_molecules
from .progress import Progress
from .scan import table_row

SCREEN_COLUMNS = ["line", "input_name", "smiles", "geometry", *BUILD_FACTS, *ranking.COLUMNS]
BEST_FILE = "best.xyz"
ARCHIVE = archive.ARCHIVE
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


def complete_runs(chunk, molecules):
    """Writes the report and coordinate files into the run folders that
    a run-chunk with --keep summary or best left without them, for a chunk
    packed with --keep report or all (--keep may change when a chunk
    resumes): the run is scanned again from its listing, which gives the
    same bytes."""
    runs = os.path.join(chunk, "runs")
    for m in molecules:
        folder = os.path.join(runs, m["name"])
        if not os.path.exists(os.path.join(folder, "result.json")) or os.path.exists(os.path.join(folder, "rb872.dat")):
            continue
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", packscan.PackscanWarning)
            loaded = packscan.load(folder)
            scanned = packscan.scan(loaded.listing, elements=loaded.elements)
            # Written as a first run writes it, as the rest of the chunk's runs were.
            for name in scanned.load_files():
                remove_quietly(os.path.join(folder, name))
            scanned.write(folder)


def pack(chunk, molecules, keep):
    """Packs what --keep does not keep unpacked into the chunk's archive
    (screen/pack.py), complete before any file goes, then removes it. A
    chunk that another run-chunk packed meanwhile (a file system without
    locks) keeps that one's archive, which holds the same runs."""
    if keep == "all":
        return
    names = [m["name"] for m in molecules]
    archive.remove_left_parts(chunk)
    try:
        published = archive.pack_chunk(chunk, names, keep, packscan.STEPS)
    except OSError as error:
        raise ScreenError(f"cannot pack the run folders of {chunk}: {error.strerror or error}; they are as they "
                          "were, and the chunk is packed when it is run again")
    if not published:
        print(f"packscan-screen: warning: {chunk} was packed by another run-chunk meanwhile; its archive is kept",
              file=sys.stderr)
        keep = archive.archive_keep(chunk) or keep
    archive.remove_unkept(chunk, names, keep, packscan.STEPS)


def finish_interrupted_packing(chunk, molecules, keep):
    """Removes what a run-chunk stopped after packing left: the archive is
    complete, and says what it was packed with (an archive of before, by
    its members)."""
    if os.path.isfile(os.path.join(chunk, archive.ARCHIVE)):
        keep = archive.archive_keep(chunk) or keep
        archive.remove_unkept(chunk, [m["name"] for m in molecules], keep, packscan.STEPS)
        return
    runs = os.path.join(chunk, "runs")
    packed = archive.old_archive_names(chunk)
    for name in packed:
        remove_quietly(os.path.join(runs, name))
    for folder in sorted({os.path.dirname(name) for name in packed}) + [""]:
        try:
            os.rmdir(os.path.join(runs, folder))
        except OSError:
            pass


def chunk_settings(runs, to_run, build, cache_folder, keep="summary"):
    """The settings of the chunk's molecules, with what they need loaded
    before the workers are forked: the packscan module always; RDKit only
    when some geometry is not in the cache; Open Babel's version for its
    builds."""
    settings = Settings(runs, build, packscan, compact=keep in ("summary", "best"))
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
    packed = any(os.path.exists(os.path.join(chunk, name)) for name in (ARCHIVE, archive.OLD_ARCHIVE, "done"))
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
        if archive.chunk_archive(chunk):
            finish_interrupted_packing(chunk, molecules, keep)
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
            settings = None
            try:
                if to_run:
                    settings = chunk_settings(runs, to_run, build, options.cache_folder, keep)
                    if settings.cache and settings.cache.old_layout_note():
                        progress.note("warning: " + settings.cache.old_layout_note())
                    rows = run_molecules(to_run, options.jobs, settings, progress)
            finally:
                counts = progress.finish()
                if settings and settings.cache:
                    # What was built is kept, also when the chunk stopped.
                    with signals.deferred():
                        if settings.cache.commit():
                            print(f"packscan-screen: warning: {settings.cache.write_problem}; the geometries this "
                                  "run-chunk built are not kept", file=sys.stderr)
            header, table = chunk_results(chunk, molecules, rows, packscan)
            if keep in ("report", "all"):
                complete_runs(chunk, molecules)
            if keep == "best":
                keep_best(chunk, header, table, packscan)
            pack(chunk, molecules, keep)
        write_atomically(done, "")
        print(f"{chunk}: {len(molecules)} molecules done" + (f" ({counts})" if counts else ""))
    finally:
        os.close(lock)
