"""What the plot tools share: the companion programs they read runs through,
matplotlib, and how they fail. Energies are in kJ/mol (docs/tools.md says why)."""
import csv
import io
import math
import os
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENERGY = "kJ/mol"
FORMATS = ("png", "svg", "pdf")
DPI = 100
NO_MATPLOTLIB = ("this Python (%s) cannot import matplotlib (%s): install it for this Python "
                 "(pip install matplotlib), or install Debian's python3-matplotlib and run /usr/bin/python3 %s")


class PlotError(Exception):
    """What ends a plot tool: its message and exit status (2 the input cannot be
    read, 3 the plot cannot be made or written)."""

    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def program(name):
    """The path of a packscan program: in $PACKSCAN_BIN when it is set, else in
    the build folder of this checkout, else on the PATH."""
    folder = os.environ.get("PACKSCAN_BIN") or os.path.join(REPO, "build")
    path = os.path.join(folder, name)
    if os.access(path, os.X_OK):
        return path
    if not os.environ.get("PACKSCAN_BIN") and shutil.which(name):
        return shutil.which(name)
    raise PlotError("cannot find %s in %s: build packscan first (cmake -S . -B build && cmake --build build) "
                    "or set PACKSCAN_BIN" % (name, folder), 3)


def packscan_module():
    """The Python module packscan built beside the programs that program()
    finds ($PACKSCAN_BIN/python, else the checkout's build/python), else one
    installed for this Python; None when there is none."""
    folder = os.path.join(os.environ.get("PACKSCAN_BIN") or os.path.join(REPO, "build"), "python")
    if os.path.isfile(os.path.join(folder, "packscan", "__init__.py")) and folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import packscan
    except ImportError:
        return None
    return packscan


def load_result(folder):
    """The run's result (packscan.Result) from its result.json, when its run
    record says it is the last run's; None otherwise (no result.json: a
    report made elsewhere or by an older packscan; no record to vouch for it;
    or no module packscan for this Python): such a folder is read from its
    report through packscan-summary, which says when that is not the last
    run's either."""
    if not os.path.isfile(os.path.join(folder, "result.json")):
        return None
    packscan = packscan_module()
    if packscan is None:
        return None
    try:
        return packscan.load(folder)
    except packscan.ScanError:
        return None


def run_folder(path):
    """The run folder of a path that names the folder or its report rb872.dat."""
    if os.path.isdir(path):
        return path
    if os.path.basename(path) == "rb872.dat":
        return os.path.dirname(path) or "."
    raise PlotError("%s: give a run folder or its report rb872.dat" % path)


def summary_table(option, folder):
    """The header and the rows (lists of texts) of `packscan-summary OPTION
    FOLDER`, read as the program writes them (a runaway search has 1.2 million
    trials). A report that gives no rows raises PlotError with
    packscan-summary's reason once the rows are read."""
    command = [program("packscan-summary"), option, "--", folder]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as child:
        table = csv.reader(io.TextIOWrapper(child.stdout, encoding="utf-8", errors="replace", newline=""))
        header = next(table, [])
        count = 0
        for row in table:
            count += 1
            yield header, row
        problem = child.stderr.read().decode("utf-8", "replace").strip()
    if child.returncode != 0 or count == 0:
        reason = problem.replace("packscan-summary: ", "", 1) or "packscan-summary gave no rows"
        raise PlotError(reason)


def summary_rows(option, folder):
    """The rows of `packscan-summary OPTION FOLDER` as dictionaries."""
    for header, row in summary_table(option, folder):
        yield dict(zip(header, row))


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
