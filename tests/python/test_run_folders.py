"""Run folders that cannot be mixed: a loaded Result is one run's (its
result and its listing), whatever another writer does to the folder while
it loads; a record that does not vouch for result.json is refused; a
pickled Result that was damaged is refused, never used. Run by ctest with
PYTHONPATH=<build>/python and PACKSCAN_BUILD_DIR=<build>."""
import os
import pickle
import subprocess

import pytest

import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ["PACKSCAN_BUILD_DIR"]
OUTPUTS = ["rb872.dat"] + [f"coord{k}.xyz" for k in range(1, 13)] + ["result.json"]
AGAIN = "run packscan in it again, which writes the same report and its result.json"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing_of(name):
    return read(os.path.join(SOURCE, "examples", name, "atp.dat"))


def expected(name, output):
    return read(os.path.join(SOURCE, "examples", name, "expected", output))


def run_example(folder, name):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "atp.dat"), "wb") as f:
        f.write(listing_of(name))
    program = subprocess.run([os.path.join(BUILD, "packscan")], cwd=folder, capture_output=True)
    assert program.returncode == 0, program.stderr


def holds_run_of(folder, name):
    return all(read(os.path.join(folder, output)) == expected(name, output) for output in OUTPUTS) and \
        read(os.path.join(folder, "atp.dat")) == listing_of(name)


# load() under a writer: right after each native call that load() makes, the
# folder gets a run of pyridine, so a listing read after the check is
# another run's. The Result must be benzene's whole (its listing too) or
# refused, and writing it must give benzene's folder.
def test_a_load_never_pairs_one_runs_result_with_another_runs_listing(tmp_path, monkeypatch):
    native_calls = [name for name in dir(packscan._packscan)
                    if not name.startswith("_") and callable(getattr(packscan._packscan, name))
                    and not isinstance(getattr(packscan._packscan, name), type)]
    exercised = []
    for call in native_calls:
        folder = tmp_path / call
        run_example(folder, "benzene")
        original = getattr(packscan._packscan, call)
        state = {"rerun": False}

        def then_rerun(*args, _original=original, _folder=folder, _state=state, **kwargs):
            value = _original(*args, **kwargs)
            if not _state["rerun"]:
                _state["rerun"] = True
                run_example(_folder, "pyridine")
            return value

        monkeypatch.setattr(packscan._packscan, call, then_rerun)
        try:
            loaded = packscan.load(folder)
        except packscan.ScanError:
            continue
        finally:
            monkeypatch.setattr(packscan._packscan, call, original)
        if not state["rerun"]:
            continue  # load() does not make this call
        exercised.append(call)
        assert (loaded.formula, loaded.listing.encode()) == ("C6H6", listing_of("benzene")), call
        loaded.write(tmp_path / f"{call}-written")
        assert holds_run_of(tmp_path / f"{call}-written", "benzene"), call
    assert exercised, "load() made no native call that returned"


def record_lines(folder):
    return read(folder / ".packscan-record").decode().splitlines()


def write_record(folder, lines):
    (folder / ".packscan-record").write_bytes("".join(line + "\n" for line in lines).encode())


# A record that does not vouch for result.json cannot tell whose that file is:
# a record written before result.json existed, beside a result.json put there
# since; a record of its header and status only. And a record that does
# vouch for it, but for one of another listing than the folder's atp.dat.
def test_a_record_that_does_not_vouch_for_the_result_is_refused_with_the_way_out(tmp_path):
    def older_record_beside_another_result(folder):
        folder.joinpath("result.json").write_bytes(expected("water", "result.json"))
        write_record(folder, [line for line in record_lines(folder) if " result.json " not in line])

    def header_and_status_only(folder):
        write_record(folder, ["packscan run record 1", "status 0"])

    def another_listings_result_vouched_for(folder):
        run_example(tmp_path / "water", "water")
        water_line = [line for line in record_lines(tmp_path / "water") if " result.json " in line]
        folder.joinpath("result.json").write_bytes(expected("water", "result.json"))
        write_record(folder, [line for line in record_lines(folder) if " result.json " not in line] + water_line)

    cases = [(older_record_beside_another_result, AGAIN), (header_and_status_only, AGAIN),
             (another_listings_result_vouched_for, "another listing than atp.dat")]
    for change, message in cases:
        folder = tmp_path / change.__name__
        run_example(folder, "benzene")
        assert packscan.load(folder).formula == "C6H6"
        change(folder)
        with pytest.raises(packscan.ScanError, match=message) as refused:
            packscan.load(folder)
        assert str(refused.value).startswith(str(folder)), change.__name__


# A pickled Result carries a digest of what it holds: one byte changed in its
# result text, its listing, its name or the events of its run is refused
# with a clear error, never taken for a Result nor used to write files.
def test_a_damaged_pickle_is_refused_never_used(tmp_path):
    result = packscan.scan(listing_of("water"))
    rebuild, fields = result.__reduce__()
    assert rebuild(*fields).steps == result.steps
    damaged_count = 0
    for k, field in enumerate(fields):
        if not isinstance(field, (str, bytes)) or not field:
            continue
        data = field.encode("utf-8", "surrogateescape") if isinstance(field, str) else field
        for at in sorted({0, len(data) - 1} | set(range(0, len(data), max(1, len(data) // 40)))):
            flipped = data[:at] + bytes([data[at] ^ 0x04]) + data[at + 1:]
            damaged = flipped.decode("utf-8", "surrogateescape") if isinstance(field, str) else flipped
            with pytest.raises(pickle.UnpicklingError, match="damaged"):
                rebuild(*fields[:k], damaged, *fields[k + 1:])
            damaged_count += 1
    assert damaged_count > 100
    # Bytes flipped anywhere in the pickle itself: pickle's own error, or
    # this one, or the very Result again; never another one.
    stream = pickle.dumps(result)
    result.write(tmp_path / "original")
    for at in range(0, len(stream), max(1, len(stream) // 150)):
        try:
            again = pickle.loads(stream[:at] + bytes([stream[at] ^ 0x10]) + stream[at + 1:])
        except IndexError:
            raise AssertionError(f"byte {at}: IndexError")
        except Exception:
            continue
        assert again.steps == result.steps and again.listing == result.listing, at
        again.write(tmp_path / str(at))
        for output in ["atp.dat"] + OUTPUTS:
            assert read(tmp_path / str(at) / output) == read(tmp_path / "original" / output), (at, output)
