"""What the plot tools share: how they read runs and write pictures with
matplotlib, and how they fail. Energies are in kJ/mol (docs/tools.md says why)."""
import math
import os
import sys

import packscan

ENERGY = "kJ/mol"
FORMATS = ("png", "svg", "pdf")
DPI = 100
NO_MATPLOTLIB = ("this Python (%s) cannot import matplotlib (%s), which %s draws with: install Debian's "
                 "python3-matplotlib (a virtual environment made with --system-site-packages sees it)")


class PlotError(Exception):
    """What ends a plot tool: its message and exit status (2 the input cannot be
    read, 3 the plot cannot be made or written)."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def load_result(folder):
    """The run's result (packscan.Result) from its result.json; PlotError
    saying why not and what to do when the folder holds none that its run
    record vouches for."""
    try:
        return packscan.load(folder)
    except packscan.ScanError as error:
        raise PlotError(str(error))


def run_folder(path):
    """The run folder of a path that names the folder or its report rb872.dat."""
    if os.path.isdir(path):
        return path
    if os.path.basename(path) == "rb872.dat":
        return os.path.dirname(path) or "."
    raise PlotError("%s: give a run folder or its report rb872.dat" % path)


def number(text):
    """A number of a table; an empty cell (no value) gives NaN."""
    return float(text) if text else float("nan")


def signed(value, decimals=2):
    """A number for a title or a label: fixed decimals, a true minus sign."""
    if not math.isfinite(value):
        return "none" if math.isnan(value) else ("\u2212\u221e" if value < 0 else "\u221e")
    return ("%.*f" % (decimals, value)).replace("-", "\u2212")


def pyplot(tool):
    """matplotlib's pyplot, drawing into files; PlotError when this Python has none."""
    try:
        import matplotlib
    except ImportError as error:
        raise PlotError(NO_MATPLOTLIB % (sys.executable, error, tool), 3)
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def output_format(output, given=None):
    """The format of a picture: as given (--format), else the output's
    extension (.png, .svg, .pdf), else PNG."""
    if given:
        return given
    extension = os.path.splitext(output)[1].lower().lstrip(".")
    return extension if extension in FORMATS else "png"


def add_output_options(parser, default):
    """-o and --format, the same for every plot tool."""
    parser.add_argument("-o", "--output", default=default,
                        help="the picture to write (default: %s); .svg and .pdf give vector pictures" % default)
    parser.add_argument("--format", choices=FORMATS,
                        help="png, svg or pdf (default: from the extension of -o, else png)")


def write_figure(fig, target, title, form="png"):
    """Writes the figure to a file name or a binary file object, with the
    title as the file's Title and no date, so that the same figure gives the
    same bytes."""
    metadata = {"png": {"Title": title}, "svg": {"Title": title, "Date": None},
                "pdf": {"Title": title, "CreationDate": None}}[form]
    import matplotlib
    # Ids inside an SVG from a fixed salt instead of a random one.
    with matplotlib.rc_context({"svg.hashsalt": "packscan"}):
        fig.savefig(target, format=form, dpi=DPI, metadata=metadata)


def save(fig, output, title, form="png"):
    """Writes the figure as a PNG, SVG or PDF file whose Title is the title, and closes it."""
    import matplotlib.pyplot as plt
    try:
        write_figure(fig, output, title, form)
    except OSError as error:
        raise PlotError("cannot write %s: %s" % (output, error.strerror or error), 3)
    finally:
        plt.close(fig)


def main_of(tool, body):
    """Runs body() and turns a PlotError into one line on standard error and
    its status."""
    try:
        body()
    except PlotError as error:
        print("%s: %s" % (tool, error), file=sys.stderr)
        return error.status
    return 0
