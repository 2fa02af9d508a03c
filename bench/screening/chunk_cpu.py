#!/usr/bin/python3
"""CPU cost of a chunk, from SMILES to its rows, per core: run-chunk -j 1 on
each list given as one chunk, with a new geometry cache (every geometry
built), then on the same list in a new work folder with that cache (every
geometry cached). CPU seconds of run-chunk and every process it starts, so
that other load on the machine counts less than in wall time; and the fixed
cost of a chunk: the CPU of a chunk of one cached molecule, less that
molecule's share of the cached screen.

    bench/screening/chunk_cpu.py BUILD_DIR [MOLECULES.smi ...] [--passes 3]

Prints a Markdown table: molecules per CPU second (median of the passes),
and the fixed cost in CPU seconds."""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCREEN = os.path.join(SOURCE, "tools", "screen", "packscan-screen")
LISTS = [os.path.join(HERE, name) for name in ("sample.smi", "druglike.smi", "molecules.smi")]


def cpu_of(command, env):
    """CPU seconds of the command and everything it starts."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    said = process.stderr.read().decode()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed: {said}")
    return usage.ru_utime + usage.ru_stime


def screen_cpu(molecules, folder, env, *options):
    """Splits the list into one chunk in a new work folder and runs it on one
    core; its CPU seconds and molecule count."""
    work = tempfile.mkdtemp(dir=folder)
    shutil.rmtree(work)
    split = subprocess.run([SCREEN, "split", molecules, "--chunk", "10000000", "-o", work], env=env,
                           capture_output=True, text=True, check=True)
    count = int(split.stdout.split()[0])
    return cpu_of([SCREEN, "run-chunk", os.path.join(work, "chunks", "0"), "-j", "1", *options], env), count


def one_pass(molecules, folder, env):
    cache = tempfile.mkdtemp(dir=folder)
    env = dict(env, XDG_CACHE_HOME=cache)
    built, count = screen_cpu(molecules, folder, env)
    cached, _ = screen_cpu(molecules, folder, env)
    with open(molecules) as lines:
        first = next(line for line in lines if line.strip() and not line.startswith("#"))
    one = os.path.join(folder, "one.smi")
    with open(one, "w") as out:
        out.write(first)
    screen_cpu(one, folder, env)  # fills the cache for that molecule
    fixed = screen_cpu(one, folder, env)[0] - cached / count
    return count, built, cached, fixed


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("build")
    options.add_argument("molecules", nargs="*", default=LISTS)
    options.add_argument("--passes", type=int, default=3)
    args = options.parse_args()
    env = dict(os.environ, PACKSCAN_BIN=os.path.abspath(args.build))
    env.pop("PYTHONDONTWRITEBYTECODE", None)  # as a user runs it: compiled scripts kept in the cache
    print(f"{os.cpu_count()} cores; load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}\n")
    print("| list | molecules | built: molecules per CPU s | cached: molecules per CPU s | fixed cost per chunk, CPU s |")
    print("|---|--:|--:|--:|--:|")
    for molecules in args.molecules:
        passes = []
        for _ in range(args.passes):
            with tempfile.TemporaryDirectory(prefix="packscan-chunk-cpu-") as folder:
                passes.append(one_pass(os.path.abspath(molecules), folder, env))
        count = passes[0][0]
        built = statistics.median(count / p[1] for p in passes)
        cached = statistics.median(count / p[2] for p in passes)
        fixed = statistics.median(p[3] for p in passes)
        print(f"| `{os.path.relpath(molecules, SOURCE)}` | {count} | {built:.1f} | {cached:.1f} | {fixed:.2f} |",
              flush=True)
    print(f"\nMedians of {args.passes} passes, run-chunk -j 1, --keep summary. "
          f"Load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
