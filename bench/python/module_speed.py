#!/usr/bin/python3
"""Speed of the Python module against the program, by CPU time:

  1. a scan in-process against a process run of packscan on the same listing
     (the 100-atom sheet): target within 5 %;
  2. water in-process against a process run (no exec, no files): target at
     most a fifth;
  3. two threads over two molecules against one thread: target at least 1.8x
     the throughput (on a machine with two free cores);
  4. Result.to_pandas() and report_text() of a water scan against the scan
     itself: target at most 1 (neither scans again);
  5. packscan.load() of a water run folder against a scan of water.

Usage: PYTHONPATH=build/python bench/python/module_speed.py build [repeats]
Each figure is the median of `repeats` rounds (default 9), the rounds of the
two sides alternating."""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import packscan

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def process_cpu(binary, folder):
    before = children_cpu()
    subprocess.run([binary], cwd=folder, check=True, stderr=subprocess.DEVNULL)
    return children_cpu() - before


def in_process_cpu(listing, times=1):
    before = time.process_time()
    for _ in range(times):
        packscan.scan(listing)
    return (time.process_time() - before) / times


def compare(name, listing_path, binary, repeats, inner):
    with open(listing_path) as f:
        listing = f.read()
    folder = tempfile.mkdtemp(prefix="packscan-bench-")
    shutil.copy(listing_path, os.path.join(folder, "atp.dat"))
    process_cpu(binary, folder)  # warm the file cache and leave earlier files, as a re-run has
    ratios = []
    for _ in range(repeats):
        program = sum(process_cpu(binary, folder) for _ in range(inner)) / inner
        module = in_process_cpu(listing, inner)
        ratios.append(module / program)
    shutil.rmtree(folder)
    print(f"{name}: in-process CPU / process CPU = {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f}, {repeats} rounds of {inner})")


def threads(listings, repeats):
    def one(listing):
        packscan.scan(listing)

    speedups = []
    for _ in range(repeats):
        start = time.perf_counter()
        for listing in listings:
            one(listing)
        serial = time.perf_counter() - start
        workers = [threading.Thread(target=one, args=(listing,)) for listing in listings]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        parallel = time.perf_counter() - start
        speedups.append(serial / parallel)
    print(f"two threads over two molecules: {statistics.median(speedups):.2f}x one thread "
          f"(min {min(speedups):.2f}, max {max(speedups):.2f}, {repeats} rounds)")


def against_a_scan(name, action, listing, repeats, inner):
    """The CPU time of `action(result)` over that of the scan that made the result."""
    ratios = []
    for _ in range(repeats):
        before = time.process_time()
        for _ in range(inner):
            result = packscan.scan(listing)
        scan = (time.process_time() - before) / inner
        before = time.process_time()
        for _ in range(inner):
            action(result)
        ratios.append((time.process_time() - before) / inner / scan)
    print(f"{name} / a scan of water = {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f}, {repeats} rounds of {inner})")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    binary = os.path.abspath(os.path.join(build, "packscan"))
    compare("100-atom sheet", os.path.join(ROOT, "bench", "listings", "atoms100", "atp.dat"), binary, repeats, 1)
    compare("water", os.path.join(ROOT, "examples", "water", "atp.dat"), binary, repeats, 50)
    sheet = open(os.path.join(ROOT, "bench", "listings", "atoms100", "atp.dat")).read()
    threads([sheet, sheet], repeats)
    water = open(os.path.join(ROOT, "examples", "water", "atp.dat")).read()
    against_a_scan("Result.to_pandas()", lambda result: result.to_pandas(), water, repeats, 50)
    against_a_scan("Result.report_text()", lambda result: result.report_text(), water, repeats, 50)
    folder = tempfile.mkdtemp(prefix="packscan-bench-")
    packscan.scan(water).write(folder)
    against_a_scan("packscan.load()", lambda result: packscan.load(folder), water, repeats, 50)
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
