"""packscan.planar_conformer on molecules a chemist screens: conjugated ones
come out flat with their strain, the rest as they were or with a warning.

Run by ctest with PYTHONPATH=<build>/python, on Debian's Python with RDKit."""
import os
import subprocess
import sys
import warnings

import pytest

import packscan

Chem = pytest.importorskip("rdkit.Chem")
from rdkit.Chem import AllChem, rdMolTransforms  # noqa: E402


def built(smiles, seed=42):
    """ETKDG and MMFF94 as a notebook user (and the screen) builds a molecule."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=seed) == 0
    AllChem.MMFFOptimizeMolecule(mol, maxIters=10000)
    return mol


def positions(mol):
    return mol.GetConformer().GetPositions()


def quiet(mol, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("error", packscan.PackscanWarning)
        return packscan.planar_conformer(mol, **options)


# name, SMILES, torsions held planar. The first two are twisted by MMFF94 in
# vacuum (54 and 90 degrees); stilbene and the thiophenes are flat already and
# must stay so.
CONJUGATED = [
    ("biphenyl", "c1ccccc1-c1ccccc1", 1),
    ("tolane", "c1ccccc1C#Cc1ccccc1", 1),
    ("stilbene", "c1ccccc1/C=C/c1ccccc1", 2),
    ("2,2'-bithiophene", "c1ccc(s1)-c1cccs1", 1),
    ("terthiophene", "c1csc(c1)-c1ccc(s1)-c1cccs1", 2),
    ("quaterthiophene", "c1csc(c1)-c1ccc(s1)-c1ccc(s1)-c1cccs1", 3),
    ("diphenylbutadiyne", "c1ccccc1C#CC#Cc1ccccc1", 1),
    ("p-terphenyl", "c1ccccc1-c1ccc(cc1)-c1ccccc1", 2),
]


@pytest.mark.parametrize("name, smiles, held", CONJUGATED, ids=[c[0] for c in CONJUGATED])
def test_conjugated_molecules_come_out_flat_with_their_strain(name, smiles, held):
    mol = built(smiles)
    made = quiet(mol)
    assert made.plane_rms < 0.05 and made.flat
    assert (made.force_field, made.warnings, len(made.torsions)) == ("mmff94", (), held)
    # MMFF94 charges an unhindered biaryl link about 15 kJ/mol for lying flat.
    assert -0.01 < made.strain_kjmol < 20.0 * held
    conformer = made.mol.GetConformer()
    for torsion in made.torsions:
        assert torsion.target_deg in (0.0, 180.0)
        reached = rdMolTransforms.GetDihedralDeg(conformer, *torsion.atoms)
        assert abs((reached - torsion.target_deg + 180.0) % 360.0 - 180.0) < 0.01
    # packscan judges the same flatness.
    assert packscan.Molecule.from_rdkit(made.mol).plane_rms == round(made.plane_rms, 2)
    # The input is left as it was.
    assert Chem.MolToSmiles(made.mol) == Chem.MolToSmiles(mol) and mol.GetNumConformers() == 1


def test_twisted_links_cost_what_the_force_field_says():
    biphenyl = quiet(built("c1ccccc1-c1ccccc1"))
    assert biphenyl.torsions[0].relaxed_deg % 180.0 == pytest.approx(126.1, abs=5.0)  # 54 degrees from flat
    assert 10.0 < biphenyl.strain_kjmol < 20.0
    # p-terphenyl has two such links.
    terphenyl = quiet(built("c1ccccc1-c1ccc(cc1)-c1ccccc1"))
    assert terphenyl.strain_kjmol == pytest.approx(2 * biphenyl.strain_kjmol, rel=0.1)
    # Tolane's rings turn almost freely about the alkyne.
    assert 0.0 < quiet(built("c1ccccc1C#Cc1ccccc1")).strain_kjmol < 3.0


def test_the_torsion_through_an_alkyne_spans_the_linear_unit():
    made = quiet(built("c1ccccc1C#Cc1ccccc1"))
    (torsion,) = made.torsions
    atoms = [made.mol.GetAtomWithIdx(k) for k in torsion.atoms]
    assert all(a.GetIsAromatic() for a in atoms)
    assert made.mol.GetBondBetweenAtoms(torsion.atoms[1], torsion.atoms[2]) is None  # ipso to ipso'
    assert made.mol.GetBondBetweenAtoms(*torsion.atoms[:2]) and made.mol.GetBondBetweenAtoms(*torsion.atoms[2:])


@pytest.mark.parametrize("name, smiles, held", [
    ("styrene", "C=Cc1ccccc1", 1),
    ("nitrobenzene", "O=[N+]([O-])c1ccccc1", 1),
    ("acetophenone", "CC(=O)c1ccccc1", 1),
    ("1,3-butadiene", "C=CC=C", 1),
    ("phenylacetylene: a terminal alkyne", "C#Cc1ccccc1", 0),
    ("benzonitrile", "N#Cc1ccccc1", 0),
    ("methyl phenyl sulfone: S=O is no conjugation", "CS(=O)(=O)c1ccccc1", 0),
    ("ethylbenzene", "CCc1ccccc1", 0),
    ("1-phenylpropyne: a methyl end", "CC#Cc1ccccc1", 0),
    ("naphthalene: ring bonds", "c1ccc2ccccc2c1", 0),
])
def test_which_torsions_are_held(name, smiles, held):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        made = packscan.planar_conformer(built(smiles))
    assert len(made.torsions) == held


@pytest.mark.parametrize("start, planar", [(35.0, 0.0), (145.0, 180.0)])
def test_the_nearest_planar_value_keeps_s_cis_and_s_trans(start, planar):
    mol = built("c1ccc(s1)-c1cccs1")
    sulphurs = [a.GetIdx() for a in mol.GetAtoms() if a.GetSymbol() == "S"]
    link = [b for b in mol.GetBonds() if b.GetBondType() == Chem.BondType.SINGLE and not b.IsInRing()
            and b.GetBeginAtom().GetSymbol() == "C" and b.GetEndAtom().GetSymbol() == "C"][0]
    ends = [link.GetBeginAtomIdx(), link.GetEndAtomIdx()]
    s_first = [s for s in sulphurs if mol.GetBondBetweenAtoms(s, ends[0])][0]
    s_second = [s for s in sulphurs if mol.GetBondBetweenAtoms(s, ends[1])][0]
    rdMolTransforms.SetDihedralDeg(mol.GetConformer(), s_first, *ends, s_second, start)
    made = quiet(mol)
    s_c_c_s = rdMolTransforms.GetDihedralDeg(made.mol.GetConformer(), s_first, *ends, s_second)
    assert abs(abs(s_c_c_s) - planar) < 0.01


def test_a_seeded_build_gives_the_same_bits():
    first = quiet(built("c1csc(c1)-c1ccc(s1)-c1cccs1", seed=7))
    second = quiet(built("c1csc(c1)-c1ccc(s1)-c1cccs1", seed=7))
    assert positions(first.mol).tobytes() == positions(second.mol).tobytes()
    assert first.strain_kjmol == second.strain_kjmol


def test_nothing_to_planarise_gives_the_conformer_as_given():
    benzene = built("c1ccccc1")
    made = quiet(benzene)
    assert positions(made.mol).tobytes() == positions(benzene).tobytes()
    assert (made.torsions, made.strain_kjmol, made.flat, made.warnings) == ((), 0.0, True, ())
    assert "no single bond between conjugated parts" in made.notes[0]


@pytest.mark.parametrize("name, smiles, held, says", [
    ("4,4'-di-tert-butylbiphenyl", "CC(C)(C)c1ccc(cc1)-c1ccc(cc1)C(C)(C)C", 1,
     "with 1 torsion between conjugated parts held planar"),
    ("ethane", "CC", 0, "no single bond between conjugated parts to hold planar"),
    ("o-terphenyl", "c1ccccc1-c1ccccc1-c1ccccc1", 2, "costs"),
    ("2-methylbiphenyl", "Cc1ccccc1-c1ccccc1", 1, "atoms clash in the planar form"),
])
def test_what_cannot_be_made_flat_says_so(name, smiles, held, says):
    mol = built(smiles)
    mol.SetProp("_Name", name)
    with pytest.warns(packscan.PackscanWarning, match=f"^{name}: .*{says}"):
        made = packscan.planar_conformer(mol)
    assert len(made.torsions) == held
    assert any(says in text for text in made.warnings)
    # The planar-constrained conformer is still what comes back.
    for torsion in made.torsions:
        reached = rdMolTransforms.GetDihedralDeg(made.mol.GetConformer(), *torsion.atoms)
        assert abs((reached - torsion.target_deg + 180.0) % 360.0 - 180.0) < 0.01


def test_not_flat_means_beyond_packscans_own_limit():
    assert packscan.FLATNESS_TOLERANCE == 0.5
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        # 2,2'-dimethylbiphenyl held planar lies 0.59 Å from its plane, just beyond.
        for smiles in ("CC(C)(C)c1ccc(cc1)-c1ccc(cc1)C(C)(C)C", "CC", "CC(=O)c1ccccc1", "Cc1ccccc1-c1ccccc1C"):
            made = packscan.planar_conformer(built(smiles))
            molecule = packscan.Molecule.from_rdkit(made.mol)
            assert made.flat == ("non-flat" not in packscan.scan(molecule).flags), smiles


def test_uff_where_mmff94_has_no_types():
    made = quiet(built_uff("c1ccccc1-c1ccc[te]1"))
    assert (made.force_field, len(made.torsions)) == ("uff", 1)
    assert made.plane_rms < 0.05


def built_uff(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=42) == 0
    AllChem.UFFOptimizeMolecule(mol, maxIters=10000)
    return mol


def test_a_molecule_it_cannot_use_is_refused_with_the_way_forward():
    with pytest.raises(ValueError, match="no conformer: embed it first"):
        packscan.planar_conformer(Chem.AddHs(Chem.MolFromSmiles("c1ccccc1-c1ccccc1")))
    bare = Chem.MolFromSmiles("c1ccccc1")
    AllChem.EmbedMolecule(bare, randomSeed=42)
    with pytest.raises(ValueError, match="6 hydrogens without coordinates"):
        packscan.planar_conformer(bare)
    with pytest.raises(ValueError, match="no conformer 3"):
        packscan.planar_conformer(built("c1ccccc1"), conf_id=3)


def test_the_package_imports_without_rdkit():
    blocked = "import sys; sys.modules['rdkit'] = None; import packscan; print(packscan.planar_conformer.__name__)"
    out = subprocess.run([sys.executable, "-c", blocked], capture_output=True, text=True, env=dict(os.environ))
    assert (out.returncode, out.stdout) == (0, "planar_conformer\n"), out.stderr
