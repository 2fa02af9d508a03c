#!/usr/bin/python3
"""A chunk in one process per worker: no process per molecule, the listings
packscan-listing would write, the geometry cache, duplicates marked by
collect, progress while a chunk runs and the status of a whole screen.

    PACKSCAN_BIN=BUILD_DIR test_screen_chunk.py SOURCE_DIR
"""
import collections
import json
import os
import pty
import re
import shlex
import shutil
import signal
import subprocess
import time
import unittest

from screen_support import (BIN, SCREEN, SOURCE, Work, main, read_rows, run, same_bytes, screen, screen_smiles, write)

SMALL = "c1ccncc1 pyridine\nO water\nCC(=O)Nc1ccc(O)cc1 paracetamol\nc1ccsc1 thiophene\nC[N+](C)(C)C ion\n"


def cache_folders(folder):
    """The geometry caches under a folder (the folders that hold its packs)."""
    from packscan.screen import cache
    return [os.path.dirname(root) for root, _, _ in os.walk(folder) if os.path.basename(root) == cache.LAYOUT]


def cache_entries(folder):
    """The entries of the geometry caches under a folder whose digests hold, by key."""
    from packscan.screen import cache
    found = {}
    for cache_folder in cache_folders(folder):
        found.update(cache.entries(cache_folder))
    return found


def rewrite_cache(folder, change):
    """The cache's entries changed by `change` and written again as one pack
    with their digests, as a build would have written them."""
    from packscan.screen import cache
    folder, = cache_folders(folder)
    layout = os.path.join(folder, cache.LAYOUT)
    found = cache.entries(folder)
    old = cache.pack_paths(layout)
    writer = cache.PackWriter(layout)
    for key, entry in found.items():
        change(entry)
        writer.add_stored(bytes.fromhex(key), cache.stored_bytes(entry))
    writer.commit()
    for path in old:
        os.remove(path)


def without(warnings, note):
    return " | ".join(w for w in warnings.split(" | ") if w != note)


class NoProcessPerMolecule(Work):
    def test_a_chunk_from_smiles_starts_no_program_whatever_its_size(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed (bash .ci/setup installs it)")
        started = {}
        for count in (2, 8):
            lines = "".join(f"{smiles} m{k}\n" for k, smiles in
                            enumerate(["c1ccncc1", "O", "CC(=O)Nc1ccc(O)cc1", "c1ccsc1", "N", "CO", "CC", "C=O"][:count]))
            smiles = write(self.path(f"list{count}.smi"), lines)
            work = self.path(f"work{count}")
            screen("split", smiles, "--chunk", "100", "-o", work)
            trace = self.path(f"trace{count}", "process")
            os.makedirs(os.path.dirname(trace))
            run("strace", "-ff", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", trace,
                SCREEN, "run-chunk", os.path.join(work, "chunks", "0"), "-j", "2", "--no-cache")
            programs = []
            for name in os.listdir(os.path.dirname(trace)):
                with open(os.path.join(os.path.dirname(trace), name)) as calls:
                    programs += [os.path.basename(m.group(1)) for m in
                                 (re.search(r'execve\("([^"]+)".*= 0$', line) for line in calls) if m]
            started[count] = collections.Counter(programs)
            rows = read_rows(os.path.join(work, "chunks", "0", "results.csv"))
            self.assertEqual({r["status"] for r in rows.values()}, {"ok"})
        self.assertEqual(started[2], started[8])
        # The build tree's launcher starts Python once, and nothing else runs.
        self.assertEqual(started[8], collections.Counter({"packscan-screen": 1, "python3": 1}))


class WhereTimeGoes(Work):
    def test_the_bench_script_reads_a_list_as_split_does(self):
        smiles = write(self.path("m.smi"), "O water\nO water\nCC\n# a comment\nc1ccccc1 benzene\nC1CC( broken\n")
        timed = run("/usr/bin/python3", os.path.join(SOURCE, "bench", "screening", "where_time_goes.py"), smiles,
                    "--passes", "1")
        self.assertIn("5 molecules, RDKit", timed.stdout)
        self.assertIn("Outcomes: invalid-smiles 1, ok 4", timed.stdout)


class SameListings(Work):
    def test_the_listing_is_the_one_packscan_listing_writes_of_the_geometry(self):
        with open(os.path.join(SOURCE, "bench", "screening", "druglike.smi")) as listed:
            lines = "".join(listed.readlines()[1:13])
        work, rows = screen_smiles(self.tmp, lines + "[2H]c1ccccc1 deuterobenzene\n", "--keep", "all", "-j", "2")
        for name, row in rows.items():
            with self.subTest(name):
                folder = os.path.join(work, os.path.dirname(row["geometry"]))
                by_program = run(os.path.join(BIN, "packscan-listing"), "geometry.xyz", cwd=folder).stdout
                with open(os.path.join(folder, "atp.dat"), encoding="latin-1") as listing:
                    self.assertEqual(listing.read(), by_program)


class SameMessages(Work):
    def test_the_rows_hold_the_warnings_packscan_listing_and_packscan_print(self):
        # Molecules far from flat, whose copies come close; and a geometry
        # file without charges.
        lines = ("CC(C)(C)c1ccc(cc1)C(C)(C)C di_tert_butylbenzene\nC1C2CC3CC1CC(C2)C3 adamantane\n"
                 "CC12CCC3C(CCC4=CC(=O)CCC34C)C1CCC2O testosterone\n")
        work, rows = screen_smiles(self.tmp, lines, "--keep", "report")
        said = {}
        for name, row in rows.items():
            folder = os.path.join(work, os.path.dirname(row["geometry"]))
            by_hand = self.path("by-hand", name)
            os.makedirs(by_hand)
            shutil.copyfile(os.path.join(folder, "geometry.xyz"), os.path.join(by_hand, "geometry.xyz"))
            listing = run(os.path.join(BIN, "packscan-listing"), "geometry.xyz", "-o", "atp.dat", cwd=by_hand)
            scanned = run(os.path.join(BIN, "packscan"), cwd=by_hand, check=False)
            said[name] = ([line for line in listing.stderr.splitlines() if line.startswith("packscan-listing: warning: ")]
                          + [line for line in scanned.stderr.splitlines() if line.strip()])
        printed = [line for lines_ in said.values() for line in lines_]
        self.assertTrue(any(line.startswith("packscan-listing: warning: ") for line in printed), said)
        self.assertTrue(any(line.startswith("packscan: warning: ") for line in printed), said)
        for name, row in rows.items():
            with self.subTest(name):
                self.assertTrue(row["warnings"].endswith(" | ".join(said[name])), (row["warnings"], said[name]))


class GeometryCache(Work):
    def screen(self, name, *options):
        return screen_smiles(self.path(name), SMALL, *options)

    def test_a_second_screen_takes_each_geometry_from_the_cache(self):
        first, rows = self.screen("first")
        entries = cache_entries(self.cache)
        self.assertEqual(len(entries), 5)
        # A note planted in each entry shows in the rows of a screen that took it.
        rewrite_cache(self.cache, lambda entry: entry["messages"].append("planted in the cache"))
        second, again = self.screen("second")
        self.assertEqual({n: r["status"] for n, r in again.items()}, {n: r["status"] for n, r in rows.items()})
        for name, row in again.items():
            with self.subTest(name):
                self.assertIn("planted in the cache", row["warnings"].split(" | "))
                self.assertEqual(without(row["warnings"], "planted in the cache"), rows[name]["warnings"])
                self.assertEqual({k: v for k, v in row.items() if k != "warnings"},
                                 {k: v for k, v in rows[name].items() if k != "warnings"})
        _, fresh = self.screen("third", "--no-cache")
        self.assertNotIn("planted", "".join(r["warnings"] for r in fresh.values()))

    def test_the_rows_from_the_cache_are_the_bytes_of_a_build(self):
        built, _ = self.screen("built", "--no-cache")
        self.screen("filling")
        cached, _ = self.screen("cached")
        same_bytes(self, os.path.join(built, "results.csv"), os.path.join(cached, "results.csv"))

    def test_the_cache_folder_is_the_one_given(self):
        folder = self.path("my cache")
        self.screen("given", "--cache", folder)
        self.assertEqual(len(cache_entries(folder)), 5)
        self.assertEqual(cache_entries(self.cache), {})

    @unittest.skipUnless(shutil.which("snakemake"), "Snakemake is not installed (bash .ci/setup installs it)")
    def test_the_workflow_takes_the_cache_folder_or_none(self):
        write(self.path("m.smi"), "O water\nN ammonia\n")
        snakefile = os.path.join(SOURCE, "workflow", "Snakefile")
        for out, cache in (("named", "my cache"), ("none", "none")):
            with self.subTest(cache):
                run("snakemake", "-s", snakefile, "--cores", "1", "--directory", self.tmp, "--config", "molecules=m.smi",
                    f"out={out}", f"cache={self.path(cache) if cache != 'none' else 'none'}")
                self.assertEqual(len(read_rows(self.path(out, "results.csv"))), 2)
                self.assertEqual(len(cache_entries(self.path("my cache"))), 2)
                self.assertEqual(cache_entries(self.cache), {})


class Duplicates(Work):
    def test_collect_marks_each_row_that_repeats_an_earlier_molecule(self):
        lines = ("c1ccncc1 pyridine\nO water\nn1ccccc1 spelled_otherwise\nC1=CC=NC=C1 kekule\n"
                 "C1CC( broken\nC1CC( broken_again\nO water_again\n[2H]O heavy_water\n")
        _, rows = screen_smiles(self.tmp, lines, chunk="3")
        self.assertEqual({name: row["duplicate_of"] for name, row in rows.items()},
                         {"pyridine": "", "water": "", "spelled_otherwise": "1", "kekule": "1", "broken": "",
                          "broken_again": "", "water_again": "2", "heavy_water": ""})

    def test_other_build_settings_are_no_duplicates(self):
        smiles = write(self.path("m.smi"), "O water\nO water_again\n")
        work = self.path("work")
        screen("split", smiles, "--chunk", "1", "-o", work)
        screen("run-chunk", os.path.join(work, "chunks", "0"))
        screen("run-chunk", os.path.join(work, "chunks", "1"), "--seed", "7")
        screen("collect", work, "-o", self.path("results.csv"))
        self.assertEqual([r["duplicate_of"] for r in read_rows(self.path("results.csv")).values()], ["", ""])


def read_json(path):
    with open(path) as text:
        return json.load(text)


def slow_chunk(test, lines, seconds, chunk="100"):
    """A split whose molecules each wait `seconds` before they are built."""
    smiles = write(test.path("m.smi"), lines)
    work = test.path("work")
    screen("split", smiles, "--chunk", chunk, "-o", work)
    return work, dict(os.environ, PACKSCAN_SCREEN_TEST_SLEEP=str(seconds))


class Progress(Work):
    def test_lines_while_the_chunk_runs_and_the_counts_at_its_end(self):
        work, slow = slow_chunk(self, SMALL * 2, 0.3)
        done = screen("run-chunk", os.path.join(work, "chunks", "0"), env=slow)
        lines = [line for line in done.stderr.splitlines() if " molecules, " in line]
        counts = [int(re.search(r": (\d+) of 10 molecules, [\d.]+ molecules/s, about .* left$", line).group(1))
                  for line in lines]
        self.assertGreaterEqual(len(counts), 5, done.stderr)
        self.assertEqual(counts, sorted(counts))
        self.assertEqual(counts[-1], 10)
        self.assertIn(": 10 molecules done (ok 8, charged 2)", done.stdout)
        self.assertEqual(read_json(os.path.join(work, "chunks", "0", "progress.json"))["counts"],
                         {"ok": 8, "charged": 2})

    def test_one_line_rewritten_in_place_on_a_terminal(self):
        work, slow = slow_chunk(self, SMALL, 0.3)
        leader, follower = pty.openpty()
        process = subprocess.Popen([SCREEN, "run-chunk", os.path.join(work, "chunks", "0")], env=slow,
                                   stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        said = b""
        while True:
            try:
                data = os.read(leader, 4096)
            except OSError:
                break
            if not data:
                break
            said += data
        self.assertEqual(process.wait(), 0)
        os.close(leader)
        text = said.decode()
        self.assertGreaterEqual(text.count("\r"), 3, text)
        self.assertEqual(text.count("\n"), 1, text)  # the line ends once, when the chunk does
        self.assertRegex(text, r"\r[^\r]*: 5 of 5 molecules, [^\r]*\x1b\[K\r?\n$")


class ScreenStatus(Work):
    def test_a_killed_chunk_counts_every_status_its_molecules_have(self):
        # A run-chunk killed between two writes of its progress.json leaves
        # more molecules with a status than the file says (once: 1 of 182
        # while 117 had theirs).
        work, _ = screen_smiles(self.tmp, "O water\nN ammonia\nC methane\nCC ethane\n", "--keep", "all")
        chunk = os.path.join(work, "chunks", "0")
        os.remove(os.path.join(chunk, "done"))
        os.remove(os.path.join(chunk, "runs", "ethane", "status"))
        write(os.path.join(chunk, "progress.json"), json.dumps(
            {"molecules": 4, "done": 1, "counts": {"ok": 1}, "rate": 0.0, "started": 0, "updated": 0}))
        said = screen("status", work).stdout.splitlines()
        self.assertEqual(said[1], "molecules: 3 of 4 have a status: ok 3")

    def test_chunks_done_running_and_waiting_and_the_time_left(self):
        work, slow = slow_chunk(self, SMALL * 3, 1.5, chunk="5")
        screen("run-chunk", os.path.join(work, "chunks", "0"))
        running = subprocess.Popen([SCREEN, "run-chunk", os.path.join(work, "chunks", "1")], env=slow,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: running.poll() is None and os.killpg(running.pid, signal.SIGKILL))
        progress = os.path.join(work, "chunks", "1", "progress.json")
        end = time.monotonic() + 60
        while not (os.path.exists(progress) and read_json(progress)["done"] >= 1):
            self.assertLess(time.monotonic(), end, "chunk 1 made no progress")
            time.sleep(0.1)
        said = screen("status", work).stdout.splitlines()
        self.assertEqual(said[0], f"{work}: 3 chunks: 1 done, 1 running, 1 waiting")
        done = int(re.match(r"molecules: (\d+) of 15 have a status: ok ", said[1]).group(1))
        self.assertGreaterEqual(done, 6)
        self.assertRegex(said[2], r"^rate: [\d.]+ molecules/s in the running chunks; about .* left at that rate$")
        os.killpg(running.pid, signal.SIGTERM)
        self.assertEqual(running.wait(), 143)
        said = screen("status", work).stdout.splitlines()
        self.assertEqual(said[0], f"{work}: 3 chunks: 1 done, 0 running, 2 waiting (1 of them partly run)")
        self.assertIn("nothing is running", said[2])
        for k in ("1", "2"):
            screen("run-chunk", os.path.join(work, "chunks", k))
        said = screen("status", work).stdout.splitlines()
        self.assertEqual(said[:2], [f"{work}: 3 chunks: 3 done, 0 running, 0 waiting",
                                    "molecules: 15 of 15 have a status: ok 12, charged 3"])
        # The command it gives, run from another folder, writes the table
        # report reads by default (it once wrote results.csv where it ran).
        command = shlex.split(said[2].split(": ", 1)[1])
        self.assertEqual(command[:2], ["packscan-screen", "collect"])
        os.makedirs(self.path("elsewhere"))
        screen(*command[1:], cwd=self.path("elsewhere"))
        self.assertEqual(os.listdir(self.path("elsewhere")), [])
        screen("report", work, "-o", self.path("report.html"), "--molecules", "0")

    def test_after_collect_the_table_is_there_and_a_changed_chunk_is_named(self):
        work = self.path("work")
        screen("split", write(self.path("molecules.smi"), SMALL * 2), "--chunk", "5", "-o", work)
        table = os.path.join(work, "results.csv")

        def tables():
            return [line for line in screen("status", work).stdout.splitlines() if line.startswith("the table")]

        screen("run-chunk", os.path.join(work, "chunks", "0"))
        screen("collect", work, "-o", table, "--partial")
        self.assertEqual(tables(), [f"the table is there: {table}, 5 rows from 1 of 2 chunks; no chunk changed since "
                                    "it was written"])
        screen("run-chunk", os.path.join(work, "chunks", "1"))
        self.assertEqual(tables(), [f"the table is there: {table}, 5 rows from 1 of 2 chunks; 1 chunk changed since "
                                    f"it was written (chunk 1): collect again: packscan-screen collect {work} -o "
                                    f"{table}"])
        screen("collect", work, "-o", table)
        said = screen("status", work).stdout.splitlines()
        # Every chunk done and the table written: no collect command to give.
        self.assertEqual(said[2:], [f"the table is there: {table}, 10 rows from 2 of 2 chunks; no chunk changed since "
                                    "it was written"])
        # Chunk 0 run afresh: its rows were written again after the table.
        chunk = os.path.join(work, "chunks", "0")
        for name in ("runs.tar.xz", "done"):
            os.remove(os.path.join(chunk, name))
        shutil.rmtree(os.path.join(chunk, "runs"), ignore_errors=True)
        self.assertIn("1 chunk changed since it was written (chunk 0): collect again: packscan-screen collect "
                      f"{work} -o {table} --partial", tables()[0])
        screen("run-chunk", chunk)
        self.assertIn("1 chunk changed since it was written (chunk 0)", tables()[0])
        # A table that is gone is not there.
        os.remove(table)
        self.assertEqual(tables(), [])
        self.assertIn("the screen is done: packscan-screen collect", screen("status", work).stdout)


if __name__ == "__main__":
    main()
