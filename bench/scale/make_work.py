#!/usr/bin/python3
"""Builds a work folder of a screen of ROWS molecules from a real one: the
chunks of a screened work folder (bench/screening/molecules.smi by default,
screened here with run-chunk -j 2 when SOURCE is not given) copied again and
again, each copy's rows with names, input names, lines, SMILES, geometry
paths and duplicate keys of their own, as a screen of that many distinct
molecules would have them. Every chunk has the files a finished chunk has;
the archives of the first COPIES_REPACKED copies hold their runs under the
copies' names (the report page reads its packings from those), the others
are byte copies of the source chunk's archive, the same size.

    PYTHONPATH=build/python bench/scale/make_work.py OUT [--rows 1000000] [--source WORK]

The SMILES of a copy is the source SMILES with an atom map number on its
first atom, so that it is distinct and RDKit still reads it. Prints what it
made: chunks, rows, files and bytes."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from packscan.screen import pack
from packscan.screen.common import csv_line

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCREEN = os.path.join(SOURCE, "tools", "screen", "packscan-screen")
MOLECULES = os.path.join(SOURCE, "bench", "screening", "molecules.smi")
COPIES_REPACKED = 100
MAP = 424242


def screened_source(folder):
    """A work folder of molecules.smi in one chunk, screened with the defaults."""
    work = os.path.join(folder, "source")
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(folder, "cache"))
    subprocess.run([SCREEN, "split", MOLECULES, "--chunk", "100000", "-o", work], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    subprocess.run([SCREEN, "run-chunk", os.path.join(work, "chunks", "0"), "-j", "2"], check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return work


def mapped_smiles(smiles):
    """The SMILES with the atom map number MAP on its first atom, to be
    replaced by each copy's own; the SMILES as it is where RDKit reads none."""
    from rdkit import Chem, RDLogger
    RDLogger.DisableLog("rdApp.*")
    mol = Chem.MolFromSmiles(smiles) if smiles else None
    if mol is None or mol.GetNumAtoms() == 0:
        return None
    mol.GetAtomWithIdx(0).SetAtomMapNum(MAP)
    return Chem.MolToSmiles(mol, canonical=False)


def read_chunk(chunk):
    import csv
    with open(os.path.join(chunk, "results.csv"), newline="", encoding="utf-8") as table:
        rows = list(csv.reader(table))
    with open(os.path.join(chunk, "geometry_keys.tsv"), encoding="utf-8") as keys:
        keys = [line.rstrip("\n").split("\t") for line in keys]
    with open(os.path.join(chunk, "molecules.jsonl"), encoding="utf-8") as table:
        molecules = [json.loads(line) for line in table]
    return rows[0], rows[1:], keys, molecules


def main():
    options = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    options.add_argument("out")
    options.add_argument("--rows", type=int, default=1_000_000)
    options.add_argument("--source", help="a screened work folder of one chunk (default: molecules.smi, screened now)")
    args = options.parse_args()
    if os.path.exists(args.out):
        sys.exit(f"{args.out} exists")
    scratch = tempfile.mkdtemp(prefix="packscan-scale-source-")
    try:
        source = args.source or screened_source(scratch)
        make(source, args.out, args.rows)
    finally:
        shutil.rmtree(scratch, True)


def make(source, out, rows_wanted):
    chunk0 = os.path.join(source, "chunks", "0")
    header, rows, keys, molecules = read_chunk(chunk0)
    at = {name: k for k, name in enumerate(header)}
    mapped = [mapped_smiles(m["smiles"]) for m in molecules]
    per_chunk = len(rows)
    copies = -(-rows_wanted // per_chunk)
    os.makedirs(os.path.join(out, "chunks"))
    with open(os.path.join(chunk0, "settings.json"), "rb") as data:
        settings = data.read()
    split = ["chunk\tmolecules\n"]
    for copy in range(copies):
        count = min(per_chunk, rows_wanted - copy * per_chunk)
        chunk = os.path.join(out, "chunks", str(copy))
        os.makedirs(chunk)
        names = {}
        table, key_lines, chunk_molecules = [csv_line(header)], [], []
        for j in range(count):
            row, molecule = list(rows[j]), dict(molecules[j])
            line = copy * per_chunk + j + 1
            name = f"{molecule['name']}-c{copy}"
            names[molecule["name"]] = name
            smiles = mapped[j].replace(f":{MAP}]", f":{copy + 1}]") if mapped[j] else molecule["smiles"]
            row[at["name"]] = name
            row[at["line"]] = str(line)
            row[at["input_name"]] = f"{molecule['given']}-c{copy}"
            row[at["smiles"]] = smiles
            if row[at["geometry"]]:
                row[at["geometry"]] = f"chunks/{copy}/runs/{name}/{os.path.basename(row[at['geometry']])}"
            table.append(csv_line(row))
            key = keys[j][1]
            key_lines.append(f"{line}\t{(key + '-' + str(copy)) if key else ''}\n")
            chunk_molecules.append(json.dumps(dict(molecule, line=line, given=f"{molecule['given']}-c{copy}",
                                                   name=name, smiles=smiles)) + "\n")
        for file, text in (("results.csv", "".join(table)), ("geometry_keys.tsv", "".join(key_lines)),
                           ("molecules.jsonl", "".join(chunk_molecules)), (".lock", ""),
                           ("progress.json", json.dumps({"molecules": count, "done": count}) + "\n"),
                           ("done", "")):
            with open(os.path.join(chunk, file), "w", encoding="utf-8", newline="") as written:
                written.write(text)
        with open(os.path.join(chunk, "settings.json"), "wb") as written:
            written.write(settings)
        if copy < COPIES_REPACKED:
            repack(chunk0, chunk, names)
        else:
            shutil.copyfile(os.path.join(chunk0, pack.ARCHIVE), os.path.join(chunk, pack.ARCHIVE))
        split.append(f"{copy}\t{count}\n")
        if copy % 500 == 0:
            print(f"{copy} of {copies} chunks", file=sys.stderr, flush=True)
    with open(os.path.join(out, "split.tsv"), "w") as written:
        written.write("".join(split))
    files, size = 0, 0
    for root, _, names in os.walk(out):
        for name in names:
            files += 1
            size += os.lstat(os.path.join(root, name)).st_size
    print(f"{out}: {copies} chunks, {rows_wanted} rows, {files} files, {size / 1e9:.2f} GB")


def repack(source_chunk, chunk, names):
    """The source chunk's archive with its runs under the copy's names."""
    runs = pack.packed_runs(source_chunk, list(names), files=None)
    writer = pack.ArchiveWriter(chunk, "summary")
    for old, new in names.items():
        writer.add(new, sorted(runs.get(old, {}).items()))
    writer.publish()


if __name__ == "__main__":
    main()
