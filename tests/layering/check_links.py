#!/usr/bin/python3
"""Checks the layers of src/ where the include check cannot see: in the
compiled objects. Every symbol of namespace packscan that an object uses but
does not define must be defined by an object of its own folder or of a lower
layer (a call through a local declaration points up otherwise, whatever the
includes say), and every header the compiler read for it (its .d file, which
also shows an include written through a macro) must lie in its own folder or
a lower layer.

    check_links.py LAYERS OBJECTS_DIR

LAYERS is layers.txt; OBJECTS_DIR holds the objects of one library as CMake
lays them out (OBJECTS_DIR/src/<folder>/<file>.cpp.o and its .o.d)."""
import os
import re
import subprocess
import sys

NAMESPACE = "packscan::"
SOURCE = re.compile(r"(?:^|/)src/([^/]+)/[^/]+$")


def read_layers(path):
    rank = {}
    with open(path, encoding="utf-8") as lines:
        layers = [line.split() for line in lines if line.strip() and not line.startswith("#")]
    for number, folders in enumerate(layers):
        for folder in folders:
            rank[folder] = number
    return rank


def objects_in(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.join(root, name) for name in files if name.endswith(".o")]
    return sorted(found)


def source_of(obj, objects_dir):
    """src/<folder>/<file>.cpp of an object, and its folder."""
    path = os.path.relpath(obj, objects_dir)[:-len(".o")]
    match = SOURCE.search(path)
    return (path[path.index("src/"):], match.group(1)) if match else (path, None)


def symbols(obj):
    """The symbols of namespace packscan the object defines and those it uses undefined."""
    out = subprocess.run(["nm", "-C", obj], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        # "<16 hex digits or blanks> <kind> <name>"
        kind, name = line[17:18], line[19:]
        if name.startswith(NAMESPACE):
            (undefined if kind == "U" else defined).add(name)
    return defined, undefined


def headers(obj):
    """The headers the compiler read for the object, from its depfile."""
    try:
        with open(obj + ".d", encoding="utf-8") as depfile:
            text = depfile.read().replace("\\\n", " ")
    except FileNotFoundError:
        return None
    _, _, listed = text.partition(":")
    return [os.path.normpath(h) for h in listed.split()]


def allowed(rank, user, owner):
    return owner == user or (owner in rank and user in rank and rank[owner] < rank[user])


def main(layers_path, objects_dir):
    rank = read_layers(layers_path)
    objects = objects_in(objects_dir)
    if not objects:
        print(f"no objects under {objects_dir}: build first", file=sys.stderr)
        return 2
    table = {obj: (source_of(obj, objects_dir), symbols(obj)) for obj in objects}
    definers = {}
    for obj, ((source, folder), (defined, _)) in table.items():
        for name in defined:
            definers.setdefault(name, []).append((source, folder))
    violations = []
    for obj, ((source, folder), (_, undefined)) in table.items():
        if folder not in rank:
            violations.append(f"{source}: folder {folder} is in no layer")
            continue
        for name in sorted(undefined):
            owners = definers.get(name, [])
            if not owners:
                violations.append(f"{source}: uses {name}, which no object of the library defines")
            elif not any(allowed(rank, folder, owner) for _, owner in owners):
                violations.append(f"{source}: calls {name} of {owners[0][0]}, which is not below {folder}")
        read = headers(obj)
        if read is None:
            violations.append(f"{source}: no depfile {obj}.d to tell which headers it read")
            continue
        for header in read:
            match = SOURCE.search(header)
            if match and not allowed(rank, folder, match.group(1)):
                shown = header[header.rindex("src/"):]
                violations.append(f"{source}: includes {shown}, which is not below {folder}")
    if violations:
        print("uses that do not point down:\n  " + "\n  ".join(sorted(set(violations))), file=sys.stderr)
        return 1
    print(f"every use of the {len(objects)} objects under {objects_dir} points down")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
