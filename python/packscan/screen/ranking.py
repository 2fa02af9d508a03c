"""How a screen's rows are ranked, in one place: which rows are in scope, the
energy they are ranked by, the order, and why a row is out of scope. The
report page's cards, packscan-plot screen's top list and the README's
recipe follow it, and so should any loader that orders the table (rank_key).

A row is in scope when its result is physical and its molecule flat (the
columns physical and flat; the screen's flat is false also for a planar
conformer strained beyond packscan.STRAIN_PER_TORSION_BOUND per torsion
held, flagged strained). In-scope rows are ranked by
total_with_strain_kjmol, Total plus the energy the molecule pays to be held
flat (strain_kjmol; 0 for default conformers), lowest first. The rest
follow apart, each with its reason: physical rows out of scope by the same
energy, then rows that are not physical by their lowest Total, then rows
without a result; ties keep the table's order.

Rows are mappings of column name to the table's text, as csv.DictReader
gives them; a table without the screen's columns (packscan-summary's) is
ranked by physical, flat and total."""
import decimal
import math

IN_SCOPE = "in_scope"
TOTAL_WITH_STRAIN = "total_with_strain_kjmol"
# The screen's columns, appended to each row after the build's.
COLUMNS = (TOTAL_WITH_STRAIN, IN_SCOPE)
# The molecule flag the screen adds to a planar conformer strained beyond the bound.
STRAINED = "strained"
# Molecule flags that keep a physical row out of scope.
SHAPE_FLAGS = ("non-flat", "intramolecular-contact", STRAINED)
ORDER = ("rows in scope (physical and flat) by total_with_strain_kjmol, lowest first; then the rest, each with "
         "its reason: physical rows out of scope by total_with_strain_kjmol, rows not physical by their lowest "
         "Total, rows without a result")
# The ranking energy's name where a page or a plot shows it.
ENERGY_NAME = "Total + strain"


def _number(text):
    try:
        value = float(text)
    except (TypeError, ValueError):
        return math.nan
    return value if math.isfinite(value) else math.nan


def with_strain(total, strain):
    """total_with_strain_kjmol's text: Total plus the strain, both as the
    table writes them (four and two decimals), added exactly and written
    with four decimals; empty without a Total. A row without a strain (a
    default conformer, a file, Open Babel's build) pays nothing."""
    if not total:
        return ""
    try:
        value = decimal.Decimal(total) + (decimal.Decimal(strain) if strain else 0)
    except decimal.InvalidOperation:
        return ""
    text = f"{value:.4f}"
    return "0.0000" if text == "-0.0000" else text


def strained_row(row):
    """A row of the run table with the screen's verdict on a planar
    conformer strained beyond the bound: flat false and the flag strained
    added. `row` is a dictionary of the table's text; a new one is returned."""
    flags = (row.get("molecule_flags") or "").split()
    if STRAINED not in flags:
        flags.append(STRAINED)
    return dict(row, flat="false", molecule_flags=" ".join(flags))


def scope_cells(row):
    """The cells of the screen's columns for a row: total_with_strain_kjmol
    and in_scope."""
    total = with_strain(row.get("total", ""), row.get("strain_kjmol", ""))
    return [total, "true" if row.get("physical") == "true" and row.get("flat") == "true" else "false"]


def in_scope(row):
    """Whether the row is ranked: the column in_scope where the table has
    it, else physical and flat (the column flat where the row has it, else
    no molecule flag that keeps a row out)."""
    if row.get(IN_SCOPE):
        return row[IN_SCOPE] == "true"
    if row.get("physical") != "true":
        return False
    if row.get("flat"):
        return row["flat"] == "true"
    return not set((row.get("molecule_flags") or "").split()) & set(SHAPE_FLAGS)


def ranking_energy(row):
    """The energy a physical row is ranked by, kJ/mol: total_with_strain_kjmol,
    else Total; NaN without one."""
    value = _number(row.get(TOTAL_WITH_STRAIN))
    return value if not math.isnan(value) else _number(row.get("total"))


def rank_key(row, index):
    """The row's place in the ranking; `index` is its place in the table."""
    energy = ranking_energy(row)
    if row.get("physical") == "true" and not math.isnan(energy):
        return (0 if in_scope(row) else 1, energy, index)
    lowest = _number(row.get("lowest_total_kjmol"))
    if not math.isnan(lowest):
        return (2, lowest, index)
    return (3, 0.0, index)


def ranked(rows):
    """The places of the rows (a sequence of mappings) in ranked order."""
    return sorted(range(len(rows)), key=lambda k: rank_key(rows[k], k))


def reason(row, short=False):
    """Why a row is out of scope, in a few words ("" for a row in scope);
    short: without the numbers."""
    if in_scope(row):
        return ""
    status = row.get("status") or ""
    if status and status != "ok":
        return status
    report = row.get("report") or ""
    if report and report != "complete":
        return f"report {report}"
    if row.get("physical") != "true":
        why = " ".join((row.get("lowest_flags") or "").split() + [
            f for f in (row.get("molecule_flags") or "").split() if f in ("net-charge", "no-parameters", "no-atoms")])
        return "not physical" + (f": {why}" if why else "")
    flags = (row.get("molecule_flags") or "").split()
    said = []
    if "non-flat" in flags or (row.get("flat") == "false" and not set(flags) & set(SHAPE_FLAGS)):
        rms = row.get("plane_rms_angstrom")
        said.append(f"non-flat ({rms} \u00c5 from its plane)" if rms and not short else "non-flat")
    if "intramolecular-contact" in flags:
        said.append("intramolecular-contact")
    if STRAINED in flags:
        strain = row.get("strain_kjmol")
        said.append(f"strained ({strain} kJ/mol)" if strain and not short else STRAINED)
    return ", ".join(said) or "out of scope"
