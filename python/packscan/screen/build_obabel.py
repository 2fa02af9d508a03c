"""3-D geometries with partial charges from SMILES with Open Babel
(--builder obabel), one obabel process per molecule. Its 3-D generation is
random: two builds of one SMILES can give different geometries and Totals,
so its geometries are not cached."""
import os
import re
import shutil
import subprocess

from .common import BuildRefused, ChunkWriteError, ScreenError, remove_quietly
from .signals import Interrupted, Stop, check, stopped_by_us

# Open Babel's OpenMP threads spin while they wait for a core; with every core
# of the job busy running molecules side by side, one small molecule then took
# up to 30 s instead of 0.3 s. One thread per obabel keeps it at the latter.
ENVIRONMENT = dict(os.environ, OMP_NUM_THREADS="1")
CHATTER = re.compile(r"^(=+|\d+ molecules? converted)$")
CONVERTED = re.compile(r"^(\d+) molecules? converted$")
GEOMETRY = "geometry.mol2"


def obabel():
    found = shutil.which("obabel")
    if not found:
        raise ScreenError("cannot find obabel, which builds molecules from SMILES with --builder obabel "
                          "(Debian: apt-get install openbabel)")
    return found


def version():
    said = subprocess.run([obabel(), "-V"], capture_output=True, text=True, errors="replace").stdout
    found = re.search(r"Open Babel (\S+)", said)
    return found.group(1) if found else ""


def run_tool(command):
    """(status, lines of standard error) of a tool; raises Interrupted when a
    stop signal came or stopped the tool."""
    check()
    process = subprocess.Popen(command, env=ENVIRONMENT, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    Stop.pass_on_to.add(process.pid)
    try:
        _, err = process.communicate()
    finally:
        Stop.pass_on_to.discard(process.pid)
    if stopped_by_us(process.returncode):
        raise Interrupted(-process.returncode)
    check()
    text = err.decode("utf-8", "replace")
    return process.returncode, [line.rstrip() for line in text.split("\n") if line.strip()]


def mol2_complete(text):
    """Whether a MOL2 text holds the whole first molecule its counts line
    announces: every atom and bond line, and a last line end."""
    lines = text.split("\n")
    try:
        first = lines.index("@<TRIPOS>MOLECULE")
        counts = lines[first + 2].split()
        atoms, bonds = int(counts[0]), int(counts[1]) if len(counts) > 1 else 0
        atom_at = lines.index("@<TRIPOS>ATOM", first)
        bond_at = lines.index("@<TRIPOS>BOND", atom_at) if bonds else atom_at + atoms + 1
    except (ValueError, IndexError):
        return False
    return (text.endswith("\n") and bond_at >= atom_at + atoms + 1
            and len([line for line in lines[bond_at + 1:bond_at + 1 + bonds] if line.strip()]) == bonds)


def build(smiles, charges, folder, messages):
    """Writes geometry.mol2 in the folder and returns its name; raises
    BuildRefused when Open Babel makes no molecule of the SMILES. When it
    says it converted the molecule but leaves an empty or incomplete file (a
    full disk does that, with status 0), that is no verdict on the molecule:
    ChunkWriteError stops the chunk, and the molecule runs again when the
    chunk does. The SMILES goes in glued to -: and no title is given, so
    nothing from the input can be read as an option."""
    part = os.path.join(folder, GEOMETRY + ".part")
    status, said = run_tool([obabel(), "-:" + smiles, "--gen3d", "--partialcharge", charges,
                             "-omol2", "-O", part])
    converted = [int(m.group(1)) for m in map(CONVERTED.match, said) if m]
    messages += ["obabel: " + line for line in said if not CHATTER.match(line)]
    try:
        with open(part, encoding="utf-8", errors="replace") as written:
            text = written.read()
    except FileNotFoundError:
        text = ""
    if status == 0 and converted and converted[-1] > 0 and not mol2_complete(text):
        remove_quietly(part)
        raise ChunkWriteError(f"Open Babel said it converted the molecule of {folder} but left "
                              f"{'an empty' if not text else 'an incomplete'} {GEOMETRY}: the disk may be "
                              "full; the molecule runs again when the chunk does")
    if status != 0 or not text:
        remove_quietly(part)
        raise BuildRefused("build-failed", f"Open Babel wrote no molecule for the SMILES (status {status})")
    os.replace(part, os.path.join(folder, GEOMETRY))
    return GEOMETRY
