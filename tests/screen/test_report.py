#!/usr/bin/python3
"""packscan-screen report on a real screen (RDKit builds, packscan scans), the
page opened in headless Chromium: every row in the table, sorting and
filters, every picture loaded and drawn, no console error, no request that
leaves the file. The screen holds a failed build, a charged molecule, a row
that is not physical, molecules far from flat, a duplicate and a name that
is HTML; its chunks keep their runs in each way (--keep best, summary,
report), so the page reads packings from best.xyz, from runs.tar.xz and from
unpacked reports. A screenshot goes to the artefacts folder.

    PACKSCAN_BIN=BUILD_DIR PACKSCAN_ARTEFACTS=DIR test_report.py SOURCE_DIR     (status 77: skipped)
"""
import base64
import csv
import gzip
import hashlib
import html
import html.parser
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
from screen_support import BIN, SCREEN, SOURCE, run, screen, write  # noqa: E402

import headless_chromium  # noqa: E402

ARTEFACTS = os.environ.get("PACKSCAN_ARTEFACTS") or tempfile.mkdtemp(prefix="packscan-artefacts-")
HTML_NAME = "<img src=http://127.0.0.1:9/x.png onerror=alert(1)>"
# Four molecules a chunk: chunk 0 keeps best.xyz, chunk 1 only runs.tar.xz, chunk 2 the reports.
MOLECULES = "\n".join([
    "c1ccncc1 pyridine",
    "NC(N)=O urea",
    "C(c1ccccc1)(c1ccccc1)(c1ccccc1)c1ccccc1 tetraphenylmethane",
    "C1CC( broken ring",
    "OCC1OC(O)C(O)C(O)C1O glucose",
    "c1ccncc1 pyridine again",
    "C[N+](C)(C)C tetramethylammonium",
    "O=C1NC(=O)C=C1 maleimide",
    "c1ccc2ccccc2c1 " + HTML_NAME,
    "CC(N)=O acetamide",
    "OC(=O)c1ccccc1C(O)=O phthalic acid",
]) + "\n"
KEEP = ("best", "summary", "report")

PIXELS_DRAWN = """
const canvas = arguments[0];
const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
let drawn = 0, sum = 0;
for (let k = 0; k < data.length; k += 4) {
  if (data[k] < 250 || data[k + 1] < 250 || data[k + 2] < 250) drawn++;
  sum = (sum * 31 + data[k] + 7 * data[k + 1] + 13 * data[k + 2]) % 1000000007;
}
return [drawn, sum];
"""


def read_table(path):
    with open(path, newline="", encoding="utf-8") as handle:
        return list(csv.reader(handle))


class Page(html.parser.HTMLParser):
    """What a page refers to: every src and href, the tags that could fetch, the policy."""

    def __init__(self):
        super().__init__()
        self.references, self.tags, self.policy = [], [], None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append(tag)
        for key in ("src", "href", "srcset", "poster", "data", "action"):
            if key in attrs:
                self.references.append((tag, key, attrs[key]))
        if tag == "meta" and attrs.get("http-equiv") == "Content-Security-Policy":
            self.policy = attrs.get("content")


class Screened(unittest.TestCase):
    """The screen and its page, made once for every test of the file."""
    made = None

    @classmethod
    def setUpClass(cls):
        if Screened.made is not None:
            return
        tmp = tempfile.mkdtemp(prefix="packscan-report-test-")
        unittest.addModuleCleanup(shutil.rmtree, tmp, True)
        smiles = write(os.path.join(tmp, "molecules.smi"), MOLECULES)
        work = os.path.join(tmp, "report-screen")
        screen("split", smiles, "--chunk", "4", "-o", work)
        for chunk, keep in enumerate(KEEP):
            screen("run-chunk", os.path.join(work, "chunks", str(chunk)), "-j", "2", "--keep", keep)
        results = os.path.join(work, "results.csv")
        screen("collect", work, "-o", results)
        table = read_table(results)
        page = os.path.join(tmp, "report.html")
        Screened.tmp, Screened.work, Screened.results, Screened.page = tmp, work, results, page
        Screened.header, Screened.rows = table[0], table[1:]
        Screened.at = {name: k for k, name in enumerate(table[0])}
        Screened.made = screen("report", work, "-o", page)


class ReportFile(Screened):
    """The page as a file."""

    def column(self, name):
        return [row[self.at[name]] for row in self.rows]

    def test_the_screen_has_every_kind_of_row(self):
        # The fixture's purpose, checked: if RDKit or packscan changed, the page tests would test less.
        statuses = self.column("status")
        self.assertIn("invalid-smiles", statuses)
        self.assertIn("charged", statuses)
        self.assertIn("false", self.column("physical"))
        self.assertTrue(any("non-flat" in flags for flags in self.column("molecule_flags")))
        self.assertIn(HTML_NAME, self.column("input_name"))
        for chunk in range(len(KEEP)):
            self.assertIn(f"chunks/{chunk}/", " ".join(self.column("geometry")))
        self.assertEqual(self.made.stdout, f"{self.page}: {len(self.rows)} rows, {len(self.rows)} molecules drawn, "
                                           f"{self.column('physical').count('true')} packings\n")

    def test_the_page_refers_to_nothing_outside_itself(self):
        with open(self.page, encoding="utf-8") as handle:
            text = handle.read()
        page = Page()
        page.feed(text)
        self.assertEqual([r for r in page.references if not r[2].startswith(("data:", "#"))], [])
        self.assertEqual([t for t in page.tags if t in ("link", "iframe", "object", "embed", "base", "frame")], [])
        self.assertIn("default-src 'none'", page.policy)
        # The name that is HTML is text in the page: escaped in its card, packed in the table's rows.
        self.assertFalse(HTML_NAME in text, "the name that is HTML stands unescaped in the page")
        self.assertEqual(text.count(html.escape(HTML_NAME, quote=True)), 1)
        packed = text.split('<script type="application/octet-stream" id="report-rows">')[1].split("</script>")[0]
        self.assertEqual(json.loads(gzip.decompress(base64.b64decode(packed))), self.rows)

    def test_the_same_screen_gives_the_same_page(self):
        again = os.path.join(self.tmp, "again.html")
        screen("report", self.work, "-o", again)
        with open(self.page, "rb") as first, open(again, "rb") as second:
            self.assertEqual(hashlib.sha256(first.read()).digest(), hashlib.sha256(second.read()).digest())

    def test_command_line(self):
        bare = os.path.join(self.tmp, "bare")
        os.makedirs(bare)
        cases = (  # arguments, status, start of the message on standard error
            (["report", bare, "-o", os.path.join(self.tmp, "never.html")], 2,
             f"packscan-screen: {bare}/results.csv: no such file: collect the screen first"),
            (["report", self.work], 1, "usage: packscan-screen report"),
            (["report", self.work, "-o", os.path.join(self.tmp, "no-folder", "page.html")], 2,
             f"packscan-screen: cannot write {self.tmp}/no-folder/page.html: No such file or directory"),
            (["report", self.work, "--results", os.path.join(SOURCE, "README.md"), "-o",
              os.path.join(self.tmp, "never.html")], 2, "packscan-screen: %s: not a results table" %
             os.path.join(SOURCE, "README.md")),
        )
        for args, status, message in cases:
            with self.subTest(args=args):
                done = screen(*args, check=False)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertTrue(done.stderr.startswith(message), done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "never.html")))
        few = os.path.join(self.tmp, "few.html")
        screen("report", self.work, "-o", few, "--molecules", "2")
        with open(few, encoding="utf-8") as handle:
            text = handle.read()
        self.assertEqual(text.count('<article class="card"'), 2)
        self.assertIn("The 2 molecules ranked first", text)


    def test_a_damaged_cell_ends_the_page_and_the_plot_in_one_line_naming_it(self):
        cases = (("heavy_atoms", "abc", "a whole number"), ("best_total_kjmol", "-1.2.3", "a number"),
                 ("physical", "yes", "true or false"))
        for column, cell, kind in cases:
            with self.subTest(column=column):
                damaged = os.path.join(self.tmp, f"damaged-{column}.csv")
                with open(damaged, "w", newline="", encoding="utf-8") as handle:
                    table = csv.writer(handle, lineterminator="\n")
                    table.writerow(self.header)
                    for n, row in enumerate(self.rows):
                        table.writerow([cell if n == 2 and name == column else value
                                        for name, value in zip(self.header, row)])
                said = f"{damaged}: row 3, column {column}: {cell!r} is not {kind}; the table is damaged"
                page = os.path.join(self.tmp, "damaged.html")
                plot = os.path.join(self.tmp, "damaged.png")
                for tool, done in (("packscan-screen", screen("report", self.work, "--results", damaged, "-o", page,
                                                              check=False)),
                                   ("packscan-plot screen", run(os.path.join(BIN, "packscan-plot"), "screen", damaged,
                                                                "-o", plot, check=False))):
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertTrue(done.stderr.startswith(f"{tool}: {said}"), done.stderr)
                    self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertFalse(os.path.exists(page) or os.path.exists(plot))

    def test_a_python_without_matplotlib_rdkit_or_ase_still_writes_the_page(self):
        # Python without its site packages stands for a cluster's Python that lacks them.
        bare = os.path.join(self.tmp, "bare-python.html")
        done = run("/usr/bin/python3", "-S", "-m", "packscan.screen", "report", self.work, "-o", bare)
        physical = self.column("physical").count("true")
        self.assertEqual(done.stdout, f"{bare}: {len(self.rows)} rows, {len(self.rows)} molecules drawn, 0 packings\n")
        warnings = done.stderr.splitlines()
        self.assertEqual(len(warnings), 3, done.stderr)
        for line, what in zip(warnings, ("no overview plot: this Python (/usr/bin/python3) cannot import matplotlib",
                                         "no 2-D drawings: this Python cannot import RDKit",
                                         f"{physical} of {physical} packings are not drawn")):
            self.assertTrue(line.startswith(f"packscan-screen: warning: {bare}: {what}"), line)
        with open(bare, encoding="utf-8") as handle:
            text = handle.read()
        self.assertIn('<p class="note">no overview plot: this Python', text)
        self.assertEqual(text.count("no packing: this Python (/usr/bin/python3) cannot import ASE"), physical)


class ReportInBrowser(Screened):
    """The page as a reader sees it, in headless Chromium."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The same screen with the columns other tools add: flat and duplicate_of.
        cls.more = os.path.join(cls.tmp, "results-more.csv")
        with open(cls.more, "w", newline="", encoding="utf-8") as handle:
            table = csv.writer(handle, lineterminator="\n")
            table.writerow(cls.header + ["flat", "duplicate_of"])
            lines = {row[cls.at["input_name"]]: row[cls.at["line"]] for row in cls.rows}
            for row in cls.rows:
                # urea is flat, but this column says otherwise: the page must follow the column.
                flat = "false" if row[cls.at["input_name"]] == "urea" else \
                    "" if row[cls.at["report"]] != "complete" else \
                    str("non-flat" not in row[cls.at["molecule_flags"]]).lower()
                duplicate = lines["pyridine"] if row[cls.at["input_name"]] == "pyridine again" else ""
                table.writerow(row + [flat, duplicate])
        cls.more_page = os.path.join(cls.tmp, "report-more.html")
        screen("report", cls.work, "-o", cls.more_page, "--results", cls.more)
        cls.browser = headless_chromium.browser()
        cls.driver = cls.browser.__enter__()
        cls.addClassCleanup(cls.browser.__exit__, None, None, None)

    def open(self, page):
        headless_chromium.open_page(self.driver, page)
        self.addCleanup(self.nothing_left_the_file)
        # The table is shown once the browser has unpacked its rows.
        self.assertTrue(self.wait(lambda: self.js("return document.body.dataset.table === 'ready';")))

    def nothing_left_the_file(self):
        self.assertEqual(headless_chromium.leaving(headless_chromium.requested_urls(self.driver)), [])
        errors = [entry for entry in headless_chromium.console(self.driver) if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def shown_rows(self):
        return self.js('return Array.from(document.querySelectorAll("#results-table tbody tr"))'
                       '.map(function (r) { return Number(r.dataset.row); });')

    def choose(self, select, value):
        self.js('const s = document.getElementById(arguments[0]); s.value = arguments[1];'
                's.dispatchEvent(new Event("change"));', select, value)

    def type_text(self, text):
        from selenium.webdriver.common.keys import Keys
        box = self.driver.find_element("id", "filter-text")
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        box.send_keys(text)

    def sort_by(self, column):
        self.driver.find_element("css selector", f'#results-table th[data-column="{column}"]').click()

    def test_every_row_and_its_text(self):
        self.open(self.page)
        self.assertEqual(int(self.js('return document.getElementById("row-count").dataset.rows;')), len(self.rows))
        self.assertEqual(sorted(self.shown_rows()), list(range(len(self.rows))))
        self.driver.find_element("id", "all-columns").click()
        cells = self.js('return Array.from(document.querySelectorAll("#results-table tbody tr")).map(function (r) {'
                        ' return Array.from(r.cells).map(function (c) { return c.textContent; }); });')
        self.assertEqual(self.js('return Array.from(document.querySelectorAll("#results-table th"))'
                                 '.map(function (h) { return h.textContent; });'), self.header)
        # Every cell holds the table's text, digits and all: nothing was parsed and printed again.
        self.assertEqual(cells, self.rows)
        self.driver.save_screenshot(os.path.join(ARTEFACTS, "report-table.png"))

    def test_sorting_by_total_puts_the_lowest_physical_row_first(self):
        self.open(self.page)
        totals = {k: float(row[self.at["total"]]) for k, row in enumerate(self.rows) if row[self.at["total"]]}
        physical = [k for k, row in enumerate(self.rows) if row[self.at["physical"]] == "true"]
        self.assertEqual(sorted(totals), physical)
        self.sort_by("total")
        shown = self.shown_rows()
        self.assertEqual(shown[0], min(totals, key=lambda k: (totals[k], k)))
        self.assertEqual(shown[:len(totals)], sorted(totals, key=lambda k: (totals[k], k)))
        self.sort_by("total")  # the other way: empty cells still last
        shown = self.shown_rows()
        self.assertEqual(shown[:len(totals)], sorted(totals, key=lambda k: (-totals[k], k)))
        self.assertEqual(set(shown[len(totals):]), set(range(len(self.rows))) - set(totals))
        self.sort_by("name")  # text sorts as text
        names = [self.rows[k][self.at["name"]] for k in self.shown_rows()]
        self.assertEqual(names, sorted(names))

    def test_filters_hide_what_they_should(self):
        self.open(self.page)
        rows = list(enumerate(self.rows))
        at = self.at
        cases = (  # the filter, its value, the rows that must stay
            ("filter-status", "invalid-smiles", {k for k, r in rows if r[at["status"]] == "invalid-smiles"}),
            ("filter-physical", "false", {k for k, r in rows if r[at["physical"]] == "false"}),
            ("filter-physical", "none", {k for k, r in rows if r[at["physical"]] == ""}),
            ("filter-flat", "non-flat", {k for k, r in rows if "non-flat" in r[at["molecule_flags"]]}),
            ("filter-flat", "flat", {k for k, r in rows if r[at["report"]] == "complete" and
                                     "non-flat" not in r[at["molecule_flags"]]}),
        )
        for select, value, expected in cases:
            with self.subTest(filter=select, value=value):
                self.assertTrue(expected and len(expected) < len(self.rows), "the case shows nothing")
                self.choose(select, value)
                self.assertEqual(set(self.shown_rows()), expected)
                self.choose(select, "")
        for text, expected in (("ONERROR", {k for k, r in rows if r[at["input_name"]] == HTML_NAME}),
                               ("c5h5n", {k for k, r in rows if r[at["formula"]] == "C5H5N"})):
            with self.subTest(text=text):
                self.type_text(text)
                self.assertEqual(set(self.shown_rows()), expected)
        self.type_text("")
        self.assertEqual(len(self.shown_rows()), len(self.rows))
        # A count in the settings sets the filter.
        self.driver.find_element("css selector", '#status-counts button[data-value="charged"]').click()
        self.assertEqual(set(self.shown_rows()), {k for k, r in rows if r[at["status"]] == "charged"})

    def test_every_picture_loads_and_is_drawn(self):
        self.open(self.page)
        images = self.driver.find_elements("css selector", "img")
        drawable = [r for r in self.rows if r[self.at["status"]] not in ("invalid-smiles",)]
        self.assertEqual(len(images), 1 + len(drawable))  # the overview and a drawing per SMILES RDKit reads
        for image in images:
            self.js("arguments[0].scrollIntoView();", image)
            loaded = self.wait(lambda: self.js("return arguments[0].complete && arguments[0].naturalWidth;", image))
            self.assertGreater(loaded, 0, image.get_attribute("alt"))
        canvases = self.driver.find_elements("css selector", "canvas.packing")
        physical = [k for k, r in enumerate(self.rows) if r[self.at["physical"]] == "true"]
        # Three views per physical row, from each way the chunks kept them.
        self.assertEqual(sorted({int(c.get_attribute("data-row")) for c in canvases}), physical)
        self.assertEqual(len(canvases), 3 * len(physical))
        for canvas in canvases:
            self.js("arguments[0].scrollIntoView();", canvas)
            self.wait(lambda: canvas.get_attribute("data-drawn") == "true")
            drawn, _ = self.js(PIXELS_DRAWN, canvas)
            self.assertGreater(drawn, 2000, canvas.get_attribute("data-row"))
        self.driver.save_screenshot(os.path.join(ARTEFACTS, "report-molecule.png"))

    def test_the_third_view_turns_when_dragged(self):
        from selenium.webdriver.common.action_chains import ActionChains
        self.open(self.page)
        canvas = self.driver.find_element("css selector", 'canvas.packing[data-view="turn"]')
        self.js("arguments[0].scrollIntoView();", canvas)
        self.wait(lambda: canvas.get_attribute("data-drawn") == "true")
        _, before = self.js(PIXELS_DRAWN, canvas)
        ActionChains(self.driver).move_to_element(canvas).click_and_hold().move_by_offset(60, 25).release().perform()
        self.wait(lambda: self.js(PIXELS_DRAWN, canvas)[1] != before)
        self.driver.find_element("tag name", "body")  # the page is still there
        self.driver.save_screenshot(os.path.join(ARTEFACTS, "report-turned.png"))

    def test_the_columns_other_tools_add(self):
        self.open(self.more_page)
        self.assertIn("duplicate_of", self.js('return Array.from(document.querySelectorAll("#results-table th"))'
                                              '.map(function (h) { return h.textContent; });'))
        # The column flat decides the shape filter where the table has it.
        self.choose("filter-flat", "non-flat")
        names = {self.rows[k][self.at["input_name"]] for k in self.shown_rows()}
        self.assertIn("urea", names)
        self.choose("filter-flat", "flat")
        names = {self.rows[k][self.at["input_name"]] for k in self.shown_rows()}
        self.assertNotIn("urea", names)
        self.assertIn("pyridine", names)
        self.driver.save_screenshot(os.path.join(ARTEFACTS, "report-more-columns.png"))

    def wait(self, condition, seconds=10):
        end = time.monotonic() + seconds
        while True:
            value = condition()
            if value or time.monotonic() > end:
                return value
            time.sleep(0.05)


# Every element of the extended table but chlorine, each in a molecule whose
# result is physical, held flat: a page whose legend must hold all of them.
EXTENDED = "\n".join([
    "Ic1ccc(cc1)-c1ccccc1 iodobiphenyl",
    "Brc1ccc(cc1)-c1ccccc1 bromobiphenyl",
    "OB(O)c1ccccc1 phenylboronic acid",
    "C[Si](C)(C)C#Cc1ccccc1 silylacetylene",
    "Fc1ccc(cc1)-c1ccc(F)cc1 difluorobiphenyl",
    "O=P(c1ccccc1)(c1ccccc1)c1ccccc1 triphenylphosphine oxide",
    "O=C(c1ccccc1)c1ccccc1 benzophenone",
    "c1ccc(cc1)-c1ccc(cc1)-c1ccccc1 terphenyl",
    "c1ccc2c(c1)ccc1ccccc12 phenanthrene",
]) + "\n"


class ExtendedPage(unittest.TestCase):
    """The page of a screen with the extended element table and planar
    conformers: its settings say so, its legend holds every element drawn,
    and its cards rank the rows in scope by Total + strain and list the rest
    apart with their reason."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="packscan-report-extended-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        smiles = write(os.path.join(cls.tmp, "molecules.smi"), EXTENDED)
        cls.work = os.path.join(cls.tmp, "extended")
        screen("split", smiles, "--chunk", "5", "-o", cls.work)
        for chunk in ("0", "1"):
            screen("run-chunk", os.path.join(cls.work, "chunks", chunk), "-j", "2", "--elements", "extended",
                   "--conformer", "planar", "--keep", "best")
        screen("collect", cls.work, "-o", os.path.join(cls.work, "results.csv"))
        with open(os.path.join(cls.work, "results.csv"), newline="", encoding="utf-8") as handle:
            cls.rows = list(csv.DictReader(handle))
        cls.page = os.path.join(cls.tmp, "report.html")
        screen("report", cls.work, "-o", cls.page)
        with open(cls.page, encoding="utf-8") as handle:
            cls.text = handle.read()
        cls.data = json.loads(html.unescape(cls.text.split('<script type="application/json" id="report-data">')[1]
                                            .split("</script>")[0]))

    def settings(self):
        rows = self.text.split('<table class="settings"><tbody>')[1].split("</tbody>")[0]
        return {html.unescape(k): html.unescape(v) for k, v in
                re.findall(r"<tr><th>(.*?)</th><td>(.*?)</td></tr>", rows)}

    def test_the_settings_name_the_element_table_and_the_conformer_mode(self):
        settings = self.settings()
        self.assertTrue(settings["element table"].startswith("extended: S, C, H, N, O, F, Cl, Br, I, P, Si, B; "
                                                             "run-chunk --elements: extended (2 chunks)"),
                        settings["element table"])
        self.assertTrue(settings["conformer mode"].startswith("run-chunk --conformer: planar (2 chunks)"),
                        settings["conformer mode"])
        self.assertIn("total_with_strain_kjmol", settings["ranking"])

    def test_the_cards_rank_rows_in_scope_by_total_with_strain_and_list_the_rest_apart(self):
        cards = re.findall(r'<article class="card" id="molecule-(\d+)"><h3><span class="rank( out)?">(\w+)</span>'
                           r'.*?</article>', self.text, re.S)
        order = [int(k) for k, _, _ in cards]
        inside = [k for k, row in enumerate(self.rows) if row["in_scope"] == "true"]
        self.assertTrue(inside and len(inside) < len(self.rows), "the case tests nothing")
        self.assertEqual(order[:len(inside)], sorted(inside, key=lambda k: (float(self.rows[k]["total_with_strain_kjmol"]), k)))
        self.assertEqual([rank for _, _, rank in cards[:len(inside)]], [str(n) for n in range(1, len(inside) + 1)])
        self.assertEqual({rank for _, _, rank in cards[len(inside):]}, {"out"})
        self.assertEqual(len(cards), len(self.rows))
        for (k, _, _), card in zip(cards, re.findall(r'<article class="card".*?</article>', self.text, re.S)):
            with self.subTest(self.rows[int(k)]["name"]):
                for label in ("in scope", "Total + strain (kJ/mol)", "strain (kJ/mol)", "plane RMS (\u00c5)"):
                    self.assertIn("<dt>%s</dt>" % html.escape(label), card)
                if self.rows[int(k)]["in_scope"] == "false":
                    self.assertRegex(card, r'<p class="reason">out of scope: [^<]+</p>')
        benzophenone = [c for c in re.findall(r'<article class="card".*?</article>', self.text, re.S)
                        if "benzophenone</h3>" in c][0]
        self.assertIn("out of scope: intramolecular-contact", benzophenone)

    def test_the_legend_holds_every_element_drawn_each_in_its_own_colour(self):
        drawn = {symbol for packing in self.data["packings"].values() for symbol in packing["symbols"]}
        self.assertEqual(drawn, {"C", "H", "O", "F", "Br", "I", "P", "Si", "B"})
        with headless_chromium.browser() as driver:
            headless_chromium.open_page(driver, self.page)
            keys = driver.execute_script(
                'return Array.from(document.querySelectorAll(".legend .key[data-element]")).map(function (k) {'
                ' return [k.dataset.element, k.textContent, getComputedStyle(k.querySelector(".dot")).backgroundColor,'
                ' k.getBoundingClientRect().width > 0]; });')
            self.assertEqual(headless_chromium.leaving(headless_chromium.requested_urls(driver)), [])
        self.assertEqual([k[0] for k in keys], ["C", "H"] + sorted(drawn - {"C", "H"}))
        self.assertEqual([k[1] for k in keys], [k[0] for k in keys])
        self.assertTrue(all(k[3] for k in keys), "a key is not shown")
        self.assertEqual(len({k[2] for k in keys}), len(keys), "two elements share a colour")
        # The colour the viewer draws each element in.
        for element, _, colour, _ in keys:
            hex_colour = self.data["styles"]["elements"][element].lstrip("#")
            self.assertEqual(colour, "rgb(%d, %d, %d)" % tuple(int(hex_colour[k:k + 2], 16) for k in (0, 2, 4)))


def skipped_why():
    why = headless_chromium.missing()
    if why:
        return why
    if run("/usr/bin/python3", "-c", "import rdkit", check=False).returncode != 0:
        return "no RDKit (bash .ci/setup installs it)"
    return None


if __name__ == "__main__":
    why = skipped_why()
    if why:
        print("skipped:", why)
        sys.exit(77)
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(verbosity=2)
