"""Every setting that decides the geometry built for a SMILES, in one object
that goes to the builder whole: whatever keys on how a geometry was built (a
cache of geometries, the row's build facts) sees all of them."""
import dataclasses

BUILDERS = ("rdkit", "obabel")
CHARGE_MODELS = ("mmff94", "gasteiger")
# default: the force field's minimum of the molecule alone; planar: the
# torsions between conjugated parts held flat (packscan.planar_conformer).
CONFORMERS = ("default", "planar")


@dataclasses.dataclass(frozen=True)
class BuildSettings:
    builder: str = "rdkit"
    charges: str = "mmff94"
    seed: int = 42  # RDKit's random seed
    conformer: str = "default"  # planar with RDKit only
