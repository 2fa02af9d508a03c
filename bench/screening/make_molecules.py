#!/usr/bin/python3
"""Writes the screening benchmark's molecules: flat aromatic cores with two
substituents each, as `SMILES NAME` lines, only C, H, N, O and S, neutral,
20 to 80 atoms with hydrogens, as many of each ten as the cores give. The same list every time (fixed seed).

    bench/screening/make_molecules.py > bench/screening/molecules.smi
"""
import random
import subprocess

# Cores with two places for substituents, {0} and {1}.
CORES = {
    "benzene": "c1cc({0})ccc1{1}",
    "mbenzene": "c1c({0})cccc1{1}",
    "naphthalene": "c1cc2cc({0})ccc2cc1{1}",
    "biphenyl": "c1cc({0})ccc1-c1ccc({1})cc1",
    "thiophene": "c1c({0})sc({1})c1",
    "bithiophene": "c1c({0})sc(c1)-c1ccc({1})s1",
    "furan": "c1c({0})oc({1})c1",
    "pyridine": "c1cc({0})ncc1{1}",
    "pyrimidine": "c1nc({0})ncc1{1}",
    "indole": "c1cc2c(cc1{0})cc([nH]2){1}",
    "benzothiophene": "c1cc2c(cc1{0})cc(s2){1}",
    "quinoline": "c1cc2c(cc1{0})ccc(n2){1}",
    "carbazole": "c1cc2c(cc1{0})[nH]c1ccc({1})cc12",
    "dibenzofuran": "c1cc2c(cc1{0})oc1ccc({1})cc12",
    "fluorenone": "c1cc2c(cc1{0})C(=O)c1cc({1})ccc12",
    "stilbene": "c1cc({0})ccc1/C=C/c1ccc({1})cc1",
    "benzamide": "c1cc({0})ccc1C(=O)Nc1ccc({1})cc1",
    "anthracene": "c1cc2cc3cc({0})ccc3cc2cc1{1}",
    "pyrene": "c1cc2ccc3cc({0})cc4ccc(c1{1})c2c34",
    "terthiophene": "c1c({0})sc(c1)-c1ccc(s1)-c1ccc({1})s1",
}
SUBSTITUENTS = {
    "H": "[H]", "me": "C", "et": "CC", "ome": "OC", "oh": "O", "nh2": "N", "nme2": "N(C)C",
    "no2": "[N+](=O)[O-]", "cho": "C=O", "ac": "C(C)=O", "cn": "C#N", "conh2": "C(N)=O",
    "cooh": "C(=O)O", "sme": "SC", "nhac": "NC(C)=O", "coome": "C(=O)OC",
    "obu": "OCCCC", "hex": "CCCCCC", "ph": "c1ccccc1", "th": "c1cccs1", "bz": "C(=O)c1ccccc1",
    "nhph": "Nc1ccccc1",
}
COUNT = 240


def atoms_with_hydrogens(smiles):
    out = subprocess.run(["obabel", "-ismi", "-h", "-otxt", "--append", "atoms"], input="\n".join(smiles) + "\n",
                         capture_output=True, text=True, check=True).stdout
    return [int(line.split()[-1]) for line in out.splitlines()]


def main():
    candidates = []
    names = sorted(SUBSTITUENTS)
    for core, pattern in CORES.items():
        for i, first in enumerate(names):
            for second in names[i:]:
                smiles = pattern.format(SUBSTITUENTS[first], SUBSTITUENTS[second])
                candidates.append((smiles.replace("([H])", "").replace("[H]", ""), f"{core}_{first}_{second}"))
    random.Random(10).shuffle(candidates)
    sizes = atoms_with_hydrogens([smiles for smiles, _ in candidates])
    # The same number from each size band of ten atoms, as far as the cores reach.
    bands = {}
    for candidate, n in zip(candidates, sizes):
        if 20 <= n <= 80:
            bands.setdefault(min(n, 79) // 10, []).append(candidate)
    chosen = []
    while len(chosen) < COUNT and any(bands.values()):
        for band in sorted(bands):
            if bands[band] and len(chosen) < COUNT:
                chosen.append(bands[band].pop(0))
    print("# Screening benchmark: written by bench/screening/make_molecules.py")
    for smiles, name in chosen:
        print(smiles, name)


if __name__ == "__main__":
    main()
