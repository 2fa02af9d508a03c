"""A chunk's archive, CHUNK/runs.tar.xz: the run folders of its molecules in
one file, whatever the chunk's size, read back one run at a time.

It is a tar archive compressed with xz, which `tar -xJf` unpacks as any
other: the runs are packed a few at a time, each group its own xz stream
(xz reads streams one after the other as one), and after the tar's end a
last stream holds an index of which stream holds each run. A run is read
back by decompressing its stream alone, so packscan.load() of a molecule
costs the same in a chunk of ten molecules as in one of a million.

By default (--keep summary or best) a run keeps what packscan.load() and the
page need and what Result.write() cannot write again: result.json, atp.dat,
the run record, and the screen's own files (status, stderr, build.json, the
geometry). The report and the coordinate files are left out: Result.write()
of the loaded run writes them again, byte for byte. Chunks packed before
this archive have runs.tar.gz, read by scanning it from its start."""
import errno
import io
import lzma
import os
import stat
import tarfile

from .common import ScreenError, abandon_file, remove_quietly, temporary_name

ARCHIVE = "runs.tar.xz"
OLD_ARCHIVE = "runs.tar.gz"
INDEX_HEADER = "packscan chunk archive index 1"
# Uncompressed bytes of runs per xz stream: big enough that xz finds what
# runs share (their result files have the same layout), small enough that
# reading one run back is quick (a millisecond or two).
STREAM_BYTES = 1024 * 1024
# xz's fastest preset with a hash chain of four bytes and short matches, in
# its fast mode: over bench/screening/molecules.smi 8.8 KB a run where
# gzip -6 gives 10.7 KB, in about the same time.
FILTERS = [{"id": lzma.FILTER_LZMA2, "preset": 0, "mf": lzma.MF_HC4, "nice_len": 32, "mode": lzma.MODE_FAST}]
# The files packscan.load() reads of a run folder.
LOAD_FILES = ("result.json", "atp.dat", ".packscan-record")
BEST_FILE = "best.xyz"
# Files that --keep report leaves unpacked in each run folder (with the
# geometry): the report and the run's result, which packscan.load,
# packscan-summary and packscan-packing read, with the run record, so that
# they can still tell they are the last run's.
REPORT_FILES = ("rb872.dat", "result.json", "status", "stderr", "build.json", ".packscan-record")
LOCK_FILE = ".packscan-lock"
XZ_MAGIC = b"\xfd7zXZ\x00"
XZ_FOOTER = 12


def rewritten_files(steps):
    """The files of a run that Result.write() writes again from result.json:
    the report and the coordinate file of each step."""
    return {"rb872.dat"} | {f"coord{k}.xyz" for k in range(1, steps + 1)}


def open_regular(path):
    """A descriptor of the file, opened without waiting (a FIFO put in its
    place never blocks) and only when it is a regular file; OSError
    otherwise."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | os.O_NOFOLLOW)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(errno.EINVAL, "not a regular file", path)
    except BaseException:
        os.close(fd)
        raise
    return fd


def read_all(fd, size, offset=0):
    data = bytearray()
    while len(data) < size:
        got = os.pread(fd, size - len(data), offset + len(data))
        if not got:
            raise OSError(errno.EIO, "the file ends early")
        data += got
    return bytes(data)


def tar_entry(name, data):
    """One regular file of a tar archive: its header (GNU's, which holds
    any length of name) and its content, padded to whole blocks. No time,
    owner or mode of the machine: the same runs give the same bytes."""
    info = tarfile.TarInfo(name)
    info.size, info.mode, info.mtime = len(data), 0o644, 0
    return info.tobuf(format=tarfile.GNU_FORMAT, encoding="utf-8", errors="surrogateescape") + data + \
        b"\0" * (-len(data) % tarfile.BLOCKSIZE)


class ArchiveWriter:
    """Writes a chunk's archive under a name of its own beside it; `publish`
    puts it in place, complete, or not at all."""

    def __init__(self, chunk, keep):
        self.path = os.path.join(chunk, ARCHIVE)
        self.keep = keep
        fd, self.part = temporary_name(self.path)
        self.out = os.fdopen(fd, "wb")
        self.block = []
        self.block_size = 0
        self.block_runs = []
        self.index = []

    def add(self, name, files):
        """A run's files, [(file name, bytes)], in order."""
        for file, data in files:
            entry = tar_entry(f"runs/{name}/{file}", data)
            self.block.append(entry)
            self.block_size += len(entry)
        self.block_runs.append(name)
        if self.block_size >= STREAM_BYTES:
            self.flush()

    def flush(self):
        if not self.block_runs:
            return
        stream = lzma.compress(b"".join(self.block), format=lzma.FORMAT_XZ, filters=FILTERS)
        offset = self.out.tell()
        self.out.write(stream)
        self.index += [(offset, len(stream), name) for name in self.block_runs]
        self.block, self.block_size, self.block_runs = [], 0, []

    def publish(self):
        """Ends the archive (the tar's end, then the index in a stream of its
        own), syncs it and puts it in place without replacing an archive
        another run-chunk put there meanwhile; False when one did."""
        self.flush()
        index = f"{INDEX_HEADER} keep={self.keep}\n" + "".join(f"{o}\t{n}\t{name}\n" for o, n, name in self.index)
        self.out.write(lzma.compress(b"\0" * (2 * tarfile.BLOCKSIZE) + index.encode("utf-8", "surrogateescape"),
                                     format=lzma.FORMAT_XZ, filters=FILTERS))
        self.out.flush()
        os.fsync(self.out.fileno())
        self.out.close()
        try:
            os.link(self.part, self.path)
        except FileExistsError:
            return False
        except OSError as error:  # a file system without hard links
            if error.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.ENOSYS, errno.EMLINK):
                raise
            os.replace(self.part, self.path)
            return True
        finally:
            remove_quietly(self.part)
        return True

    def abandon(self):
        abandon_file(self.out, self.part)


def remove_left_parts(chunk):
    """Removes the unfinished archives of run-chunks that were killed while
    they packed the chunk (this one holds its lock)."""
    prefix = f".{ARCHIVE}."
    for name in os.listdir(chunk):
        if name.startswith(prefix) and name.endswith(".part"):
            remove_quietly(os.path.join(chunk, name))


def run_files(folder, keep, steps):
    """The files of a run folder that go into the archive, in name order:
    with --keep summary or best what Result.write() cannot write again, with
    --keep report what is not left unpacked (atp.dat and the coordinate
    files). Never the lock (a marker of a run in that folder), nor best.xyz,
    which stays unpacked."""
    left_out = {LOCK_FILE, BEST_FILE}
    if keep in ("summary", "best"):
        left_out |= rewritten_files(steps)
    names = sorted(os.listdir(folder))
    if keep == "report":
        return [n for n in names if n not in left_out and n not in REPORT_FILES and not n.startswith("geometry.")]
    return [n for n in names if n not in left_out]


def pack_chunk(chunk, names, keep, steps):
    """Packs the runs of a chunk (by folder name, in order) into its archive.
    A run file that vanishes while it is read means another run-chunk packs
    the chunk too (a file system without locks): ScreenError, and nothing is
    put in place."""
    runs = os.path.join(chunk, "runs")
    writer = ArchiveWriter(chunk, keep)
    try:
        for name in names:
            folder = os.path.join(runs, name)
            files = []
            for file in run_files(folder, keep, steps) if os.path.isdir(folder) else []:
                try:
                    with open(os.path.join(folder, file), "rb") as data:
                        files.append((file, data.read()))
                except FileNotFoundError:
                    raise ScreenError(f"{os.path.join(folder, file)} vanished while {chunk} was packed: another "
                                      "run-chunk is packing the chunk (on a file system without locks); run each "
                                      "chunk once at a time")
            writer.add(name, files)
        published = writer.publish()
    except BaseException:
        writer.abandon()
        raise
    return published


def remove_unkept(chunk, names, keep, steps):
    """Removes, once the archive is in place, what the chunk does not keep
    unpacked: with --keep summary every run folder, with best all but
    best.xyz, with report what the archive holds; then the folders left
    empty."""
    runs = os.path.join(chunk, "runs")
    for name in names:
        folder = os.path.join(runs, name)
        try:
            files = os.listdir(folder)
        except (FileNotFoundError, NotADirectoryError):
            continue
        for file in files:
            kept = (keep == "best" and file == BEST_FILE) or \
                (keep == "report" and (file in REPORT_FILES or file.startswith("geometry.")))
            if not kept:
                remove_quietly(os.path.join(folder, file))
        try:
            os.rmdir(folder)
        except OSError:
            pass
    try:
        os.rmdir(runs)
    except OSError:
        pass


def archive_keep(chunk):
    """The --keep the chunk's archive was packed with, from its index; None
    for an archive of before (runs.tar.gz), whose member list says what it
    holds."""
    index = read_index(os.path.join(chunk, ARCHIVE))
    return index[0] if index else None


# Reading

def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        if byte < 0x80:
            return value, at
        shift += 7


def last_stream(fd, size):
    """Where the last xz stream of the file begins, from its footer and
    index; None when the file does not end in one."""
    if size < 2 * XZ_FOOTER:
        return None
    footer = read_all(fd, XZ_FOOTER, size - XZ_FOOTER)
    if footer[10:12] != b"YZ":
        return None
    index_size = (int.from_bytes(footer[4:8], "little") + 1) * 4
    if index_size + 2 * XZ_FOOTER > size:
        return None
    index = read_all(fd, index_size, size - XZ_FOOTER - index_size)
    if index[0] != 0:
        return None
    try:
        count, at = varint(index, 1)
        blocks = 0
        for _ in range(count):
            unpadded, at = varint(index, at)
            _, at = varint(index, at)
            blocks += (unpadded + 3) // 4 * 4
    except IndexError:
        return None
    start = size - XZ_FOOTER - index_size - blocks - XZ_FOOTER
    if start < 0 or read_all(fd, len(XZ_MAGIC), start) != XZ_MAGIC:
        return None
    return start


_indexes = {}


def read_index(path):
    """(keep, {run name: (offset, length) of its stream}) of an archive, or
    None when the file is no such archive. Kept per process while the file
    stays the same."""
    try:
        fd = open_regular(path)
    except OSError:
        return None
    try:
        facts = os.fstat(fd)
        identity = (path, facts.st_ino, facts.st_size, facts.st_mtime_ns)
        if identity in _indexes:
            return _indexes[identity]
        start = last_stream(fd, facts.st_size)
        if start is None:
            return None
        try:
            text = lzma.decompress(read_all(fd, facts.st_size - start, start), format=lzma.FORMAT_XZ)
        except lzma.LZMAError:
            return None
    finally:
        os.close(fd)
    lines = text.lstrip(b"\0").decode("utf-8", "surrogateescape").split("\n")
    if not lines[0].startswith(INDEX_HEADER + " keep="):
        return None
    runs = {}
    for line in lines[1:]:
        if line:
            offset, length, name = line.split("\t", 2)
            runs[name] = (int(offset), int(length))
    _indexes.clear()  # one archive at a time: a page reads chunk by chunk
    _indexes[identity] = (lines[0].split("keep=", 1)[1], runs)
    return _indexes[identity]


def members(data):
    """(name, bytes) of each regular file of an uncompressed piece of a tar
    archive."""
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as archive:
        for member in archive:
            if member.isfile():
                yield member.name, archive.extractfile(member).read()


def indexed_runs(path, index, names):
    """The files of the named runs, read from the streams that hold them."""
    streams = {}
    for name in names:
        if name in index:
            streams.setdefault(index[name], set()).add(name)
    found = {}
    fd = open_regular(path)
    try:
        for (offset, length), wanted in sorted(streams.items()):
            data = lzma.decompress(read_all(fd, length, offset), format=lzma.FORMAT_XZ)
            for member, content in members(data):
                parts = member.split("/")
                if len(parts) == 3 and parts[0] == "runs" and parts[1] in wanted:
                    found.setdefault(parts[1], {})[parts[2]] = content
    finally:
        os.close(fd)
    return found


def scanned_runs(path, names, files):
    """The named files of the named runs of an archive of before
    (runs.tar.gz), read member by member from its start: no path of the
    archive is followed."""
    found = {}
    fd = open_regular(path)
    with os.fdopen(fd, "rb") as raw, tarfile.open(fileobj=raw, mode="r:gz") as archive:
        for member in archive:
            parts = member.name.split("/")
            if (len(parts) == 3 and parts[0] == "runs" and parts[1] in names and member.isfile()
                    and (files is None or parts[2] in files)):
                found.setdefault(parts[1], {})[parts[2]] = archive.extractfile(member).read()
    return found


def packed_runs(chunk, names, files=LOAD_FILES):
    """{run name: {file name: bytes}} of the named runs in the chunk's
    archive (only `files` of each, None for all); runs the archive does not
    hold are left out. OSError, tarfile.TarError or lzma.LZMAError when the
    archive cannot be read."""
    path = os.path.join(chunk, ARCHIVE)
    index = read_index(path)
    if index is not None:
        found = indexed_runs(path, index[1], set(names))
        if files is not None:
            found = {name: {f: d for f, d in run.items() if f in files} for name, run in found.items()}
        return found
    if os.path.exists(path):
        raise OSError(errno.EINVAL, f"{path} is damaged: it has no index of its runs")
    return scanned_runs(os.path.join(chunk, OLD_ARCHIVE), set(names), files)


def chunk_archive(chunk):
    """The chunk's archive, this one or one of before; None when it has none."""
    for name in (ARCHIVE, OLD_ARCHIVE):
        if os.path.isfile(os.path.join(chunk, name)):
            return os.path.join(chunk, name)
    return None


def old_archive_names(chunk):
    """The members of a chunk's archive of before, relative to runs/."""
    with tarfile.open(os.path.join(chunk, OLD_ARCHIVE)) as archive:
        return [os.path.relpath(name, "runs") for name in archive.getnames()]


# What a caller means to load soon, read in one pass: {(chunk, name): files}.
_preloaded = {}


def preload(chunk, names):
    """Reads the load files of the named runs of a chunk at once, for the
    packscan.load() calls that follow: an archive of before is read from its
    start only once for all of them. Returns {name: why it cannot be read}
    for runs that cannot be had."""
    try:
        found = packed_runs(chunk, names)
    except (OSError, tarfile.TarError, lzma.LZMAError, EOFError) as error:
        return {name: f"cannot read the archive of {chunk}: {error}" for name in names}
    for name, files in found.items():
        _preloaded[(os.path.normpath(chunk), name)] = files
    return {}


def run_in_archive(folder):
    """(chunk, run name, the run's load files) of a run folder path
    CHUNK/runs/NAME whose chunk packed it; None when the path is no such
    folder or the chunk has no archive. ScanError-worthy problems (the
    archive cannot be read, or holds no such run) come back as a message in
    place of the files."""
    folder = os.path.normpath(folder)
    runs, name = os.path.split(folder)
    chunk, runs_name = os.path.split(runs)
    if runs_name != "runs" or not name:
        return None
    chunk = chunk or "."
    files = _preloaded.pop((os.path.normpath(chunk), name), None)
    if files is not None:
        return chunk, name, files
    archive = chunk_archive(chunk)
    if archive is None:
        return None
    try:
        found = packed_runs(chunk, [name])
    except (OSError, tarfile.TarError, lzma.LZMAError, EOFError) as error:
        return chunk, name, f"cannot read {archive}: {getattr(error, 'strerror', None) or error}"
    if name not in found:
        return chunk, name, f"{archive} holds no run folder {name}"
    return chunk, name, found[name]
