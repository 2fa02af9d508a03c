"""How RDKit builds a geometry from SMILES: every setting that decides the
atoms, in one place, so that the geometry cache keys on all of them. Loading
this file loads no RDKit chemistry: a screen whose geometries are all cached
never pays for it."""
import dataclasses
import os
import sys

from .common import sha256_hex, write_atomically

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
# Changes whenever the build code changes what it makes of a SMILES, so that
# cached geometries of an older build are not taken for this one's.
BUILD_CODE = 2


def rdkit_library():
    """RDKit's core library file, found where `import rdkit` would find
    the package, or None."""
    for folder in sys.path:
        package = os.path.join(folder or ".", "rdkit")
        if os.path.isfile(os.path.join(package, "__init__.py")):
            found = sorted(name for name in os.listdir(package) if name.startswith("rdBase."))
            return os.path.join(package, found[0]) if found else None
    return None


def rdkit_version(memo_folder=None):
    """RDKit's version. Loading rdkit for it takes a fiftieth of a second,
    which a chunk of cached geometries feels: with a memo folder the version
    is noted there for these very RDKit files (path, size, time, inode) and
    read back while they stay the same."""
    library = rdkit_library() if memo_folder else None
    memo = None
    if library:
        facts = os.stat(library)
        identity = f"{library}\n{facts.st_size}\n{facts.st_mtime_ns}\n{facts.st_ino}\n"
        memo = os.path.join(memo_folder, "rdkit-" + sha256_hex(identity)[:16])
        try:
            with open(memo, encoding="utf-8") as noted:
                text = noted.read()
            if text.startswith(identity) and text[len(identity):].strip():
                return text[len(identity):].strip()
        except (OSError, ValueError):
            pass
    import rdkit  # its version only: rdkit.Chem is what takes time to load
    if memo:
        try:
            write_atomically(memo, identity + rdkit.__version__ + "\n", sync=False)
        except OSError:
            pass
    return rdkit.__version__


def rdkit_recipe(build, packscan, memo_folder=None):
    """Every setting that decides what RDKit makes of a SMILES, the SMILES
    aside: the BuildSettings whole, RDKit's version, the bounds of this build
    code and, for planar conformers, a digest of the module's code that makes
    them. The element table is there as its symbols, the elements a molecule
    may hold without being refused: a refusal kept under one table is never
    taken for another's outcome, and the standard table's recipe is the one
    every standard screen has had."""
    recipe = {**dataclasses.asdict(build), "builder_version": rdkit_version(memo_folder), "build_code": BUILD_CODE,
              "embedding": f"ETKDGv3, {EMBED_ATTEMPTS} attempts",
              "optimisation": f"MMFF94 or UFF, {MMFF_ITERATIONS} iterations",
              "charge_tolerance": packscan.NET_CHARGE_LIMIT, "elements": list(packscan.ELEMENT_TABLES[build.elements]),
              "atom_limit": packscan.MAX_ATOMS}
    if build.conformer == "planar":
        with open(os.path.join(os.path.dirname(packscan.__file__), "conformers.py"), encoding="utf-8") as code:
            recipe["planar_code"] = sha256_hex(code.read())[:16]
    return recipe
