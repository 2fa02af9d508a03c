"""packscan-plot: pictures of packscan runs and screens.

    packscan-plot scan RUN -o scan.png [--trace] [--title TEXT]
    packscan-plot packing RUN|PACKING.xyz [--step M] -o packing.png [--title TEXT]
    packscan-plot screen results.csv -o screen.png [--top 20] [--title TEXT]

Each writes PNG, SVG or PDF by the extension of -o (or --format).
`packscan-plot KIND --help` gives the options of each. Exit statuses: 0
written, 1 or 2 a bad command line (2 from an option of KIND), 2 the input
cannot be read (a run folder without a result.json its record vouches for,
a packing of a run without a physical step), 3 the picture cannot be made
or written.
"""
import sys

from . import packing, scan, screen

KINDS = {"scan": scan.main, "packing": packing.main, "screen": screen.main}


def main(argv=None):
    """Runs `packscan-plot KIND ...`; its exit status."""
    argv = sys.argv[1:] if argv is None else list(argv)
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stdout if argv else sys.stderr)
        return 0 if argv else 1
    kind, rest = argv[0], argv[1:]
    if kind not in KINDS:
        print("packscan-plot: %r is not a kind of picture: give one of %s" % (kind, ", ".join(KINDS)),
              file=sys.stderr)
        return 1
    return KINDS[kind](rest)


def run():
    """The console script packscan-plot (and python -m packscan.plot)."""
    sys.exit(main())
