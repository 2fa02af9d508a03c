#!/usr/bin/python3
"""Times packscan-plot screen on a screen of ROWS molecules (default 10,000):
a results.csv of packscan-summary rows, made up with a fixed seed, one in
three rows not physical, one in twenty without a Total. Prints the wall and
CPU time of each of three runs and their medians; the target is under 2 s.
On a machine that other jobs share, the CPU time is the steadier figure.

    PYTHONPATH=build/python /usr/bin/python3 bench/plots/plot_screen_time.py [ROWS]

with the package packscan as Python finds it (a build tree's, as above, or
an installed one), whose packscan.plot it times.
"""
import csv
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import packscan


def columns():
    """packscan-summary's columns, as it prints them."""
    return packscan.Result.table_columns()


def write_screen(path, rows):
    chance = random.Random(15)
    names = columns()
    with open(path, "w", newline="") as handle:
        table = csv.DictWriter(handle, fieldnames=names + ["smiles"], lineterminator="\n")
        table.writeheader()
        for k in range(rows):
            heavy = chance.randint(3, 60)
            row = {name: "" for name in names}
            row.update(name="molecule-%05d" % k, status="ok", report="complete", heavy_atoms=heavy,
                       smiles="C" * heavy)
            roll = chance.random()
            if roll < 0.05:
                row.update(status="build-failed", report="no-report")
            elif roll < 0.35:
                row.update(physical="false", lowest_total_kjmol="%.4f" % -chance.lognormvariate(7, 3))
            else:
                total = -heavy * chance.uniform(2, 6)
                row.update(physical="true", best_total_kjmol="%.4f" % total, lowest_total_kjmol="%.4f" % total)
            table.writerow(row)


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "results.csv")
        write_screen(results, rows)
        wall, cpu = [], []
        for _ in range(3):
            start, used = time.perf_counter(), resource.getrusage(resource.RUSAGE_CHILDREN)
            subprocess.run([sys.executable, "-m", "packscan.plot", "screen", results, "-o", os.path.join(work, "screen.png")],
                           check=True)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            wall.append(time.perf_counter() - start)
            cpu.append(after.ru_utime + after.ru_stime - used.ru_utime - used.ru_stime)
    print("packscan-plot screen, %d rows: wall %s s, median %.2f s; CPU %s s, median %.2f s (target: under 2 s)" %
          (rows, ", ".join("%.2f" % t for t in wall), statistics.median(wall), ", ".join("%.2f" % t for t in cpu),
           statistics.median(cpu)))


if __name__ == "__main__":
    main()
