"use strict";
// Pictures of a packing on a canvas: molecules A, B and C in ball and stick,
// seen from above, from the side, or turned by hand. Orthographic, drawn
// farthest first; colours and sizes as in tools/plot_packing.py.
const packscanViewer = (function () {
  // Rows are the screen's x (right), y (up) and depth (towards the viewer) in the packing's axes.
  const VIEWS = {
    top: [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    side: [[1, 0, 0], [0, 0, 1], [0, -1, 0]],
  };
  const MARGIN = 28;

  function rgb(hex) {
    const n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }

  function pale(hex, amount) {
    const c = rgb(hex).map(function (v) { return Math.round(v + (255 - v) * amount); });
    return "rgb(" + c.join(",") + ")";
  }

  function turned(rotation, v) {
    return rotation.map(function (r) { return r[0] * v[0] + r[1] * v[1] + r[2] * v[2]; });
  }

  function times(a, b) {
    return a.map(function (r) {
      return [0, 1, 2].map(function (j) { return r[0] * b[0][j] + r[1] * b[1][j] + r[2] * b[2][j]; });
    });
  }

  function centre(points) {
    const sum = [0, 0, 0];
    points.forEach(function (p) { for (let d = 0; d < 3; d++) sum[d] += p[d]; });
    return sum.map(function (s) { return s / Math.max(points.length, 1); });
  }

  // The scale (pixels per Å) and the screen's centre for these projected points.
  function fit(projected, width, height, turning, reach) {
    if (turning) {
      return { scale: (Math.min(width, height) / 2 - MARGIN) / Math.max(reach, 1), x: 0, y: 0 };
    }
    const xs = projected.map(function (p) { return p[0]; });
    const ys = projected.map(function (p) { return p[1]; });
    const low = [Math.min.apply(null, xs), Math.min.apply(null, ys)];
    const high = [Math.max.apply(null, xs), Math.max.apply(null, ys)];
    const scale = Math.min((width - 2 * MARGIN) / Math.max(high[0] - low[0], 1),
                           (height - 2 * MARGIN) / Math.max(high[1] - low[1], 1));
    return { scale: scale, x: (low[0] + high[0]) / 2, y: (low[1] + high[1]) / 2 };
  }

  function draw(canvas, packing, styles, rotation, turning) {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth || canvas.width;
    const height = canvas.clientHeight || canvas.height;
    if (canvas.width !== Math.round(width * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const context = canvas.getContext("2d");
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    const middle = centre(packing.xyz);
    const reach = Math.max.apply(null, packing.xyz.map(function (p) {
      return Math.hypot(p[0] - middle[0], p[1] - middle[1], p[2] - middle[2]);
    }));
    const projected = packing.xyz.map(function (p) {
      return turned(rotation, [p[0] - middle[0], p[1] - middle[1], p[2] - middle[2]]);
    });
    const frame = fit(projected, width, height, turning, reach + 1);
    const screen = projected.map(function (p) {
      return [width / 2 + (p[0] - frame.x) * frame.scale, height / 2 - (p[1] - frame.y) * frame.scale, p[2]];
    });
    const molecules = styles.molecules;
    const items = [];
    packing.bonds.forEach(function (b) { items.push([(screen[b[0]][2] + screen[b[1]][2]) / 2 - 1e-3, 0, b]); });
    screen.forEach(function (p, k) { items.push([p[2], 1, k]); });
    items.sort(function (a, b) { return a[0] - b[0]; });
    items.forEach(function (item) {
      if (item[1] === 0) {
        const i = item[2][0], j = item[2][1];
        context.strokeStyle = molecules[packing.molecule[i]].bond;
        context.lineWidth = 2;
        context.beginPath();
        context.moveTo(screen[i][0], screen[i][1]);
        context.lineTo(screen[j][0], screen[j][1]);
        context.stroke();
        return;
      }
      const k = item[2];
      const symbol = packing.symbols[k];
      const style = molecules[packing.molecule[k]];
      const radius = 0.5 * (symbol in styles.radii ? styles.radii[symbol] : styles.otherRadius) * frame.scale;
      context.beginPath();
      context.arc(screen[k][0], screen[k][1], Math.max(radius, 1.5), 0, 2 * Math.PI);
      context.fillStyle = pale(styles.elements[symbol] || styles.other, style.pale);
      context.fill();
      context.strokeStyle = style.edge;
      context.lineWidth = style.edgeWidth * 1.3;
      context.stroke();
    });
    context.setLineDash([5, 3]);
    context.strokeStyle = styles.hbond;
    context.lineWidth = 2;
    packing.hbonds.forEach(function (h) {
      context.beginPath();
      context.moveTo(screen[h[0]][0], screen[h[0]][1]);
      context.lineTo(screen[h[1]][0], screen[h[1]][1]);
      context.stroke();
    });
    context.setLineDash([]);
    label(context, packing, screen, molecules, width, height);
    canvas.dataset.drawn = "true";
  }

  // Each molecule's letter just outside its atoms, away from the others (A from B and C, B and C from A).
  function label(context, packing, screen, molecules, width, height) {
    context.font = "bold 16px system-ui, sans-serif";
    context.textAlign = "center";
    context.textBaseline = "middle";
    molecules.forEach(function (style, m) {
      const own = [], others = [];
      screen.forEach(function (p, k) {
        const mine = packing.molecule[k] === m;
        if (mine) own.push(p);
        else if (m === 0 || packing.molecule[k] === 0) others.push(p);
      });
      if (own.length === 0) return;
      const a = centre(own), b = centre(others.length ? others : screen);
      let way = [a[0] - b[0], a[1] - b[1]];
      const length = Math.hypot(way[0], way[1]);
      way = length > 1e-6 ? [way[0] / length, way[1] / length] : [-1, 0];
      const edge = own.reduce(function (best, p) {
        return p[0] * way[0] + p[1] * way[1] > best[0] * way[0] + best[1] * way[1] ? p : best;
      });
      const x = Math.min(Math.max(edge[0] + 14 * way[0], 10), width - 10);
      const y = Math.min(Math.max(edge[1] + 14 * way[1], 10), height - 10);
      context.lineWidth = 3;
      context.strokeStyle = "#ffffff";
      context.strokeText(style.name, x, y);
      context.fillStyle = m === 0 ? "#000000" : "#595959";
      context.fillText(style.name, x, y);
    });
  }

  function rotationAbout(axis, angle) {
    const c = Math.cos(angle), s = Math.sin(angle);
    return axis === "up" ? [[c, 0, s], [0, 1, 0], [-s, 0, c]] : [[1, 0, 0], [0, c, s], [0, -s, c]];
  }

  // Dragging turns the packing about the screen's axes; a double click shows it from above again.
  function turnable(canvas, packing, styles) {
    let rotation = VIEWS.top;
    let last = null;
    let queued = false;
    function redraw() {
      if (queued) return;
      queued = true;
      window.requestAnimationFrame(function () { queued = false; draw(canvas, packing, styles, rotation, true); });
    }
    canvas.addEventListener("pointerdown", function (e) {
      last = [e.clientX, e.clientY];
      canvas.setPointerCapture(e.pointerId);
    });
    canvas.addEventListener("pointermove", function (e) {
      if (!last) return;
      const dx = e.clientX - last[0], dy = e.clientY - last[1];
      last = [e.clientX, e.clientY];
      rotation = times(rotationAbout("across", -dy * 0.01), times(rotationAbout("up", dx * 0.01), rotation));
      redraw();
    });
    canvas.addEventListener("pointerup", function () { last = null; });
    canvas.addEventListener("pointercancel", function () { last = null; });
    canvas.addEventListener("dblclick", function () { rotation = VIEWS.top; redraw(); });
    draw(canvas, packing, styles, rotation, true);
  }

  function show(canvas, data) {
    const packing = data.packings[canvas.dataset.row];
    if (!packing) return;
    if (canvas.dataset.view === "turn") turnable(canvas, packing, data.styles);
    else draw(canvas, packing, data.styles, VIEWS[canvas.dataset.view], false);
  }

  // Each picture is drawn when it first comes into sight: a page of many molecules opens at once.
  function start(data) {
    const canvases = document.querySelectorAll("canvas.packing");
    if (!("IntersectionObserver" in window)) {
      canvases.forEach(function (canvas) { show(canvas, data); });
      return;
    }
    const watcher = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        if (!entry.isIntersecting) return;
        watcher.unobserve(entry.target);
        show(entry.target, data);
      });
    }, { rootMargin: "200px" });
    canvases.forEach(function (canvas) { watcher.observe(canvas); });
  }

  return { start: start, draw: draw, VIEWS: VIEWS };
})();
