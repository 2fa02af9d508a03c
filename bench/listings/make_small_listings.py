#!/usr/bin/python3
"""Writes the small benchmark molecules glycine-zwitterion/ and pyrene/.

Each folder holds the molecule as an XYZ file with MMFF94 charges in a fifth
column (RDKit: ETKDGv3 with random seed 42, MMFF94 optimisation of up to 2000
steps, MMFF94 partial charges) and the listing packscan-listing builds from it
with its defaults. With Debian 12's RDKit (2022.09) running it again gives the
same files, byte for byte.

    bench/listings/make_small_listings.py build/packscan-listing
"""
import os
import subprocess
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = {"glycine-zwitterion": "[NH3+]CC(=O)[O-]", "pyrene": "c1cc2ccc3cccc4ccc(c1)c2c34"}


def xyz_text(name, smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = 42
    if AllChem.EmbedMolecule(mol, params) != 0:
        raise SystemExit(f"{name}: RDKit could not embed {smiles}")
    charges = AllChem.MMFFGetMoleculeProperties(mol)
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    conformer = mol.GetConformer()
    lines = [str(mol.GetNumAtoms()), f"{name} from RDKit ETKDG seed 42, MMFF94 optimised, MMFF94 charges"]
    for atom in mol.GetAtoms():
        p = conformer.GetAtomPosition(atom.GetIdx())
        q = charges.GetMMFFPartialCharge(atom.GetIdx())
        lines.append(f"{atom.GetSymbol()} {p.x:.6f} {p.y:.6f} {p.z:.6f} {q:.6f}")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    builder = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    for name, smiles in MOLECULES.items():
        folder = os.path.join(here, name)
        os.makedirs(folder, exist_ok=True)
        xyz = os.path.join(folder, f"{name}.xyz")
        with open(xyz, "w") as out:
            out.write(xyz_text(name, smiles))
        subprocess.run([builder, xyz, "-o", os.path.join(folder, "atp.dat")], check=True)


if __name__ == "__main__":
    main()
