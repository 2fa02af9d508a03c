"""3-D geometries with partial charges from SMILES with RDKit: sanitisation
decides what a SMILES is, ETKDG with a fixed seed places the atoms, MMFF94
optimises them to convergence and gives the charges (Gasteiger's when MMFF94
cannot type the molecule or its charges do not add up to its formal charge).
The same SMILES, seed and RDKit give the same atoms to the last bit."""
import logging
import math
import re
import warnings

import rdkit
from rdkit import Chem, rdBase
from rdkit.Chem import rdDistGeom, rdForceFieldHelpers, rdPartialCharges
from rdkit.ForceField import rdForceField  # noqa: F401  (registers the force field classes)

import packscan

from .built import Built, BuildFacts
from .common import BuildRefused
from .recipe import EMBED_ATTEMPTS, MMFF_ITERATIONS

TIMESTAMP = re.compile(r"^\[\d\d:\d\d:\d\d\] ")


class Messages(logging.Handler):
    """Collects what RDKit logs while a molecule is built, without the time
    stamps, so that a row's messages are the same on every run."""

    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        for line in record.getMessage().splitlines():
            line = TIMESTAMP.sub("", line).strip()
            if line:
                self.lines.append(line)

    def take(self):
        lines, self.lines = self.lines, []
        return lines


LOG = Messages()


def capture_rdkit_log():
    rdBase.LogToPythonLogger()
    logger = logging.getLogger("rdkit")
    logger.handlers = [LOG]
    logger.propagate = False
    logger.setLevel(logging.INFO)


capture_rdkit_log()


def version():
    return rdkit.__version__


def parse(smiles):
    LOG.take()
    mol = Chem.MolFromSmiles(smiles, sanitize=False)
    if mol is None:
        said = [line for line in LOG.take() if "Failed parsing SMILES" not in line]
        raise BuildRefused("invalid-smiles", "RDKit cannot read the SMILES: " + "; ".join(said or ["no reason given"]))
    try:
        Chem.SanitizeMol(mol)
    except Exception as error:  # RDKit raises its own classes for each kind of fault
        raise BuildRefused("invalid-smiles", f"RDKit refuses the SMILES: {error}")
    LOG.take()
    return mol


def one_fragment(mol, messages):
    """The molecule itself, or the largest fragment of a SMILES of several
    (a salt, a solvate) when one is larger than every other; the rule
    applied, for the row."""
    fragments = Chem.GetMolFrags(mol, asMols=True)
    if len(fragments) == 1:
        return mol, "single"
    sizes = [f.GetNumHeavyAtoms() for f in fragments]
    largest = max(sizes)
    if sizes.count(largest) > 1:
        raise BuildRefused("multiple-fragments", f"the SMILES holds {len(fragments)} fragments and "
                           f"{sizes.count(largest)} of them have the most heavy atoms ({largest}); "
                           "give one molecule per line")
    kept = fragments[sizes.index(largest)]
    left_out = [Chem.MolToSmiles(f) for f in fragments if f is not kept]
    messages.append(f"packscan-screen: the SMILES holds {len(fragments)} fragments; the largest "
                    f"({largest} heavy atoms) is scanned, left out: {' '.join(left_out)}")
    return kept, f"largest-of-{len(fragments)}"


def check_scannable(mol, table="standard"):
    """Refuses what packscan cannot scan with the element table named
    `table` before any time goes into building."""
    known = packscan.ELEMENT_TABLES[table]
    elements = sorted({a.GetSymbol() for a in mol.GetAtoms()} - set(known))
    if elements:
        has = "packscan has" if table == "standard" else f"packscan's {table} element table has"
        raise BuildRefused("no-parameters", f"the molecule holds {', '.join(elements)}: {has} van der "
                           f"Waals parameters for {', '.join(known)} only, and an atom without "
                           "them would take no part in the van der Waals energy")
    charge = Chem.GetFormalCharge(mol)
    if charge:
        charged = [f"{a.GetSymbol()}{a.GetIdx() + 1} {a.GetFormalCharge():+d}"
                   for a in mol.GetAtoms() if a.GetFormalCharge()]
        raise BuildRefused("charged", f"the molecule carries a net formal charge of {charge:+d} "
                           f"(atoms {', '.join(charged[:4])}{', ...' if len(charged) > 4 else ''}): its copies "
                           "repel each other without counter-ions, so it is not scanned")
    atoms = mol.GetNumAtoms() + sum(a.GetTotalNumHs() for a in mol.GetAtoms())
    if atoms > packscan.MAX_ATOMS:
        raise BuildRefused("too-many-atoms", f"the molecule has {atoms} atoms with its hydrogens and "
                           f"packscan takes at most {packscan.MAX_ATOMS}")


def embed(mol, seed):
    parameters = rdDistGeom.ETKDGv3()
    parameters.randomSeed = seed
    parameters.maxIterations = EMBED_ATTEMPTS
    parameters.numThreads = 1
    if rdDistGeom.EmbedMolecule(mol, parameters) < 0:
        said = LOG.take()
        raise BuildRefused("embed-failed", f"RDKit's ETKDG found no 3-D structure in {EMBED_ATTEMPTS} attempts "
                           f"(seed {seed}): the SMILES may describe a strained or impossible ring system"
                           + (f" ({'; '.join(said)})" if said else ""))


def optimise(mol, messages):
    """MMFF94 to convergence, or UFF where MMFF94 has no types; the force
    field used and MMFF94's properties (None without its types)."""
    properties = rdForceFieldHelpers.MMFFGetMoleculeProperties(mol)
    if properties is not None:
        field = rdForceFieldHelpers.MMFFGetMoleculeForceField(mol, properties)
        name = "mmff94"
    else:
        said = LOG.take()
        messages.append("packscan-screen: MMFF94 has no atom types for this molecule"
                        + (f" ({'; '.join(said)})" if said else "") + "; UFF optimises it instead")
        if not rdForceFieldHelpers.UFFHasAllMoleculeParams(mol):
            raise BuildRefused("no-force-field", "neither MMFF94 nor UFF has parameters for every atom: "
                               + "; ".join(LOG.take() or ["no reason given"]))
        field = rdForceFieldHelpers.UFFGetMoleculeForceField(mol)
        name = "uff"
    if field.Minimize(maxIts=MMFF_ITERATIONS) != 0:
        messages.append(f"packscan-screen: warning: the {name.upper()} optimisation did not converge in "
                        f"{MMFF_ITERATIONS} iterations; the geometry is where it stopped")
    return name, properties


def planar(mol, messages):
    """The planar conformer of the optimised molecule (packscan.planar_conformer),
    its strain for the row, kJ/mol with two decimals, and the molecule flags
    it earns ("strained" beyond packscan.STRAIN_PER_TORSION_BOUND); what it
    noted goes to the row's messages."""
    with warnings.catch_warnings():
        # Its warnings go to the row, not to the worker's standard error.
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        made = packscan.planar_conformer(mol, max_iterations=MMFF_ITERATIONS)
    messages += ["packscan-screen: planar conformer: " + text for text in made.notes]
    messages += ["packscan-screen: warning: planar conformer: " + text for text in made.warnings]
    strain = f"{made.strain_kjmol:.2f}"
    return made.mol, "0.00" if strain == "-0.00" else strain, "strained" if made.strained else ""


def partial_charges(mol, properties, wanted, messages):
    """The charges and the model that gave them: MMFF94's when asked for and
    they add up to the formal charge, else Gasteiger's."""
    formal = Chem.GetFormalCharge(mol)
    if wanted == "mmff94" and properties is not None:
        charges = [properties.GetMMFFPartialCharge(k) for k in range(mol.GetNumAtoms())]
        if abs(sum(charges) - formal) <= packscan.NET_CHARGE_LIMIT:
            return charges, "mmff94"
        of = f"formal charge {formal:+d}" if formal else "no net formal charge"
        messages.append(f"packscan-screen: MMFF94's charges add up to {sum(charges):+.3f} e for a molecule of "
                        f"{of}; Gasteiger's charges are used instead")
    elif wanted == "mmff94":
        messages.append("packscan-screen: without MMFF94 atom types, Gasteiger's charges are used")
    rdPartialCharges.ComputeGasteigerCharges(mol, throwOnParamFailure=False)
    charges = [a.GetDoubleProp("_GasteigerCharge") for a in mol.GetAtoms()]
    if not all(math.isfinite(q) for q in charges):
        raise BuildRefused("no-charges", "Gasteiger's method gives no charge for some atoms: "
                           + "; ".join(LOG.take() or ["no reason given"]))
    return charges, "gasteiger"


def build(smiles, settings):
    """What RDKit makes of the SMILES with the BuildSettings (a Built): the
    atoms, how they were built and the canonical SMILES of the whole input;
    or, when no geometry is built, the status and reason, with the facts
    known by then."""
    messages = []
    facts = BuildFacts(builder="rdkit", builder_version=version(), seed=str(settings.seed),
                       conformer=settings.conformer, conformer_flags="")
    canonical = ""
    try:
        mol = parse(smiles)
        canonical = Chem.MolToSmiles(mol)
        mol, facts.fragments = one_fragment(mol, messages)
        check_scannable(mol, settings.elements)
        mol = Chem.AddHs(mol)
        embed(mol, settings.seed)
        facts.force_field, properties = optimise(mol, messages)
        if settings.conformer == "planar":
            mol, facts.strain_kjmol, facts.conformer_flags = planar(mol, messages)
        charges, facts.charge_model = partial_charges(mol, properties, settings.charges, messages)
    except BuildRefused as refused:
        return Built(refused.status, str(refused), messages, facts, canonical, [])
    messages += ["rdkit: " + line for line in LOG.take()]
    positions = mol.GetConformer().GetPositions()
    atoms = [atom_line(a.GetSymbol(), *positions[k], charges[k]) for k, a in enumerate(mol.GetAtoms())]
    return Built("ok", "", messages, facts, canonical, atoms)


def atom_line(element, x, y, z, charge):
    """An XYZ line with the partial charge as a fifth column, as the
    geometry file holds it and packscan-listing reads it."""
    return f"{element} {x:.6f} {y:.6f} {z:.6f} {charge:.6f}"
