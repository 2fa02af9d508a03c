"""The geometry cache: what RDKit made of a SMILES with every build setting,
kept so that a second screen of the same list, or a duplicate line, skips
the build and gives the same row.

An entry is keyed by a hash of the SMILES as given and every setting that
decides the atoms (recipe.rdkit_recipe). The SMILES as given, not its
canonical form: RDKit's atoms depend on the order of the atoms in the
SMILES, so two spellings of a molecule are two builds. An entry holds its
key, settings and SMILES, and is taken only when its digest and all three
are this build's: a damaged entry, or one another build wrote, is built
again and kept anew, never used. Outcomes that another run would repeat are
kept, a refusal such as `embed-failed` included; nothing that went wrong
outside the molecule is.

The entries live in pack files, CACHE/geometries-2/*.pack, so that a cache
of a million geometries is tens of files, not a million. Each run-chunk
writes its own pack (a name of its own: host, process, random), entry by
entry under a temporary name, and puts it in place, complete, when a chunk
ends; a pack is never written again. Any number of jobs share a cache on a
network file system without a lock: writers never share a file, readers
read only packs that are complete, and a rename is atomic there too. When
there are many packs of about one size, the run-chunk that made one more
merges them into one (the entries whose digests hold, once each), so that a
lookup reads a few packs whatever the number of jobs. Only regular files are
read, opened without waiting: a FIFO or a device put in the cache is passed
over, never waited on.

A pack: a header line, the entries (JSON, zlib-compressed), an index sorted
by key (key, offset, length and SHA-256 digest of each stored entry), a
fan-out table over the keys' first bits, and a trailer that locates them.

The layout of before, one JSON file per entry (geometries-1/xx/KEY.json),
is not read: `packscan-screen cache migrate` takes its entries over."""
import array
import json
import os
import re
import struct
import sys
import time
import zlib

from .common import abandon_file, python_sha256, remove_quietly, sha256_hex
from .pack import open_regular, read_all

LAYOUT = "geometries-2"
OLD_LAYOUT = "geometries-1"
ENTRY_FORMAT = 1
HEADER = b"packscan geometry pack 1\n"
RECORD = struct.Struct("<32sQI32s")  # key, offset, length, digest of the stored bytes
TRAILER = struct.Struct("<8sQIB3x8s")  # mark, index offset, entries, fan-out bits, end mark
TRAILER_MARK, TRAILER_END = b"PKSCANIX", b"PKSCAN.\n"
FANOUT = struct.Struct("<I")
LARGEST_FANOUT_BITS = 16
# Packs of about one size (the same power of 4 of their entries) are merged
# when there are this many: a cache then has at most MERGE_PACKS - 1 packs
# per power of 4, a few tens for millions of entries.
MERGE_PACKS = 4
# A temporary pack untouched this long was left by a writer that was killed.
STALE_SECONDS = 7 * 24 * 3600
# Statuses a build ends with that another build with the same settings would
# end with too.
KEPT_STATUSES = {"ok", "invalid-smiles", "multiple-fragments", "no-parameters", "charged", "too-many-atoms",
                 "embed-failed", "no-force-field", "no-charges"}


def default_folder():
    """$XDG_CACHE_HOME/packscan, or ~/.cache/packscan."""
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "packscan")


def entry_key(recipe, smiles):
    return sha256_hex(json.dumps({"recipe": recipe, "smiles": smiles}, sort_keys=True))


def fanout_bits(count):
    """Bits of the key that pick a bucket: about four entries a bucket."""
    return min(max((count - 1).bit_length() - 2, 0), LARGEST_FANOUT_BITS)


def bucket(key, bits):
    return int.from_bytes(key[:4], "big") >> (32 - bits) if bits else 0


class Pack:
    """A complete pack, open for reading: its index read bucket by bucket."""

    def __init__(self, path):
        self.path = path
        self.fd = open_regular(path)
        try:
            size = os.fstat(self.fd).st_size
            if size < len(HEADER) + TRAILER.size or read_all(self.fd, len(HEADER)) != HEADER:
                raise ValueError("not a pack")
            mark, self.index, self.count, self.bits, end = TRAILER.unpack(
                read_all(self.fd, TRAILER.size, size - TRAILER.size))
            fanout_size = ((1 << self.bits) + 1) * FANOUT.size
            if (mark, end) != (TRAILER_MARK, TRAILER_END) or self.bits > LARGEST_FANOUT_BITS or \
                    self.index + self.count * RECORD.size + fanout_size + TRAILER.size != size:
                raise ValueError("not a pack")
            self.fanout = array.array("I")
            self.fanout.frombytes(read_all(self.fd, fanout_size, self.index + self.count * RECORD.size))
            if sys.byteorder != "little":
                self.fanout.byteswap()
        except BaseException:
            os.close(self.fd)
            raise

    def find(self, key):
        """(offset, length, digest) of the key's entry, or None."""
        b = bucket(key, self.bits)
        low, high = min(self.fanout[b], self.count), min(self.fanout[b + 1], self.count)
        if low >= high:
            return None
        records = read_all(self.fd, (high - low) * RECORD.size, self.index + low * RECORD.size)
        for k in range(high - low):
            found, offset, length, digest = RECORD.unpack_from(records, k * RECORD.size)
            if found == key:
                return offset, length, digest
        return None

    def read(self, offset, length, digest):
        """The entry stored there, when its digest holds; else None."""
        if offset + length > self.index:
            return None
        try:
            stored = read_all(self.fd, length, offset)
        except OSError:
            return None
        if python_sha256()(stored).digest() != digest:
            return None
        try:
            return json.loads(zlib.decompress(stored))
        except (zlib.error, ValueError, UnicodeDecodeError):
            return None

    def records(self):
        """Every (key, offset, length, digest) of the index, in key order."""
        data = read_all(self.fd, self.count * RECORD.size, self.index)
        return [RECORD.unpack_from(data, k * RECORD.size) for k in range(self.count)]

    def close(self):
        os.close(self.fd)


class PackWriter:
    """A pack being written: entries appended under a temporary name, put in
    place with its index by `commit`."""

    def __init__(self, folder):
        host = re.sub(r"[^A-Za-z0-9_-]", "_", os.uname().nodename)
        self.name = f"{host}.{os.getpid()}.{os.urandom(6).hex()}"
        self.path = os.path.join(folder, self.name + ".pack")
        self.part = os.path.join(folder, f".{self.name}.part")
        self.out = open(os.open(self.part, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC | os.O_NOFOLLOW,
                                0o666), "wb")
        self.out.write(HEADER)
        self.records = {}

    def add_stored(self, key, stored):
        if key in self.records:
            return
        offset = self.out.tell()
        self.out.write(stored)
        self.records[key] = (offset, len(stored), python_sha256()(stored).digest())

    def read(self, key):
        """An entry this writer holds, read back from its file."""
        offset, length, _ = self.records[key]
        self.out.flush()
        with open(self.part, "rb") as data:
            data.seek(offset)
            return json.loads(zlib.decompress(data.read(length)))

    def commit(self):
        """Writes the index, syncs the pack and puts it in place; None when
        it holds no entry (nothing is put in place)."""
        if not self.records:
            self.abandon()
            return None
        index = self.out.tell()
        keys = sorted(self.records)
        bits = fanout_bits(len(keys))
        self.out.write(b"".join(RECORD.pack(key, *self.records[key]) for key in keys))
        counts = [0] * ((1 << bits) + 1)
        for key in keys:
            counts[bucket(key, bits) + 1] += 1
        for k in range(1, len(counts)):
            counts[k] += counts[k - 1]
        self.out.write(b"".join(FANOUT.pack(c) for c in counts))
        self.out.write(TRAILER.pack(TRAILER_MARK, index, len(keys), bits, TRAILER_END))
        self.out.flush()
        os.fsync(self.out.fileno())
        self.out.close()
        os.rename(self.part, self.path)
        return self.path

    def abandon(self):
        abandon_file(self.out, self.part)


def stored_bytes(entry):
    return zlib.compress(json.dumps(entry, sort_keys=True, separators=(",", ":")).encode("utf-8"), 6)


def pack_paths(folder):
    """The complete packs of a cache's layout folder, in name order: files
    named *.pack, whatever they are (a pack that is no regular file is
    passed over when opened)."""
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return [os.path.join(folder, n) for n in sorted(names) if n.endswith(".pack") and not n.startswith(".")]


def open_packs(folder):
    """Every pack that can be read; those that cannot (gone meanwhile, no
    regular file, damaged) are passed over."""
    packs = []
    for path in pack_paths(folder):
        try:
            packs.append(Pack(path))
        except (OSError, ValueError, struct.error):
            continue
    return packs


class GeometryCache:
    """The cache of one run-chunk: lookups in every complete pack (in the
    workers, whose packs the parent opened before forking them), and the
    outcomes the workers built, kept by the parent in a pack of its own."""

    def __init__(self, folder, recipe):
        self.root = folder
        self.folder = os.path.join(folder, LAYOUT)
        self.recipe = recipe
        self.write_problem = None  # why entries are no longer written, once writing failed
        self.packs = open_packs(self.folder)
        self.writer = None
        self.outbox = []  # in a worker: the outcomes built since the last message

    def key(self, smiles):
        return entry_key(self.recipe, smiles)

    def holds(self, smiles):
        """Whether some pack has an entry for the SMILES (not yet checked)."""
        key = bytes.fromhex(self.key(smiles))
        return self.pending(key) or any(p.find(key) for p in self.packs)

    def pending(self, key):
        return self.writer is not None and key in self.writer.records

    def lookup(self, smiles):
        """The entry for the SMILES, or None when there is none that is
        whole (its digest holds) and this build's."""
        key = self.key(smiles)
        raw = bytes.fromhex(key)
        for pack in self.packs:
            found = pack.find(raw)
            if found is None:
                continue
            entry = pack.read(*found)
            if entry is not None and self.sound(entry, key, smiles):
                return entry
        return None

    def sound(self, entry, key, smiles):
        try:
            if (entry["format"], entry["key"], entry["recipe"], entry["smiles"]) != (ENTRY_FORMAT, key, self.recipe, smiles):
                return False
            return entry_sound(entry)
        except (KeyError, TypeError, AttributeError):
            return False

    def store(self, smiles, status, reason, messages, facts, canonical_smiles, atoms):
        """In a worker: notes an outcome for the parent to keep."""
        if status not in KEPT_STATUSES:
            return
        key = self.key(smiles)
        self.outbox.append((key, stored_bytes(
            {"format": ENTRY_FORMAT, "key": key, "recipe": self.recipe, "smiles": smiles, "status": status,
             "reason": reason, "messages": messages, "facts": facts, "canonical_smiles": canonical_smiles,
             "atoms": atoms})))

    def take_outbox(self):
        taken, self.outbox = self.outbox, []
        return taken

    def keep(self, stored):
        """In the parent: keeps what the workers built in this run-chunk's
        pack. A cache that cannot be written is left alone from then on, and
        `write_problem` says why: the screen goes on without it."""
        if self.write_problem or not stored:
            return
        try:
            if self.writer is None:
                os.makedirs(self.folder, exist_ok=True)
                self.writer = PackWriter(self.folder)
            for key, data in stored:
                self.writer.add_stored(bytes.fromhex(key), data)
        except OSError as error:
            self.fail(error)

    def pending_entry(self, smiles):
        """An outcome this run-chunk built and holds in its pack to come, for
        a later line of the same SMILES; None when it holds none."""
        key = bytes.fromhex(self.key(smiles))
        if self.write_problem or not self.pending(key):
            return None
        try:
            return self.writer.read(key)
        except (OSError, ValueError, zlib.error):
            return None

    def commit(self):
        """Puts this run-chunk's pack in place (at the end of a chunk), then
        merges packs of about one size when there are many. True when the
        pack could not be put in place (`write_problem` says why)."""
        if self.writer is None or self.write_problem:
            return False
        writer, self.writer = self.writer, None
        try:
            path = writer.commit()
        except OSError as error:
            writer.abandon()
            self.fail(error)
            return True
        if path:
            try:
                self.packs.insert(0, Pack(path))
            except (OSError, ValueError, struct.error):
                pass
            try:
                merge_packs(self.folder)
            except OSError:
                pass  # merging is for speed only: the packs stay as they are
        return False

    def abandon(self):
        """Drops the pack to come (a chunk that stopped)."""
        if self.writer is not None:
            self.writer.abandon()
            self.writer = None

    def fail(self, error):
        if self.writer is not None:
            self.writer.abandon()
            self.writer = None
        self.write_problem = f"cannot write in the geometry cache {self.folder}: {error.strerror or error}"

    def old_layout_note(self):
        """A note when the cache holds entries in the layout of before, which
        is not read; None otherwise."""
        if os.path.isdir(os.path.join(self.root, OLD_LAYOUT)):
            return (f"the geometry cache {self.root} holds entries of an earlier layout ({OLD_LAYOUT}), which this "
                    f"screen does not read: packscan-screen cache migrate --cache {self.root} takes them over")
        return None


def entry_sound(entry):
    """Whether an entry has the form of one: its fields of their kinds, an
    outcome that is kept, and for `ok` atom lines of five fields."""
    if entry["status"] not in KEPT_STATUSES or not all(isinstance(m, str) for m in entry["messages"]):
        return False
    if not isinstance(entry["reason"], str) or not isinstance(entry["canonical_smiles"], str):
        return False
    if not all(isinstance(k, str) and isinstance(v, str) for k, v in entry["facts"].items()):
        return False
    if entry["status"] == "ok":
        return bool(entry["atoms"]) and all(atom_line_sound(line) for line in entry["atoms"])
    return entry["atoms"] == []


def atom_line_sound(line):
    fields = line.split(" ") if isinstance(line, str) else []
    if len(fields) != 5 or not fields[0].isalpha():
        return False
    try:
        return all(abs(float(v)) < 1e6 for v in fields[1:])
    except ValueError:
        return False


def merge_packs(folder, now=None):
    """Merges packs of about one size when MERGE_PACKS of them are there:
    the entries whose digests hold, once per key, go into a new pack, which
    is put in place before the merged ones are removed (a pack another
    merger removed first is passed over). Removes temporary packs whose
    writers were killed long ago."""
    now = time.time() if now is None else now
    for name in os.listdir(folder):
        if name.startswith(".") and name.endswith(".part"):
            try:
                if now - os.lstat(os.path.join(folder, name)).st_mtime > STALE_SECONDS:
                    remove_quietly(os.path.join(folder, name))
            except OSError:
                pass
    tiers = {}
    for pack in open_packs(folder):
        tiers.setdefault(max(pack.count, 1).bit_length() // 2, []).append(pack)
    for packs in tiers.values():
        if len(packs) >= MERGE_PACKS:
            merge(folder, packs)
        for pack in packs:
            pack.close()


def merge(folder, packs):
    writer = PackWriter(folder)
    try:
        for pack in packs:
            for key, offset, length, digest in pack.records():
                if key in writer.records or offset + length > pack.index:
                    continue
                try:
                    stored = read_all(pack.fd, length, offset)
                except OSError:
                    continue
                if python_sha256()(stored).digest() == digest:
                    writer.add_stored(key, stored)
        writer.commit()
    except BaseException:
        writer.abandon()
        raise
    for pack in packs:
        remove_quietly(pack.path)


def entries(cache_folder):
    """Every entry of a cache whose digest holds, by key (for tests and
    inspection)."""
    found = {}
    for pack in open_packs(os.path.join(cache_folder, LAYOUT)):
        for key, offset, length, digest in pack.records():
            entry = pack.read(offset, length, digest)
            if entry is not None:
                found.setdefault(key.hex(), entry)
        pack.close()
    return found


def migrate(cache_folder):
    """Takes the entries of the layout of before (geometries-1/xx/KEY.json)
    into one pack, then removes them: those that read as sound entries of
    their own key (each file opened only when it is a regular file, never
    waited on). Returns (entries taken, files passed over)."""
    old = os.path.join(cache_folder, OLD_LAYOUT)
    if not os.path.isdir(old):
        return 0, 0
    folder = os.path.join(cache_folder, LAYOUT)
    os.makedirs(folder, exist_ok=True)
    writer = PackWriter(folder)
    taken, passed, done = 0, 0, []
    try:
        for root, _, names in os.walk(old):
            for name in sorted(names):
                path = os.path.join(root, name)
                done.append(path)
                entry = read_old_entry(path)
                if entry is None or entry["key"] != name[:-len(".json")]:
                    passed += 1
                    continue
                writer.add_stored(bytes.fromhex(entry["key"]), stored_bytes(entry))
                taken += 1
        writer.commit()
    except BaseException:
        writer.abandon()
        raise
    for path in done:
        remove_quietly(path)
    for root, folders, _ in os.walk(old, topdown=False):
        for name in folders:
            try:
                os.rmdir(os.path.join(root, name))
            except OSError:
                pass
    try:
        os.rmdir(old)
    except OSError:
        pass
    return taken, passed


def read_old_entry(path):
    if not path.endswith(".json"):
        return None
    try:
        fd = open_regular(path)
    except OSError:
        return None
    try:
        with os.fdopen(fd, "rb") as data:
            entry = json.loads(data.read())
        if entry["format"] != ENTRY_FORMAT or entry["key"] != entry_key(entry["recipe"], entry["smiles"]):
            return None
        return entry if entry_sound(entry) else None
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None

