"use strict";
// The table of every row: filters, numeric or text sorting, pages. Every cell
// is set as text, so nothing a name holds can become markup. The rows come
// packed with gzip and are unpacked here, by the browser itself.
(function () {
  const data = JSON.parse(document.getElementById("report-data").textContent);
  packscanViewer.start(data);
  const packed = document.getElementById("report-rows").textContent;
  if (!("DecompressionStream" in window)) {
    document.getElementById("table-state").textContent = "This browser cannot unpack the table: it needs " +
      "DecompressionStream (Chrome 80, Firefox 113, Safari 16.4 or newer). Every row is in the screen's results.csv.";
    return;
  }
  const bytes = Uint8Array.from(atob(packed), function (c) { return c.charCodeAt(0); });
  new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"))).text()
    .then(function (text) { showTable(data, JSON.parse(text)); });
})();

function showTable(data, rows) {
  const columns = data.columns;
  const at = {};
  columns.forEach(function (name, k) { at[name] = k; });
  const withCard = new Set(data.cards);
  const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$|^[-+]?Infinity$/;
  const state = { sort: -1, descending: false, status: "", physical: "", flat: "", text: "", page: 0, size: 100,
                  all: false };
  const numericColumns = new Map();
  let searchable = null;

  // A column's values as numbers when every non-empty cell is one (NaN for empty cells), else null.
  function numbers(c) {
    if (!numericColumns.has(c)) {
      const values = new Float64Array(rows.length);
      let numeric = false;
      for (let k = 0; k < rows.length; k++) {
        const text = rows[k][c];
        if (text === "") { values[k] = NaN; continue; }
        if (!NUMBER.test(text)) { numeric = false; break; }
        values[k] = Number(text);
        numeric = true;
      }
      numericColumns.set(c, numeric ? values : null);
    }
    return numericColumns.get(c);
  }

  // The molecule's shape: the column flat where the table has it, else the molecule flag non-flat.
  function shape(row) {
    if ("flat" in at && row[at.flat] !== "") return row[at.flat] === "false" ? "non-flat" : "flat";
    if ("molecule_flags" in at && row[at.molecule_flags].split(" ").indexOf("non-flat") >= 0) return "non-flat";
    if ("report" in at && row[at.report] !== "complete") return "";
    return "flat";
  }

  function matches(k) {
    const row = rows[k];
    if (state.status !== "" && row[at.status] !== state.status) return false;
    if (state.physical !== "" && "physical" in at) {
      const value = row[at.physical] === "" ? "none" : row[at.physical];
      if (value !== state.physical) return false;
    }
    if (state.flat !== "" && shape(row) !== state.flat) return false;
    if (state.text !== "") {
      if (searchable === null) searchable = rows.map(function (r) { return r.join("\u0001").toLowerCase(); });
      if (searchable[k].indexOf(state.text) < 0) return false;
    }
    return true;
  }

  // The rows that pass the filters, in the chosen order; empty cells last either way.
  function ordered() {
    const chosen = [];
    for (let k = 0; k < rows.length; k++) if (matches(k)) chosen.push(k);
    if (state.sort < 0) return chosen;
    const c = state.sort;
    const values = numbers(c);
    const sign = state.descending ? -1 : 1;
    chosen.sort(function (a, b) {
      let x, y, emptyA, emptyB;
      if (values) { x = values[a]; y = values[b]; emptyA = Number.isNaN(x); emptyB = Number.isNaN(y); }
      else { x = rows[a][c]; y = rows[b][c]; emptyA = x === ""; emptyB = y === ""; }
      if (emptyA || emptyB) return emptyA === emptyB ? a - b : (emptyA ? 1 : -1);
      if (x < y) return -sign;
      if (x > y) return sign;
      return a - b;
    });
    return chosen;
  }

  function shownColumns() {
    if (state.all) return columns.map(function (_, k) { return k; });
    return data.shown.map(function (name) { return at[name]; });
  }

  function renderHead(shown) {
    const line = document.createElement("tr");
    shown.forEach(function (c) {
      const cell = document.createElement("th");
      cell.textContent = columns[c];
      cell.dataset.column = columns[c];
      cell.setAttribute("aria-sort", state.sort === c ? (state.descending ? "descending" : "ascending") : "none");
      cell.addEventListener("click", function () {
        state.descending = state.sort === c ? !state.descending : false;
        state.sort = c;
        state.page = 0;
        render();
      });
      line.appendChild(cell);
    });
    const head = document.querySelector("#results-table thead");
    head.replaceChildren(line);
  }

  function renderRow(k, shown) {
    const row = rows[k];
    const line = document.createElement("tr");
    line.dataset.row = String(k);
    if ("physical" in at) {
      if (row[at.physical] === "false") line.className = "not-physical";
      else if (row[at.physical] === "") line.className = "no-result";
    }
    shown.forEach(function (c) {
      const cell = document.createElement("td");
      if (numbers(c)) cell.className = "number";
      if (c === at.name && withCard.has(k)) {
        const link = document.createElement("a");
        link.href = "#molecule-" + k;
        link.textContent = row[c];
        cell.appendChild(link);
      } else {
        cell.textContent = row[c];
      }
      if (row[c].length > 40) cell.title = row[c];
      line.appendChild(cell);
    });
    return line;
  }

  function render() {
    const shown = shownColumns();
    const chosen = ordered();
    const size = state.size > 0 ? state.size : Math.max(chosen.length, 1);
    const pages = Math.max(Math.ceil(chosen.length / size), 1);
    state.page = Math.min(state.page, pages - 1);
    const first = state.page * size;
    const part = chosen.slice(first, first + size);
    renderHead(shown);
    const body = document.createDocumentFragment();
    part.forEach(function (k) { body.appendChild(renderRow(k, shown)); });
    document.querySelector("#results-table tbody").replaceChildren(body);
    const note = document.getElementById("table-state");
    note.dataset.matching = String(chosen.length);
    note.textContent = chosen.length === 0 ? "No row passes the filters." :
      "Rows " + (first + 1) + "\u2013" + (first + part.length) + " of " + chosen.length +
      (chosen.length < rows.length ? " passing the filters, of " + rows.length + " in all." : ".");
    document.getElementById("page-state").textContent = "page " + (state.page + 1) + " of " + pages;
    document.getElementById("page-back").disabled = state.page === 0;
    document.getElementById("page-first").disabled = state.page === 0;
    document.getElementById("page-next").disabled = state.page >= pages - 1;
    document.getElementById("page-last").disabled = state.page >= pages - 1;
  }

  function fillStatuses() {
    const counts = new Map();
    rows.forEach(function (row) { counts.set(row[at.status], (counts.get(row[at.status]) || 0) + 1); });
    const select = document.getElementById("filter-status");
    Array.from(counts.keys()).sort().forEach(function (value) {
      const option = document.createElement("option");
      option.value = value;
      option.textContent = (value || "none") + " (" + counts.get(value) + ")";
      select.appendChild(option);
    });
  }

  function listen(id, event, change) {
    document.getElementById(id).addEventListener(event, function (e) { change(e.target); state.page = 0; render(); });
  }

  fillStatuses();
  listen("filter-status", "change", function (t) { state.status = t.value; });
  listen("filter-physical", "change", function (t) { state.physical = t.value; });
  listen("filter-flat", "change", function (t) { state.flat = t.value; });
  listen("filter-text", "input", function (t) { state.text = t.value.trim().toLowerCase(); });
  listen("page-size", "change", function (t) { state.size = Number(t.value); });
  listen("all-columns", "change", function (t) { state.all = t.checked; });
  document.getElementById("filters").addEventListener("submit", function (e) { e.preventDefault(); });
  const turn = { "page-first": function () { return 0; }, "page-back": function () { return state.page - 1; },
                 "page-next": function () { return state.page + 1; }, "page-last": function () { return 1e9; } };
  Object.keys(turn).forEach(function (id) {
    document.getElementById(id).addEventListener("click", function () {
      state.page = Math.max(turn[id](), 0);
      render();
    });
  });
  // The counts of the settings section set the filters.
  document.querySelectorAll(".set-filter").forEach(function (button) {
    button.addEventListener("click", function () {
      const value = button.dataset.filter === "physical" && button.dataset.value === "" ? "none" : button.dataset.value;
      const select = document.getElementById("filter-" + button.dataset.filter);
      select.value = value;
      state[button.dataset.filter] = value;
      state.page = 0;
      render();
      document.getElementById("results").scrollIntoView();
    });
  });
  render();
  document.body.dataset.table = "ready";
  performance.mark("table-ready");
}
