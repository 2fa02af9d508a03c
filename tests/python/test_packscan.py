"""The Python module as a notebook user meets it: molecules from RDKit, ASE and
files, scans in threads, the program's files and messages, bad input.

Run by ctest with PYTHONPATH=<build>/python and PACKSCAN_BUILD_DIR=<build>."""
import concurrent.futures
import math
import os
import subprocess
import warnings

import pytest

import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["PACKSCAN_BUILD_DIR"]
OUTPUTS = ["rb872.dat"] + [f"coord{k}.xyz" for k in range(1, 13)] + ["result.json"]
EXAMPLES = sorted(name for name in os.listdir(os.path.join(SOURCE, "examples"))
                  if os.path.isdir(os.path.join(SOURCE, "examples", name, "expected")))


def fixture(relative):
    return os.path.join(SOURCE, "tests", "fixtures", relative)


def example(name):
    return os.path.join(SOURCE, "examples", name, "atp.dat")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_program(name, args, folder):
    return subprocess.run([os.path.join(BUILD, name)] + args, cwd=folder, capture_output=True, text=True,
                          errors="replace")


def scan_quietly(name):
    """The example's scan, its warnings (which other tests check) not shown."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        return packscan.scan(example(name))


@pytest.mark.parametrize("name", EXAMPLES)
def test_write_and_report_text_are_the_programs_files(name, tmp_path):
    result = scan_quietly(name)
    result.write(tmp_path)
    for output in OUTPUTS:
        assert read(tmp_path / output) == read(os.path.join(SOURCE, "examples", name, "expected", output)), output
    assert result.report_text().encode("latin-1") == read(tmp_path / "rb872.dat")


@pytest.mark.parametrize("name", EXAMPLES)
def test_packing_text_is_what_packscan_packing_writes(name, tmp_path):
    result = scan_quietly(name)
    result.write(tmp_path)
    for step in [None] + [s.step for s in result.steps]:
        if step is None and result.best is None:
            with pytest.raises(ValueError, match="no step of the run is physical"):
                result.packing_text()
            continue
        drawn = run_program("packscan-packing", [str(tmp_path)] + ([] if step is None else ["--step", str(step)]),
                            tmp_path)
        assert drawn.returncode == 0, drawn.stderr
        assert result.packing_text(step) == drawn.stdout, step


def test_write_keeps_another_listing_unless_told(tmp_path):
    (tmp_path / "atp.dat").write_text("mine\n")
    result = packscan.scan(example("water"))
    with pytest.raises(FileExistsError, match="holds another listing"):
        result.write(tmp_path)
    assert (tmp_path / "atp.dat").read_text() == "mine\n"
    result.write(tmp_path, overwrite=True)
    assert read(tmp_path / "rb872.dat") == read(os.path.join(SOURCE, "examples", "water", "expected", "rb872.dat"))


def naphthalene_rdkit():
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("c1ccc2ccccc2c1"))
    assert AllChem.EmbedMolecule(mol, randomSeed=42) == 0
    AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    mol.SetProp("_Name", "naphthalene")
    return mol


def distances(positions):
    return [math.dist(p, q) for i, p in enumerate(positions) for q in positions[i + 1:]]


def test_rdkit_molecule_to_listing_and_back():
    mol = naphthalene_rdkit()
    molecule = packscan.Molecule.from_rdkit(mol)
    assert molecule.name == "naphthalene" and molecule.formula == "C10H8"
    back = packscan.Molecule.from_listing(molecule.listing())
    assert back.elements == [a.GetSymbol() for a in mol.GetAtoms()]
    # The listing turns the molecule onto its axes and keeps five decimals.
    original = [tuple(mol.GetConformer().GetAtomPosition(i)) for i in range(mol.GetNumAtoms())]
    for d0, d1 in zip(distances(original), distances(back.positions)):
        assert d1 == pytest.approx(d0, abs=2e-4)
    for q0, q1 in zip(molecule.charges, back.charges):
        assert q1 == pytest.approx(q0, abs=6e-6)
    assert back.plane_rms == 0.0


def test_rdkit_charges_from_a_model_or_a_property():
    from rdkit.Chem import AllChem
    mol = naphthalene_rdkit()
    AllChem.ComputeGasteigerCharges(mol)
    by_property = packscan.Molecule.from_rdkit(mol, charges="_GasteigerCharge")
    by_model = packscan.Molecule.from_rdkit(mol, charges="gasteiger")
    assert by_property.charges == by_model.charges
    with pytest.raises(packscan.MoleculeError, match="has no property 'partial'"):
        packscan.Molecule.from_rdkit(mol, charges="partial")


def test_ase_molecule_and_structure_round_trip(tmp_path):
    from ase.io import read as ase_read, write as ase_write
    molecule = packscan.Molecule.from_mol2(os.path.join(SOURCE, "examples", "caffeine", "caffeine.mol2"))
    result = packscan.scan(molecule)
    structure = result.structure(result.best.step)
    n = len(molecule.elements)
    assert len(structure) == 3 * n
    assert list(structure.arrays["molecule"]) == [0] * n + [1] * n + [2] * n
    charges = structure.get_initial_charges()
    assert list(charges[:n]) == list(charges[n:2 * n]) == list(charges[2 * n:])
    assert structure.info["total"] == result.best.best.total
    # B and C are rigid images of A.
    for k in (1, 2):
        assert distances(structure.positions[k * n:(k + 1) * n]) == pytest.approx(distances(structure.positions[:n]),
                                                                                 abs=1e-4)
    # The contact at the best point is the closest pair in the structure.
    a, b = structure.positions[:n], structure.positions[n:2 * n]
    closest = min(math.dist(p, q) for p in a for q in b)
    assert closest == pytest.approx(result.best.closest_ab.distance, abs=1e-4)
    # Atoms count from 0, as ASE's do: the pair is that of the structure.
    pair = result.best.closest_ab
    assert math.dist(a[pair.atom_a], b[pair.atom_copy]) == pytest.approx(pair.distance, abs=1e-4)
    # ASE takes the structure and a molecule made from it back.
    ase_write(tmp_path / "best.extxyz", structure)
    again = ase_read(tmp_path / "best.extxyz")
    assert list(again.arrays["molecule"]) == list(structure.arrays["molecule"])
    single = structure[:n]
    single.set_initial_charges([round(q, 5) for q in charges[:n]])
    rebuilt = packscan.Molecule.from_ase(single, name="from ase")
    assert rebuilt.formula == molecule.formula


@pytest.mark.parametrize("listing,flags,best", [
    (example("starter"), (), "lowest"),
    (fixture("warnings/charged-water.dat"), ("net-charge",), None),
    (fixture("warnings/propane-on-end.dat"), ("non-flat",), "lowest"),
])
def test_best_and_flags_on_the_warning_fixtures(listing, flags, best):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = packscan.scan(listing)
    assert result.flags == flags
    if best is None:
        assert result.best is None and not result.physical
        assert caught, "a scan without a physical step says so"
        return
    physical = [s for s in result.steps if not s.flags]
    assert result.best == min(physical, key=lambda s: s.best.total)
    for s in result.steps:
        closest = min(s.closest_ab.distance, s.closest_ac.distance)
        assert ("contact" in s.flags) == (closest < packscan.CLOSE_CONTACT)
        assert s.physical == (not s.flags and not {"net-charge", "no-parameters"} & set(result.flags))
    frame = result.to_pandas()
    assert list(frame.index) == list(range(1, 13))
    assert frame.loc[result.best.step, "total_kjmol"] == result.best.best.total


def test_threads_give_the_results_of_one_at_a_time():
    listings = [example(name) for name in ("caffeine", "naphthalene", "thiophene", "urea", "pyridine", "benzene")]
    alone = [packscan.scan(path).steps for path in listings]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        together = [r.steps for r in pool.map(packscan.scan, listings)]
    assert together == alone


def test_bad_listings_raise_the_programs_diagnostic(tmp_path):
    for name in ("tab-in-a-number.dat", "nul-in-a-number.dat", "binary-file.dat"):
        text = read(fixture("robust/" + name))
        (tmp_path / "atp.dat").write_bytes(text)
        program = run_program("packscan", [], tmp_path)
        assert program.returncode == 2
        with pytest.raises(packscan.ScanError) as raised:
            packscan.scan(text)
        assert "packscan: " + str(raised.value) + "\n" == program.stderr, name


def test_bad_molecules_raise_packscan_listings_message(tmp_path):
    charged = tmp_path / "charged.xyz"
    charged.write_text("3\ncharged water\nO 0 0 0 -0.4\nH 0.757 0.586 0 0.4\nH -0.757 0.586 0 0.4\n")
    big = tmp_path / "big.xyz"
    big.write_text("101\nchain\n" + "".join(f"C {1.5 * k:.3f} 0 0 0\n" for k in range(101)))
    broken = tmp_path / "broken.xyz"
    broken.write_text("2\nshort\nO 0 0 0\n")
    for path, remedies in ((charged, True), (big, False), (broken, False)):
        program = run_program("packscan-listing", [str(path)], tmp_path)
        assert program.returncode == 2
        with pytest.raises(packscan.MoleculeError) as raised:
            packscan.Molecule.from_xyz(str(path))
        message = str(raised.value)
        if remedies:  # the ways out are named as this interface spells them
            message = message.replace("neutralize=True", "--neutralize").replace("keep_charge=True", "--keep-charge")
        assert "packscan-listing: " + message + "\n" == program.stderr.splitlines(keepends=True)[-1], path.name


@pytest.mark.parametrize("call", [
    lambda: packscan.Molecule(["C", "H"], [(0, 0, 0)], [0.0, 0.0]),
    lambda: packscan.Molecule(["C"], [(0, 0)], [0.0]),
    lambda: packscan.Molecule(["Q"], [(0, 0, 0)], [0.0]),
    lambda: packscan.Molecule(["C"], [(float("nan"), 0, 0)], [0.0]),
    lambda: packscan.Molecule(["C", "C"], [(0, 0, 0), (1e30, 0, 0)], [0.0, 0.0]),
    lambda: packscan.Molecule(["C"] * 101, [(k, 0, 0) for k in range(101)], [0.0] * 101),
    lambda: packscan.scan(b"\x00" * 1000),
    lambda: packscan.scan("\n" * 3),
    lambda: packscan.scan(packscan.Molecule(["O", "H", "H"], [(0, 0, 0), (0.9, 0, 0), (-0.3, 0.9, 0)],
                                            [-0.4, 0.2, 0.2]), dfai=0.0),
    lambda: packscan.scan(example("water"), theta=60.0),
    lambda: packscan.scan(example("water")).structure(13),
    lambda: packscan.Molecule.from_rdkit(__import__("rdkit.Chem", fromlist=["Chem"]).MolFromSmiles("CC")),
])
def test_bad_input_raises_and_never_crashes(call):
    with pytest.raises((packscan.MoleculeError, packscan.ScanError, ValueError, IndexError)):
        call()


def expected(name, output):
    return read(os.path.join(SOURCE, "examples", name, "expected", output))


@pytest.mark.parametrize("name", EXAMPLES)
def test_load_gives_the_result_that_scan_gives(name, tmp_path):
    scanned = scan_quietly(name)
    (tmp_path / "atp.dat").write_bytes(read(example(name)))
    assert run_program("packscan", [], tmp_path).returncode == 0
    loaded = packscan.load(tmp_path)
    assert loaded.steps == scanned.steps
    assert loaded.best == scanned.best
    assert loaded.warnings == scanned.warnings
    for attribute in ("flags", "net_charge", "plane_rms", "formula", "atoms", "heavy_atoms", "flat", "elements",
                      "input", "listing"):
        assert getattr(loaded, attribute) == getattr(scanned, attribute), attribute
    assert loaded.to_pandas().equals(scanned.to_pandas())
    assert loaded.table_row("x") == scanned.table_row("x")
    assert loaded.report_text() == scanned.report_text()
    step = (scanned.best or scanned.steps[0]).step
    assert (loaded.structure(step).positions == scanned.structure(step).positions).all()
    for s in scanned.steps:  # the search paths, trial by trial, and where the best point lies on them
        path = scanned.search(s)
        assert path == loaded.search(s.step) and len(path) == s.trials
        if s.best_trial:
            assert (path.a[s.best_trial - 1], path.b[s.best_trial - 1], path.total[s.best_trial - 1]) == \
                (s.best.a, s.best.b, s.best.total)
    # A loaded result writes its folder again: a copy, through the same transaction.
    loaded.write(tmp_path / "copy")
    for output in OUTPUTS:
        assert read(tmp_path / "copy" / output) == expected(name, output), output
    assert packscan.load(tmp_path / "copy").steps == scanned.steps


def test_load_refuses_a_folder_that_is_not_its_last_runs(tmp_path):
    (tmp_path / "atp.dat").write_bytes(read(example("water")))
    assert run_program("packscan", [], tmp_path).returncode == 0
    (tmp_path / "atp.dat").write_bytes(read(example("urea")))
    with pytest.raises(packscan.ScanError, match="atp.dat has changed since the last run"):
        packscan.load(tmp_path)
    (tmp_path / "atp.dat").write_bytes(read(example("water")))
    (tmp_path / "result.json").write_bytes(expected("urea", "result.json"))
    with pytest.raises(packscan.ScanError, match="result.json is not what the last run"):
        packscan.load(tmp_path)
    (tmp_path / "copied").mkdir()  # without its run record, nothing tells whose the file is
    (tmp_path / "copied" / "result.json").write_bytes(expected("water", "result.json"))
    with pytest.raises(packscan.ScanError, match="no .packscan-record"):
        packscan.load(tmp_path / "copied")
    # A run that started there (its lock) but left no record: a first run
    # stopped before its end, whatever its result file holds.
    (tmp_path / "unfinished").mkdir()
    (tmp_path / "unfinished" / "atp.dat").write_bytes(read(example("water")))
    assert run_program("packscan", [], tmp_path / "unfinished").returncode == 0
    (tmp_path / "unfinished" / ".packscan-record").unlink()
    with pytest.raises(packscan.ScanError, match="a packscan run started here"):
        packscan.load(tmp_path / "unfinished")
    with pytest.raises(packscan.ScanError, match="nowhere: no such folder"):
        packscan.load(tmp_path / "nowhere")
    # A folder of a packscan before 0.10 (a report, no result.json) names its one way back.
    (tmp_path / "older").mkdir()
    (tmp_path / "older" / "atp.dat").write_bytes(read(example("water")))
    (tmp_path / "older" / "rb872.dat").write_bytes(expected("water", "rb872.dat"))
    with pytest.raises(packscan.ScanError, match=r"no result.json \(a run of packscan before 0.10\): run packscan "
                                                 "in it again, which writes the same report and its result.json"):
        packscan.load(tmp_path / "older")


def test_a_loaded_result_keeps_its_own_run_when_its_folder_gets_another(tmp_path):
    folder = tmp_path / "run"
    folder.mkdir()
    (folder / "atp.dat").write_bytes(read(example("water")))
    assert run_program("packscan", [], folder).returncode == 0
    loaded = packscan.load(folder)

    def another_molecule():
        scan_quietly("urea").write(folder, overwrite=True)

    def another_element_table():
        (folder / "atp.dat").write_bytes(read(example("water")))
        assert run_program("packscan", ["--elements", "extended"], folder).returncode == 0

    # Its report and files stay the run's it holds, whatever the folder holds now.
    for k, change in enumerate((another_molecule, another_element_table)):
        change()
        assert loaded.report_text().encode("latin-1") == expected("water", "rb872.dat")
        loaded.write(tmp_path / f"again{k}")
        for output in OUTPUTS:
            assert read(tmp_path / f"again{k}" / output) == expected("water", output), (change.__name__, output)


def test_a_listing_with_bytes_beyond_ascii_is_scanned_and_written_as_they_are(tmp_path):
    # A comment line in UTF-8 and one byte of Latin-1: the program reads bytes.
    listing = read(example("water")).replace(b"from water.mol2", "from eau salée.mol2".encode() + b" (\xe9t\xe9)")
    program = tmp_path / "program"
    program.mkdir()
    (program / "atp.dat").write_bytes(listing)
    assert run_program("packscan", [], program).returncode == 0

    def loaded_from_a_folder_that_got_another_run():
        (tmp_path / "source").mkdir()
        (tmp_path / "source" / "atp.dat").write_bytes(listing)
        assert run_program("packscan", [], tmp_path / "source").returncode == 0
        result = packscan.load(tmp_path / "source")
        scan_quietly("urea").write(tmp_path / "source", overwrite=True)
        return result

    results = {"path": lambda: packscan.scan(program / "atp.dat"),
               "bytes": lambda: packscan.scan(listing),
               "from_listing": lambda: packscan.scan(packscan.Molecule.from_listing(program / "atp.dat")),
               "loaded": loaded_from_a_folder_that_got_another_run}
    for how, result in results.items():
        result = result()
        result.write(tmp_path / how)
        for output in ["atp.dat"] + OUTPUTS:
            assert read(tmp_path / how / output) == read(program / output), (how, output)


def test_a_failed_runs_folder_loads_as_its_failure(tmp_path):
    (tmp_path / "atp.dat").write_bytes(read(fixture("robust/tab-in-a-number.dat")))
    program = run_program("packscan", [], tmp_path)
    assert program.returncode == 2
    with pytest.raises(packscan.ScanError) as raised:
        packscan.load(tmp_path)
    assert str(raised.value).endswith(program.stderr.strip()[len("packscan: "):])


def test_table_row_is_the_summarys_row(tmp_path):
    import csv
    for name in ("water", "dodecithiophene"):
        (tmp_path / name).mkdir()
        (tmp_path / name / "atp.dat").write_bytes(read(example(name)))
        (tmp_path / name / "status").write_text("ok\n")
        assert run_program("packscan", [], tmp_path / name).returncode == 0
        summary = run_program("packscan-summary", [name], tmp_path)
        header, row = list(csv.reader(summary.stdout.splitlines()))
        assert header == packscan.Result.table_columns()
        scanned = scan_quietly(name)
        assert scanned.table_row(name, status="ok") == row
        assert dict(zip(header, row))["table_version"] == str(packscan.TABLE_VERSION)


# Two threads writing two results into one folder, over and over: a writer
# that finds the folder held is refused before it touches anything, and the
# folder always holds one writer's files whole. (Writing atp.dat first and
# then running packscan once left the refused writer's listing beside the
# other's report, or two listings mixed through one temporary file.)
def test_concurrent_writes_of_one_folder_leave_one_writers_files(tmp_path):
    import threading
    busy = getattr(packscan, "FolderBusyError", packscan.ScanError)
    names = ("water", "urea")
    results = [packscan.scan(example(name)) for name in names]
    folder = tmp_path / "run"
    for round_number in range(150):
        barrier = threading.Barrier(2)
        outcomes = [None, None]

        def write(k):
            barrier.wait()
            try:
                results[k].write(folder, overwrite=True)
                outcomes[k] = "written"
            except busy as error:
                outcomes[k] = error

        threads = [threading.Thread(target=write, args=(k,)) for k in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        context = f"round {round_number}: {outcomes}"
        assert "written" in outcomes, context
        listing = read(folder / "atp.dat")
        assert listing in (read(example(name)) for name in names), context
        now = names[[read(example(name)) for name in names].index(listing)]
        if outcomes.count("written") == 1:
            assert now == names[outcomes.index("written")], context
        for output in OUTPUTS[:13]:
            assert read(folder / output) == expected(now, output), f"{context}: {output}"
        assert not [f for f in os.listdir(folder) if f.endswith(".part")], context


CHLOROBENZENE = (["C", "C", "C", "C", "C", "C", "Cl", "H", "H", "H", "H", "H"],
                 [(1.395, 0.0, 0.0), (0.6975, 1.2081, 0.0), (-0.6975, 1.2081, 0.0), (-1.395, 0.0, 0.0),
                  (-0.6975, -1.2081, 0.0), (0.6975, -1.2081, 0.0), (3.145, 0.0, 0.0), (1.2375, 2.1434, 0.0),
                  (-1.2375, 2.1434, 0.0), (-2.475, 0.0, 0.0), (-1.2375, -2.1434, 0.0), (1.2375, -2.1434, 0.0)],
                 [0.1, -0.05, -0.05, -0.05, -0.05, -0.05, -0.15, 0.06, 0.06, 0.06, 0.06, 0.06])


def test_extended_element_table_is_opt_in(tmp_path):
    elements, positions, charges = CHLOROBENZENE
    standard = packscan.Molecule(elements, positions, charges, name="chlorobenzene")
    assert any("no van der Waals parameters" in text for text in standard.warnings)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no element without parameters now
        extended = packscan.Molecule(elements, positions, charges, name="chlorobenzene", element_table="extended")
    assert standard.listing() == extended.listing()  # the table changes the run, never the listing
    with pytest.warns(packscan.PackscanWarning, match="no van der Waals parameters") as said:
        plain = packscan.scan(standard)
    # The way out named as this interface spells it, not as the programs' option.
    texts = [str(w.message) for w in said]
    assert any('element_table="extended"' in text for text in texts) and not any("--" in text for text in texts)
    assert "no-parameters" in plain.flags and plain.elements == "standard"
    result = packscan.scan(extended)
    assert "no-parameters" not in result.flags and result.elements == "extended"
    assert result.best is not None
    # The same listing scanned with the table named at the call, and its files.
    assert packscan.scan(standard, elements="extended").best.best.total == result.best.best.total
    result.write(tmp_path)
    assert "   2    1.00420   2.07000\n" in result.report_text()  # Cl is type 2: its row shows the values used
    assert (tmp_path / "rb872.dat").read_text() == result.report_text()
    with pytest.raises(ValueError, match="standard.*extended"):
        packscan.scan(extended, elements="all")


def test_the_parameter_warning_comes_from_the_table_the_scan_uses():
    """An element without van der Waals parameters is warned about with the
    table the scan takes them from, whichever table the Molecule was built
    with: 1,4-dibromobenzene from RDKit (the standard table by default)
    scanned with the extended one drew a false warning that Br's terms would
    be zero, though its result was right."""
    from rdkit import Chem
    from rdkit.Chem import AllChem
    mol = Chem.AddHs(Chem.MolFromSmiles("Brc1ccc(Br)cc1"))
    assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0
    AllChem.MMFFOptimizeMolecule(mol)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        molecule = packscan.Molecule.from_rdkit(mol, name="dibromobenzene")
        result = packscan.scan(molecule, elements="extended")
        extended = packscan.Molecule.from_rdkit(mol, name="dibromobenzene", element_table="extended")
    assert result.elements == "extended" and "no-parameters" not in result.flags
    assert molecule.unparameterised == ("Br",) and extended.unparameterised == ()
    parameters = r"element Br \(type \d\) has no van der Waals parameters.*element_table=\"extended\""
    for scanned, table in ((molecule, None), (extended, "standard")):
        with pytest.warns(packscan.PackscanWarning, match=parameters):
            plain = packscan.scan(scanned, elements=table)
        assert "no-parameters" in plain.flags and plain.elements == "standard"


def test_the_cores_facts_reach_python_read_only():
    """The element tables, the limits, how a folder's notes are read and how
    a name is printed come from the core, for the Python side to use instead
    of copies of its own."""
    import pathlib
    native = packscan._packscan
    assert {name: tuple(row.symbol for row in rows) for name, rows in native.element_rows.items()} == \
        packscan.ELEMENT_TABLES
    extended = {row.symbol: row for row in native.element_rows["extended"]}
    for symbol in ("I", "Si", "B"):  # once drawn as an unknown element
        assert extended[symbol].colour != native.unknown_element_colour == native.element_colour("Cu")
        assert native.drawing_radius(symbol) == extended[symbol].covalent_radius != native.unknown_element_radius
    assert native.drawing_radius("Cu") == native.unknown_element_radius
    # The van der Waals parameters as the scan uses them: Cl's type row of a report.
    elements, positions, charges = CHLOROBENZENE
    molecule = packscan.Molecule(elements, positions, charges, name="chlorobenzene", element_table="extended")
    row = f"   2 {extended['Cl'].eps:10.5f}{extended['Cl'].rstar:10.5f}\n"
    assert row in packscan.scan(molecule).report_text()
    with pytest.raises(TypeError):
        native.element_rows["standard"] = ()
    with pytest.raises(AttributeError):
        native.element_rows["standard"][0].eps = 0.0
    assert (native.net_charge_limit, native.trial_bound, native.notes_limit) == (0.01, 100000, 16 * 1024)
    assert (packscan.NET_CHARGE_LIMIT, packscan.TRIAL_BOUND) == (native.net_charge_limit, native.trial_bound)
    # The cells of a row as packscan-summary reads the files status and stderr.
    assert native.folder_notes(b"ok \nnext\n", b"one\n\n two\t\r\nbad \xff\n") == ("ok", "one |  two | bad \ufffd")
    assert native.folder_notes(b"", b"y" * (native.notes_limit + 1)) == \
        ("", "y" * native.notes_limit + " | ... (the file holds more)")
    # A name as packscan prints it, whether Python holds it as text, bytes or a path.
    for name in ("caf\u00e9\x1b", b"caf\xc3\xa9\x1b", pathlib.Path("caf\u00e9\x1b")):
        assert native.escape_unprintable(name) == "caf\\xc3\\xa9\\x1b"
    assert native.escape_unprintable(os.fsdecode(b"bad\xff")) == "bad\\xff"


def test_element_tables_name_the_elements_each_table_gives_parameters():
    assert list(packscan.ELEMENT_TABLES) == ["standard", "extended"]
    standard = packscan.ELEMENT_TABLES["standard"]
    assert packscan.ELEMENT_TABLES["extended"][:len(standard)] == standard  # the five rows come first in both
    symbols = sorted({s for table in packscan.ELEMENT_TABLES.values() for s in table} | {"Se"})
    positions = [(2.0 * k, 0.0, 0.0) for k in range(len(symbols))]
    for name, table in packscan.ELEMENT_TABLES.items():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", packscan.PackscanWarning)
            molecule = packscan.Molecule(symbols, positions, element_table=name, keep_fragments=True)
        assert sorted(molecule.unparameterised) == [s for s in symbols if s not in table], name


def test_a_message_holding_a_nul_is_raised_whole():
    with pytest.raises(packscan.MoleculeError) as raised:
        packscan.Molecule(["C\x00x", "H"], [(0, 0, 0), (1.09, 0, 0)], [0.0, 0.0], name="nul")
    assert "C\x00x" in str(raised.value)
    assert str(raised.value).endswith("names no element")


def test_complex_positions_are_refused_not_cut_to_their_real_part():
    numpy = pytest.importorskip("numpy")
    positions = numpy.array([[0, 0, 0], [1.09, 0, 0]], dtype=complex) + 0.5j
    with pytest.raises(TypeError, match="positions"):
        packscan.Molecule(["C", "H"], positions, [0.0, 0.0])
