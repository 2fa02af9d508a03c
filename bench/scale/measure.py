#!/usr/bin/python3
"""Times the tables of a screen's work folder, each step a process of its
own on one core: collect to CSV and to SQLite, status, report (from the CSV
and from the SQLite file) and packscan.load_screen of the CSV, the SQLite
file and the work folder; for each the wall time, the CPU time and the peak
resident memory. Then the work folder's files and bytes, and the sizes of
what the steps wrote. Prints a Markdown table.

    PACKSCAN_BIN=build PYTHONPATH=build/python bench/scale/measure.py WORK

WORK is made by bench/scale/make_work.py (a million rows) or is any screen."""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCREEN = os.path.join(SOURCE, "tools", "screen", "packscan-screen")
LOAD = ("import sys, packscan; frame = packscan.load_screen(sys.argv[1]); "
        "print(len(frame), 'rows,', len(frame.columns), 'columns')")


def run(command):
    """Runs the command as a child whose resource use is read on its end."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.sched_setaffinity(0, {0})
            devnull = os.open(os.devnull, os.O_WRONLY)
            out = os.open(OUTPUT, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(out, 1)
            os.dup2(devnull, 2)
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    with open(OUTPUT) as said:
        out = said.read().strip()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed: {out}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, out


OUTPUT = f"/tmp/packscan-scale-measure-{os.getpid()}.out"


def folder_size(folder):
    files, size = 0, 0
    for root, _, names in os.walk(folder):
        for name in names:
            files += 1
            size += os.lstat(os.path.join(root, name)).st_size
    return files, size


def main():
    work = sys.argv[1]
    files, size = folder_size(work)
    print(f"{work}: {files} files, {size / 1e9:.2f} GB before the steps; load average "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}\n")
    csv_file, sqlite_file = os.path.join(work, "results.csv"), os.path.join(work, "results.sqlite")
    steps = [
        ("collect -o results.csv", [SCREEN, "collect", work, "-o", csv_file]),
        ("collect -o results.sqlite", [SCREEN, "collect", work, "-o", sqlite_file]),
        ("status", [SCREEN, "status", work]),
        ("report (from results.csv)", [SCREEN, "report", work, "-o", os.path.join(work, "report.html")]),
        ("report --results results.sqlite", [SCREEN, "report", work, "--results", sqlite_file, "-o",
                                             os.path.join(work, "report-sqlite.html")]),
        ("load_screen(results.csv)", [sys.executable, "-c", LOAD, csv_file]),
        ("load_screen(results.sqlite)", [sys.executable, "-c", LOAD, sqlite_file]),
    ]
    print("| step | wall s | CPU s | peak resident MB | what it said |")
    print("|---|--:|--:|--:|---|")
    for name, command in steps:
        wall, cpu, peak, out = run(command)
        print(f"| {name} | {wall:.1f} | {cpu:.1f} | {peak:.0f} | {out.splitlines()[-1] if out else ''} |", flush=True)
    os.remove(OUTPUT)
    print()
    for name in ("results.csv", "results.sqlite", "report.html", "report-sqlite.html"):
        print(f"{name}: {os.path.getsize(os.path.join(work, name)) / 1e6:.1f} MB")
    print(f"load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
