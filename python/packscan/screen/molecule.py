"""One molecule of a chunk, from its SMILES or file to packscan's files in
its run folder runs/NAME, in the worker's own process: the geometry (RDKit's
build, or the geometry cache's copy of it; Open Babel's; the file's), the
listing and packscan's run through the packscan module. Beside them
`build.json` (how the geometry was built, for the row), `stderr` (the
messages of the screen, RDKit, Open Babel, and those packscan-listing and
packscan print) and `status`, written last. A molecule with a status is
done; one without is run afresh by a resumed chunk."""
import errno
import json
import os
import stat
import time

from .common import BuildRefused, ChunkWriteError, read_status, sha256_hex, shown, write_atomically
from .scan import geometry_atoms, make_listing, scan_in_folder, table_row
from .signals import Interrupted, check

BUILD_FACTS = ("builder", "builder_version", "seed", "force_field", "charge_model", "fragments", "conformer",
               "strain_kjmol")
# A fact of the build kept in build.json but not a column: the molecule flags
# its conformer earns ("strained": a planar conformer beyond
# packscan.STRAIN_PER_TORSION_BOUND), which the chunk puts into the row.
CONFORMER_FLAGS = "conformer_flags"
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


def atom_lines(atoms):
    """XYZ lines with the partial charge as a fifth column, as the geometry
    file holds them and packscan-listing reads them."""
    return [f"{element} {x:.6f} {y:.6f} {z:.6f} {q:.6f}" for element, x, y, z, q in atoms]


def rdkit_build(smiles, settings):
    """What RDKit makes of the SMILES: a cache entry's fields."""
    from . import build_rdkit
    messages, facts, found = [], dict.fromkeys(BUILD_FACTS + (CONFORMER_FLAGS,), ""), {"canonical_smiles": ""}
    facts["conformer"] = settings.build.conformer
    try:
        atoms = build_rdkit.build(smiles, settings.build, messages, facts, found)
        status, reason, lines = "ok", "", atom_lines(atoms)
    except BuildRefused as refused:
        status, reason, lines = refused.status, str(refused), []
    return dict(status=status, reason=reason, messages=messages, facts=facts,
                canonical_smiles=found["canonical_smiles"], atoms=lines)


def rdkit_geometry(molecule, folder, settings, messages, facts, found):
    """geometry.xyz from RDKit's build or the cache's copy of it; the atom
    lines."""
    smiles = molecule["smiles"]
    # An outcome run-chunk holds for a line of the same SMILES before this one.
    built = molecule.get("cached") or (settings.cache.lookup(smiles) if settings.cache else None)
    if built is None:
        built = rdkit_build(smiles, settings)
        if settings.cache:
            settings.cache.store(smiles, **built)
    messages += built["messages"]
    facts.update(built["facts"])
    found["canonical_smiles"] = built["canonical_smiles"]
    if built["status"] != "ok":
        raise BuildRefused(built["status"], built["reason"])
    check()
    planar = " (planar conformer)" if facts["conformer"] == "planar" else ""
    title = (f"{molecule['name']} built by RDKit {facts['builder_version']}: ETKDGv3 seed {facts['seed']}, "
             f"{facts['force_field']} optimised{planar}, {facts['charge_model']} charges")
    text = "\n".join([str(len(built["atoms"])), title] + built["atoms"]) + "\n"
    with open(os.path.join(folder, "geometry.xyz"), "w", encoding="utf-8") as out:
        out.write(text)
    return "geometry.xyz", text.encode("utf-8")


def build_geometry(molecule, folder, settings, messages, facts, found):
    """The geometry file in the run folder, from the molecule's file or
    SMILES: its name and content."""
    if molecule["file"]:
        facts.update(builder="file", charge_model="file")
        return copy_geometry(molecule, folder)
    facts["conformer"] = settings.build.conformer
    if settings.build.builder == "obabel":
        from . import build_obabel
        facts["builder_version"] = settings.obabel_version
        geometry = build_obabel.build(molecule["smiles"], settings.build.charges, folder, messages, facts)
        with open(os.path.join(folder, geometry), "rb") as built:
            return geometry, built.read()
    return rdkit_geometry(molecule, folder, settings, messages, facts, found)


def duplicate_key(molecule, settings, found):
    """What makes two rows duplicates: the canonical SMILES (RDKit) or the
    SMILES as given (Open Babel) with every build setting and the element
    table; empty for files and SMILES that were never read."""
    if settings.build.builder == "rdkit" and found["canonical_smiles"]:
        same = {"canonical_smiles": found["canonical_smiles"], "recipe": settings.recipe}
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


def scan_molecule(molecule, folder, settings, messages, facts, found):
    """The molecule's status; its messages go to `messages`."""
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
        geometry, content = build_geometry(molecule, folder, settings, messages, facts, found)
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
    if facts["builder"] != "rdkit" and atoms[2] is not None:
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
    status, found["result"] = scan_in_folder(packscan, folder, listing.text, messages, table, settings.compact)
    return status


def fresh_folder(folder):
    """An empty run folder, whatever an interrupted run left there."""
    if os.path.islink(folder) or os.path.isfile(folder):
        os.remove(folder)
    elif os.path.isdir(folder):
        import shutil
        shutil.rmtree(folder)
    os.makedirs(folder)


def record(folder, status, messages, facts, found, key):
    """The molecule's files for the row, its status last (whole or absent:
    the others count only once it is there); the bytes of its `status` and
    `stderr`."""
    facts = dict(facts, canonical_smiles=found["canonical_smiles"], duplicate_key=key)
    # One line per message whatever the tools said, as the row joins them.
    said = "".join(shown(m) + "\n" for m in messages)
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
    messages = []
    facts = dict.fromkeys(BUILD_FACTS, "")
    found = {"canonical_smiles": "", "result": None}
    try:
        status = scan_molecule(molecule, folder, settings, messages, facts, found)
        check()
    except (Interrupted, ChunkWriteError):
        raise
    except OSError as error:
        if error.errno in CHUNK_ERRORS:
            raise
        status = "error"
        messages.append(f"packscan-screen: unexpected error: {type(error).__name__}: {error}")
    except Exception as error:  # one molecule never stops its chunk
        status = "error"
        messages.append(f"packscan-screen: unexpected error: {type(error).__name__}: {error}")
    notes = record(folder, status, messages, facts, found, duplicate_key(molecule, settings, found))
    return status, table_row(settings.packscan, molecule["name"], *notes, found["result"])
