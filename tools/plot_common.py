"""What the plot tools share: the companion programs they read runs through,
matplotlib, and how they fail. Energies are in kJ/mol (docs/tools.md says why)."""
import csv
import io
import os
import shutil
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENERGY = "kJ/mol"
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


def pyplot(tool):
    """matplotlib's pyplot, drawing into files; PlotError when this Python has none."""
    try:
        import matplotlib
    except ImportError as error:
        raise PlotError(NO_MATPLOTLIB % (sys.executable, error, tool), 3)
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save(fig, output, title):
    """Writes the figure as a PNG whose Title text is the title, and closes it."""
    import matplotlib.pyplot as plt
    try:
        fig.savefig(output, dpi=100, metadata={"Title": title})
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
