"""How RDKit builds a geometry from SMILES: every setting that decides the
atoms, in one place, so that the geometry cache keys on all of them. Loading
this file loads no RDKit chemistry: a screen whose geometries are all cached
never pays for it."""

# The elements packscan has van der Waals parameters for.
PARAMETER_ELEMENTS = ("S", "C", "H", "N", "O")
ATOM_LIMIT = 100
# ETKDG tries again from new random distances when a check of the structure
# fails, and an attempt that succeeds gives the same atoms whatever the
# bound. Of the 221 benchmark molecules it places, 154 took one attempt, 217
# at most five, three took 11, 16 and 27; every small drug-like molecule
# tried took at most three. A SMILES of an impossible ring system fails
# every attempt at 10 to 40 ms each, so the bound is what such a line costs:
# 10 attempts, a fifth of a second, where 30 took up to a second.
EMBED_ATTEMPTS = 10
# Enough for the flexible chains of 60-atom molecules; RDKit's default of
# 200 leaves some of them unconverged.
MMFF_ITERATIONS = 10000
CHARGE_TOLERANCE = 0.01  # e, the bound packscan-listing holds a net charge to
# Changes whenever the build code changes what it makes of a SMILES, so that
# cached geometries of an older build are not taken for this one's.
BUILD_CODE = 2


def rdkit_version():
    import rdkit  # its version only: rdkit.Chem is what takes time to load
    return rdkit.__version__


def rdkit_recipe(seed, charges):
    """Every setting that decides what RDKit makes of a SMILES, the SMILES
    aside."""
    return {"builder": "rdkit", "builder_version": rdkit_version(), "build_code": BUILD_CODE,
            "embedding": f"ETKDGv3, {EMBED_ATTEMPTS} attempts", "seed": seed,
            "optimisation": f"MMFF94 or UFF, {MMFF_ITERATIONS} iterations", "charges": charges,
            "charge_tolerance": CHARGE_TOLERANCE, "elements": list(PARAMETER_ELEMENTS), "atom_limit": ATOM_LIMIT}
