#!/usr/bin/python3
"""A chunk's archive and the screen's tables at scale: every run read back
from runs.tar.xz with packscan.load and written out as a full run's bytes,
the archive unpacked by tar, a full disk, two packers and a killed job while
a chunk is packed; collect's CSV the bytes of each chunk's rows, its SQLite
file the same text, typed and indexed; packscan.load_screen with a dtype per
column; the report page holding the rows ranked first.

    PACKSCAN_BIN=BUILD_DIR test_screen_tables.py SOURCE_DIR
"""
import base64
import csv
import gzip
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile
import unittest

import packscan
from packscan.screen import pack
from packscan.screen.common import ScreenError, csv_line

from screen_support import (main, COLLECT_COLUMNS, SCREEN_COLUMNS, SOURCE, Work, run, same_bytes, screen,
                            screen_smiles, summary_row, write)

with open(os.path.join(SOURCE, "bench", "screening", "sample.smi")) as sample:
    SAMPLE = "".join(line for line in sample if not line.startswith("#"))
# Names a CSV must quote, and rows of every kind.
HOSTILE = ('O with,comma\nN "quoted"\nC a\rb\nCO x\u2028y\nC1CC( broken\nC[N+](C)(C)C ion\n'
           'c1ccncc1 pyridine\nO water again\n')
SKIPPED = ("status", "stderr", "build.json", ".packscan-lock")


def made_once(name, lines, *options, chunk="4"):
    """A screen made once for every test of the file."""
    if name not in made_once.screens:
        folder = tempfile.mkdtemp(prefix=f"packscan-tables-{name}-")
        unittest.addModuleCleanup(shutil.rmtree, folder, True)
        made_once.screens[name] = screen_smiles(folder, lines, "-j", "2", *options, chunk=chunk)
    return made_once.screens[name]


made_once.screens = {}


def run_folders(work):
    """(chunk folder, run name) of every row with a result."""
    with open(os.path.join(work, "results.csv"), newline="", encoding="utf-8") as table:
        return [(os.path.join(work, r["geometry"].split("/runs/")[0]), r["name"]) for r in csv.DictReader(table)
                if r["report"] == "complete"]


class Archive(Work):
    def setUp(self):
        super().setUp()
        self.work, self.rows = made_once("summary", SAMPLE)
        self.full, _ = made_once("all", SAMPLE, "--keep", "all")

    def test_every_run_loads_from_the_archive_and_writes_the_bytes_of_a_full_run(self):
        folders = run_folders(self.work)
        self.assertEqual(len(folders), 20)
        for chunk, name in folders:
            with self.subTest(name):
                self.assertFalse(os.path.exists(os.path.join(chunk, "runs")))
                result = packscan.load(os.path.join(chunk, "runs", name))
                self.assertEqual(result.name, os.path.join(chunk, "runs", name))
                full = os.path.join(self.full, os.path.relpath(chunk, self.work), "runs", name)
                written = self.path("written", name)
                result.write(written)
                files = sorted(f for f in os.listdir(full) if f not in SKIPPED and not f.startswith("geometry."))
                self.assertEqual(sorted(f for f in os.listdir(written) if f not in SKIPPED), files)
                for file in files:
                    same_bytes(self, os.path.join(written, file), os.path.join(full, file))
                with open(os.path.join(full, "rb872.dat"), encoding="latin-1") as report:
                    self.assertEqual(result.report_text(), report.read())

    def test_tar_unpacks_a_run_folder_as_the_docs_say(self):
        chunk, name = run_folders(self.work)[0]
        copy = self.path("chunk")
        shutil.copytree(chunk, copy)
        run("tar", "-xJf", os.path.join(copy, "runs.tar.xz"), "-C", copy, f"runs/{name}")
        self.assertEqual(sorted(os.listdir(os.path.join(copy, "runs"))), [name])
        row = {k: v for k, v in self.rows[name].items() if k not in SCREEN_COLUMNS + COLLECT_COLUMNS}
        self.assertEqual(summary_row(os.path.join(copy, "runs", name)), row)

    def test_a_chunk_keeps_the_same_files_whatever_its_size(self):
        files = {}
        for count in (1, 8):
            work, _ = screen_smiles(self.path(f"c{count}"), "".join(SAMPLE.splitlines(True)[:count]), chunk="10")
            files[count] = sorted(os.listdir(os.path.join(work, "chunks", "0")))
        self.assertEqual(files[1], files[8])
        self.assertIn("runs.tar.xz", files[8])
        self.assertNotIn("runs", files[8])

    def test_a_run_it_lacks_or_an_archive_it_cannot_read_is_refused_with_the_reason(self):
        chunk, name = run_folders(self.work)[0]
        copy = self.path("chunk")
        shutil.copytree(chunk, copy)
        with self.assertRaisesRegex(packscan.ScanError, f"{copy}/runs.tar.xz holds no run folder nothing-here"):
            packscan.load(os.path.join(copy, "runs", "nothing-here"))
        with open(os.path.join(copy, "runs.tar.xz"), "r+b") as archive:
            archive.truncate(os.path.getsize(os.path.join(copy, "runs.tar.xz")) // 2)
        with self.assertRaisesRegex(packscan.ScanError, "cannot read .*runs.tar.xz"):
            packscan.load(os.path.join(copy, "runs", name))

    def test_an_archive_of_before_is_read(self):
        # A chunk packed as before: every file of every run in runs.tar.gz.
        full_chunk = os.path.join(self.full, "chunks", "0")
        copy = self.path("old")
        shutil.copytree(full_chunk, copy)
        run("tar", "-czf", os.path.join(copy, "runs.tar.gz"), "-C", copy, "runs")
        shutil.rmtree(os.path.join(copy, "runs"))
        for name in sorted(os.listdir(os.path.join(full_chunk, "runs")))[:3]:
            with self.subTest(name):
                result = packscan.load(os.path.join(copy, "runs", name))
                self.assertEqual(result.table_row(name), packscan.load(os.path.join(full_chunk, "runs", name))
                                 .table_row(name))


class Packing(Work):
    """Faults while a chunk is packed: each a clear refusal, or the rows of
    an undisturbed run."""

    def setUp(self):
        super().setUp()
        self.reference, _ = made_once("summary", SAMPLE)

    def chunk_run_unpacked(self, base):
        """A chunk of the sample's first four molecules, run with --keep all
        and made ready to be packed again (no done)."""
        smiles = write(self.path("m.smi"), "".join(SAMPLE.splitlines(True)[:4]))
        screen("split", smiles, "--chunk", "4", "-o", os.path.join(base, "work"))
        chunk = os.path.join(base, "work", "chunks", "0")
        screen("run-chunk", chunk, "--keep", "all")
        os.remove(os.path.join(chunk, "done"))
        return chunk

    def assert_like_reference(self, chunk):
        same_bytes(self, os.path.join(chunk, "results.csv"), os.path.join(self.reference, "chunks", "0", "results.csv"))
        for name in ("water", "urea"):
            packscan.load(os.path.join(chunk, "runs", name))

    def test_a_full_disk_while_the_chunk_is_packed_stops_it_and_a_resume_packs_it(self):
        disk = self.path("disk")
        os.makedirs(disk)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", disk]).returncode:
            self.skipTest("mounting a small tmpfs needs root")
        self.addCleanup(subprocess.run, ["umount", disk])
        chunk = self.chunk_run_unpacked(disk)
        before = sorted(os.listdir(os.path.join(chunk, "runs", "water")))
        filler = os.path.join(disk, "filler")
        free = os.statvfs(disk)
        with open(filler, "wb") as out:
            out.write(b"\0" * (free.f_bavail * free.f_frsize - 16 * 1024))
        full = screen("run-chunk", chunk, check=False)
        self.assertEqual(full.returncode, 2, full.stderr)
        self.assertIn(f"cannot pack the run folders of {chunk}: No space left on device; they are as they were",
                      full.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(chunk, "runs", "water"))), before)
        self.assertEqual([n for n in os.listdir(chunk) if "runs.tar" in n], [])
        self.assertFalse(os.path.exists(os.path.join(chunk, "done")))
        os.remove(filler)
        screen("run-chunk", chunk)
        self.assert_like_reference(chunk)

    def test_two_packers_of_one_chunk_leave_one_whole_archive(self):
        # On a file system without locks two run-chunks can pack one chunk.
        chunk = self.chunk_run_unpacked(self.tmp)
        names = ["water", "urea", "formamide", "acetamide"]
        first = pack.ArchiveWriter(chunk, "summary")
        for name in names:
            folder = os.path.join(chunk, "runs", name)
            first.add(name, [(f, open(os.path.join(folder, f), "rb").read())
                             for f in pack.run_files(folder, "summary", 12)])
        self.assertTrue(pack.pack_chunk(chunk, names, "summary", 12))
        self.assertFalse(first.publish())
        self.assertEqual([n for n in os.listdir(chunk) if n.endswith(".part")], [])
        # A run file that vanishes while the second one reads it (the first
        # one removed it): a refusal, and the first one's archive stays.
        with open(os.path.join(chunk, "runs.tar.xz"), "rb") as archive:
            packed = archive.read()
        run_files = pack.run_files
        pack.run_files = lambda folder, keep, steps: run_files(folder, keep, steps) + ["gone.json"]
        try:
            os.remove(os.path.join(chunk, "runs.tar.xz"))
            with self.assertRaisesRegex(ScreenError, "vanished while .* was packed: another run-chunk is packing"):
                pack.pack_chunk(chunk, names, "summary", 12)
        finally:
            pack.run_files = run_files
        self.assertEqual([n for n in os.listdir(chunk) if "runs.tar" in n], [])
        with open(os.path.join(chunk, "runs.tar.xz"), "wb") as archive:
            archive.write(packed)
        screen("run-chunk", chunk)
        self.assert_like_reference(chunk)

    def test_runs_begun_compact_are_completed_when_the_chunk_keeps_all(self):
        # --keep may change when a chunk resumes: runs written for --keep
        # summary (atp.dat, result.json and the record) get their report and
        # coordinate files when the chunk is packed with --keep all.
        work, _ = screen_smiles(self.path("s"), "".join(SAMPLE.splitlines(True)[:4]), chunk="4")
        chunk = os.path.join(work, "chunks", "0")
        run("tar", "-xJf", os.path.join(chunk, "runs.tar.xz"), "-C", chunk)
        for name in ("runs.tar.xz", "done"):
            os.remove(os.path.join(chunk, name))
        self.assertFalse(os.path.exists(os.path.join(chunk, "runs", "water", "rb872.dat")))
        screen("run-chunk", chunk, "--keep", "all")
        full = os.path.join(made_once("all", SAMPLE, "--keep", "all")[0], "chunks", "0", "runs")
        for name in ("water", "urea", "formamide", "acetamide"):
            with self.subTest(name):
                files = sorted(f for f in os.listdir(os.path.join(full, name)) if f != ".packscan-lock")
                self.assertEqual(sorted(f for f in os.listdir(os.path.join(chunk, "runs", name))
                                        if f != ".packscan-lock"), files)
                for file in files:
                    same_bytes(self, os.path.join(chunk, "runs", name, file), os.path.join(full, name, file))

    def test_a_job_killed_after_it_packed_is_finished_by_a_resume(self):
        work, _ = screen_smiles(self.path("s"), "".join(SAMPLE.splitlines(True)[:4]), chunk="4")
        chunk = os.path.join(work, "chunks", "0")
        with open(os.path.join(chunk, "runs.tar.xz"), "rb") as archive:
            packed = archive.read()
        # As the job left it: the archive in place, the run folders not yet removed.
        run("tar", "-xJf", os.path.join(chunk, "runs.tar.xz"), "-C", chunk)
        write(os.path.join(chunk, "runs", "water", "rb872.dat"), "a report not yet removed\n")
        os.remove(os.path.join(chunk, "done"))
        screen("run-chunk", chunk)
        self.assertTrue(os.path.exists(os.path.join(chunk, "done")))
        self.assertFalse(os.path.exists(os.path.join(chunk, "runs")))
        with open(os.path.join(chunk, "runs.tar.xz"), "rb") as archive:
            self.assertEqual(archive.read(), packed)
        self.assert_like_reference(chunk)


class Tables(Work):
    def setUp(self):
        super().setUp()
        self.work, self.rows = made_once("hostile", HOSTILE, chunk="3")
        self.csv = os.path.join(self.work, "results.csv")
        self.sqlite = os.path.join(self.work, "results.sqlite")
        if not os.path.exists(self.sqlite):
            screen("collect", self.work, "-o", self.sqlite)

    def table(self, path):
        with open(path, newline="", encoding="utf-8") as table:
            return list(csv.reader(table))

    def test_collect_writes_each_rows_bytes_with_its_duplicate(self):
        expected, first_line = None, {}
        for k in range(3):
            chunk = os.path.join(self.work, "chunks", str(k))
            rows = self.table(os.path.join(chunk, "results.csv"))
            expected = expected or [csv_line(rows[0] + ["duplicate_of"])]
            with open(os.path.join(chunk, "geometry_keys.tsv")) as keys:
                for row, key in zip(rows[1:], keys):
                    line, key = key.rstrip("\n").split("\t")
                    first = first_line.setdefault(key, line) if key else line
                    expected.append(csv_line(row + ["" if first == line else first]))
        with open(self.csv, encoding="utf-8", newline="") as table:
            self.assertEqual(table.read(), "".join(expected))
        self.assertEqual(self.rows["water again"]["duplicate_of"], self.rows["with,comma"]["line"])
        self.assertEqual(self.rows["a_b"]["input_name"], "a\rb")

    def test_the_sqlite_file_gives_back_every_cells_text(self):
        from packscan.screen import table
        with table.open_table(self.sqlite) as opened:
            self.assertEqual([opened.header] + list(opened.rows()), self.table(self.csv))

    def test_the_sqlite_file_is_typed_and_indexed_for_the_top_and_by_status(self):
        connection = sqlite3.connect(self.sqlite)
        types = {name: kind for _, name, kind, *_ in connection.execute("PRAGMA table_info(results)")}
        self.assertEqual([types[c] for c in ("name", "total", "best_step", "physical", "line", "strain_kjmol",
                                             "total_with_strain_kjmol", "in_scope")],
                         ["TEXT", "REAL", "INTEGER", "INTEGER", "INTEGER", "REAL", "REAL", "INTEGER"])
        plan = " ".join(row[-1] for row in connection.execute(
            "EXPLAIN QUERY PLAN SELECT name FROM results WHERE in_scope = 1 ORDER BY total_with_strain_kjmol LIMIT 3"))
        self.assertIn("USING INDEX results_by_ranking", plan)
        plan = " ".join(row[-1] for row in connection.execute(
            "EXPLAIN QUERY PLAN SELECT name FROM results WHERE total IS NOT NULL ORDER BY total LIMIT 3"))
        self.assertIn("USING INDEX results_by_total", plan)
        plan = " ".join(row[-1] for row in connection.execute(
            "EXPLAIN QUERY PLAN SELECT count(*) FROM results WHERE status = 'charged'"))
        self.assertIn("results_by_status", plan)
        lowest = connection.execute("SELECT name FROM results WHERE total IS NOT NULL ORDER BY total LIMIT 1").fetchone()
        physical = [r for r in self.rows.values() if r["total"]]
        self.assertEqual(lowest[0], min(physical, key=lambda r: float(r["total"]))["name"])
        connection.close()

    def test_load_screen_gives_a_dtype_per_column_and_the_exact_values(self):
        frames = [packscan.load_screen(self.csv), packscan.load_screen(self.sqlite), packscan.load_screen(self.work)]
        for frame in frames[1:]:
            self.assertTrue(frame.equals(frames[0]))
        frame = frames[0]
        self.assertEqual(list(frame.columns), self.table(self.csv)[0])
        dtypes = {c: str(frame[c].dtype) for c in ("name", "status", "total", "best_step", "physical", "flat", "line",
                                                    "seed", "duplicate_of", "heavy_atoms", "net_charge_e", "warnings")}
        self.assertEqual(dtypes, {"name": "object", "status": "object", "total": "float64", "best_step": "Int64",
                                  "physical": "boolean", "flat": "boolean", "line": "Int64", "seed": "Int64",
                                  "duplicate_of": "Int64", "heavy_atoms": "Int64", "net_charge_e": "float64",
                                  "warnings": "object"})
        for k, row in enumerate(self.table(self.csv)[1:]):
            name = row[0]
            with self.subTest(name):
                value = self.rows[name]
                self.assertEqual(frame.at[k, "name"], value["name"])
                if value["total"]:
                    self.assertEqual(frame.at[k, "total"], float(value["total"]))
                else:
                    self.assertNotEqual(frame.at[k, "total"], frame.at[k, "total"])  # NaN
                self.assertEqual(str(frame.at[k, "physical"]).lower(), value["physical"] or "<na>")
        self.assertEqual(list(frame.loc[frame.physical.fillna(False)].sort_values("total").name[:1]),
                         [min((r for r in self.rows.values() if r["total"]), key=lambda r: float(r["total"]))["name"]])

    def test_load_screen_of_a_work_folder_not_yet_collected(self):
        copy = self.path("work")
        shutil.copytree(self.work, copy)
        for name in ("results.csv", "results.sqlite"):
            os.remove(os.path.join(copy, name))
        self.assertTrue(packscan.load_screen(copy).equals(packscan.load_screen(self.csv)))
        only = packscan.load_screen(self.sqlite, columns=["name", "total"])
        self.assertEqual(list(only.columns), ["name", "total"])
        with self.assertRaises(FileNotFoundError):
            packscan.load_screen(self.path("nothing"))
        with self.assertRaisesRegex(ValueError, "not a results table"):
            packscan.load_screen(os.path.join(SOURCE, "README.md"))

    def test_the_page_holds_the_rows_ranked_first_and_counts_them_all(self):
        from packscan.screen import report
        page = self.path("top.html")
        done = screen("report", self.work, "-o", page, "--rows", "3", "--molecules", "2")
        total = len(self.rows)
        self.assertIn(f"{page}: {total} rows (3 in the page's table), 2 molecules drawn", done.stdout)
        with open(page, encoding="utf-8") as handle:
            text = handle.read()
        packed = text.split('<script type="application/octet-stream" id="report-rows">')[1].split("</script>")[0]
        rows = json.loads(gzip.decompress(base64.b64decode(packed)))
        table = self.table(self.csv)
        ranked = report.ranked_rows(table[0], table[1:])[:3]
        self.assertEqual(rows, [table[1:][k] for k in sorted(ranked)])
        self.assertIn(f'data-rows="{total}"', text)
        self.assertIn(f"The 3 rows ranked first of the {total}", text)
        self.assertIn('data-value="invalid-smiles"', text)  # counted from every row, not the page's
        again = self.path("top-sqlite.html")
        screen("report", self.work, "-o", again, "--rows", "3", "--molecules", "2", "--results", self.sqlite)
        with open(again, encoding="utf-8") as handle:
            self.assertEqual(handle.read(), text)


if __name__ == "__main__":
    main()
