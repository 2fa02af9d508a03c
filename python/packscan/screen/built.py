"""What a molecule's build made, as typed records: BuildFacts, how its
geometry was built (build.json and the row's build columns), and Built,
RDKit's outcome for a SMILES as the geometry cache keeps it."""
import dataclasses
from typing import List, Optional

BUILD_FACTS = ("builder", "builder_version", "seed", "force_field", "charge_model", "fragments", "conformer",
               "strain_kjmol")
# A fact of the build kept in build.json but not a column: the molecule flags
# its conformer earns ("strained": a planar conformer beyond
# packscan.STRAIN_PER_TORSION_BOUND), which the chunk puts into the row.
CONFORMER_FLAGS = "conformer_flags"


@dataclasses.dataclass
class BuildFacts:
    """How a molecule's geometry was built, each fact as the row shows it
    (empty where it does not apply). conformer_flags is None where RDKit
    made no conformer; it is then left out of build.json."""
    builder: str = ""
    builder_version: str = ""
    seed: str = ""
    force_field: str = ""
    charge_model: str = ""
    fragments: str = ""
    conformer: str = ""
    strain_kjmol: str = ""
    conformer_flags: Optional[str] = None

    def as_dict(self):
        """The facts as build.json and the cache keep them."""
        return {name: value for name, value in dataclasses.asdict(self).items() if value is not None}

    @classmethod
    def from_dict(cls, kept, **defaults):
        """The facts a cache entry keeps (each a text); those it lacks take
        `defaults`, else are empty (conformer_flags None)."""
        return cls(**{**defaults, **{f.name: kept[f.name] for f in dataclasses.fields(cls) if f.name in kept}})


@dataclasses.dataclass
class Built:
    """RDKit's outcome for a SMILES: status "ok" and the atoms as XYZ lines
    with the charge as a fifth column, or a refusal's status and reason;
    how it was built; the canonical SMILES of the whole input (empty when
    the SMILES could not be read) and the messages of the build."""
    status: str
    reason: str
    messages: List[str]
    facts: BuildFacts
    canonical_smiles: str
    atoms: List[str]

    def entry_fields(self):
        """The fields a cache entry keeps of it."""
        return dict(status=self.status, reason=self.reason, messages=self.messages, facts=self.facts.as_dict(),
                    canonical_smiles=self.canonical_smiles, atoms=self.atoms)

    @classmethod
    def from_entry(cls, entry, **defaults):
        """A cache entry's outcome; facts it lacks take `defaults`."""
        return cls(entry["status"], entry["reason"], list(entry["messages"]),
                   BuildFacts.from_dict(entry["facts"], **defaults), entry["canonical_smiles"], list(entry["atoms"]))
