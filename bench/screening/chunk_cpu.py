#!/usr/bin/python3
"""CPU cost of a chunk, from SMILES to its rows, on one core: run-chunk -j 1
on each list given as one chunk, with a new geometry cache (every geometry
built), then on the same list in a new work folder with that cache (every
geometry cached); and the same for a chunk of the list's first molecule
alone. CPU seconds of run-chunk and every process it starts, so that other
load on the machine counts less than in wall time.

From these: the whole chunk's rate (molecules per CPU second, everything
counted), the rate per molecule beyond the chunk's fixed cost, and the fixed
cost itself (Python, the modules, the archive; with geometries to build,
RDKit's loading too). With --compare COMMIT the packscan-screen of that
commit (its package, or before the screen became one its tools/, unpacked
into a temporary folder, run with this build's native part and programs) is
measured beside it, pass by pass, in the same two cache states.

    bench/screening/chunk_cpu.py BUILD_DIR [MOLECULES.smi ...] [--passes 3] [--compare COMMIT]

Prints a Markdown table of the medians over the passes."""
import argparse
import os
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
    said = process.stderr.read().decode()
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed: {said}")
    return usage.ru_utime + usage.ru_stime


def screen_cpu(screen, molecules, folder, env):
    """Splits the list into one chunk in a new work folder and runs it on one
    core; its CPU seconds."""
    work = tempfile.mkdtemp(dir=folder)
    shutil.rmtree(work)
    subprocess.run([screen, "split", molecules, "--chunk", "10000000", "-o", work], env=env, capture_output=True,
                   check=True)
    return cpu_of([screen, "run-chunk", os.path.join(work, "chunks", "0"), "-j", "1"], env)


def first_molecule(molecules, folder):
    one = os.path.join(folder, "one.smi")
    with open(molecules) as lines, open(one, "w") as out:
        out.write(next(line for line in lines if line.strip() and not line.startswith("#")))
    return one


def costs(screen, molecules, count, folder, env, cached):
    """(CPU of the whole list, CPU of its first molecule alone), every
    geometry built; and the same with every geometry cached."""
    one = first_molecule(molecules, folder)
    env = dict(env, XDG_CACHE_HOME=tempfile.mkdtemp(dir=folder))
    built = (screen_cpu(screen, molecules, folder, env), screen_cpu(screen, one, folder, dict(
        env, XDG_CACHE_HOME=tempfile.mkdtemp(dir=folder))))
    if not cached:
        return built, None
    return built, (screen_cpu(screen, molecules, folder, env), screen_cpu(screen, one, folder, env))


def rates(count, whole, alone):
    """The whole chunk's rate, the rate per molecule beyond the fixed cost,
    and the fixed cost."""
    per_molecule = (whole - alone) / (count - 1)
    return count / whole, 1 / per_molecule, alone - per_molecule


def earlier_screen(commit, build, scratch):
    """A command that runs the packscan-screen of an earlier commit: its
    package python/packscan (the screen's modules since the screen became
    packscan.screen) with this build's native part, or, for a commit from
    before, its tools/screen/packscan-screen with this build's programs."""
    then = os.path.join(scratch, "then")
    os.makedirs(then)
    packaged = subprocess.run(["git", "-C", SOURCE, "cat-file", "-e", f"{commit}:python/packscan/screen/cli.py"],
                              capture_output=True).returncode == 0
    archive = subprocess.run(["git", "-C", SOURCE, "archive", commit, "python/packscan" if packaged else "tools"],
                             capture_output=True, check=True).stdout
    subprocess.run(["tar", "-x", "-C", then], input=archive, check=True)
    if not packaged:
        return os.path.join(then, "tools", "screen", "packscan-screen")
    native = [n for n in os.listdir(os.path.join(build, "python", "packscan")) if n.startswith("_packscan")
              and n.endswith(".so")]
    shutil.copy(os.path.join(build, "python", "packscan", native[0]), os.path.join(then, "python", "packscan"))
    launcher = os.path.join(then, "packscan-screen")
    with open(launcher, "w") as out:
        out.write(f'#!/bin/sh\nPYTHONPATH={os.path.join(then, "python")} exec /usr/bin/python3 -m packscan.screen "$@"\n')
    os.chmod(launcher, 0o755)
    return launcher


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("build")
    options.add_argument("molecules", nargs="*", default=LISTS)
    options.add_argument("--passes", type=int, default=3)
    options.add_argument("--compare", metavar="COMMIT")
    args = options.parse_args()
    env = dict(os.environ, PACKSCAN_BIN=os.path.abspath(args.build))
    env.pop("PYTHONDONTWRITEBYTECODE", None)  # as in a user's environment
    # Python's bytecode kept once for every run, as a user's cache keeps it.
    with tempfile.TemporaryDirectory(prefix="packscan-chunk-cpu-") as scratch:
        env["PYTHONPYCACHEPREFIX"] = os.path.join(scratch, "python")
        screens = [("now", SCREEN, True)]
        if args.compare:
            screens.append((args.compare, earlier_screen(args.compare, os.path.abspath(args.build), scratch), True))
        print(f"{os.cpu_count()} cores; load average before: {' '.join(open('/proc/loadavg').read().split()[:3])}\n")
        print("| list | molecules | screen | whole chunk, built: molecules per CPU s | per molecule, built | "
              "per molecule, cached | fixed cost, built: CPU s | fixed cost, cached: CPU s |")
        print("|---|--:|---|--:|--:|--:|--:|--:|")
        for molecules in map(os.path.abspath, args.molecules):
            with open(molecules) as lines:
                count = sum(1 for line in lines if line.strip() and not line.startswith("#"))
            # The screens alternate, pass by pass, so that both meet the same load.
            measured = {name: [] for name, _, _ in screens}
            for _ in range(args.passes):
                for name, screen, cached in screens:
                    with tempfile.TemporaryDirectory(dir=scratch) as folder:
                        measured[name].append(costs(screen, molecules, count, folder, env, cached))
            for name, screen, cached in screens:
                passes = measured[name]
                built = [rates(count, *p[0]) for p in passes]
                row = [statistics.median(r[k] for r in built) for k in range(3)]
                cells = [f"{row[0]:.1f}", f"{row[1]:.1f}"]
                if cached:
                    warm = [rates(count, *p[1]) for p in passes]
                    cells += [f"{statistics.median(r[1] for r in warm):.1f}", f"{row[2]:.2f}",
                              f"{statistics.median(r[2] for r in warm):.2f}"]
                else:
                    cells += ["", f"{row[2]:.2f}", ""]
                print(f"| `{os.path.relpath(molecules, SOURCE)}` | {count} | {name} | " + " | ".join(cells) + " |",
                      flush=True)
    print(f"\nMedians of {args.passes} passes, run-chunk -j 1, --keep summary. "
          f"Load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
