"""Run folder names that every file system takes, from names as users give
them. The name as given stays in the molecule's row; the folder name is the
summary's `name` column."""
import hashlib
import unicodedata

# Bytes of UTF-8: well under the 255 of ext4, XFS and NFS, and under the 143
# of eCryptfs, with room for a suffix _N.
NAME_BYTES = 96
HASH_CHARACTERS = 8
# Punctuation that no file system, shell word splitting aside, treats as
# special; everything else that is not a letter, mark or digit becomes _.
KEPT_PUNCTUATION = set(" -_.+=,@()[]~")
# Device names of Windows and SMB shares, whatever the extension.
DEVICE_NAMES = {"con", "prn", "aux", "nul"} | {f"{d}{k}" for d in ("com", "lpt") for k in range(1, 10)}


def kept(character):
    return character in KEPT_PUNCTUATION or unicodedata.category(character)[0] in "LMN"


def folder_name(given):
    """The name as a run folder holds it, or "" when nothing of it is left:
    no path separators, control, format or line-separator characters, no
    characters that Windows or SMB refuse, no leading `-` (an option to
    every tool) and no trailing dot or space; at most NAME_BYTES bytes, a
    longer name ending in a short hash of the whole name."""
    name = "".join(c if kept(c) else "_" for c in unicodedata.normalize("NFC", given))
    name = name.strip(" .")
    if name.startswith("-"):
        name = "_" + name
    if name.split(".")[0].casefold() in DEVICE_NAMES:
        name = "_" + name
    if len(name.encode("utf-8")) > NAME_BYTES:
        digest = hashlib.sha256(given.encode("utf-8", "surrogatepass")).hexdigest()[:HASH_CHARACTERS]
        cut = name.encode("utf-8")[:NAME_BYTES - HASH_CHARACTERS - 1].decode("utf-8", "ignore")
        name = f"{cut}_{digest}"
    return "" if set(name) <= {"."} else name


def same_folder_key(name):
    """Names that a case-insensitive or normalising file system (macOS, SMB,
    Windows) takes for one folder have the same key."""
    return unicodedata.normalize("NFC", name).casefold()


def unique_folder_names(names):
    """The names, later ones that clash with an earlier one (in any letter
    case) given the suffix _2, _3, ...; and the list of renamings."""
    taken = set()
    result, renamed = [], []
    for name in names:
        unique, k = name, 1
        while same_folder_key(unique) in taken:
            k += 1
            unique = f"{name}_{k}"
        taken.add(same_folder_key(unique))
        if unique != name:
            renamed.append(f"{name} -> {unique}")
        result.append(unique)
    return result, renamed
