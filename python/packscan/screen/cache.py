"""The geometry cache: what RDKit made of a SMILES with every build setting,
kept so that a second screen of the same list, or a duplicate line, skips
the build and gives the same row.

One file per entry, named by its key, a hash of the SMILES as given and
every setting that decides the atoms (build_recipe). The SMILES as given,
not its canonical form: RDKit's atoms depend on the order of the atoms in
the SMILES, so two spellings of a molecule are two builds. An entry holds
its key, settings and SMILES, and is taken only when all three are this
build's: a damaged entry, or one written by another build, is rebuilt and
replaced. Each writer writes under a name of its own and renames (atomic
within a folder, on NFS too), so any number of jobs can share a cache.
Outcomes that another run would repeat are kept, a refusal such as
`embed-failed` included; nothing that went wrong outside the molecule is."""
import json
import os

from .common import remove_quietly, sha256_hex, temporary_name

LAYOUT = "geometries-1"
ENTRY_FORMAT = 1
# Statuses a build ends with that another build with the same settings would
# end with too.
KEPT_STATUSES = {"ok", "invalid-smiles", "multiple-fragments", "no-parameters", "charged", "too-many-atoms",
                 "embed-failed", "no-force-field", "no-charges"}


def default_folder():
    """$XDG_CACHE_HOME/packscan, or ~/.cache/packscan."""
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "packscan")


class GeometryCache:
    def __init__(self, folder, recipe):
        self.folder = os.path.join(folder, LAYOUT)
        self.recipe = recipe
        self.write_problem = None  # why entries are no longer written, once writing failed

    def key(self, smiles):
        return sha256_hex(json.dumps({"recipe": self.recipe, "smiles": smiles}, sort_keys=True))

    def path(self, key):
        return os.path.join(self.folder, key[:2], key + ".json")

    def holds(self, smiles):
        """Whether an entry for the SMILES is there (not yet checked)."""
        return os.path.isfile(self.path(self.key(smiles)))

    def lookup(self, smiles):
        """The entry for the SMILES, or None when there is none or it is not
        one this build can take."""
        key = self.key(smiles)
        try:
            with open(self.path(key), encoding="utf-8") as stored:
                entry = json.load(stored)
        except (OSError, ValueError):
            return None
        return entry if self.sound(entry, key, smiles) else None

    def sound(self, entry, key, smiles):
        try:
            if (entry["format"], entry["key"], entry["recipe"], entry["smiles"]) != (ENTRY_FORMAT, key, self.recipe, smiles):
                return False
            if entry["status"] not in KEPT_STATUSES or not all(isinstance(m, str) for m in entry["messages"]):
                return False
            if not isinstance(entry["reason"], str) or not isinstance(entry["canonical_smiles"], str):
                return False
            if not all(isinstance(k, str) and isinstance(v, str) for k, v in entry["facts"].items()):
                return False
            if entry["status"] == "ok":
                return bool(entry["atoms"]) and all(atom_line_sound(line) for line in entry["atoms"])
            return entry["atoms"] == []
        except (KeyError, TypeError, AttributeError):
            return False

    def store(self, smiles, status, reason, messages, facts, canonical_smiles, atoms):
        """Keeps an outcome. A cache that cannot be written is left alone
        from then on, and `write_problem` says why: the screen goes on
        without it."""
        if self.write_problem or status not in KEPT_STATUSES:
            return
        key = self.key(smiles)
        entry = {"format": ENTRY_FORMAT, "key": key, "recipe": self.recipe, "smiles": smiles, "status": status,
                 "reason": reason, "messages": messages, "facts": facts, "canonical_smiles": canonical_smiles,
                 "atoms": atoms}
        path = self.path(key)
        part = None
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            fd, part = temporary_name(path)
            with open(fd, "w", encoding="utf-8") as out:
                json.dump(entry, out)
            os.replace(part, path)
        except OSError as error:
            if part:
                remove_quietly(part)
            self.write_problem = f"cannot write in the geometry cache {self.folder}: {error.strerror}"


def atom_line_sound(line):
    fields = line.split(" ") if isinstance(line, str) else []
    if len(fields) != 5 or not fields[0].isalpha():
        return False
    try:
        return all(abs(float(v)) < 1e6 for v in fields[1:])
    except ValueError:
        return False
