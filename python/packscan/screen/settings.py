"""Every setting that decides the geometry built for a SMILES, in one object
that goes to the builder whole: whatever keys on how a geometry was built (a
cache of geometries, the row's build facts) sees all of them."""
import dataclasses

import packscan

BUILDERS = ("rdkit", "obabel")
CHARGE_MODELS = ("mmff94", "gasteiger")
# default: the force field's minimum of the molecule alone; planar: the
# torsions between conjugated parts held flat (packscan.planar_conformer).
CONFORMERS = ("default", "planar")
# packscan's element tables, by name: standard, S, C, H, N and O; extended
# adds F, Cl, Br, I, P, Si and B.
ELEMENT_TABLES = tuple(packscan.ELEMENT_TABLES)


@dataclasses.dataclass(frozen=True)
class BuildSettings:
    builder: str = "rdkit"
    charges: str = "mmff94"
    seed: int = 42  # RDKit's random seed
    conformer: str = "default"  # planar with RDKit only
    # The element table the molecules are scanned with. It leaves the atoms of
    # a geometry alone but decides which molecules are refused before any
    # build (no-parameters).
    elements: str = "standard"
