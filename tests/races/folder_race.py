"""Copies and loads of a run folder while another process runs it again and
again, alternately with benzene and pyridine: the racing reproduction of
two faults. A copy (packscan.load(src).write(dst)) must hold one run's
files, those of the run it loaded; a load must give a Result whose listing
is the one its own result was computed from. Refusals (the folder changed
while it was read) are fine and counted; a mixed copy or a mismatched load
fails the run (status 1).

    folder_race.py --check copies --writer program --seconds 60

--writer program runs packscan in the folder (its listing written in
place first); --writer module writes pre-scanned Results with Result.write;
--writer both races each for half the time.
Needs PYTHONPATH=<build>/python and PACKSCAN_BUILD_DIR=<build>."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MOLECULES = {"C6H6": "benzene", "C5H5N": "pyridine"}
NAMES = ["atp.dat", "rb872.dat"] + [f"coord{k}.xyz" for k in range(1, 13)] + ["result.json"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_files(name):
    """The files of a run of the example, as the program writes them."""
    example = os.path.join(SOURCE, "examples", name)
    return [read(os.path.join(example, "atp.dat"))] + [read(os.path.join(example, "expected", n)) for n in NAMES[1:]]


def write_forever(writer, folder, stop_file):
    """The other process: runs the folder again, alternately with each
    molecule, until the stop file appears; prints how many runs it made."""
    names = list(MOLECULES.values())
    listings = [read(os.path.join(SOURCE, "examples", name, "atp.dat")) for name in names]
    results = [packscan.scan(listing) for listing in listings] if writer == "module" else None
    program = os.path.join(os.environ["PACKSCAN_BUILD_DIR"], "packscan")
    rounds = 0
    while not os.path.exists(stop_file):
        k = rounds % 2
        if writer == "module":
            results[k].write(folder, overwrite=True)
        else:
            with open(os.path.join(folder, "atp.dat"), "wb") as listing:  # in place, as an editor writes
                listing.write(listings[k])
            subprocess.run([program], cwd=folder, capture_output=True)
        rounds += 1
    print(rounds)


def copy_once(source, work, files, counts):
    destination = os.path.join(work, "copy")
    shutil.rmtree(destination, ignore_errors=True)
    try:
        loaded = packscan.load(source)
        loaded.write(destination)
    except packscan.ScanError:
        counts["refused"] += 1
        return
    copied = [read(os.path.join(destination, name)) for name in NAMES]
    if copied != files[MOLECULES[loaded.formula]]:
        counts["mixed"] += 1
        which = [n for n, a, b in zip(NAMES, copied, files["benzene"]) if a == b]
        print(f"a mixed copy: {loaded.formula} loaded; benzene's {', '.join(which) or 'none'}", file=sys.stderr)
    else:
        counts["whole"] += 1


def load_once(source, work, files, counts):
    try:
        loaded = packscan.load(source)
    except packscan.ScanError:
        counts["refused"] += 1
        return
    listing = None if loaded.listing is None else loaded.listing.encode("utf-8", "surrogateescape")
    if listing != files[MOLECULES[loaded.formula]][0]:
        counts["mismatched"] += 1
        print(f"a mismatched load: {loaded.formula} with another listing", file=sys.stderr)
    else:
        counts["matched"] += 1


def race(check, writer, seconds):
    files = {name: run_files(name) for name in MOLECULES.values()}
    with tempfile.TemporaryDirectory(prefix="packscan-race-") as work:
        source = os.path.join(work, "source")
        os.mkdir(source)
        packscan.scan(files["benzene"][0]).write(source)
        stop_file = os.path.join(work, "stop")
        other = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--be-writer", writer, source, stop_file],
                                 stdout=subprocess.PIPE, text=True)
        counts = {"copies": {"whole": 0, "refused": 0, "mixed": 0},
                  "loads": {"matched": 0, "refused": 0, "mismatched": 0}}[check]
        step = copy_once if check == "copies" else load_once
        end = time.monotonic() + seconds
        try:
            while time.monotonic() < end or sum(counts.values()) == 0:
                step(source, work, files, counts)
        finally:
            open(stop_file, "w").close()
            rounds = int(other.communicate()[0] or 0)
        if other.returncode != 0:
            sys.exit(f"the {writer} writer failed (status {other.returncode})")
    bad = counts.get("mixed", 0) + counts.get("mismatched", 0)
    print(f"{check} against the {writer} writer over {seconds:g} s: {sum(counts.values())} attempts, "
          + ", ".join(f"{n} {k}" for k, n in counts.items()) + f"; the writer made {rounds} runs")
    return 1 if bad else 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--be-writer":
        write_forever(*sys.argv[2:])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", choices=["copies", "loads"], required=True)
    parser.add_argument("--writer", choices=["program", "module", "both"], default="both")
    parser.add_argument("--seconds", type=float, default=4.0, help="how long to race (default 4)")
    arguments = parser.parse_args()
    writers = ["program", "module"] if arguments.writer == "both" else [arguments.writer]
    return max(race(arguments.check, writer, arguments.seconds / len(writers)) for writer in writers)


if __name__ == "__main__":
    sys.exit(main())
