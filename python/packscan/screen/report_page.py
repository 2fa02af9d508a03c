"""The HTML of a screen's report page: the parts the server side knows
(settings, counts, the overview plot, one card per drawn molecule) written
here with every text escaped, the table's rows and the packings handed to
the page's own script as JSON (the rows packed with gzip). The style and the scripts are files beside
this one (report_assets/), inlined, with a policy that lets the page fetch nothing."""
import base64
import gzip
import html
import json
import os

import packscan

from ..plot import geometry as packing_geometry
from ..plot import packing as plot_packing
from . import ranking

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report_assets")
# Nothing leaves the file: no source for anything but what the page itself holds.
POLICY = ("default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
          "base-uri 'none'; form-action 'none'")
# The table's columns shown at first, those the table has; a box shows the others.
SHOWN = ("name", "status", "in_scope", "total_with_strain_kjmol", "physical", "flat", "total", "strain_kjmol",
         "plane_rms_angstrom", "best_step", "best_fai", "best_a", "best_b", "best_rx",
         "best_closest_ab_angstrom", "best_closest_ac_angstrom", "lowest_total_kjmol", "lowest_flags",
         "molecule_flags", "formula", "heavy_atoms", "line", "duplicate_of", "input_name", "smiles")
# The facts of a row a card repeats, with their labels; those a card shows
# even when empty ("none"), so that every card says what it was ranked by.
CARD_FACTS = (("input_name", "name as given"), ("status", "status"), ("in_scope", "in scope"),
              ("total_with_strain_kjmol", "Total + strain (kJ/mol)"), ("total", "Total (kJ/mol)"),
              ("strain_kjmol", "strain (kJ/mol)"), ("plane_rms_angstrom", "plane RMS (\u00c5)"),
              ("physical", "physical"), ("flat", "flat"),
              ("best_step", "best step"), ("formula", "formula"), ("heavy_atoms", "heavy atoms"),
              ("molecule_flags", "molecule flags"), ("lowest_flags", "flags of the lowest step"),
              ("duplicate_of", "duplicate of line"), ("line", "line"), ("smiles", "SMILES"))
ALWAYS_SHOWN = ("in_scope", "total_with_strain_kjmol", "strain_kjmol", "plane_rms_angstrom")
WARNINGS_SHOWN = 600


def asset(name):
    with open(os.path.join(ASSETS, name), encoding="utf-8") as file:
        return file.read()


def e(text):
    return html.escape(str(text), quote=True)


def json_for_script(value):
    """JSON that cannot end the script element it sits in, whatever the names hold."""
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def packed_rows(rows):
    """The table's rows as gzip in base64, which the page unpacks itself: a
    fifth of the JSON's size for a large screen, so the page opens sooner and
    mails lighter. No time in the gzip header: the same rows, the same bytes."""
    text = json.dumps(rows, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return base64.b64encode(gzip.compress(text, compresslevel=9, mtime=0)).decode("ascii")


def data_uri(kind, content):
    """A picture inlined: text (SVG) or bytes (PNG), base64."""
    raw = content.encode("utf-8") if isinstance(content, str) else content
    return "data:%s;base64,%s" % (kind, base64.b64encode(raw).decode("ascii"))


def packing_data(packing):
    """What the page's viewer needs of a packing: atoms, bonds, hydrogen bonds."""
    pairs = packing_geometry.bonds(packing)
    return {"symbols": packing.symbols, "xyz": [[round(v, 3) for v in p] for p in packing.positions],
            "molecule": packing.molecule, "bonds": pairs,
            "hbonds": [[h, a, round(d, 2)] for h, a, d in packing_geometry.hydrogen_bonds(packing, pairs)]}


def styles():
    """The colours and sizes of the pictures, the same as plot_packing.py's."""
    rows = packscan.ELEMENT_ROWS["extended"]
    return {"elements": {row.symbol: row.colour for row in rows}, "other": packscan.UNKNOWN_ELEMENT_COLOUR,
            "radii": {row.symbol: row.covalent_radius for row in rows}, "otherRadius": packscan.UNKNOWN_ELEMENT_RADIUS,
            "molecules": [{"name": n, "pale": s["pale"], "edge": s["edge"], "edgeWidth": s["edge_width"],
                           "bond": s["bond"]} for n, s in zip(packing_geometry.MOLECULE_NAMES,
                                                             plot_packing.MOLECULE_STYLES)],
            "hbond": plot_packing.HYDROGEN_BOND_COLOUR}


def counts_table(title, caption, counts, filter_name):
    cells = "".join('<tr><td><button type="button" class="set-filter" data-filter="%s" data-value="%s">%s</button>'
                    '</td><td class="number">%d</td></tr>' % (e(filter_name), e(value), e(label), n)
                    for value, label, n in counts)
    return ('<table class="counts" id="%s-counts"><caption>%s</caption><thead><tr><th>%s</th><th>rows</th></tr>'
            '</thead><tbody>%s</tbody></table>' % (e(filter_name), e(caption), e(title), cells))


def column_counts(header, rows, column, labels=None, counts=None):
    """(value, label, rows) of a column, most frequent first: from `counts`
    ({column: {value: rows}}) where given, else from the rows."""
    if column not in header:
        return []
    if counts and column in counts:
        counts = counts[column]
    else:
        k = header.index(column)
        counts = {}
        for row in rows:
            counts[row[k]] = counts.get(row[k], 0) + 1
    labels = labels or {}
    return [(value, labels.get(value, value or "none"), n)
            for value, n in sorted(counts.items(), key=lambda item: (-item[1], item[0]))]


def card_facts(header, row):
    """The facts a card lists: (label, text) of the row's cells. The
    ranking's facts stand on every card, computed where the table lacks
    their columns, "none" where the row has no value."""
    cells = dict(zip(header, row))
    if ranking.IN_SCOPE not in cells:
        cells[ranking.IN_SCOPE] = "true" if ranking.in_scope(cells) else "false"
    if ranking.TOTAL_WITH_STRAIN not in cells:
        cells[ranking.TOTAL_WITH_STRAIN] = ranking.with_strain(cells.get("total", ""), cells.get("strain_kjmol", ""))
    facts = []
    for column, label in CARD_FACTS:
        text = cells.get(column, "")
        if column == "input_name" and text == cells.get("name"):
            continue
        if text or column in ALWAYS_SHOWN:
            facts.append((label, text or "none"))
    return facts


def card(index, rank, header, row, drawing, packing, missing, reason=""):
    """A molecule's card: `rank` is its place among the rows in scope, or
    None for a row out of scope, whose `reason` the card states."""
    at = {column: k for k, column in enumerate(header)}
    facts = "".join("<dt>%s</dt><dd>%s</dd>" % (e(label), e(text)) for label, text in card_facts(header, row))
    parts = []
    if drawing:
        parts.append('<figure><img class="drawing" src="%s" width="260" height="200" loading="lazy" '
                     'alt="2-D drawing of %s"><figcaption>RDKit\'s drawing of the SMILES</figcaption></figure>'
                     % (data_uri("image/svg+xml", drawing), e(row[at["name"]])))
    if packing is not None:
        for view, title in (("top", "from above (along z)"), ("side", "from the side (along y)"),
                            ("turn", "drag to turn")):
            parts.append('<figure><canvas class="packing" data-row="%d" data-view="%s" width="300" height="220">'
                         '</canvas><figcaption>%s</figcaption></figure>' % (index, view, e(title)))
    lines = ""
    if packing is not None:
        lines = '<p class="caption">%s</p>' % "<br>".join(e(line) for line in plot_packing.caption(packing))
    elif missing:
        lines = '<p class="caption">no packing: %s</p>' % e(missing)
    warnings = row[at["warnings"]] if "warnings" in at else ""
    if warnings:
        shown = warnings if len(warnings) <= WARNINGS_SHOWN else warnings[:WARNINGS_SHOWN] + " ..."
        lines += '<p class="warnings">%s</p>' % e(shown)
    badge = '<span class="rank">%d</span>' % rank if rank is not None else '<span class="rank out">out</span>'
    scope = '<p class="reason">out of scope: %s</p>' % e(reason) if rank is None else ""
    return ('<article class="card" id="molecule-%d"><h3>%s %s</h3>%s<dl>%s</dl>'
            '<div class="pictures">%s</div>%s<p><a href="#results">back to the table</a></p></article>'
            % (index, badge, e(row[at["name"]]), scope, facts, "".join(parts), lines))


def hill_order(symbols):
    """Carbon, hydrogen, then the rest alphabetically, as formulas list them."""
    return sorted(symbols, key=lambda s: (0 if s == "C" else 1 if s == "H" else 2, s))


def legend(elements):
    """The key to the packing pictures: the colour of each element drawn, and
    how A, B and C differ."""
    items = ['<span class="key" data-element="%s"><span class="dot" style="background:%s"></span>%s</span>'
             % (e(symbol), e(packscan.element_colour(symbol)), e(symbol)) for symbol in hill_order(elements)]
    items += ['<span class="key">%s: %s</span>' % (e(s["label"].split(",")[0]), e(s["label"].split(", ")[1]))
              for s in plot_packing.MOLECULE_STYLES]
    items.append('<span class="key"><span class="dash" style="border-color:%s"></span>hydrogen bonds, '
                 'H&middot;&middot;&middot;N/O &lt; %g &Aring;</span>'
                 % (e(plot_packing.HYDROGEN_BOND_COLOUR), packing_geometry.HYDROGEN_BOND_LIMIT))
    return ('<p class="legend">%s</p><p class="note">Atoms in their element\'s colour (Jmol); A, the molecule, in '
            'full colour with black outlines, its copies B and C paler.</p>' % " ".join(items))


def overview_html(picture, note):
    if picture is None:
        return '<p class="note">%s</p>' % e(note)
    return ('<img id="overview-plot" src="%s" alt="Total against heavy atoms for every molecule of the screen">'
            % data_uri("image/png", picture))


def cards_html(header, rows, chosen, drawings, packings, missing, reasons):
    """The cards in the ranking's order: those in scope ranked, then the rest
    apart, each with its reason."""
    inside = [k for k in chosen if not reasons.get(k)]
    outside = [k for k in chosen if reasons.get(k)]
    parts = []
    if inside:
        parts.append('<h3 class="card-group" id="in-scope">In scope: ranked by %s, lowest first (%d)</h3>'
                     '<div class="cards">%s</div>' % (e(ranking.ENERGY_NAME), len(inside), "".join(
                         card(k, rank, header, rows[k], drawings.get(k), packings.get(k), missing.get(k))
                         for rank, k in enumerate(inside, 1))))
    if outside:
        parts.append('<h3 class="card-group" id="out-of-scope">Out of scope, each with its reason (%d)</h3>'
                     '<div class="cards">%s</div>' % (len(outside), "".join(
                         card(k, None, header, rows[k], drawings.get(k), packings.get(k), missing.get(k), reasons[k])
                         for k in outside)))
    return "".join(parts)


def page(name, header, rows, settings, overview, overview_note, chosen, drawings, packings, missing, notes,
         reasons=None, total=None, counts=None):
    """The whole page as text. `reasons`: why each drawn row is out of scope
    ("" when in scope). `rows` are those of the page's table; `total` and
    `counts` (by column, each value's rows) are the screen's where it has
    more rows than the table holds."""
    reasons = reasons or {}
    total = len(rows) if total is None else total
    statuses = column_counts(header, rows, "status", counts=counts)
    physical = column_counts(header, rows, "physical", {"true": "physical", "false": "not physical",
                                                        "": "no result"}, counts=counts)
    cards = cards_html(header, rows, chosen, drawings, packings, missing, reasons)
    drawn_elements = {symbol for packing in packings.values() for symbol in packing.symbols}
    data = {"name": name, "columns": header, "shown": [c for c in SHOWN if c in header],
            "cards": sorted(chosen), "packings": {str(k): packing_data(p) for k, p in packings.items()},
            "styles": styles()}
    settings_rows = "".join("<tr><th>%s</th><td>%s</td></tr>" % (e(label), e(value)) for label, value in settings)
    notes_html = "".join('<p class="note">%s</p>' % e(note) for note in notes)
    drawn = ("The %d molecules ranked first (%s) have a card below; make the page with --molecules N to draw "
             "more." % (len(chosen), ranking.ORDER) if len(chosen) < total else
             "Every molecule has a card below, in the ranking's order: %s." % ranking.ORDER)
    heading = "Every row of the results" if len(rows) == total else \
        "The %d rows ranked first of the %d (every row is in the results file; --rows N holds more)" % (len(rows), total)
    return asset("page.html").format(
        policy=e(POLICY), name=e(name), rows=total, table_heading=e(heading), settings=settings_rows,
        status_counts=counts_table("status", "rows by status", statuses, "status"),
        physical_counts=counts_table("result", "rows by result", physical, "physical"),
        overview=overview_html(overview, overview_note), drawn=e(drawn), notes=notes_html, legend=legend(drawn_elements),
        cards=cards, style=asset("report.css"), data=json_for_script(data), rows_packed=packed_rows(rows),
        script=asset("viewer.js") + "\n" + asset("table.js"))
