#!/usr/bin/python3
"""Times the report page of a screen of ROWS molecules (default 10,000) in
headless Chromium: how long packscan-screen report takes to write it, how
long the page takes to open (the document parsed, every inlined picture
loaded, the table's first page shown), and how long the table takes to sort
by Total, to filter by text and to show every row at once, in wall time, and
the CPU time the browser's processes spent opening it (the steadier figure on
a machine other jobs share). Three passes, each in a new browser; prints each
pass and the medians.

The screen is made up with a fixed seed: packscan-summary's columns and the
screen's, one row in twenty failed, one in four not physical, SMILES from
bench/screening/molecules.smi, and for the rows drawn (the 100 ranked first)
a best.xyz of caffeine, as --keep best leaves it.

    PACKSCAN_BIN=build PYTHONPATH=build/python /usr/bin/python3 bench/screening/report_load_time.py [ROWS]

with the programs of the build folder PACKSCAN_BIN names and the package
packscan as Python finds it.
"""
import csv
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import importlib.util

import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_module(name):
    """A module of the tests (tests/screen/NAME.py), which this bench shares."""
    spec = importlib.util.spec_from_file_location(name, os.path.join(SOURCE, "tests", "screen", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


headless_chromium = test_module("headless_chromium")


def program(name):
    """A program of the build folder PACKSCAN_BIN names."""
    return os.path.join(os.environ["PACKSCAN_BIN"], name)
SCREEN_COLUMNS = ["line", "input_name", "smiles", "geometry", "builder", "builder_version", "seed", "force_field",
                  "charge_model", "fragments"]
CHUNK = 1000
DRAWN = 100
PASSES = 3


def summary_columns():
    return packscan.Result.table_columns()


def smiles_list():
    with open(os.path.join(SOURCE, "bench", "screening", "molecules.smi")) as handle:
        return [line.split()[0] for line in handle if line.strip() and not line.startswith("#")]


def caffeine_packing(folder):
    """best.xyz of caffeine, from a run of the bundled example."""
    run = os.path.join(folder, "caffeine")
    os.makedirs(run)
    shutil.copy(os.path.join(SOURCE, "examples", "caffeine", "atp.dat"), run)
    subprocess.run([program("packscan")], cwd=run, check=True, capture_output=True)
    best = os.path.join(folder, "best.xyz")
    subprocess.run([program("packscan-packing"), run, "-o", best], check=True, capture_output=True)
    return best


def write_screen(work, rows):
    """A work folder: split.tsv, results.csv and the drawn rows' best.xyz."""
    chance = random.Random(15)
    names = summary_columns() + SCREEN_COLUMNS
    smiles = smiles_list()
    chunks = (rows + CHUNK - 1) // CHUNK
    os.makedirs(work)
    with open(os.path.join(work, "split.tsv"), "w") as table:
        table.write("chunk\tmolecules\n" + "".join("%d\t%d\n" % (k, min(CHUNK, rows - k * CHUNK))
                                                    for k in range(chunks)))
    physical = []
    with open(os.path.join(work, "results.csv"), "w", newline="") as handle:
        table = csv.DictWriter(handle, fieldnames=names, lineterminator="\n")
        table.writeheader()
        for k in range(rows):
            heavy = chance.randint(8, 40)
            name = "molecule-%05d" % k
            row = {column: "" for column in names}
            row.update(name=name, input_name=name, status="ok", report="complete", heavy_atoms=heavy,
                       atoms=heavy * 2, formula="C%dH%d" % (heavy, heavy * 2 - heavy), line=k + 1,
                       smiles=smiles[k % len(smiles)], builder="rdkit", builder_version="2022.09.3", seed=42,
                       force_field="mmff94", charge_model="mmff94", fragments="single", trials=chance.randint(200, 900),
                       geometry="chunks/%d/runs/%s/geometry.xyz" % (k // CHUNK, name),
                       net_charge_e="0.00000", plane_rms_angstrom="%.2f" % chance.uniform(0, 1.2))
            roll = chance.random()
            if roll < 0.05:
                row.update(status=chance.choice(["embed-failed", "invalid-smiles", "no-parameters"]),
                           report="no-report", heavy_atoms="", atoms="", formula="", geometry="",
                           warnings="packscan-screen: RDKit's ETKDG found no 3-D structure in 30 attempts")
            elif roll < 0.30:
                row.update(physical="false", lowest_step=chance.randint(1, 12), lowest_flags="contact asterisks",
                           lowest_total_kjmol="%.4f" % -chance.lognormvariate(7, 3), molecule_flags="non-flat")
            else:
                total = -heavy * chance.uniform(2, 6)
                step = chance.randint(1, 12)
                row.update(physical="true", total="%.4f" % total, best_total_kjmol="%.4f" % total, best_step=step,
                           best_fai="%.5f" % (15 * (step - 1)), best_a="%.5f" % chance.uniform(5, 14),
                           best_b="%.5f" % chance.uniform(4.5, 5.5), best_rx="%.5f" % chance.uniform(-2, 4),
                           best_e_ab_kjmol="%.4f" % (total / 3), best_e_ac_kjmol="%.4f" % (total / 3),
                           best_closest_ab_angstrom="%.3f" % chance.uniform(2.2, 3),
                           best_closest_ac_angstrom="%.3f" % chance.uniform(2.2, 3),
                           best_total_per_heavy_atom_kjmol="%.4f" % (total / heavy), lowest_step=step,
                           lowest_total_kjmol="%.4f" % total)
                physical.append((total, k, row["geometry"]))
            table.writerow(row)
    best = caffeine_packing(os.path.join(work, "caffeine-run"))
    for _, _, geometry in sorted(physical)[:DRAWN]:
        folder = os.path.join(work, os.path.dirname(geometry))
        os.makedirs(folder)
        shutil.copy(best, os.path.join(folder, "best.xyz"))


def browser_cpu(driver):
    """CPU seconds used so far by the processes of the browser (chromedriver's descendants):
    steadier than wall time on a machine other jobs share."""
    children, used = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as handle:
                stat = handle.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
        used[int(entry)] = int(fields[11]) + int(fields[12])
    total, todo = 0, [driver.service.process.pid]
    while todo:
        pid = todo.pop()
        total += used.get(pid, 0)
        todo += children.get(pid, [])
    return total / os.sysconf("SC_CLK_TCK")


OPEN = """
const navigation = performance.getEntriesByType("navigation")[0];
const ready = performance.getEntriesByName("table-ready")[0];
return [navigation.domContentLoadedEventEnd, navigation.loadEventEnd, ready.startTime];
"""
ACT = """
const start = performance.now();
%s
return performance.now() - start;
"""
ACTIONS = (
    ("sort by Total", 'document.querySelector("th[data-column=total]").click();'),
    ("filter by text", 'const box = document.getElementById("filter-text"); box.value = "c1ccc";'
                       'box.dispatchEvent(new Event("input"));'),
    ("show every row", 'const box = document.getElementById("filter-text"); box.value = "";'
                       'box.dispatchEvent(new Event("input")); const size = document.getElementById("page-size");'
                       'size.value = "0"; size.dispatchEvent(new Event("change"));'),
)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    why = headless_chromium.missing()
    if why:
        sys.exit("report_load_time: " + why)
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "screen")
        write_screen(work, rows)
        page = os.path.join(scratch, "report.html")
        start = time.perf_counter()
        subprocess.run([sys.executable, "-m", "packscan.screen", "report", work, "-o", page], check=True)
        written = time.perf_counter() - start
        figures = {}
        for _ in range(PASSES):
            with headless_chromium.browser() as driver:
                driver.get("about:blank")
                before = browser_cpu(driver)
                headless_chromium.open_page(driver, page)
                headless_chromium.wait_for(driver, "return document.body.dataset.table === 'ready';")
                parsed, loaded, ready = driver.execute_script(OPEN)
                used = browser_cpu(driver) - before
                figures.setdefault("CPU time of the browser to open it", []).append(1000 * used)
                figures.setdefault("document parsed", []).append(parsed)
                figures.setdefault("pictures loaded (load event)", []).append(loaded)
                figures.setdefault("table's first page shown", []).append(ready)
                for name, script in ACTIONS:
                    figures.setdefault(name, []).append(driver.execute_script(ACT % script))
                leaving = headless_chromium.leaving(headless_chromium.requested_urls(driver))
                if leaving:
                    sys.exit("report_load_time: the page asked for %s" % leaving)
        print("report page of %d rows: %.1f MB, written in %.1f s" % (rows, os.path.getsize(page) / 1e6, written))
        for name, times in figures.items():
            print("  %-32s %s ms, median %.0f ms" % (name, ", ".join("%.0f" % t for t in times),
                                                     statistics.median(times)))


if __name__ == "__main__":
    main()
