#!/usr/bin/python3
"""The geometry cache at scale: pack files with a digest per entry. Damaged
and foreign entries are built again and kept anew, never used; a FIFO or a
link where the cache keeps a file is passed over, never waited on; a full
disk while a pack is written, two writers of one molecule, merges that meet
and a killed job each leave rows that are the bytes of a screen without the
cache; the layout of before is migrated by its command.

    PACKSCAN_BIN=BUILD_DIR test_screen_cache.py SOURCE_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zlib

from screen_support import main, SCREEN, Work, same_bytes, screen, screen_smiles, write

from packscan.screen import cache

SMALL = "c1ccncc1 pyridine\nO water\nCC(=O)Nc1ccc(O)cc1 paracetamol\nc1ccccc1 benzene\nC1CC( broken\n"
# A hang of the screen fails the test instead of holding it for ever.
NEVER = 600


def packs(folder):
    return cache.pack_paths(os.path.join(folder, cache.LAYOUT))


def pack_items(path):
    """(key, stored bytes, digest) of every entry of a pack, in key order."""
    opened = cache.Pack(path)
    try:
        return [(key, cache.read_all(opened.fd, length, offset), digest)
                for key, offset, length, digest in opened.records()]
    finally:
        opened.close()


def write_pack(folder, items):
    """A pack of the items exactly as given, digests and all."""
    writer = cache.PackWriter(os.path.join(folder, cache.LAYOUT))
    for key, stored, digest in items:
        writer.add_stored(key, stored)
        offset, length, _ = writer.records[key]
        writer.records[key] = (offset, length, digest)
    return writer.commit()


def entry_of(stored):
    return json.loads(zlib.decompress(stored))


class CacheCase(Work):
    """A screen of SMALL with the cache in self.path('cache'), against a
    screen that built every geometry (made once for all tests)."""
    reference = None

    @classmethod
    def setUpClass(cls):
        if CacheCase.reference is None:
            folder = tempfile.mkdtemp(prefix="packscan-cache-reference-")
            unittest.addModuleCleanup(shutil.rmtree, folder, True)
            CacheCase.reference, _ = screen_smiles(folder, SMALL, "--no-cache")

    def setUp(self):
        super().setUp()
        self.folder = self.path("cache")

    def screen(self, name, *options, **kwargs):
        return screen_smiles(self.path(name), SMALL, "--cache", self.folder, *options, **kwargs)

    def assert_rows_of_a_build(self, work):
        same_bytes(self, os.path.join(work, "results.csv"), os.path.join(self.reference, "results.csv"))

    def sound_entries(self):
        return {key: e for key, e in cache.entries(self.folder).items() if e["smiles"] in SMALL}


class DamagedEntries(CacheCase):
    def test_damage_that_still_parses_is_built_again_and_kept_anew(self):
        # The cases: a changed digit gave ok with another Total, an
        # atom's element changed gave another formula, an atom line removed
        # gave listing-failed in every later screen.
        def digit(entry):
            entry["atoms"][0] = entry["atoms"][0].replace("0", "1", 1)

        def element(entry):
            entry["atoms"][0] = "N" + entry["atoms"][0][1:]

        def line(entry):
            del entry["atoms"][-1]

        for change in (digit, element, line):
            with self.subTest(change.__name__):
                shutil.rmtree(self.folder, True)
                self.screen("filling-" + change.__name__)
                path, = packs(self.folder)
                items = pack_items(path)
                damaged = []
                for key, stored, digest in items:
                    entry = entry_of(stored)
                    if entry["status"] == "ok":
                        change(entry)
                    damaged.append((key, cache.stored_bytes(entry), digest))  # the digest of before
                os.remove(path)
                write_pack(self.folder, damaged)
                again, _ = self.screen("again-" + change.__name__)
                self.assert_rows_of_a_build(again)
                # Kept anew: a third screen takes the entries without building.
                self.assertEqual(len(self.sound_entries()), 5)
                third, _ = self.screen("third-" + change.__name__)
                self.assert_rows_of_a_build(third)

    def test_foreign_entries_and_files_are_passed_over(self):
        self.screen("filling")
        path, = packs(self.folder)
        items = pack_items(path)
        os.remove(path)
        by_smiles = {entry_of(s)["smiles"]: (k, s, d) for k, s, d in items}
        # Pyridine's key holding benzene's entry, digest and all: what a
        # forger or another build could write.
        key = by_smiles["c1ccncc1"][0]
        _, stored, digest = by_smiles["c1ccccc1"]
        write_pack(self.folder, [(key, stored, digest)])
        layout = os.path.join(self.folder, cache.LAYOUT)
        write(os.path.join(layout, "garbage.pack"), "not a pack\n")
        whole = write_pack(self.folder, items[:2])
        with open(whole, "rb") as data, open(os.path.join(layout, "cut.pack"), "wb") as cut:
            cut.write(data.read()[:-10])
        os.remove(whole)
        again, _ = self.screen("again")
        self.assert_rows_of_a_build(again)


class NeverWaited(CacheCase):
    def test_fifos_and_links_in_the_cache_are_passed_over(self):
        self.screen("filling")
        layout = os.path.join(self.folder, cache.LAYOUT)
        path, = packs(self.folder)
        os.remove(path)
        os.mkfifo(os.path.join(layout, "fifo.pack"))
        os.symlink("/dev/zero", os.path.join(layout, "zero.pack"))
        memo, = [n for n in os.listdir(self.folder) if n.startswith("rdkit-")]
        os.remove(os.path.join(self.folder, memo))
        os.mkfifo(os.path.join(self.folder, memo))
        again, _ = self.screen("again", timeout=NEVER)
        self.assert_rows_of_a_build(again)
        self.assertEqual(len(self.sound_entries()), 5)


class FullDisk(CacheCase):
    def mount_a_small_disk(self):
        """The cache folder on a tmpfs of 4 KB, which a pack fills."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        os.makedirs(self.folder)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", self.folder]).returncode != 0:
            self.skipTest("cannot mount a tmpfs")
        self.addCleanup(subprocess.run, ["umount", self.folder])

    def test_a_cache_that_fills_up_while_its_pack_is_written_costs_no_row(self):
        self.mount_a_small_disk()
        work, _ = screen_smiles(self.path("full"), SMALL * 3, "--cache", self.folder, "-j", "2")
        said = screen("collect", work, "-o", self.path("again.csv")).stdout
        self.assertIn("15 molecules", said)
        # Nothing half-written is left where the next screen would read it.
        self.assertEqual([n for n in os.listdir(os.path.join(self.folder, cache.LAYOUT)) if n.endswith(".part")], [])
        first, _ = self.screen("after")
        self.assert_rows_of_a_build(first)

    def test_the_warning_says_once_that_geometries_are_not_kept(self):
        self.mount_a_small_disk()
        smiles = write(self.path("m.smi"), SMALL * 3)
        screen("split", smiles, "--chunk", "100", "-o", self.path("work"))
        done = screen("run-chunk", self.path("work", "chunks", "0"), "--cache", self.folder)
        self.assertEqual(done.stderr.count("cannot write in the geometry cache"), 1, done.stderr)
        self.assertIn("No space left on device", done.stderr)


class ManyWriters(CacheCase):
    def test_two_writers_of_one_molecule_and_merges_that_meet(self):
        # Two jobs build the same SMILES, each into a pack of its own.
        self.screen("first")
        other = self.path("other-cache")
        screen_smiles(self.path("second"), SMALL, "--cache", other)
        layout = os.path.join(self.folder, cache.LAYOUT)
        theirs, = packs(other)
        shutil.copy(theirs, layout)
        write_pack(self.folder, pack_items(theirs)[:3])
        self.assertEqual(len(packs(self.folder)), 3)
        again, _ = self.screen("both")
        self.assert_rows_of_a_build(again)
        # Two run-chunks merge the same packs at once: each opened them
        # before the other removed them.
        one, other = cache.open_packs(layout), cache.open_packs(layout)
        cache.merge(layout, one)
        cache.merge(layout, other)
        for opened in one + other:
            opened.close()
        self.assertEqual(len(packs(self.folder)), 2)
        self.assertEqual(len(self.sound_entries()), 5)
        again, _ = self.screen("again")
        self.assert_rows_of_a_build(again)

    def test_packs_of_one_size_are_merged_once_there_are_four(self):
        lists = ["c1ccncc1 a\n", "O b\n", "CCO c\n", "c1ccccc1 d\n"]
        for k, line in enumerate(lists):
            screen_smiles(self.path(f"s{k}"), line, "--cache", self.folder)
            self.assertEqual(len(packs(self.folder)), k + 1 if k < 3 else 1)
        self.assertEqual(len(cache.entries(self.folder)), 4)


class KilledJob(CacheCase):
    def test_a_job_killed_while_it_writes_its_pack_leaves_nothing_that_is_read(self):
        smiles = write(self.path("m.smi"), SMALL)
        screen("split", smiles, "--chunk", "100", "-o", self.path("work"))
        chunk = self.path("work", "chunks", "0")
        job = subprocess.Popen([SCREEN, "run-chunk", chunk, "--cache", self.folder], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True,
                               env=dict(os.environ, PACKSCAN_SCREEN_TEST_SLEEP="0.5"))
        layout = os.path.join(self.folder, cache.LAYOUT)
        end = time.monotonic() + NEVER
        while not (os.path.isdir(layout) and any(n.endswith(".part") for n in os.listdir(layout))):
            self.assertLess(time.monotonic(), end, "the job wrote no pack")
            time.sleep(0.05)
        os.killpg(job.pid, signal.SIGKILL)
        job.wait()
        left = [n for n in os.listdir(layout) if n.endswith(".part")]
        self.assertEqual(len(left), 1)
        self.assertEqual(packs(self.folder), [])
        again, _ = self.screen("again")
        self.assert_rows_of_a_build(again)
        # A merge removes what a killed writer left once it is old.
        cache.merge_packs(layout, now=time.time() + cache.STALE_SECONDS + 60)
        self.assertFalse(os.path.exists(os.path.join(layout, left[0])))


class Migration(CacheCase):
    def test_the_layout_of_before_is_taken_over_by_its_command(self):
        self.screen("filling")
        path, = packs(self.folder)
        old = os.path.join(self.folder, cache.OLD_LAYOUT)
        for key, stored, _ in pack_items(path):
            os.makedirs(os.path.join(old, key.hex()[:2]), exist_ok=True)
            with open(os.path.join(old, key.hex()[:2], key.hex() + ".json"), "w") as entry:
                json.dump(entry_of(stored), entry)
        os.remove(path)
        os.mkfifo(os.path.join(old, "fifo.json"))
        write(os.path.join(old, "damaged.json"), "{")
        # Not read by a screen, which says how to take it over.
        smiles = write(self.path("m.smi"), "O water\n")
        screen("split", smiles, "--chunk", "10", "-o", self.path("note"))
        said = screen("run-chunk", self.path("note", "chunks", "0"), "--cache", self.folder).stderr
        self.assertIn(f"packscan-screen cache migrate --cache {self.folder} takes them over", said)
        migrated = screen("cache", "migrate", "--cache", self.folder, timeout=NEVER)
        self.assertIn("5 geometries taken over into a pack, 2 damaged or foreign files passed over", migrated.stdout)
        self.assertFalse(os.path.exists(old))
        self.assertEqual(len(self.sound_entries()), 5)
        again, _ = self.screen("again")
        self.assert_rows_of_a_build(again)


if __name__ == "__main__":
    main()
