"""A listing's text and bytes. The text holds the bytes packscan reads:
decoded as UTF-8, a byte that is not UTF-8 kept as a lone surrogate, and
encoded back the same way for packscan, so the scan, the input digest and
the atp.dat written are those of the file."""
import os

from . import _checks


def listing_from_bytes(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def listing_bytes(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


def is_path(value):
    return isinstance(value, os.PathLike) or (isinstance(value, str) and "\n" not in value)


def listing_text(listing):
    if isinstance(listing, bytes):
        return listing_from_bytes(listing)
    if not isinstance(listing, (str, os.PathLike)):
        raise _checks.scan_input_error(listing)
    if isinstance(listing, str) and not listing.strip():
        raise ValueError("the listing is empty: give the text of atp.dat, its path, or a packscan.Molecule")
    if is_path(listing):
        if isinstance(listing, str) and not os.path.exists(listing):
            raise _checks.listing_path_error(listing)
        with open(listing, "rb") as source:
            return listing_from_bytes(source.read())
    if "\n" not in listing.strip() and os.path.isfile(listing.strip()):
        raise ValueError(f"{listing!r} ends in a line end, so it is read as the text of a listing, but it is the "
                         "path of a file: give the path without the line end (str.strip())")
    return listing


