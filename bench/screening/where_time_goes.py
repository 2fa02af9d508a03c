#!/usr/bin/python3
"""Where a chunk's time goes, stage by stage, on one core: RDKit's parse and
checks, ETKDG embedding, MMFF94 optimisation, charges, the listing,
packscan's scan and its run folder, and the run table's row (each through
the packscan module, in this process, as run-chunk's workers make them) for
each molecule, then the archive for the chunk. CPU seconds of this process
and its children, so that other load on the machine counts less than in wall
time. The list is read as packscan-screen split reads it. The package
packscan is the one Python finds: an installed one, or a build tree's with
PYTHONPATH=BUILD/python.

    PYTHONPATH=build/python bench/screening/where_time_goes.py [MOLECULES.smi] [--passes 3]

Prints a Markdown table per pass and the median over the passes."""
import argparse
import contextlib
import io
import os
import resource
import statistics
import tempfile
import time

import packscan
from packscan.screen import build_rdkit, cache, pack
from packscan.screen.common import BuildRefused
from packscan.screen.build_rdkit import atom_line
from packscan.screen.scan import geometry_atoms, make_listing, scan_in_folder, table_row
from packscan.screen.split import name_folders, smiles_molecules
from rdkit import Chem

HERE = os.path.dirname(os.path.abspath(__file__))

STAGES = ["parse and checks", "embed (ETKDG)", "embed, SMILES it cannot place", "optimise (MMFF94)", "charges",
          "geometry cache entry", "write geometry", "listing (module)", "scan and run folder (module)", "row (module)",
          "archive (runs.tar.xz, once per chunk)"]


def cpu():
    me = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return me.ru_utime + me.ru_stime + children.ru_utime + children.ru_stime


def one_pass(molecules, folder):
    spent = dict.fromkeys(STAGES, 0.0)
    outcomes = {}
    wall = time.perf_counter()
    names = []
    for smiles, name in molecules:
        messages = []
        mark = cpu()

        def lap(stage):
            nonlocal mark
            now = cpu()
            spent[stage] += now - mark
            mark = now

        try:
            mol = build_rdkit.parse(smiles)
            mol, _ = build_rdkit.one_fragment(mol, messages)
            build_rdkit.check_scannable(mol)
            mol = Chem.AddHs(mol)
            lap("parse and checks")
            build_rdkit.embed(mol, 42)
            lap("embed (ETKDG)")
            _, properties = build_rdkit.optimise(mol, messages)
            lap("optimise (MMFF94)")
            charges, _ = build_rdkit.partial_charges(mol, properties, "mmff94", messages)
            lap("charges")
            positions = mol.GetConformer().GetPositions()
            lines = [atom_line(a.GetSymbol(), *positions[k], charges[k]) for k, a in enumerate(mol.GetAtoms())]
            cache.stored_bytes({"format": 1, "key": "0" * 64, "recipe": {}, "smiles": smiles, "status": "ok",
                                "reason": "", "messages": messages, "facts": {}, "canonical_smiles": smiles,
                                "atoms": lines})
            lap("geometry cache entry")
        except BuildRefused as refused:
            outcomes[refused.status] = outcomes.get(refused.status, 0) + 1
            lap("embed, SMILES it cannot place" if refused.status == "embed-failed" else "parse and checks")
            continue
        run = os.path.join(folder, "runs", name)
        os.makedirs(run)
        content = "\n".join([str(len(lines)), name] + lines) + "\n"
        with open(os.path.join(run, "geometry.xyz"), "w") as out:
            out.write(content)
        lap("write geometry")
        atoms = geometry_atoms(packscan, content.encode(), "geometry.xyz", messages)
        listing = make_listing(packscan, atoms, "geometry.xyz", messages)
        lap("listing (module)")
        if listing.text is None:
            outcomes[listing.status] = outcomes.get(listing.status, 0) + 1
            continue
        status, result = scan_in_folder(packscan, run, listing.text, messages, compact=True)
        lap("scan and run folder (module)")
        table_row(packscan, name, status.encode() + b"\n", "\n".join(messages).encode(), result)
        lap("row (module)")
        outcomes[status] = outcomes.get(status, 0) + 1
        names.append(name)
    mark = cpu()
    pack.pack_chunk(folder, names, "summary", packscan.STEPS)
    pack.remove_unkept(folder, names, "summary", packscan.STEPS)
    spent["archive (runs.tar.xz, once per chunk)"] = cpu() - mark
    return spent, outcomes, time.perf_counter() - wall


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("molecules", nargs="?", default=os.path.join(HERE, "molecules.smi"))
    options.add_argument("--passes", type=int, default=3)
    args = options.parse_args()
    with contextlib.redirect_stderr(io.StringIO()):
        listed = smiles_molecules(args.molecules)
        name_folders(listed)
    molecules = [(m["smiles"], m["name"]) for m in listed if not m["refused"]]
    print(f"{len(molecules)} molecules, RDKit {build_rdkit.version()}, load average before: "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}\n")
    passes = []
    for k in range(args.passes):
        with tempfile.TemporaryDirectory(prefix="packscan-time-") as folder:
            passes.append(one_pass(molecules, folder))
    print("| stage | " + " | ".join(f"pass {k + 1}" for k in range(len(passes))) + " | median | ms per molecule |")
    print("|---|" + "--:|" * (len(passes) + 2))
    for stage in STAGES + ["all"]:
        values = [sum(p[0].values()) if stage == "all" else p[0][stage] for p in passes]
        median = statistics.median(values)
        print(f"| {stage} | " + " | ".join(f"{v:.2f}" for v in values)
              + f" | {median:.2f} | {1000 * median / len(molecules):.1f} |")
    total = statistics.median(sum(p[0].values()) for p in passes)
    placed = statistics.median(sum(p[0].values()) - p[0]["embed, SMILES it cannot place"] for p in passes)
    failed = passes[0][1].get("embed-failed", 0)
    print(f"\nCPU seconds per stage. Molecules per CPU second: {len(molecules) / total:.1f}, "
          f"{(len(molecules) - failed) / placed:.1f} without the {failed} SMILES ETKDG cannot place; "
          f"wall seconds per pass: {', '.join(f'{p[2]:.1f}' for p in passes)}")
    print("Outcomes: " + ", ".join(f"{k} {v}" for k, v in sorted(passes[0][1].items())))
    print(f"Load average after: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()
