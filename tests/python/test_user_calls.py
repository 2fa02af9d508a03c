"""What a user's call meets: geometry refused with its likely cause (the same
check as packscan-listing's), wrong calls that say what to pass, results
that travel (pickle, deep copy, other processes, extended XYZ), and an API
that documents itself. Run by ctest with PYTHONPATH=<build>/python and
PACKSCAN_BUILD_DIR=<build>."""
import concurrent.futures
import copy
import io
import math
import os
import pickle
import pydoc
import subprocess
import typing
import warnings

import pytest

import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["PACKSCAN_BUILD_DIR"]


def example(name):
    return os.path.join(SOURCE, "examples", name, "atp.dat")


WATER = [("O", 0.0, 0.0, 0.0, -0.8), ("H", 0.757, 0.586, 0.0, 0.4), ("H", -0.757, 0.586, 0.0, 0.4)]


def scaled(atoms, factor):
    return [(e, x * factor, y * factor, z * factor, q) for e, x, y, z, q in atoms]


def benzene_and_water():
    """Benzene, atoms 0-11, and a water 3.2 angstrom above it, atoms 12-14."""
    ring = [(e, r * math.cos(k * math.pi / 3), r * math.sin(k * math.pi / 3), 0.0, q)
            for e, r, q in (("C", 1.39, -0.1), ("H", 2.47, 0.1)) for k in range(6)]
    return ring + [(e, x, y, z + 3.2, q) for e, x, y, z, q in WATER]


def write_xyz(path, atoms):
    path.write_text(f"{len(atoms)}\ntest\n" + "".join(f"{e} {x:.6f} {y:.6f} {z:.6f} {q:.5f}\n"
                                                        for e, x, y, z, q in atoms))
    return path


def listing_program(args, folder):
    return subprocess.run([os.path.join(BUILD, "packscan-listing")] + args, cwd=folder, capture_output=True,
                          text=True)


# Each geometry is refused by packscan-listing and by the module for the same
# likely cause; `atoms` names the atoms as each counts them (from 1, from 0).
BAD_GEOMETRIES = [
    ("water in nm", scaled(WATER, 0.1), "they look like nanometres, and packscan takes angstrom; multiply the "
                                        "coordinates by 10", ("atoms 1 (O) and 2 (H)", "atoms 0 (O) and 1 (H)")),
    ("water in bohr", scaled(WATER, 1.8897), "they look like bohr", ("atoms 1 (O)", "atoms 0 (O)")),
    ("a hydrogen at the place of another", WATER + [WATER[1]], "are 0.000 angstrom apart",
     ("atoms 2 (H) and 4 (H)", "atoms 1 (H) and 3 (H)")),
    ("three carbons on one point", [("C", 1.0, 2.0, 3.0, 0.0)] * 3, "3 pairs are that close",
     ("atoms 1 (C) and 2 (C)", "atoms 0 (C) and 1 (C)")),
    ("benzene and water", benzene_and_water(), "the atoms form 2 fragments",
     ("C6H6 (atoms 1-12) and H2O (atoms 13-15)", "C6H6 (atoms 0-11) and H2O (atoms 12-14)")),
]


@pytest.mark.parametrize("name,atoms,cause,numbered", BAD_GEOMETRIES, ids=[g[0] for g in BAD_GEOMETRIES])
def test_bad_geometry_is_refused_alike_by_packscan_listing_and_the_module(name, atoms, cause, numbered, tmp_path):
    path = write_xyz(tmp_path / "m.xyz", atoms)
    program = listing_program(["m.xyz", "-o", "atp.dat"], tmp_path)
    assert program.returncode == 2 and not (tmp_path / "atp.dat").exists()
    refusal = program.stderr.splitlines()[-1]
    assert cause in refusal and numbered[0] in refusal, refusal
    with pytest.raises(packscan.MoleculeError) as raised:
        packscan.Molecule.from_xyz(path)
    assert cause in str(raised.value) and numbered[1] in str(raised.value), str(raised.value)


def test_fragments_are_scanned_as_one_body_only_when_asked(tmp_path):
    path = write_xyz(tmp_path / "m.xyz", benzene_and_water())
    with pytest.raises(packscan.MoleculeError, match="or keep_fragments=True to scan the fragments as one rigid body"):
        packscan.Molecule.from_xyz(path)
    assert "or --keep-fragments to scan" in listing_program(["m.xyz"], tmp_path).stderr
    kept = packscan.Molecule.from_xyz(path, keep_fragments=True)
    assert any("2 fragments are scanned as one rigid body (keep_fragments=True)" in n for n in kept.notes)
    assert listing_program(["m.xyz", "--keep-fragments", "-o", "atp.dat"], tmp_path).returncode == 0
    # packscan itself scans such a listing as it is, and says so.
    with pytest.warns(packscan.PackscanWarning, match="2 fragments that no bond joins"):
        result = packscan.scan(str(tmp_path / "atp.dat"))
    assert [w.value for w in result.warnings if w.kind == "fragments"] == [2.0]


def test_rdkit_salt_or_solvate_is_refused_with_the_way_out():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("c1ccccc1.O"))
    assert AllChem.EmbedMolecule(mol, randomSeed=42) == 0
    AllChem.MMFFOptimizeMolecule(mol)
    with pytest.raises(packscan.MoleculeError) as raised:
        packscan.Molecule.from_rdkit(mol)
    assert "2 fragments that no bond joins: C6H6 (atoms 0-5, 7-12) and H2O (atoms 6, 13-14)" in str(raised.value)
    assert "keep_fragments=True" in str(raised.value)
    assert packscan.Molecule.from_rdkit(mol, keep_fragments=True).formula == "C6H8O"
    largest = max(Chem.GetMolFrags(mol, asMols=True), key=lambda m: m.GetNumHeavyAtoms())
    assert packscan.Molecule.from_rdkit(largest).formula == "C6H6"


@pytest.fixture(scope="module")
def water():
    return packscan.Molecule([a[0] for a in WATER], [a[1:4] for a in WATER], [a[4] for a in WATER], name="water")


@pytest.fixture(scope="module")
def rdkit_water():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("O"))
    AllChem.EmbedMolecule(mol, randomSeed=42)
    return mol


def wrong_calls(water, rdkit_water):
    """(call, exception class, words of the message, words it must not hold)."""
    from ase import Atoms
    result = packscan.scan(example("water"))
    nan = float("nan")
    return [
        (lambda: packscan.scan(rdkit_water), TypeError, ["not an RDKit Mol", "Molecule.from_rdkit(mol)"], []),
        (lambda: packscan.scan(Atoms("H2O")), TypeError, ["not an ASE Atoms", "Molecule.from_ase(atoms)"], []),
        (lambda: packscan.scan(None), TypeError, ["not None", "packscan.Molecule"], []),
        (lambda: packscan.scan(""), ValueError, ["the listing is empty"], []),
        (lambda: packscan.scan("c1ccccc1"), FileNotFoundError, ["no listing file 'c1ccccc1'", "SMILES"], []),
        (lambda: packscan.scan(water, dfai=nan), ValueError, ["dfai", "finite"], []),
        (lambda: packscan.scan(water, theta=0), ValueError, ["theta", "must not be 0"], []),
        (lambda: packscan.scan(water, fai="15"), TypeError, ["fai must be a number, not a str"], []),
        (lambda: water.listing(dfai=float("inf")), ValueError, ["dfai"], []),
        (lambda: packscan.Molecule.from_rdkit("c1ccccc1"), TypeError, ["not a str", "Chem.MolFromSmiles"], []),
        (lambda: packscan.Molecule.from_rdkit(rdkit_water, charges=[0.1, -0.1]), ValueError,
         ["2 charges for 3 atoms"], []),
        (lambda: packscan.Molecule.from_ase(rdkit_water), TypeError, ["from_ase takes an ase.Atoms"], []),
        (lambda: packscan.Molecule.from_xyz(None), TypeError, ["from_xyz takes the path"], []),
        (lambda: packscan.Molecule("OHH", [(0, 0, 0)] * 3), TypeError, ["elements must be a sequence", "not a str"],
         []),
        (lambda: packscan.Molecule(["O"], [(0, 0)]), ValueError, ["positions[0] has 2 coordinates"], []),
        (lambda: packscan.Molecule(["O"], [(0, 0, None)]), TypeError, ["positions[0] must be a number"], []),
        (lambda: packscan.Molecule.from_listing(os.path.join(SOURCE, "tests/fixtures/warnings/charged-water.dat")),
         packscan.MoleculeError, ["keep_charge=True", "correct the charges"], ["neutralize"]),
        (lambda: result.structure(2.7), TypeError, ["step number 1 to 12", "not a float"], []),
        (lambda: result.structure(True), TypeError, ["not a bool"], []),
        (lambda: result.structure(13), IndexError, ["no step 13: the scan has steps 1 to 12"], []),
        (lambda: packscan.Molecule(["O"], [(0, 0, 0)], element_table="Extended"), ValueError,
         ['element_table must be "standard" or "extended", not "Extended"'], []),
        (lambda: packscan.Molecule.from_listing(example("water"), element_table="all"), ValueError,
         ["element_table must be"], []),
        (lambda: packscan.scan(example("water") + "\n"), ValueError,
         ["line end", "read as the text of a listing", "the path of a file", "str.strip()"], []),
        (lambda: packscan.Molecule.from_listing(example("water") + "\r\n"), ValueError,
         ["read as the text of a listing"], []),
        (lambda: packscan.planar_conformer(water), TypeError,
         ["planar_conformer takes an RDKit molecule", "not a Molecule", "packscan.Molecule.from_rdkit"], []),
        (lambda: packscan.planar_conformer("c1ccccc1"), TypeError, ["not a str", "Chem.MolFromSmiles"], []),
    ]


def test_wrong_calls_raise_what_python_expects_and_say_what_to_pass(water, rdkit_water):
    for k, (call, expected, words, absent) in enumerate(wrong_calls(water, rdkit_water)):
        with pytest.raises(expected) as raised:
            call()
        message = str(raised.value)
        assert all(w in message for w in words) and not any(w in message for w in absent), (k, message)


def test_warnings_point_at_the_callers_line(rdkit_water, tmp_path):
    from ase import Atoms
    from rdkit import Chem
    from rdkit.Chem import AllChem
    path = tmp_path / "m.xyz"
    path.write_text("3\n\n" + "".join(f"{e} {x} {y} {z}\n" for e, x, y, z, q in WATER))  # no charges
    camphor = Chem.AddHs(Chem.MolFromSmiles("CC1(C)C2CCC1(C)C(=O)C2"))  # a cage: it cannot be made flat
    AllChem.EmbedMolecule(camphor, randomSeed=42)
    calls = [  # each issues a PackscanWarning
        lambda: packscan.Molecule([a[0] for a in WATER], [a[1:4] for a in WATER]),
        lambda: packscan.Molecule.from_xyz(path),
        lambda: packscan.Molecule.from_listing(example("hexamethoxytriphenylene")),
        lambda: packscan.Molecule.from_rdkit(rdkit_water, charges=None),
        lambda: packscan.Molecule.from_ase(Atoms("OH2", positions=[a[1:4] for a in WATER])),
        lambda: packscan.scan(os.path.join(SOURCE, "tests/fixtures/warnings/charged-water.dat")),
        lambda: packscan.planar_conformer(camphor),
    ]
    for k, call in enumerate(calls):
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            call()
        assert said, k
        assert {(w.filename, w.lineno) for w in said} == {(__file__, call.__code__.co_firstlineno)}, k


def test_name_none_is_the_default_name(water, rdkit_water):
    from ase import Atoms
    xyz = os.path.join(SOURCE, "examples", "tutorial", "acetamide.xyz")
    atoms = Atoms("OH2", positions=[a[1:4] for a in WATER], charges=[a[4] for a in WATER])
    for make, default in ((lambda n: packscan.Molecule(water.elements, water.positions, water.charges, name=n),
                           "molecule"),
                          (lambda n: packscan.Molecule.from_xyz(xyz, name=n), xyz),
                          (lambda n: packscan.Molecule.from_rdkit(rdkit_water, name=n), "molecule"),
                          (lambda n: packscan.Molecule.from_ase(atoms, name=n), "H2O"),
                          (lambda n: packscan.Molecule.from_listing(example("water"), name=n), example("water"))):
        assert make(None).name == default


def test_what_the_reader_carried_on_with_is_among_the_molecules_warnings(tmp_path):
    with open(os.path.join(SOURCE, "examples", "tutorial", "acetamide.xyz")) as source:
        one = source.read()
    (tmp_path / "two.xyz").write_text(one + one)
    with pytest.warns(packscan.PackscanWarning, match="only the first molecule is used") as said:
        molecule = packscan.Molecule.from_xyz(tmp_path / "two.xyz")
    assert molecule.warnings == [str(w.message) for w in said] and molecule.warnings


def test_a_drawings_coordinates_are_named_as_such():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    drawn = Chem.MolFromSmiles("c1ccc2ccccc2c1")
    AllChem.Compute2DCoords(drawn)
    drawn = Chem.MolFromMolBlock(Chem.MolToMolBlock(Chem.AddHs(drawn, addCoords=True)), removeHs=False)
    embedded = Chem.AddHs(Chem.MolFromSmiles("c1ccc2ccccc2c1"))
    AllChem.EmbedMolecule(embedded, randomSeed=42)
    for mol, two_d in ((drawn, True), (embedded, False)):
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            molecule = packscan.Molecule.from_rdkit(mol, name="naphthalene")
        says = [str(w.message) for w in said if "2-D" in str(w.message)]
        assert len(says) == two_d and [w for w in molecule.warnings if "2-D" in w] == says, says
        if two_d:
            assert "AllChem.EmbedMolecule" in says[0]


def test_rdkit_charges_as_a_list_and_repr_after_neutralising(rdkit_water):
    given = [-0.6, 0.3, 0.3]
    assert packscan.Molecule.from_rdkit(rdkit_water, charges=given).charges == given
    charged = packscan.Molecule([a[0] for a in WATER], [a[1:4] for a in WATER], [-0.8, 0.4, 0.3], neutralize=True)
    # -0.1 e spread over three atoms: the five decimals of the listing leave -0.00001 e.
    assert charged.net_charge == -0.00001 and "net charge -0.00001 e" in repr(charged)


def test_version_is_the_programs():
    program = subprocess.run([os.path.join(BUILD, "packscan"), "--version"], capture_output=True, text=True)
    assert program.stdout.split()[1] == packscan.__version__


def steps_of(molecule):
    return packscan.scan(molecule).steps


def test_molecules_and_steps_travel_by_pickle_deep_copy_and_to_other_processes():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        molecule = packscan.Molecule.from_mol2(os.path.join(SOURCE, "examples", "caffeine", "caffeine.mol2"))
    steps = packscan.scan(molecule).steps
    for again in (pickle.loads(pickle.dumps(molecule)), copy.deepcopy(molecule)):
        assert vars(again) == vars(molecule) and again.listing() == molecule.listing()
    assert pickle.loads(pickle.dumps(steps)) == steps and copy.deepcopy(steps) == steps
    with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
        assert pool.submit(steps_of, molecule).result() == steps


def scan_in_another_process(listing):
    return packscan.scan(listing)


def folder_files(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder)) if not name.startswith(".")}


def test_results_travel_by_pickle_deep_copy_and_from_other_processes(tmp_path):
    listing = example("caffeine")
    here = packscan.scan(listing)
    with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
        there = pool.submit(scan_in_another_process, listing).result()
    here.write(tmp_path / "here")
    for k, again in enumerate((there, pickle.loads(pickle.dumps(here)), copy.deepcopy(here))):
        assert again._native.has_trace()  # its files come from its run's events, not from a new scan
        assert (again.steps, again.warnings, again.best) == (here.steps, here.warnings, here.best)
        for name in ("name", "listing", "flags", "net_charge", "plane_rms", "formula", "elements", "input"):
            assert getattr(again, name) == getattr(here, name), name
        assert again.table_row() == here.table_row() and again.to_pandas().equals(here.to_pandas())
        assert (again.structure(again.best).positions == here.structure(here.best).positions).all()
        assert again.report_text() == here.report_text()
        again.write(tmp_path / f"again{k}")
        assert folder_files(tmp_path / f"again{k}") == folder_files(tmp_path / "here")
    # A result loaded from a folder travels too, and still copies that folder.
    loaded = pickle.loads(pickle.dumps(packscan.load(tmp_path / "here")))
    assert loaded.steps == here.steps
    loaded.write(tmp_path / "copied")
    assert folder_files(tmp_path / "copied") == folder_files(tmp_path / "here")


def test_a_travelling_result_refuses_events_it_cannot_replay(tmp_path):
    here = packscan.scan(example("water"))
    trace = here._native.trace_bytes()
    header = trace[:trace.index(b"\n") + 1]
    text = here._native.result_text()
    for bad in (b"", b"not a trace", header.replace(b"/1/", b"/9/") + trace[len(header):],
                trace[:len(header) + 1], trace[:len(trace) // 2], trace[:-1], trace + b"\x00",
                header + b"\x0b", header + b"\x01" + (500).to_bytes(4, "little") + bytes(28)):
        with pytest.raises(ValueError):
            packscan._packscan.result_from_text(text).take_trace(bad)
    # A pickle that holds no events, or events it cannot take, still writes
    # the same files (from a new scan of its listing).
    for trace_given in (None, b"not a trace"):
        fields = (text, here.listing, here.name, None, trace_given)
        again = packscan._result_from_file_text(*fields, packscan.result._travel_digest(fields))
        assert not again._native.has_trace()
        again.write(tmp_path / str(trace_given))
        here.write(tmp_path / "here")
        assert folder_files(tmp_path / str(trace_given)) == folder_files(tmp_path / "here")


def same_info(a, b):
    return a.keys() == b.keys() and all(
        (isinstance(a[k], float) and math.isnan(a[k]) and math.isnan(b[k])) or a[k] == b[k] for k in a)


@pytest.mark.parametrize("listing", [example("caffeine"),
                                     os.path.join(SOURCE, "tests/fixtures/warnings/propane-on-end.dat")])
def test_structure_reads_back_from_extended_xyz_with_the_same_info(listing, tmp_path):
    from ase.io import read as ase_read
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        result = packscan.scan(listing)
    for step in result.steps:
        atoms = result.structure(step)
        assert atoms.info["physical"] == step.physical and atoms.info["contact"] == ("contact" in step.flags)
        assert atoms.info["energy_unit"] == "kJ/mol" and atoms.info["total"] == step.total
        assert all(value != "" for value in atoms.info.values())
        # The names and flags packscan-packing writes, every one of them.
        drawn = ase_read(io.StringIO(result.packing_text(step)), format="extxyz")
        assert sorted(atoms.info) == sorted(drawn.info), step.step
        assert all(atoms.info[k] == drawn.info[k] for k in drawn.info if isinstance(drawn.info[k], (bool, str))), \
            step.step
        path = tmp_path / f"step{step.step}.extxyz"
        atoms.write(path)
        again = ase_read(path)
        assert same_info(again.info, atoms.info), (step.step, again.info, atoms.info)
        assert list(again.arrays["molecule"]) == list(atoms.arrays["molecule"])
        assert not again.pbc.any()


def public_names(cls):
    return [n for n in vars(cls) if not n.startswith("_")]


@pytest.mark.parametrize("cls", [packscan.Point, packscan.Contact, packscan.Step, packscan.RunWarning])
def test_every_field_is_documented_with_its_unit(cls):
    doc = cls.__doc__
    for field in cls.__dataclass_fields__:
        line = next((line for line in doc.splitlines() if field in line.split(":")[0].replace(",", " ").split()),
                    None)
        assert line, f"{cls.__name__}.{field} has no line in the docstring"
        if cls.__dataclass_fields__[field].type is float:
            assert any(unit in line for unit in ("degrees", "angstrom", "kJ/mol", " e", "as the kind says")), line


def test_every_public_attribute_and_method_is_documented(water):
    result = packscan.scan(example("water"))
    for cls, instance in ((packscan.Molecule, water), (packscan.Result, result)):
        head = [line.split(":")[0] for line in cls.__doc__.splitlines() if ":" in line]
        for name in vars(instance):
            if not name.startswith("_"):
                assert any(name in h.replace(",", " ").split() for h in head), f"{cls.__name__}.{name}"
        for name in public_names(cls):
            member = getattr(cls, name)
            assert getattr(member, "__doc__", None), f"{cls.__name__}.{name} has no docstring"
    for name in ("scan", "stop_scans", "MoleculeError", "ScanError", "ScanStopped"):
        assert getattr(packscan, name).__doc__, name
    page = pydoc.render_doc(packscan.Result)
    assert "cached_property" not in page and "The twelve orientation steps" in page


def test_type_hints_lead_an_editor_from_a_result_to_its_step():
    assert typing.get_type_hints(packscan.scan)["return"] is packscan.Result
    assert typing.get_type_hints(packscan.Result.best.fget)["return"] == typing.Optional[packscan.Step]
    assert typing.get_type_hints(packscan.Step)["best"] is packscan.Point
    folder = os.path.dirname(packscan.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed")) and os.path.exists(os.path.join(folder, "_packscan.pyi"))


def native_signatures():
    """{name: [(parameter, may be None)]} of the native module's functions and
    Scan's methods, from pybind11's signatures."""
    import re
    native = packscan._packscan
    found = {}
    for owner, prefix in ((native, ""), (native.Scan, "Scan.")):
        for name, member in vars(owner).items():
            if name.startswith("_") or isinstance(member, type) or not callable(member):
                continue
            head = member.__doc__.strip().splitlines()[0]
            inside = head[head.index("(") + 1:head.rindex(") ->")]
            parameters = [p.strip() for p in re.split(r",\s*(?![^\[]*\])", inside) if p.strip()]
            found[prefix + name] = [(p.split(":")[0], "Optional[" in p) for p in parameters
                                    if p.split(":")[0] != "self"]
    return found


def stub_signatures():
    import ast
    with open(os.path.join(os.path.dirname(packscan.__file__), "_packscan.pyi")) as stub:
        tree = ast.parse(stub.read())
    found = {}

    def collect(nodes, prefix):
        for node in nodes:
            if isinstance(node, ast.ClassDef):
                collect(node.body, node.name + ".")
            elif isinstance(node, ast.FunctionDef):
                found[prefix + node.name] = [(a.arg, "Optional[" in ast.unparse(a.annotation)) for a in node.args.args
                                             if a.arg != "self"]
    collect(tree.body, "")
    return found


def test_the_stub_of_the_native_part_matches_it():
    assert stub_signatures() == native_signatures()


def test_a_steps_total_reads_as_its_best_points():
    result = packscan.scan(example("water"))
    assert result.best.total == result.best.best.total == min(s.total for s in result.steps if s.physical)
