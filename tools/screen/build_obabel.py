"""3-D geometries with partial charges from SMILES with Open Babel
(--builder obabel). Its 3-D generation is random: two builds of one SMILES
can give different geometries and Totals."""
import os
import re
import shutil
import subprocess

from screen_common import BuildRefused, ScreenError

# Open Babel's OpenMP threads spin while they wait for a core; with every core
# of the job busy running molecules side by side, one small molecule then took
# up to 30 s instead of 0.3 s. One thread per obabel keeps it at the latter.
ENVIRONMENT = dict(os.environ, OMP_NUM_THREADS="1")
CHATTER = re.compile(r"^(=+|\d+ molecules? converted)$")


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


def build(smiles, charges, folder, run_tool, messages, facts):
    """Writes geometry.mol2 in the folder; raises BuildRefused when Open
    Babel writes no molecule. The SMILES goes in glued to -: and no title is
    given, so nothing from the input can be read as an option."""
    facts.update(builder="obabel", force_field="mmff94", charge_model=charges)
    part = os.path.join(folder, "geometry.mol2.part")
    status, _, said = run_tool([obabel(), "-:" + smiles, "--gen3d", "--partialcharge", charges,
                                "-omol2", "-O", part], env=ENVIRONMENT)
    messages += ["obabel: " + line for line in said if not CHATTER.match(line)]
    if status != 0 or not os.path.isfile(part) or os.path.getsize(part) == 0:
        if os.path.exists(part):
            os.remove(part)
        raise BuildRefused("build-failed", f"Open Babel wrote no molecule for the SMILES (status {status})")
    os.replace(part, os.path.join(folder, "geometry.mol2"))
    return "geometry.mol2"
