#!/usr/bin/python3
"""What Total means, measured: screens the molecules of a table of published
sublimation enthalpies with packscan-screen (split, run-chunk, collect) in two
recipes, the default conformers and the planar ones (`--conformer planar`,
whose rows carry the strain and total_with_strain_kjmol), joins the screens'
results.csv with the experimental values and writes, to OUT:

  validation.md      the table (every value with its source) and Spearman's
                     rank correlations against the sublimation enthalpy of
                     -Total, -(Total + strain), -Total per heavy atom (against
                     the enthalpy per heavy atom) and the heavy-atom count,
                     side by side, overall, per class and over the rows in
                     scope
  validation.csv     the joined rows
  correlations.json  the same correlations as numbers
  validation.png/svg Total, Total + strain and Total per heavy atom against
                     the sublimation enthalpy, coloured by class

    bench/validation/validate.py [--molecules CSV] [--only NAME,NAME] [--work DIR]
                                 [-o OUT] [-j CPUS] [--recipes default,planar]
                                 [-- RUN_CHUNK_OPTIONS ...]

Options after `--` go to every run-chunk as given (`-- --seed 7`); each must
be one that this packscan-screen's run-chunk knows. `--recipes default`
screens the default conformers only (Total + strain is then Total). Rows of class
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
# The rows a ranking keeps: in scope in the planar recipe (physical, flat, no
# clash, not strained beyond the bound).
IN_SCOPE = "in scope (planar recipe)"
IN_SCOPE_WITHOUT_HBONDS = "in scope, all but hydrogen-bonded"
RECIPES = {"default": [], "planar": ["--conformer", "planar"]}
# The measures compared, by their key in correlations.json: what is ranked,
# and its heading in the table.
MEASURES = (("total", "-Total"), ("total_with_strain", "-(Total + strain)"),
            ("per_heavy_atom", "-Total per heavy atom (vs ΔHsub per heavy atom)"),
            ("heavy_atoms", "heavy atoms"))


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


def number_or_none(text):
    return float(text) if text not in (None, "") else None


def join(rows, results, planar=None):
    """Each molecule with what the screens made of it: its Total (None when no
    step is physical) and why it has none, from the default recipe; the Total,
    strain, Total + strain and scope of the planar recipe's row."""
    joined = []
    for row in rows:
        result = results.get(row["name"])
        entry = dict(row, status="not screened", total_kjmol=None, total_per_heavy_atom_kjmol=None, heavy_atoms=None,
                     reason="", in_scope="", planar_total_kjmol=None, strain_kjmol=None,
                     total_with_strain_kjmol=None, planar_in_scope="", planar_flags="")
        flat = (planar or {}).get(row["name"])
        if planar is None and result is not None:
            flat = result
        if flat is not None and flat.get("physical") == "true":
            entry["planar_total_kjmol"] = number_or_none(flat.get("total"))
            entry["strain_kjmol"] = number_or_none(flat.get("strain_kjmol")) or 0.0
            entry["total_with_strain_kjmol"] = number_or_none(flat.get("total_with_strain_kjmol") or flat.get("total"))
        if flat is not None:
            entry["planar_in_scope"] = flat.get("in_scope", "")
            entry["planar_flags"] = flat.get("molecule_flags", "")
        if result is not None:
            entry["in_scope"] = result.get("in_scope", "")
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
    """Spearman's rho against the sublimation enthalpy of -Total, of -(Total
    + strain) of the planar recipe, of -Total per heavy atom against the
    enthalpy per heavy atom (size taken out), and of the heavy atoms alone
    (what size alone gives), over the molecules with a physical Total in
    both recipes, so that the four compare the same molecules."""
    scored = [e for e in entries if e["total_kjmol"] is not None and e["total_with_strain_kjmol"] is not None]
    result = {"n": len(scored), "total": None, "total_with_strain": None, "per_heavy_atom": None,
              "heavy_atoms": None}
    if len(scored) < 3:
        return result
    enthalpy = [e["sublimation_enthalpy_kjmol"] for e in scored]
    result["total"] = spearman([-e["total_kjmol"] for e in scored], enthalpy)
    result["total_with_strain"] = spearman([-e["total_with_strain_kjmol"] for e in scored], enthalpy)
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
    groups[IN_SCOPE] = [e for e in entries if e["planar_in_scope"] == "true"]
    groups[IN_SCOPE_WITHOUT_HBONDS] = [e for e in groups[IN_SCOPE] if e["class"] != "hydrogen-bonded"]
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
             "| planar: Total | strain | Total + strain | in scope | no Total because | source |",
             "|---|---|--:|--:|--:|--:|--:|--:|--:|---|---|--:|"]
    for e in sorted(entries, key=lambda e: (e["class"], e["sublimation_enthalpy_kjmol"])):
        scope = "yes" if e["planar_in_scope"] == "true" else ("no: " + e["planar_flags"]).strip(": ") \
            if e["planar_in_scope"] else ""
        lines.append("| %s | %s | %g%s | %s | %s | %s | %s | %s | %s | %s | %s | [%d] |" % (
            e["name"], e["class"], e["sublimation_enthalpy_kjmol"],
            " ± " + e["uncertainty_kjmol"] if e["uncertainty_kjmol"] else "", e["temperature_k"] or "not given",
            number_text(e["total_kjmol"]), number_text(e["total_per_heavy_atom_kjmol"], 2),
            number_text(e["planar_total_kjmol"]), number_text(e["strain_kjmol"]),
            number_text(e["total_with_strain_kjmol"]), scope, e["reason"], sources.index(e["source"]) + 1))
    lines += ["", "Spearman's rank correlation (average ranks for ties) with ΔHsub, over the molecules with a "
              "physical Total in both recipes:", "",
              "| molecules | n | " + " | ".join(heading for _, heading in MEASURES) + " |",
              "|---|--:|" + "--:|" * len(MEASURES)]
    for name, rho in rhos.items():
        lines.append("| %s | %d | %s |" % (name, rho["n"], " | ".join(rho_text(rho[key]) for key, _ in MEASURES)))
    lines += ["", "Sources:", ""] + ["%d. %s" % (i + 1, s) for i, s in enumerate(sources)]
    return "\n".join(lines) + "\n"


def write_outputs(out, entries, rhos, identity, options):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "validation.md"), "w", encoding="utf-8") as handle:
        handle.write(markdown(entries, rhos, identity, options))
    columns = MOLECULE_COLUMNS + ["status", "heavy_atoms", "molecule_flags", "total_kjmol",
                                  "total_per_heavy_atom_kjmol", "in_scope", "planar_total_kjmol", "strain_kjmol",
                                  "total_with_strain_kjmol", "planar_in_scope", "planar_flags", "reason"]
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
    parser.add_argument("--recipes", default="default,planar",
                        help="the conformer recipes to screen: default, planar, or both (default: both)")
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
        recipes = args.recipes.split(",")
        if not recipes or set(recipes) - set(RECIPES) or "default" not in recipes:
            raise Failure("--recipes takes default or default,planar, not %s" % args.recipes, 1)
        if any(o.split("=", 1)[0] == "--conformer" for o in extra) and "planar" in recipes:
            raise Failure("--conformer after -- would set both recipes: give --recipes instead", 1)
        if "planar" in recipes and "--conformer" not in known:
            raise Failure("this packscan-screen's run-chunk has no --conformer: give --recipes default", 1)
        standard = [r for r in rows if r["class"] != EXTENDED_CLASS]
        extended = [r for r in rows if r["class"] == EXTENDED_CLASS]
        if extended and "--elements" not in known:
            note("%d %s molecules left out (%s): this packscan-screen's run-chunk has no --elements option for "
                 "the extended element table; they are screened once it has" %
                 (len(extended), EXTENDED_CLASS, ", ".join(r["name"] for r in extended)))
            rows, extended = standard, []
        element_options = [] if any(o.split("=", 1)[0] == "--elements" for o in extra) else ["--elements",
                                                                                               "extended"]
        screened = {}
        for recipe in recipes:
            prefix = "" if recipe == "default" else recipe + "-"
            options = extra + RECIPES[recipe]
            results = screen(standard, os.path.join(work, prefix + "standard"), args.jobs, options) if standard else {}
            if extended:
                results.update(screen(extended, os.path.join(work, prefix + "extended"), args.jobs,
                                      options + element_options))
            screened[recipe] = results
        entries = join(rows, screened["default"], screened.get("planar"))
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
