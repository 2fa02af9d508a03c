"""packscan-screen: screens many molecules with packscan in chunks, the unit
of a job on one machine, on Slurm or through Snakemake.

    packscan-screen split MOLECULES --chunk N -o WORK
    packscan-screen run-chunk WORK/chunks/K [WORK/chunks/L ...] [-j CPUS]
                              [--builder rdkit|obabel] [--charges mmff94|gasteiger]
                              [--seed N] [--conformer default|planar]
                              [--elements standard|extended]
                              [--keep summary|report|best|all] [--wait]
                              [--cache DIR | --no-cache]
    packscan-screen collect WORK -o results.csv [--partial]
    packscan-screen report WORK -o report.html [--results FILE] [--molecules N]
    packscan-screen status WORK

MOLECULES is a file of `SMILES NAME` lines or a folder of .xyz/.mol2 files
with partial charges. Exit statuses: 0 done (molecules that failed are rows
with their status), 1 bad command line, 2 the work cannot be done, 5 a chunk
is being run by another run-chunk (the others given were run), 130 stopped by
SIGINT, 143 by SIGTERM, 129 by SIGHUP (run the chunk again to finish it).
"""
import argparse
import sys

from . import signals
from .common import EXIT_LOCKED, ScreenError
from .settings import CONFORMERS, ELEMENT_TABLES

# A stop signal from here on is an interrupt, never a traceback: noted while
# the commands load, acted on as they start.
signals.install(raise_at_once=False)

# RDKit's random seed is a C int.
LARGEST_SEED = 2**31 - 1


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"packscan-screen: {message}", file=sys.stderr)
        sys.exit(1)


def whole_number(least, most=None):
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a whole number")
        if value < least:
            raise argparse.ArgumentTypeError(f"{text} is less than {least}")
        if most is not None and value > most:
            raise argparse.ArgumentTypeError(f"{text} is more than {most}")
        return value
    return parse


def parser():
    top = Parser(prog="packscan-screen", description=__doc__.split("\n\n")[0],
                 epilog=__doc__.split("\n\n")[-1], formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command", required=True, parser_class=Parser)
    top.commands = commands.choices

    p = commands.add_parser("split", help="divide the molecules into chunks")
    p.add_argument("molecules", help="file of `SMILES NAME` lines, or folder of .xyz/.mol2 files")
    p.add_argument("--chunk", type=whole_number(1), required=True, help="molecules per chunk")
    p.add_argument("-o", "--output", required=True, metavar="WORK", help="new work folder")

    p = commands.add_parser("run-chunk", help="run every molecule of chunks (resumes where a run stopped)",
                            epilog=__doc__.split("\n\n")[-1], formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("chunks", nargs="+", metavar="CHUNK", help="chunk folder WORK/chunks/K")
    p.add_argument("-j", "--jobs", type=whole_number(1), default=1, metavar="CPUS",
                   help="molecules at a time (default 1)")
    p.add_argument("--builder", choices=["rdkit", "obabel"], default="rdkit",
                   help="what builds 3-D geometries from SMILES: RDKit's ETKDG and MMFF94, the same atoms "
                        "on every run (default), or Open Babel's --gen3d, random")
    p.add_argument("--charges", choices=["mmff94", "gasteiger"], default="mmff94",
                   help="partial charges of molecules from SMILES (default mmff94; RDKit falls back to "
                        "Gasteiger's where MMFF94 fails, and the row says so)")
    p.add_argument("--seed", type=whole_number(0, LARGEST_SEED), default=42,
                   help="RDKit's random seed (default 42)")
    p.add_argument("--conformer", choices=CONFORMERS, default="default",
                   help="RDKit's conformer: the force field's minimum of the molecule alone (default), or "
                        "planar: the torsions between conjugated parts held flat, the strain in the row")
    p.add_argument("--elements", choices=ELEMENT_TABLES, default="standard",
                   help="packscan's element table: standard, van der Waals parameters for S, C, H, N and O "
                        "(default), or extended, which adds MM3's F, Cl, Br, I, P, Si and B; a molecule with "
                        "any other element is refused as no-parameters")
    p.add_argument("--keep", choices=["summary", "report", "best", "all"], default="summary",
                   help="what stays unpacked: the results rows only, also each report and geometry, "
                        "best.xyz of each physical row, or every file (default summary); the rest goes "
                        "into runs.tar.gz")
    p.add_argument("--wait", action="store_true",
                   help="wait for another run-chunk of a chunk to end instead of refusing the chunk")
    cache = p.add_mutually_exclusive_group()
    cache.add_argument("--cache", metavar="DIR",
                       help="the geometry cache of RDKit's builds (default $XDG_CACHE_HOME/packscan, "
                            "else ~/.cache/packscan); jobs may share it")
    cache.add_argument("--no-cache", action="store_true", help="build every geometry, keep none")

    p = commands.add_parser("collect", help="gather the results of all chunks")
    p.add_argument("work", metavar="WORK")
    p.add_argument("-o", "--output", required=True, metavar="FILE", help="the results table (CSV)")
    p.add_argument("--partial", action="store_true", help="leave out chunks that have not finished")

    p = commands.add_parser("report", help="one self-contained HTML page of a collected screen")
    p.add_argument("work", metavar="WORK")
    p.add_argument("-o", "--output", required=True, metavar="FILE", help="the page to write (HTML)")
    p.add_argument("--results", metavar="FILE", help="the results table (default: WORK/results.csv)")
    p.add_argument("--molecules", type=whole_number(0), metavar="N",
                   help="how many molecules get a card with their drawings, ranked first (default 100)")

    p = commands.add_parser("status", help="how far a screen is: chunks done, running and waiting, "
                                           "counts by status, the time left")
    p.add_argument("work", metavar="WORK")
    return top


def run_chunks(args):
    from .cache import default_folder
    from .chunk import ChunkOptions, run_chunk
    from .settings import BuildSettings
    options = ChunkOptions(jobs=args.jobs, keep=args.keep, wait=args.wait,
                           cache_folder=None if args.no_cache else (args.cache or default_folder()),
                           build=BuildSettings(builder=args.builder, charges=args.charges, seed=args.seed,
                                               conformer=args.conformer, elements=args.elements))
    locked = False
    for chunk in args.chunks:
        try:
            run_chunk(chunk, options)
        except ScreenError as error:
            if error.status != EXIT_LOCKED:
                raise
            print(f"packscan-screen: {error}", file=sys.stderr)
            locked = True
        except signals.Interrupted as stop:
            print(f"packscan-screen: {chunk}: {stop}; the molecules at work were given no status and run "
                  "when the chunk is run again", file=sys.stderr)
            return stop.exit_status
    return EXIT_LOCKED if locked else 0


def main():
    top = parser()
    args = top.parse_args()
    if args.command == "run-chunk" and args.conformer == "planar" and args.builder != "rdkit":
        top.commands["run-chunk"].error("--conformer planar needs RDKit's build: give it without --builder obabel")
    try:
        if args.command == "split":
            from .split import split
            split(args.molecules, args.chunk, args.output)
        elif args.command == "run-chunk":
            return run_chunks(args)
        elif args.command == "status":
            from .status import status
            status(args.work)
        elif args.command == "collect":
            from .collect import collect
            collect(args.work, args.output, args.partial)
        else:
            from .report import report
            report(args.work, args.output, args.results, args.molecules)
    except ScreenError as error:
        print(f"packscan-screen: {error}", file=sys.stderr)
        return error.status
    except OSError as error:
        print(f"packscan-screen: {error}", file=sys.stderr)
        return 2
    return 0


def run():
    """The console script packscan-screen (and python -m packscan.screen)."""
    try:
        signals.Stop.raise_at_once = True
        signals.check()
        sys.exit(main())
    except signals.Interrupted as stop:
        print(f"packscan-screen: {stop}", file=sys.stderr)
        sys.exit(stop.exit_status)
