"""Interrupts and shutdown: Ctrl-C stops a scan with KeyboardInterrupt, other
threads' scans stop on request, and two Ctrl-C during a threaded screen never
abort the process. Run by ctest as python.interrupts (PYTHONPATH=<build>/python)."""
import os
import signal
import sys
import threading
import time
import warnings

import pytest

import double_interrupt
import packscan

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="module")
def runaway_listing(tmp_path_factory):
    """Sexithiophene with a net charge of +0.5 e, kept: its searches run to
    their bound of 100,000 trials, a scan of seconds."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", packscan.PackscanWarning)
        molecule = packscan.Molecule.from_mol2(os.path.join(SOURCE, "examples", "sexithiophene", "sexithiophene.mol2"))
        charges = list(molecule.charges)
        charges[0] += 0.5
        charged = packscan.Molecule(molecule.elements, molecule.positions, charges, keep_charge=True)
    path = tmp_path_factory.mktemp("runaway") / "atp.dat"
    path.write_text(charged.listing())
    return str(path)


def test_two_interrupts_during_a_threaded_screen_never_abort():
    runs = int(os.environ.get("PACKSCAN_INTERRUPT_RUNS", "200"))
    ends, first_bad = double_interrupt.run(runs)
    assert set(ends) <= {"interrupted", "finished"}, f"{dict(ends)}; the first bad run said:\n{first_bad}"
    assert ends["interrupted"] > 0, "no run was interrupted while it scanned"


def test_ctrl_c_during_a_scan_on_the_main_thread_raises_keyboard_interrupt(runaway_listing):
    script = ("import sys, warnings, packscan\n"
              "warnings.simplefilter('ignore')\n"
              "print('ready', flush=True)\n"
              "try:\n"
              "    packscan.scan(sys.argv[1])\n"
              "    print('finished')\n"
              "except KeyboardInterrupt:\n"
              "    print('KeyboardInterrupt')\n")
    child = double_interrupt.start_python(["-c", script, runaway_listing])
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert out == "KeyboardInterrupt\n" and child.returncode == 0, err


def test_stop_scans_stops_the_scans_of_other_threads(runaway_listing):
    outcome = {}

    def screen():
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", packscan.PackscanWarning)
                packscan.scan(runaway_listing)
            outcome["end"] = "finished"
        except packscan.ScanStopped as stopped:
            outcome["end"] = str(stopped)

    worker = threading.Thread(target=screen)
    worker.start()
    stopped = 0
    while stopped == 0 and worker.is_alive():
        time.sleep(0.01)
        stopped = packscan.stop_scans()
    worker.join()
    assert stopped == 1
    assert outcome["end"] == "the scan was stopped before it finished"
    # A stop is for the scans running then: the next one runs to its end.
    assert packscan.stop_scans() == 0
    assert packscan.scan(os.path.join(SOURCE, "examples", "water", "atp.dat")).best is not None


def test_one_ctrl_c_cancels_a_threaded_screen_as_the_readme_shows(runaway_listing):
    """The README's screen: Ctrl-C drops the scans not started and stops the
    running ones, so the process ends long before the screen would."""
    script = ("import concurrent.futures, sys, warnings, packscan\n"
              "warnings.simplefilter('ignore')\n"
              "done = []\n"
              "def scan(listing):\n"
              "    packscan.scan(listing)\n"
              "    done.append(1)\n"
              "try:\n"
              "    with concurrent.futures.ThreadPoolExecutor(2) as pool:\n"
              "        futures = [pool.submit(scan, sys.argv[1]) for _ in range(8)]\n"
              "        print('ready', flush=True)\n"
              "        try:\n"
              "            rows = [future.result() for future in futures]\n"
              "        except KeyboardInterrupt:\n"
              "            pool.shutdown(wait=False, cancel_futures=True)\n"
              "            packscan.stop_scans()\n"
              "            raise\n"
              "except KeyboardInterrupt:\n"
              "    print('scans finished:', len(done))\n")
    child = double_interrupt.start_python(["-c", script, runaway_listing])
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert out == "scans finished: 0\n" and child.returncode == 0, err
