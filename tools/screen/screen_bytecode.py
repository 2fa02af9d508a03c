"""The screen's own modules imported from bytecode kept in the user's cache,
$XDG_CACHE_HOME/packscan/bytecode/DIGEST, never beside the scripts in the
checkout. Compiling them afresh at every start costs a chunk four hundredths
of a second; the kept bytecode is made once for each content of the scripts
and each Python, and taken only for exactly those."""
import os
import sys


def digest_of(folder, names):
    try:
        from _sha2 import sha256  # Python 3.12 and later: no OpenSSL to load
    except ImportError:
        try:
            from _sha256 import sha256  # Python 3.11
        except ImportError:
            from hashlib import sha256
    content = sha256(sys.implementation.cache_tag.encode() + sys.version.encode())
    for name in names:
        with open(os.path.join(folder, name), "rb") as script:
            content.update(b"\0" + name.encode() + b"\0" + script.read())
    return content.hexdigest()[:16]


def compile_into(folder, names, kept):
    """Compiles the modules into a folder of this process's own, then names
    it `kept` in one rename; another process doing the same at once leaves
    one of the two. False when they cannot be compiled there."""
    import py_compile
    import shutil
    part = f"{kept}.{os.uname().nodename}.{os.getpid()}.part"
    try:
        os.makedirs(part)
        for name in names:
            py_compile.compile(os.path.join(folder, name), cfile=os.path.join(part, name + "c"), doraise=True)
        os.rename(part, kept)
    except (OSError, py_compile.PyCompileError):
        shutil.rmtree(part, ignore_errors=True)
    return os.path.isdir(kept)


def use_kept_bytecode(folder):
    """Puts the folder of kept bytecode for the modules in `folder` first on
    the path, made if need be. Where the cache cannot be written, Python
    compiles the modules as it imports them, and writes nothing."""
    sys.dont_write_bytecode = True
    names = sorted(name for name in os.listdir(folder) if name.endswith(".py"))
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    kept = os.path.join(cache, "packscan", "bytecode", digest_of(folder, names))
    if os.path.isdir(kept) or compile_into(folder, names, kept):
        sys.path.insert(0, kept)
