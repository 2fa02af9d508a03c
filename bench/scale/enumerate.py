#!/usr/bin/python3
"""Writes a list of COUNT molecules (default 10,000) for a real screen at
scale: substituents enumerated on flat scaffolds with RDKit, one or two per
scaffold, every product checked and written canonical by RDKit, neutral,
of S, C, H, N and O, at most 100 atoms with hydrogens, each once. The same
list every time (a fixed seed picks them).

    /usr/bin/python3 bench/scale/enumerate.py [COUNT] > molecules-10k.smi

Scaffolds hold [*:1] and [*:2] where substituents go; a substituent's [*]
is where it joins (RDKit's molzip), so no ring label of one clashes with
another's."""
import random
import sys

from rdkit import Chem, RDLogger

SCAFFOLDS = {
    "benzene": "c1cc([*:1])ccc1[*:2]", "mbenzene": "c1c([*:1])cccc1[*:2]", "obenzene": "c1ccc([*:1])c([*:2])c1",
    "naphthalene": "c1cc2cc([*:1])ccc2cc1[*:2]", "biphenyl": "c1cc([*:1])ccc1-c1ccc([*:2])cc1",
    "thiophene": "c1c([*:1])sc([*:2])c1", "bithiophene": "c1c([*:1])sc(c1)-c1ccc([*:2])s1",
    "furan": "c1c([*:1])oc([*:2])c1", "pyridine": "c1cc([*:1])ncc1[*:2]", "pyrimidine": "c1nc([*:1])ncc1[*:2]",
    "pyrazine": "c1nc([*:1])cnc1[*:2]", "indole": "c1cc2c(cc1[*:1])cc([nH]2)[*:2]",
    "benzofuran": "c1cc2c(cc1[*:1])cc(o2)[*:2]", "benzothiophene": "c1cc2c(cc1[*:1])cc(s2)[*:2]",
    "quinoline": "c1cc2c(cc1[*:1])ccc(n2)[*:2]", "carbazole": "c1cc2c(cc1[*:1])[nH]c1ccc([*:2])cc12",
    "dibenzofuran": "c1cc2c(cc1[*:1])oc1ccc([*:2])cc12", "fluorenone": "c1cc2c(cc1[*:1])C(=O)c1cc([*:2])ccc12",
    "stilbene": "c1cc([*:1])ccc1/C=C/c1ccc([*:2])cc1", "benzamide": "c1cc([*:1])ccc1C(=O)Nc1ccc([*:2])cc1",
    "anthracene": "c1cc2cc3cc([*:1])ccc3cc2cc1[*:2]", "phenanthrene": "c1ccc2c(c1[*:1])ccc1cc([*:2])ccc12",
    "pyrene": "c1cc2ccc3cc([*:1])cc4ccc(c1[*:2])c2c34", "terthiophene": "c1c([*:1])sc(c1)-c1ccc(s1)-c1ccc([*:2])s1",
    "benzoxazole": "c1cc2oc([*:1])nc2cc1[*:2]", "benzimidazole": "c1cc2[nH]c([*:1])nc2cc1[*:2]",
    "acridine": "c1cc2nc3cc([*:1])ccc3cc2cc1[*:2]", "xanthone": "c1cc2oc3ccc([*:1])cc3c(=O)c2cc1[*:2]",
}
SUBSTITUENTS = {
    "H": "[H][*]", "me": "C[*]", "et": "CC[*]", "pr": "CCC[*]", "ipr": "CC(C)[*]", "tbu": "CC(C)(C)[*]",
    "ome": "CO[*]", "oet": "CCO[*]", "oh": "O[*]", "nh2": "N[*]", "nhme": "CN[*]", "nme2": "CN(C)[*]",
    "no2": "O=[N+]([O-])[*]", "cho": "O=C[*]", "ac": "CC(=O)[*]", "cn": "N#C[*]", "conh2": "NC(=O)[*]",
    "cooh": "OC(=O)[*]", "coome": "COC(=O)[*]", "sme": "CS[*]", "so2me": "CS(=O)(=O)[*]", "nhac": "CC(=O)N[*]",
    "vinyl": "C=C[*]", "ethynyl": "C#C[*]", "obu": "CCCCO[*]", "hex": "CCCCCC[*]", "ph": "c1ccccc1[*]",
    "th": "c1ccsc1[*]", "py": "c1ccncc1[*]", "fur": "c1ccoc1[*]", "bz": "O=C(c1ccccc1)[*]",
    "nhph": "c1ccccc1N[*]", "oph": "c1ccccc1O[*]", "morph": "C1COCCN1[*]", "pip": "C1CCNCC1[*]",
}
ATOM_LIMIT = 100
ELEMENTS = {"S", "C", "H", "N", "O"}


def product(scaffold, first, second):
    """The molecule with both substituents joined, canonical; None when it
    is not one packscan screens."""
    pieces = Chem.MolFromSmiles(scaffold)
    for mapped, substituent in ((1, first), (2, second)):
        group = Chem.MolFromSmiles(substituent)
        for atom in group.GetAtoms():
            if atom.GetAtomicNum() == 0:
                atom.SetAtomMapNum(mapped)
        pieces = Chem.CombineMols(pieces, group)
    mol = Chem.molzip(pieces)
    if mol is None:
        return None
    mol = Chem.RemoveHs(mol)
    Chem.SanitizeMol(mol)
    if Chem.GetFormalCharge(mol) or {a.GetSymbol() for a in mol.GetAtoms()} - ELEMENTS:
        return None
    if mol.GetNumAtoms() + sum(a.GetTotalNumHs() for a in mol.GetAtoms()) > ATOM_LIMIT:
        return None
    return Chem.MolToSmiles(mol)


def main():
    RDLogger.DisableLog("rdApp.*")
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    names = sorted(SUBSTITUENTS)
    candidates = [(scaffold, first, second) for scaffold in sorted(SCAFFOLDS)
                  for first in names for second in names]
    random.Random(29).shuffle(candidates)
    seen, written = set(), 0
    print(f"# {count} molecules enumerated by bench/scale/enumerate.py")
    for scaffold, first, second in candidates:
        smiles = product(SCAFFOLDS[scaffold], SUBSTITUENTS[first], SUBSTITUENTS[second])
        if smiles is None or smiles in seen:
            continue
        seen.add(smiles)
        print(smiles, f"{scaffold}_{first}_{second}")
        written += 1
        if written == count:
            break
    if written < count:
        sys.exit(f"enumerate: only {written} distinct molecules")


if __name__ == "__main__":
    main()
