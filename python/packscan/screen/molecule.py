"""One molecule of a chunk, from its SMILES or file to packscan's files in
its run folder runs/NAME, in the worker's own process: the geometry (RDKit's
build, or the geometry cache's copy of it; Open Babel's; the file's), the
listing and packscan's run through the packscan module. Beside them
`build.json` (how the geometry was built, for the row), `stderr` (the
messages of the screen, RDKit, Open Babel, and those packscan-listing and
packscan print) and `status`, written last. A molecule with a status is
done; one without is run afresh by a resumed chunk."""
import dataclasses
import errno
import json
import os
import stat
import time
from typing import List, Optional

from .built import Built, BuildFacts
from .common import BuildRefused, ChunkWriteError, read_status, sha256_hex, shown, write_atomically
from .scan import geometry_atoms, make_listing, scan_in_folder, table_row
from .signals import Interrupted, check

# Errors writing in the chunk that no other molecule would escape: the chunk
# stops instead of giving every molecule this row.
CHUNK_ERRORS = (errno.ENOSPC, errno.EDQUOT, errno.EROFS, errno.EIO, errno.EACCES, errno.EPERM)
# For tests only: seconds each molecule waits before its build, so that a
# test can watch a chunk at work.
TEST_SLEEP = "PACKSCAN_SCREEN_TEST_SLEEP"


class Settings:
    """What every molecule of a chunk is built and scanned with: `build`, a
    BuildSettings, holds everything that decides a geometry."""

    def __init__(self, runs, build, packscan, obabel_version="", cache=None, recipe=None, compact=False):
        self.runs = runs
        # Whether the run folders need no more than the chunk's archive keeps
        # of them (--keep summary, best): atp.dat, result.json, the record.
        self.compact = compact
        self.build = build
        self.packscan = packscan
        self.obabel_version = obabel_version
        self.cache = cache
        self.recipe = recipe  # RDKit's build settings, for the cache and duplicates
        self.test_sleep = float(os.environ.get(TEST_SLEEP) or 0)


@dataclasses.dataclass
class MoleculeRun:
    """A molecule's run as it forms, step by step: what the tools said, how
    its geometry was built, the canonical SMILES RDKit read (empty for a file,
    Open Babel or an unread SMILES) and packscan's result (None without one)."""
    messages: List[str] = dataclasses.field(default_factory=list)
    facts: BuildFacts = dataclasses.field(default_factory=BuildFacts)
    canonical_smiles: str = ""
    result: Optional[object] = None


def unprintable(smiles):
    """A message naming the first control or invisible character of a
    SMILES, or None. RDKit reads a SMILES up to a NUL and no further, so
    `CC<NUL>O` would be scanned as ethane."""
    for k, c in enumerate(smiles, 1):
        if not c.isprintable():
            return (f"the SMILES holds the control or invisible character {shown(c)} (U+{ord(c):04X}) at "
                    f"character {k}, which no SMILES holds; RDKit would read only part of the line, so the "
                    "molecule is not built")
    return None


def copy_geometry(molecule, folder):
    """The molecule's file copied into the run folder, and its content. It
    is opened without waiting (a FIFO put there since the split does not
    block) and read only when it is a plain file."""
    target = "geometry" + os.path.splitext(molecule["file"])[1].lower()
    try:
        source = os.open(molecule["file"], os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        raise BuildRefused("no-geometry", f"cannot read {shown(molecule['given'])}: {error.strerror}")
    with os.fdopen(source, "rb") as data:
        if not stat.S_ISREG(os.fstat(data.fileno()).st_mode):
            raise BuildRefused("no-geometry", f"{shown(molecule['given'])} is no longer a plain file")
        try:
            content = data.read()
        except OSError as error:
            raise BuildRefused("no-geometry", f"cannot read {shown(molecule['given'])}: {error.strerror}")
    with open(os.path.join(folder, target), "wb") as out:
        out.write(content)
    return target, content


def rdkit_build(smiles, settings):
    """What RDKit makes of the SMILES (a Built)."""
    from . import build_rdkit
    return build_rdkit.build(smiles, settings.build)


def rdkit_geometry(molecule, folder, settings, run):
    """geometry.xyz from RDKit's build or the cache's copy of it: its name
    and content."""
    smiles = molecule["smiles"]
    # An outcome run-chunk holds for a line of the same SMILES before this one.
    entry = molecule.get("cached") or (settings.cache.lookup(smiles) if settings.cache else None)
    if entry is None:
        built = rdkit_build(smiles, settings)
        if settings.cache:
            settings.cache.store(smiles, **built.entry_fields())
    else:
        built = Built.from_entry(entry, conformer=settings.build.conformer)
    run.messages += built.messages
    run.facts = built.facts
    run.canonical_smiles = built.canonical_smiles
    if built.status != "ok":
        raise BuildRefused(built.status, built.reason)
    check()
    facts = built.facts
    planar = " (planar conformer)" if facts.conformer == "planar" else ""
    title = (f"{molecule['name']} built by RDKit {facts.builder_version}: ETKDGv3 seed {facts.seed}, "
             f"{facts.force_field} optimised{planar}, {facts.charge_model} charges")
    text = "\n".join([str(len(built.atoms)), title] + built.atoms) + "\n"
    with open(os.path.join(folder, "geometry.xyz"), "w", encoding="utf-8") as out:
        out.write(text)
    return "geometry.xyz", text.encode("utf-8")


def build_geometry(molecule, folder, settings, run):
    """The geometry file in the run folder, from the molecule's file or
    SMILES: its name and content."""
    if molecule["file"]:
        run.facts = BuildFacts(builder="file", charge_model="file")
        return copy_geometry(molecule, folder)
    if settings.build.builder == "obabel":
        from . import build_obabel
        run.facts = BuildFacts(builder="obabel", builder_version=settings.obabel_version, force_field="mmff94",
                               charge_model=settings.build.charges, conformer=settings.build.conformer)
        geometry = build_obabel.build(molecule["smiles"], settings.build.charges, folder, run.messages)
        with open(os.path.join(folder, geometry), "rb") as built:
            return geometry, built.read()
    run.facts = BuildFacts(conformer=settings.build.conformer)
    return rdkit_geometry(molecule, folder, settings, run)


def duplicate_key(molecule, settings, canonical_smiles):
    """What makes two rows duplicates: the canonical SMILES (RDKit) or the
    SMILES as given (Open Babel) with every build setting and the element
    table; empty for files and SMILES that were never read."""
    if settings.build.builder == "rdkit" and canonical_smiles:
        same = {"canonical_smiles": canonical_smiles, "recipe": settings.recipe}
    elif settings.build.builder == "obabel" and molecule["smiles"] and not molecule["refused"]:
        same = {"smiles": molecule["smiles"], "builder": "obabel", "version": settings.obabel_version,
                "charges": settings.build.charges}
        # A row refused under one table is no duplicate of one scanned under
        # another; the standard table's keys stay what they have been.
        if settings.build.elements != "standard":
            same["elements"] = settings.build.elements
    else:
        return ""
    return sha256_hex(json.dumps(same, sort_keys=True))[:16]


def scan_molecule(molecule, folder, settings, run):
    """The molecule's status; what the run makes goes to `run`."""
    messages = run.messages
    if molecule["refused"]:
        status, reason = molecule["refused"]
        messages.append("packscan-screen: " + reason)
        return status
    if settings.test_sleep:
        time.sleep(settings.test_sleep)
    if molecule["smiles"] and unprintable(molecule["smiles"]):
        messages.append("packscan-screen: " + unprintable(molecule["smiles"]))
        return "control-character"
    try:
        geometry, content = build_geometry(molecule, folder, settings, run)
    except BuildRefused as refused:
        messages.append(f"packscan-screen: {refused}")
        return refused.status
    check()
    packscan = settings.packscan
    said = []
    atoms = geometry_atoms(packscan, content, geometry, said)
    if atoms is None:
        messages += said
        return "listing-failed"
    if run.facts.builder != "rdkit" and atoms[2] is not None:
        charge = sum(atoms[2])
        if abs(charge) > packscan.NET_CHARGE_LIMIT:
            messages.append(f"packscan-screen: the partial charges add up to {charge:+.3f} e; the copies of a "
                            "charged molecule repel each other without counter-ions, so it is not scanned")
            return "charged"
    messages += said
    table = settings.build.elements
    listing = make_listing(packscan, atoms, geometry, messages, table)
    if listing.text is None:
        return listing.status
    check()
    status, run.result = scan_in_folder(packscan, folder, listing.text, messages, table, settings.compact)
    return status


def fresh_folder(folder):
    """An empty run folder, whatever an interrupted run left there."""
    if os.path.islink(folder) or os.path.isfile(folder):
        os.remove(folder)
    elif os.path.isdir(folder):
        import shutil
        shutil.rmtree(folder)
    os.makedirs(folder)


def record(folder, status, run, key):
    """The molecule's files for the row, its status last (whole or absent:
    the others count only once it is there); the bytes of its `status` and
    `stderr`."""
    facts = dict(run.facts.as_dict(), canonical_smiles=run.canonical_smiles, duplicate_key=key)
    # One line per message whatever the tools said, as the row joins them.
    said = "".join(shown(m) + "\n" for m in run.messages)
    for name, text in (("build.json", json.dumps(facts) + "\n"), ("stderr", said)):
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as out:
            out.write(text)
    write_atomically(os.path.join(folder, "status"), status + "\n", sync=False)
    return (status + "\n").encode("utf-8"), said.encode("utf-8")


def run_molecule(molecule, settings):
    """Runs one molecule unless it has a status; returns its status and its
    row of the run table (None for a molecule that had a status before: its
    row is formed from its folder). Any error of the molecule's own becomes
    its status `error`; a stop signal (Interrupted) and anything outside the
    molecule that stops it (ChunkWriteError: a full disk, a read-only chunk)
    are raised, and the molecule gets no status."""
    folder = os.path.join(settings.runs, molecule["name"])
    before = read_status(folder)
    if before:
        return before, None
    fresh_folder(folder)
    run = MoleculeRun()
    try:
        status = scan_molecule(molecule, folder, settings, run)
        check()
    except (Interrupted, ChunkWriteError):
        raise
    except OSError as error:
        if error.errno in CHUNK_ERRORS:
            raise
        status = "error"
        run.messages.append(f"packscan-screen: unexpected error: {type(error).__name__}: {error}")
    except Exception as error:  # one molecule never stops its chunk
        status = "error"
        run.messages.append(f"packscan-screen: unexpected error: {type(error).__name__}: {error}")
    notes = record(folder, status, run, duplicate_key(molecule, settings, run.canonical_smiles))
    return status, table_row(settings.packscan, molecule["name"], *notes, run.result)
