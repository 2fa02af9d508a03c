#!/usr/bin/python3
"""What Total means, measured: screens the molecules of a table of published
sublimation enthalpies with packscan-screen (split, run-chunk, collect), joins
the screen's results.csv with the experimental values and writes, to OUT:

  validation.md      the table (every value with its source) and Spearman's
                     rank correlations of -Total against the sublimation
                     enthalpy, overall and per class
  validation.csv     the joined rows
  correlations.json  the same correlations as numbers
  validation.png/svg Total against the sublimation enthalpy, coloured by class

    bench/validation/validate.py [--molecules CSV] [--only NAME,NAME] [--work DIR]
                                 [-o OUT] [-j CPUS] [-- RUN_CHUNK_OPTIONS ...]

Options after `--` go to every run-chunk as given (`-- --conformer planar`);
each must be one that this packscan-screen's run-chunk knows. Rows of class
`halogenated` need the extended element table: they are screened apart, with
`--elements extended`, when run-chunk has the option `--elements`, and left
out with a note when it has not. The work folder (default: a new temporary
folder outside the checkout) may not lie inside the checkout. Runs on
Debian's /usr/bin/python3 with RDKit and matplotlib; runs packscan-screen
as the PATH finds it (an activated environment's, or a build tree's folder
on the PATH), or the command PACKSCAN_SCREEN names.
Exit status: 0 done, 1 bad command line, 2 the screen or the tables failed.
"""
import argparse
import csv
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

from spearman import spearman  # beside this script

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCREEN = os.environ.get("PACKSCAN_SCREEN") or "packscan-screen"

MOLECULE_COLUMNS = ["name", "smiles", "class", "sublimation_enthalpy_kjmol", "uncertainty_kjmol", "temperature_k",
                    "source"]
EXTENDED_CLASS = "halogenated"
PER_HEAVY_ATOM = "best_total_per_heavy_atom_kjmol"
# A group of the classes the ranking is meant for: flat molecules held by
# dispersion and electrostatics, no hydrogen-bond network.
WITHOUT_HBONDS = "all but hydrogen-bonded"


class Failure(Exception):
    def __init__(self, message, status=2):
        super().__init__(message)
        self.status = status


def note(message):
    print("validate.py: " + message, file=sys.stderr)


def read_molecules(path, only):
    try:
        with open(path, newline="", encoding="utf-8") as handle:
            table = csv.DictReader(handle)
            missing = [c for c in MOLECULE_COLUMNS if c not in (table.fieldnames or [])]
            if missing:
                raise Failure("%s: no column %s" % (path, ", ".join(missing)))
            rows = list(table)
    except OSError as error:
        raise Failure("cannot read %s: %s" % (path, error.strerror))
    if only:
        unknown = sorted(set(only) - {r["name"] for r in rows})
        if unknown:
            raise Failure("--only: no molecule %s in %s" % (", ".join(unknown), path), 1)
        rows = [r for r in rows if r["name"] in only]
    for row in rows:
        row["sublimation_enthalpy_kjmol"] = float(row["sublimation_enthalpy_kjmol"])
    return rows


def run_chunk_options():
    """The options this packscan-screen's run-chunk knows, from its help."""
    result = subprocess.run([SCREEN, "run-chunk", "--help"], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("%s run-chunk --help ended with %d: %s" % (SCREEN, result.returncode, result.stderr.strip()))
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", result.stdout))


def check_passed_options(extra, known):
    for option in extra:
        if option.startswith("--") and option.split("=", 1)[0] not in known:
            raise Failure("packscan-screen run-chunk has no option %s: leave it out, or use a packscan-screen that "
                          "has it" % option.split("=", 1)[0], 1)


def inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return path == folder or path.startswith(folder + os.sep)


def screen(rows, work, jobs, options):
    """split, run-chunk and collect of the rows in WORK; the results rows by
    the name as given."""
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "molecules.smi")
    with open(listing, "w", encoding="utf-8") as out:
        out.writelines("%s %s\n" % (r["smiles"], r["name"]) for r in rows)
    screen_work = os.path.join(work, "screen")
    results = os.path.join(screen_work, "results.csv")
    steps = [["split", listing, "--chunk", str(len(rows)), "-o", screen_work],
             ["run-chunk", os.path.join(screen_work, "chunks", "0"), "-j", str(jobs)] + options,
             ["collect", screen_work, "-o", results]]
    for step in steps:
        result = subprocess.run([SCREEN] + step, capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure("packscan-screen %s ended with %d:\n%s%s" % (step[0], result.returncode, result.stdout,
                                                                        result.stderr))
    with open(results, newline="", encoding="utf-8") as handle:
        return {row["input_name"]: row for row in csv.DictReader(handle)}


def join(rows, results):
    """Each molecule with what the screen made of it: its Total (None when no
    step is physical) and why it has none."""
    joined = []
    for row in rows:
        result = results.get(row["name"])
        entry = dict(row, status="not screened", total_kjmol=None, total_per_heavy_atom_kjmol=None, heavy_atoms=None,
                     reason="")
        if result is not None:
            entry["status"] = result["status"]
            entry["heavy_atoms"] = int(result["heavy_atoms"]) if result.get("heavy_atoms") else None
            if result["status"] != "ok":
                entry["reason"] = result["status"]
            elif result.get("physical") != "true" or not result.get("total"):
                entry["reason"] = "no physical step (lowest: %s)" % (result.get("lowest_flags") or "flagged")
            else:
                entry["total_kjmol"] = float(result["total"])
                if result.get(PER_HEAVY_ATOM):
                    entry["total_per_heavy_atom_kjmol"] = float(result[PER_HEAVY_ATOM])
            entry["molecule_flags"] = result.get("molecule_flags", "")
        joined.append(entry)
    return joined


def correlations(entries):
    """Spearman's rho of -Total against the sublimation enthalpy, of -Total
    per heavy atom against the enthalpy per heavy atom (size taken out), and
    of the heavy atoms alone against the enthalpy (what size alone gives)."""
    scored = [e for e in entries if e["total_kjmol"] is not None]
    result = {"n": len(scored), "total": None, "per_heavy_atom": None, "heavy_atoms": None}
    if len(scored) < 3:
        return result
    enthalpy = [e["sublimation_enthalpy_kjmol"] for e in scored]
    result["total"] = spearman([-e["total_kjmol"] for e in scored], enthalpy)
    result["heavy_atoms"] = spearman([e["heavy_atoms"] for e in scored], enthalpy)
    per_atom = [e for e in scored if e["total_per_heavy_atom_kjmol"] is not None]
    if len(per_atom) == len(scored):
        result["per_heavy_atom"] = spearman([-e["total_per_heavy_atom_kjmol"] for e in per_atom],
                                            [e["sublimation_enthalpy_kjmol"] / e["heavy_atoms"] for e in per_atom])
    return result


def all_correlations(entries):
    classes = sorted({e["class"] for e in entries})
    groups = {"all": entries}
    groups.update({c: [e for e in entries if e["class"] == c] for c in classes})
    groups[WITHOUT_HBONDS] = [e for e in entries if e["class"] != "hydrogen-bonded"]
    return {name: correlations(members) for name, members in groups.items()}


def packscan_identity():
    commit = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    binary = os.path.join(os.environ.get("PACKSCAN_BIN") or os.path.join(SOURCE, "build"), "packscan")
    version = subprocess.run([binary, "--version"], capture_output=True, text=True) if os.access(binary, os.X_OK) \
        else None
    return {"date": datetime.date.today().isoformat(),
            "commit": commit.stdout.strip() if commit.returncode == 0 else "unknown",
            "packscan_version": version.stdout.strip().splitlines()[0] if version and version.stdout.strip() else "unknown"}


def rho_text(value):
    return "n/a" if value is None else "%.2f" % value


def number_text(value, digits=1):
    return "" if value in (None, "") else ("%.*f" % (digits, float(value)))


def markdown(entries, rhos, identity, options):
    sources = []
    for e in entries:
        if e["source"] not in sources:
            sources.append(e["source"])
    lines = ["Screened on %s with %s (checkout at commit %s)%s by `bench/validation/validate.py`."
             % (identity["date"], identity["packscan_version"], identity["commit"],
                ", run-chunk options `%s`" % " ".join(options) if options else ""), "",
             "| molecule | class | ΔHsub (kJ/mol) | at T (K) | Total (kJ/mol) | Total per heavy atom (kJ/mol) "
             "| no Total because | source |",
             "|---|---|--:|--:|--:|--:|---|--:|"]
    for e in sorted(entries, key=lambda e: (e["class"], e["sublimation_enthalpy_kjmol"])):
        lines.append("| %s | %s | %g%s | %s | %s | %s | %s | [%d] |" % (
            e["name"], e["class"], e["sublimation_enthalpy_kjmol"],
            " ± " + e["uncertainty_kjmol"] if e["uncertainty_kjmol"] else "", e["temperature_k"] or "not given",
            number_text(e["total_kjmol"]), number_text(e["total_per_heavy_atom_kjmol"], 2), e["reason"],
            sources.index(e["source"]) + 1))
    lines += ["", "Spearman's rank correlation (average ranks for ties) over the molecules with a physical Total:", "",
              "| molecules | n | -Total vs ΔHsub | -Total per heavy atom vs ΔHsub per heavy atom "
              "| heavy atoms alone vs ΔHsub |", "|---|--:|--:|--:|--:|"]
    for name, rho in rhos.items():
        lines.append("| %s | %d | %s | %s | %s |" % (name, rho["n"], rho_text(rho["total"]),
                                                    rho_text(rho["per_heavy_atom"]), rho_text(rho["heavy_atoms"])))
    lines += ["", "Sources:", ""] + ["%d. %s" % (i + 1, s) for i, s in enumerate(sources)]
    return "\n".join(lines) + "\n"


def write_outputs(out, entries, rhos, identity, options):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "validation.md"), "w", encoding="utf-8") as handle:
        handle.write(markdown(entries, rhos, identity, options))
    columns = MOLECULE_COLUMNS + ["status", "heavy_atoms", "molecule_flags", "total_kjmol",
                                  "total_per_heavy_atom_kjmol", "reason"]
    with open(os.path.join(out, "validation.csv"), "w", newline="", encoding="utf-8") as handle:
        table = csv.DictWriter(handle, fieldnames=columns, extrasaction="ignore", lineterminator="\n")
        table.writeheader()
        table.writerows(entries)
    with open(os.path.join(out, "correlations.json"), "w", encoding="utf-8") as handle:
        json.dump(dict(identity, run_chunk_options=options, correlations=rhos), handle, indent=2)
        handle.write("\n")
    from validation_plot import draw
    draw(entries, rhos, os.path.join(out, "validation"))


def main(argv):
    own, extra = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv else (argv, [])
    parser = argparse.ArgumentParser(prog="validate.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--molecules", default=os.path.join(HERE, "sublimation.csv"))
    parser.add_argument("--only", help="comma-separated names: screen these molecules only")
    parser.add_argument("--work", help="work folder for the screens (default: a new temporary folder)")
    parser.add_argument("-o", "--out", help="folder for the table and the plot (default: the work folder)")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="molecules at a time (default 1)")
    args = parser.parse_args(own)
    try:
        rows = read_molecules(args.molecules, args.only.split(",") if args.only else None)
        known = run_chunk_options()
        check_passed_options(extra, known)
        if args.work and inside(args.work, SOURCE):
            raise Failure("the work folder %s lies inside the checkout %s: give one outside it" % (args.work, SOURCE),
                          1)
        work = args.work or tempfile.mkdtemp(prefix="packscan-validation-")
        if not args.work and inside(work, SOURCE):
            os.rmdir(work)
            raise Failure("the temporary folder %s lies inside the checkout: set TMPDIR or give --work" % work, 1)
        standard = [r for r in rows if r["class"] != EXTENDED_CLASS]
        extended = [r for r in rows if r["class"] == EXTENDED_CLASS]
        results = screen(standard, os.path.join(work, "standard"), args.jobs, extra) if standard else {}
        if extended and "--elements" in known:
            element_options = [] if any(o.split("=", 1)[0] == "--elements" for o in extra) else ["--elements",
                                                                                                   "extended"]
            results.update(screen(extended, os.path.join(work, "extended"), args.jobs, extra + element_options))
        elif extended:
            note("%d %s molecules left out (%s): this packscan-screen's run-chunk has no --elements option for "
                 "the extended element table; they are screened once it has" %
                 (len(extended), EXTENDED_CLASS, ", ".join(r["name"] for r in extended)))
            rows = standard
        entries = join(rows, results)
        missing = [e for e in entries if e["total_kjmol"] is None]
        if missing:
            note("%d of %d molecules have no physical Total and are left out of the correlations: %s" % (
                len(missing), len(entries), "; ".join("%s (%s)" % (e["name"], e["reason"]) for e in missing)))
        rhos = all_correlations(entries)
        out = args.out or work
        write_outputs(out, entries, rhos, packscan_identity(), extra)
    except Failure as failure:
        note(str(failure))
        return failure.status
    overall = rhos["all"]
    print("validate.py: rho(-Total, sublimation enthalpy) = %s over %d molecules; %s" % (
        rho_text(overall["total"]), overall["n"],
        ", ".join("%s %s (n=%d)" % (k, rho_text(v["total"]), v["n"]) for k, v in rhos.items() if k != "all")))
    print("validate.py: wrote %s" % os.path.join(out, "validation.md"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
