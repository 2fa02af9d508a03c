"""packscan-screen run-chunk: every molecule of a chunk, its cores used inside.

Each molecule gets a run folder runs/NAME with its geometry, atp.dat, the
packscan output, `stderr` (the tools' messages) and `status`, written last: a
molecule with a status is done and a resumed chunk passes over it. When all
are done the chunk writes results.csv, packs what --keep does not keep into
runs.tar.gz and marks itself done."""
import concurrent.futures
import csv
import io
import os
import re
import shutil
import subprocess
import tarfile

from screen_common import (ScreenError, chunk_molecules, net_charge, obabel, program,
                           write_atomically)

RESULT_EXTRA_COLUMNS = ["smiles", "geometry"]
# Files that --keep report keeps unpacked in each run folder.
REPORT_FILES = ("rb872.dat", "status", "stderr")
ARCHIVE = "runs.tar.gz"
# A molecule whose copies all carry the same net charge repels itself
# without counter-ions: its packing energy means nothing.
CHARGE_LIMIT = 0.5
NO_PARAMETERS = "has no van der Waals parameters"
LISTING_WARNING = "packscan-listing: warning: "
# Open Babel's OpenMP threads spin while they wait for a core; with every core
# of the job busy running molecules side by side, one small molecule then took
# up to 30 s instead of 0.3 s. One thread per obabel keeps it at the latter.
OBABEL_ENVIRONMENT = dict(os.environ, OMP_NUM_THREADS="1")
OBABEL_CHATTER = re.compile(r"^(=+|\d+ molecules? converted)$")


def tool_messages(text):
    return [line.rstrip() for line in text.splitlines() if line.strip()]


def geometry_file(folder):
    for name in sorted(os.listdir(folder)):
        if name.startswith("geometry.") and not name.endswith(".part"):
            return name
    return None


def build_geometry(molecule, folder, charges, messages):
    """The molecule's 3-D geometry with partial charges in the run folder; the
    file name, or None when Open Babel made nothing of the SMILES."""
    if molecule["file"]:
        name = "geometry" + os.path.splitext(molecule["file"])[1].lower()
        shutil.copyfile(molecule["file"], os.path.join(folder, name))
        return name
    part = os.path.join(folder, "geometry.mol2.part")
    built = subprocess.run([obabel(), "-:" + molecule["smiles"], "--gen3d", "--partialcharge", charges,
                            "--title", molecule["name"], "-omol2", "-O", part],
                           env=OBABEL_ENVIRONMENT, capture_output=True, text=True, errors="replace")
    messages += ["obabel: " + line.strip() for line in tool_messages(built.stderr)
                 if not OBABEL_CHATTER.match(line.strip())]
    if built.returncode != 0 or not os.path.isfile(part) or os.path.getsize(part) == 0:
        if os.path.exists(part):
            os.remove(part)
        messages.append(f"packscan-screen: Open Babel made no molecule of the SMILES {molecule['smiles']}")
        return None
    os.replace(part, os.path.join(folder, "geometry.mol2"))
    return "geometry.mol2"


def scan_molecule(molecule, folder, charges):
    """Runs one molecule from its SMILES or file to packscan's report. Returns
    its status and the messages of the tools."""
    messages = []
    try:
        geometry = build_geometry(molecule, folder, charges, messages)
    except OSError as error:
        messages.append(f"packscan-screen: cannot copy {molecule['file']}: {error.strerror}")
        return "no-geometry", messages
    if geometry is None:
        return "build-failed", messages
    charge = net_charge(os.path.join(folder, geometry))
    if charge is not None and abs(charge) > CHARGE_LIMIT:
        messages.append(f"packscan-screen: the molecule carries a net charge of {charge:+.0f}; "
                        "its copies repel each other without counter-ions, so it is not scanned")
        return "charged", messages
    listing = subprocess.run([program("packscan-listing"), geometry, "-o", "atp.dat"], cwd=folder,
                             capture_output=True, text=True, errors="replace")
    if listing.returncode != 0:
        messages += tool_messages(listing.stderr)
        return "listing-failed", messages
    # A listing that was written may come with a line describing the molecule;
    # only its warnings belong with the molecule's row.
    messages += [line for line in tool_messages(listing.stderr) if LISTING_WARNING in line]
    if any(NO_PARAMETERS in line for line in messages):
        messages.append("packscan-screen: an element without parameters would take no part in the "
                        "van der Waals energy, so the molecule is not scanned")
        return "no-parameters", messages
    scan = subprocess.run([program("packscan")], cwd=folder, capture_output=True, text=True,
                          errors="replace")
    messages += tool_messages(scan.stderr)
    if scan.returncode < 0:
        return f"packscan-signal-{-scan.returncode}", messages
    return ("ok" if scan.returncode == 0 else f"packscan-exit-{scan.returncode}"), messages


def run_molecule(molecule, runs, charges):
    folder = os.path.join(runs, molecule["name"])
    if os.path.exists(os.path.join(folder, "status")):
        return
    shutil.rmtree(folder, ignore_errors=True)  # what an interrupted job left
    os.makedirs(folder)
    status, messages = scan_molecule(molecule, folder, charges)
    write_atomically(os.path.join(folder, "stderr"), "".join(m + "\n" for m in messages))
    write_atomically(os.path.join(folder, "status"), status + "\n")


def chunk_results(chunk, molecules):
    """The summary row of every molecule with its SMILES and the geometry that
    was scanned (its path as seen from the work folder)."""
    runs = os.path.join(chunk, "runs")
    summary = subprocess.run([program("packscan-summary"), "--"] + [m["name"] for m in molecules],
                             cwd=runs, capture_output=True, text=True, errors="replace")
    if summary.returncode != 0:
        raise ScreenError(f"packscan-summary failed in {runs}: {summary.stderr.strip()}")
    write_atomically(os.path.join(chunk, "summary.log"), summary.stderr)
    rows = list(csv.reader(io.StringIO(summary.stdout)))
    if len(rows) != len(molecules) + 1:
        raise ScreenError(f"packscan-summary gave {len(rows) - 1} rows for {len(molecules)} molecules in {runs}")
    chunk_in_work = os.path.join("chunks", os.path.basename(os.path.normpath(chunk)))
    text = io.StringIO()
    table = csv.writer(text, lineterminator="\n")
    table.writerow(rows[0] + RESULT_EXTRA_COLUMNS)
    for molecule, row in zip(molecules, rows[1:]):
        geometry = geometry_file(os.path.join(runs, molecule["name"]))
        path = os.path.join(chunk_in_work, "runs", molecule["name"], geometry) if geometry else ""
        table.writerow(row + [molecule["smiles"], path])
    write_atomically(os.path.join(chunk, "results.csv"), text.getvalue())


def packed_files(runs, molecules, keep):
    """The files of the run folders that go into the archive."""
    files = []
    for molecule in molecules:
        folder = os.path.join(runs, molecule["name"])
        for name in sorted(os.listdir(folder)):
            kept = keep == "report" and (name in REPORT_FILES or name.startswith("geometry."))
            if not kept:
                files.append(os.path.join(molecule["name"], name))
    return files


def remove_packed(chunk, keep, files):
    runs = os.path.join(chunk, "runs")
    if keep == "summary":
        shutil.rmtree(runs, ignore_errors=True)
        return
    for name in files:
        try:
            os.remove(os.path.join(runs, name))
        except FileNotFoundError:
            pass


def pack(chunk, molecules, keep):
    """Packs what --keep does not keep into one archive per chunk; the archive
    is complete before any file goes."""
    if keep == "all":
        return
    runs = os.path.join(chunk, "runs")
    files = packed_files(runs, molecules, keep)
    part = os.path.join(chunk, ARCHIVE + ".part")
    # GNU tar packs in a third of the time Python's tarfile takes; gzip's
    # fastest level suits run files, which are text that packs well anyway.
    listed = "".join(os.path.join("runs", name) + "\0" for name in files)
    packed = subprocess.run(["tar", "--create", "--file", part, "--use-compress-program", "gzip -1",
                             "--directory", chunk, "--no-recursion", "--null", "--files-from", "-"],
                            input=listed, capture_output=True, text=True, errors="replace")
    if packed.returncode != 0:
        raise ScreenError(f"cannot pack the run folders of {chunk}: {packed.stderr.strip()}")
    os.replace(part, os.path.join(chunk, ARCHIVE))
    remove_packed(chunk, keep, files)


def finish_interrupted_packing(chunk, keep):
    with tarfile.open(os.path.join(chunk, ARCHIVE)) as archive:
        files = [os.path.relpath(name, "runs") for name in archive.getnames()]
    remove_packed(chunk, keep, files)


def run_chunk(chunk, jobs, charges, keep):
    done = os.path.join(chunk, "done")
    if os.path.exists(done):
        print(f"{chunk}: done before")
        return
    molecules = chunk_molecules(chunk)
    if os.path.exists(os.path.join(chunk, ARCHIVE)):
        finish_interrupted_packing(chunk, keep)
    else:
        for needed in ("packscan", "packscan-listing", "packscan-summary"):
            program(needed)
        if any(m["smiles"] for m in molecules):
            obabel()
        runs = os.path.join(chunk, "runs")
        os.makedirs(runs, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for finished in [pool.submit(run_molecule, m, runs, charges) for m in molecules]:
                finished.result()
        chunk_results(chunk, molecules)
        pack(chunk, molecules, keep)
    write_atomically(done, "")
    print(f"{chunk}: {len(molecules)} molecules done")
