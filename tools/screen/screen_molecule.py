"""One molecule of a chunk, from its SMILES or file to packscan's report, in
its run folder runs/NAME: the geometry, atp.dat, packscan's files, `build.json`
(how the geometry was built, for the row), `stderr` (the messages of the
tools and of the screen) and `status`, written last. A molecule with a status
is done; one without is run afresh by a resumed chunk."""
import errno
import json
import os
import shutil
import stat
import subprocess

from screen_common import BuildRefused, read_status, shown, write_atomically
from screen_signals import Interrupted, Stop, check, stopped_by_us

BUILD_FACTS = ("builder", "builder_version", "seed", "force_field", "charge_model", "fragments", "conformer",
               "strain_kjmol")
# A net charge packscan-listing refuses, in e.
CHARGE_LIMIT = 0.01
NO_PARAMETERS = "has no van der Waals parameters"
LISTING_WARNING = "packscan-listing: warning: "
# Errors writing in the chunk that no other molecule would escape: the chunk
# stops instead of giving every molecule this row.
CHUNK_ERRORS = (errno.ENOSPC, errno.EDQUOT, errno.EROFS, errno.EIO, errno.EACCES, errno.EPERM)


# The status packscan and packscan-listing end with when they cannot write
# their output: the chunk's disk, not the molecule.
CANNOT_WRITE = 3


class ChunkWriteError(Exception):
    """A tool could not write in the run folder: no molecule would fare better."""


class Settings:
    """What every molecule of a chunk is built and scanned with: `build`, a
    BuildSettings, holds everything that decides a geometry."""

    def __init__(self, runs, build, tools, obabel_version=""):
        self.runs = runs
        self.build = build
        self.tools = tools
        self.obabel_version = obabel_version


def message_lines(data):
    text = data.decode("utf-8", "replace") if isinstance(data, bytes) else data
    return [line.rstrip() for line in text.split("\n") if line.strip()]


def run_tool(command, cwd=None, env=None):
    """(status, standard output, lines of standard error) of a tool; raises
    Interrupted when a stop signal came or stopped the tool."""
    check()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    Stop.pass_on_to.add(process.pid)
    try:
        out, err = process.communicate()
    finally:
        Stop.pass_on_to.discard(process.pid)
    if stopped_by_us(process.returncode):
        raise Interrupted(-process.returncode)
    check()
    return process.returncode, out.decode("utf-8", "replace"), message_lines(err)


def copy_geometry(molecule, folder):
    """The molecule's file copied into the run folder. It is opened without
    waiting (a FIFO put there since the split does not block) and read only
    when it is a plain file."""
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
    return target


def write_xyz(path, atoms, title):
    """XYZ with the partial charge as a fifth column, which packscan-listing
    reads."""
    lines = [str(len(atoms)), title]
    lines += [f"{element} {x:.6f} {y:.6f} {z:.6f} {q:.6f}" for element, x, y, z, q in atoms]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def net_charge(path):
    """The sum of the partial charges in a MOL2 or XYZ file, or None when the
    file gives none (packscan-listing then says what is wrong with it)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as molecule:
            lines = molecule.read().splitlines()
        charges = []
        if path.endswith(".mol2"):
            in_atoms = False
            for line in lines:
                if line.startswith("@<TRIPOS>"):
                    in_atoms = line.strip() == "@<TRIPOS>ATOM"
                elif in_atoms and line.strip():
                    fields = line.split()
                    if len(fields) >= 9:
                        charges.append(float(fields[8]))
        else:
            count = int(lines[0].split()[0])
            for line in lines[2:2 + count]:
                fields = line.split()
                if len(fields) >= 5:
                    charges.append(float(fields[4]))
        return sum(charges) if charges else None
    except (OSError, ValueError, IndexError):
        return None


def build_geometry(molecule, folder, settings, messages, facts):
    """The geometry file in the run folder, from the molecule's file or SMILES."""
    if molecule["file"]:
        facts.update(builder="file", charge_model="file")
        return copy_geometry(molecule, folder)
    facts["conformer"] = settings.build.conformer
    if settings.build.builder == "obabel":
        import build_obabel
        facts["builder_version"] = settings.obabel_version
        return build_obabel.build(molecule["smiles"], settings.build.charges, folder, run_tool, messages, facts)
    import build_rdkit
    atoms = build_rdkit.build(molecule["smiles"], settings.build, messages, facts)
    check()
    planar = " (planar conformer)" if facts["conformer"] == "planar" else ""
    write_xyz(os.path.join(folder, "geometry.xyz"), atoms,
              f"{molecule['name']} built by RDKit {facts['builder_version']}: ETKDGv3 seed {facts['seed']}, "
              f"{facts['force_field']} optimised{planar}, {facts['charge_model']} charges")
    return "geometry.xyz"


def scan_molecule(molecule, folder, settings, messages, facts):
    """The molecule's status; its messages go to `messages`."""
    if molecule["refused"]:
        status, reason = molecule["refused"]
        messages.append("packscan-screen: " + reason)
        return status
    try:
        geometry = build_geometry(molecule, folder, settings, messages, facts)
    except BuildRefused as refused:
        messages.append(f"packscan-screen: {refused}")
        return refused.status
    if facts["builder"] != "rdkit":
        charge = net_charge(os.path.join(folder, geometry))
        if charge is not None and abs(charge) > CHARGE_LIMIT:
            messages.append(f"packscan-screen: the partial charges add up to {charge:+.3f} e; the copies of a "
                            "charged molecule repel each other without counter-ions, so it is not scanned")
            return "charged"
    status, _, said = run_tool([settings.tools["packscan-listing"], geometry, "-o", "atp.dat"], cwd=folder)
    if status == CANNOT_WRITE:
        raise ChunkWriteError(" | ".join(said) or f"packscan-listing cannot write in {folder}")
    if status != 0:
        messages += said
        return "listing-failed"
    # A listing that was written comes with a line describing the molecule;
    # only its warnings belong with the molecule's row.
    messages += [line for line in said if LISTING_WARNING in line]
    if any(NO_PARAMETERS in line for line in messages):
        messages.append("packscan-screen: an element without parameters would take no part in the "
                        "van der Waals energy, so the molecule is not scanned")
        return "no-parameters"
    status, _, said = run_tool([settings.tools["packscan"]], cwd=folder)
    if status == CANNOT_WRITE:
        raise ChunkWriteError(" | ".join(said) or f"packscan cannot write in {folder}")
    messages += said
    if status < 0:
        return f"packscan-signal-{-status}"
    return "ok" if status == 0 else f"packscan-exit-{status}"


def fresh_folder(folder):
    """An empty run folder, whatever an interrupted run left there."""
    if os.path.islink(folder) or os.path.isfile(folder):
        os.remove(folder)
    elif os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)


def run_molecule(molecule, settings):
    """Runs one molecule unless it has a status; returns its status, or
    "before" when it had one. Any error of the molecule's own becomes its
    status `error`; a stop signal (Interrupted) and an error writing in the
    chunk (full disk, read-only) are raised, and the molecule gets no status."""
    folder = os.path.join(settings.runs, molecule["name"])
    if read_status(folder):
        return "before"
    fresh_folder(folder)
    messages = []
    facts = dict.fromkeys(BUILD_FACTS, "")
    try:
        status = scan_molecule(molecule, folder, settings, messages, facts)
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
    write_atomically(os.path.join(folder, "build.json"), json.dumps(facts) + "\n", sync=False)
    # One line per message whatever the tools said: packscan-summary joins them.
    write_atomically(os.path.join(folder, "stderr"), "".join(shown(m) + "\n" for m in messages), sync=False)
    write_atomically(os.path.join(folder, "status"), status + "\n", sync=False)
    return status
