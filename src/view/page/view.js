// tracetext viewer: both channels of a recording, from the whole down to single samples. Every
// value drawn comes from the server: per pixel column the least and greatest value of its
// samples, or the samples themselves once there are fewer of them than columns.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const channels = ["a", "b"];
  const colours = { band: "#1f5fa8", mark: "#d2491f", grid: "#e3e3e3", text: "#202020", select: "rgba(255, 196, 0, 0.28)", cursor: "#d2491f" };

  const state = {
    info: null,
    samples: 0,
    rate: null, // samples a second, or null
    unit: "mv",
    decimal: ".",
    from: 0, // the view: samples [from, from + span), fractional when zoomed in
    span: 1,
    data: null, // the last envelope: { from, to, columns, unit, min, max } (A, B alternating)
    wanted: null, // the envelope the view needs, as a query
    loading: null, // the query of the envelope on its way
    marks: null, // calibration entries in view: { query, a: [...], b: [...], counts }
    marksLoading: null,
    cursor: null, // the readout's sample
    readoutLoading: false,
    readoutWanted: null,
    selection: null, // { from, to }
    statsQuery: null,
    drawn: 0, // exact draws so far, for whoever waits on one
    step: null, // { start }: the input whose drawing is timed
    fit: false, // the vertical axes fitted to the view's data
    firstDrawn: false,
  };

  // ---- numbers and text ----

  // A rate as the converter takes it: digits, optional fraction, optional k, M or G.
  function parseRate(text) {
    const m = /^(\d+(?:\.\d+)?)([kMG]?)$/.exec(text || "");
    if (!m) return null;
    return Number(m[1]) * { "": 1, k: 1e3, M: 1e6, G: 1e9 }[m[2]];
  }

  function withDecimal(text) {
    return state.decimal === "," ? text.replace(".", ",") : text;
  }

  // The round steps 1, 2 and 5 times a power of ten: the least at or above rough.
  function roundStep(rough) {
    if (!(rough > 0)) return 1;
    const power = Math.pow(10, Math.floor(Math.log10(rough)));
    for (const m of [1, 2, 5, 10]) if (m * power >= rough * (1 - 1e-9)) return m * power;
    return 10 * power;
  }

  function decimalsOf(step) {
    return Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
  }

  function ticks(low, high, step) {
    const out = [];
    const first = Math.ceil(low / step - 1e-9);
    for (let k = first; k * step <= high + step * 1e-9 && out.length < 1000; k++) out.push(k * step);
    return out;
  }

  function grouped(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, "\u2009");
  }

  function secondsText(s) {
    if (s >= 1) return withDecimal(String(Number(s.toPrecision(9)))) + " s";
    if (s >= 1e-3) return withDecimal(String(Number((s * 1e3).toPrecision(6)))) + " ms";
    return withDecimal(String(Number((s * 1e6).toPrecision(6)))) + " \u00b5s";
  }

  // ---- the server ----

  async function get(path, kind) {
    const response = await fetch(path, { cache: "no-store" });
    if (!response.ok) throw new Error(path.split("?")[0] + ": " + (await response.text()).trim());
    return kind === "binary" ? response.arrayBuffer() : response.json();
  }

  function query(params) {
    return Object.entries(params)
      .filter(([, v]) => v !== "" && v !== null && v !== undefined && v !== false)
      .map(([k, v]) => k + "=" + encodeURIComponent(v === true ? "1" : v))
      .join("&");
  }

  function say(text) {
    $("status").textContent = text;
  }

  // ---- geometry ----

  const canvases = {
    a: $("data-a"), b: $("data-b"), ya: $("yaxis-a"), yb: $("yaxis-b"), x: $("xaxis"),
  };

  function fit(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
  }

  // The pixel columns of the data canvases: the columns every envelope is asked for.
  function columns() {
    return canvases.a.width;
  }

  function sampleAtX(cssX) {
    const w = canvases.a.clientWidth || 1;
    return state.from + (cssX / w) * state.span;
  }

  function clampView() {
    const n = state.samples;
    const least = Math.min(n, 2);
    state.span = Math.max(least, Math.min(n, state.span));
    state.from = Math.max(0, Math.min(n - state.span, state.from));
    // Zoomed out, the view is whole samples, so that each column is the exact share the server
    // takes: samples from + floor(c * count / columns) up to the next column's.
    if (state.span >= columns()) {
      state.span = Math.round(state.span);
      state.from = Math.round(state.from);
      if (state.from + state.span > n) state.from = n - state.span;
    }
  }

  function setView(from, span) {
    state.from = from;
    state.span = span;
    clampView();
    viewChanged();
  }

  function zoomAt(sample, factor) {
    const n = state.samples;
    const span = Math.max(Math.min(n, 2), Math.min(n, state.span * factor));
    const fraction = (sample - state.from) / state.span;
    setView(sample - fraction * span, span);
  }

  function whole() {
    setView(0, state.samples);
  }

  function pan(samples) {
    setView(state.from + samples, state.span);
  }

  // The envelope that draws the view exactly.
  function wantedQuery() {
    const n = state.samples;
    const cols = columns();
    let from = Math.max(0, Math.floor(state.from));
    let to = Math.min(n, Math.ceil(state.from + state.span));
    if (to <= from) to = Math.min(n, from + 1);
    const count = to - from;
    return query({ from, to, columns: Math.min(cols, count), unit: state.unit });
  }

  // ---- fetching ----

  function viewChanged() {
    if (!state.info || state.samples === 0) return;
    state.wanted = wantedQuery();
    $("plot").dataset.wanted = state.wanted;
    showRange();
    requestEnvelope();
    requestMarks();
    schedule();
  }

  async function requestEnvelope() {
    if (state.loading) return; // the latest is asked for once this one is in
    const q = state.wanted;
    if (state.data && state.data.query === q) return;
    state.loading = q;
    try {
      const buffer = await get("envelope?" + q, "binary");
      const values = new Float64Array(buffer);
      const p = new URLSearchParams(q);
      const cols = Number(p.get("columns"));
      state.data = {
        query: q,
        from: Number(p.get("from")),
        to: Number(p.get("to")),
        columns: cols,
        unit: p.get("unit"),
        min: values.subarray(0, 2 * cols),
        max: values.subarray(2 * cols, 4 * cols),
      };
      say("");
    } catch (e) {
      say(String(e.message || e));
    } finally {
      state.loading = null;
    }
    schedule();
    if (state.wanted !== q) requestEnvelope();
  }

  async function requestMarks() {
    if (state.marksLoading) return;
    const n = state.samples;
    const from = Math.max(0, Math.floor(state.from));
    const to = Math.min(n, Math.max(from + 1, Math.ceil(state.from + state.span)));
    const q = query({ from, to, limit: 200 });
    if (state.marks && state.marks.query === q) return;
    state.marksLoading = q;
    try {
      const m = await get("calibrations?" + q);
      state.marks = { query: q, from, to, a: m.a, b: m.b };
    } catch (e) {
      say(String(e.message || e));
    } finally {
      state.marksLoading = null;
    }
    schedule();
    requestMarks();
  }

  // ---- drawing ----

  let frame = 0;
  function schedule() {
    if (!frame) frame = requestAnimationFrame(draw);
  }

  // The vertical range: the whole recording's extremes, or with Fit those of the view's data.
  function yRange(c) {
    const e = state.info.extremes[state.unit];
    let low = e[c === "a" ? 0 : 2];
    let high = e[c === "a" ? 1 : 3];
    const d = state.data;
    if (state.fit && d && d.unit === state.unit) {
      const ch = c === "a" ? 0 : 1;
      low = Infinity;
      high = -Infinity;
      for (let i = ch; i < d.min.length; i += 2) {
        if (d.min[i] < low) low = d.min[i];
        if (d.max[i] > high) high = d.max[i];
      }
    }
    if (!(high > low)) {
      low -= 1;
      high += 1;
    }
    const pad = (high - low) * 0.06;
    return { low: low - pad, high: high + pad };
  }

  // Millivolts shown in volts once they reach a thousand.
  function yScale(c) {
    if (state.unit === "samples") return { factor: 1, name: "samples" };
    const r = yRange(c);
    return Math.max(Math.abs(r.low), Math.abs(r.high)) >= 2000 ? { factor: 1000, name: "V" } : { factor: 1, name: "mV" };
  }

  function draw() {
    frame = 0;
    for (const k of Object.keys(canvases)) fit(canvases[k]);
    const exact = state.data && state.data.query === state.wanted;
    for (const c of channels) {
      drawPanel(c);
      drawYAxis(c);
    }
    drawXAxis();
    if (exact) {
      state.drawn++;
      $("plot").dataset.drawn = String(state.drawn);
      $("plot").dataset.columns = String(state.data.columns);
      $("plot").dataset.drawnQuery = state.data.query;
      if (!state.firstDrawn) {
        state.firstDrawn = true;
        performance.mark("tt-first-view");
      }
      if (state.step) {
        performance.measure("tt-step", { start: state.step.start, end: performance.now() });
        state.step = null;
      }
    } else if (state.wanted && !state.loading) {
      requestEnvelope();
    }
  }

  function drawPanel(c) {
    const canvas = canvases[c];
    const g = canvas.getContext("2d");
    const W = canvas.width, H = canvas.height;
    const ratio = window.devicePixelRatio || 1;
    g.clearRect(0, 0, W, H);
    if (!state.info || state.samples === 0) return;
    const r = yRange(c);
    const Y = (v) => ((r.high - v) / (r.high - r.low)) * H;
    const X = (sample) => ((sample - state.from) / state.span) * W;
    // The grid at the axes' ticks.
    g.fillStyle = colours.grid;
    for (const t of yTicks(c, H / ratio)) g.fillRect(0, Math.round(Y(t)), W, 1);
    for (const t of xTicks()) g.fillRect(Math.round(X(t.sample)), 0, 1, H);
    drawSelection(g, X, H);
    drawMarks(g, c, X, H, ratio);
    const d = state.data;
    if (d && d.unit === state.unit) {
      const ch = c === "a" ? 0 : 1;
      const count = d.to - d.from;
      g.fillStyle = colours.band;
      g.strokeStyle = colours.band;
      if (d.columns === count && count < columns()) drawPoints(g, d, ch, X, Y, ratio);
      else drawBands(g, d, ch, X, Y);
    }
    drawCursor(g, c, X, Y, H, ratio);
  }

  // Each column from its least to its greatest value, at least a pixel high.
  function drawBands(g, d, ch, X, Y) {
    const count = d.to - d.from;
    // The envelope of this very view: column i is pixel column i.
    const exact = d.from === state.from && count === state.span && d.columns === columns();
    for (let i = 0; i < d.columns; i++) {
      const lo = d.min[2 * i + ch], hi = d.max[2 * i + ch];
      if (Number.isNaN(lo)) continue;
      let x0 = i, x1 = i + 1;
      if (!exact) {
        // Another view's columns, stretched to this one's until its own arrive.
        x0 = Math.round(X(d.from + Math.floor((i * count) / d.columns)));
        x1 = Math.max(x0 + 1, Math.round(X(d.from + Math.floor(((i + 1) * count) / d.columns))));
      }
      const y0 = Math.floor(Y(hi)), y1 = Math.max(y0 + 1, Math.ceil(Y(lo)));
      g.fillRect(x0, y0, x1 - x0, y1 - y0);
    }
  }

  // The samples themselves: each at the middle of its place, joined by lines.
  function drawPoints(g, d, ch, X, Y, ratio) {
    g.lineWidth = Math.max(1, ratio);
    g.beginPath();
    for (let i = 0; i < d.columns; i++) {
      const x = X(d.from + i + 0.5), y = Y(d.min[2 * i + ch]);
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.stroke();
    const spacing = (canvases.a.width / state.span);
    if (spacing >= 6 * ratio) {
      const radius = Math.min(4, spacing / 4 / ratio) * ratio;
      for (let i = 0; i < d.columns; i++) {
        g.beginPath();
        g.arc(X(d.from + i + 0.5), Y(d.min[2 * i + ch]), radius, 0, 2 * Math.PI);
        g.fill();
      }
    }
  }

  function drawSelection(g, X, H) {
    const s = state.selection;
    if (!s) return;
    const x0 = X(s.from), x1 = X(s.to);
    g.fillStyle = colours.select;
    g.fillRect(Math.floor(x0), 0, Math.max(1, Math.ceil(x1 - x0)), H);
  }

  // A dashed line where a channel's calibration changes (not at sample 0 for the defaults).
  function drawMarks(g, c, X, H, ratio) {
    const m = state.marks;
    const legend = $("legend-" + c);
    if (!m) return;
    const entries = m[c].entries.filter(([sample, offset, scale]) => sample > 0 || offset !== 128 || scale !== 1000);
    const count = m[c].count - (m[c].entries.length > entries.length ? 1 : 0);
    legend.textContent = count === 0 ? "" : count + (count === 1 ? " calibration change" : " calibration changes") + " in view (dashed lines)";
    g.strokeStyle = colours.mark;
    g.lineWidth = Math.max(1, Math.round(ratio));
    g.setLineDash([4 * ratio, 3 * ratio]);
    g.beginPath();
    for (const [sample] of entries) {
      const x = Math.round(X(sample)) + 0.5;
      g.moveTo(x, 0);
      g.lineTo(x, H);
    }
    g.stroke();
    g.setLineDash([]);
  }

  function drawCursor(g, c, X, Y, H, ratio) {
    if (state.cursor === null) return;
    const x = X(state.cursor + (state.span < columns() ? 0.5 : 0));
    g.fillStyle = colours.cursor;
    g.fillRect(Math.round(x), 0, Math.max(1, Math.round(ratio)), H);
  }

  function yTicks(c, cssHeight) {
    const r = yRange(c);
    const s = yScale(c);
    const step = roundStep(((r.high - r.low) / s.factor) / Math.max(2, cssHeight / 40)) * s.factor;
    return ticks(r.low, r.high, step);
  }

  function drawYAxis(c) {
    const canvas = canvases["y" + c];
    const g = canvas.getContext("2d");
    const ratio = window.devicePixelRatio || 1;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (!state.info || state.samples === 0) return;
    const H = canvas.height;
    const r = yRange(c);
    const s = yScale(c);
    const list = yTicks(c, H / ratio);
    const step = list.length > 1 ? (list[1] - list[0]) / s.factor : 1;
    g.scale(ratio, ratio);
    g.font = "11px sans-serif";
    g.fillStyle = colours.text;
    g.textAlign = "right";
    g.textBaseline = "middle";
    const labels = [];
    for (const t of list) {
      const y = ((r.high - t) / (r.high - r.low)) * (H / ratio);
      const text = withDecimal((t / s.factor).toFixed(decimalsOf(step)));
      labels.push(text);
      g.fillText(text, canvas.clientWidth - 6, Math.min(H / ratio - 6, Math.max(6, y)));
    }
    canvas.dataset.ticks = labels.join(" ");
    $("name-" + c).textContent = "channel " + c.toUpperCase() + " (" + s.name + ")";
  }

  // The ticks of the time axis: round seconds with a rate, round sample numbers without.
  function xTicks() {
    const w = canvases.x.clientWidth || 1;
    const most = Math.max(2, Math.floor(w / 90));
    const from = state.from, to = state.from + state.span;
    if (state.rate) {
      const step = roundStep(state.span / state.rate / most);
      const digits = decimalsOf(step);
      return ticks(from / state.rate, to / state.rate, step).map((t) => ({
        sample: t * state.rate,
        text: withDecimal(t.toFixed(digits)),
      }));
    }
    const step = Math.max(1, roundStep(state.span / most));
    return ticks(Math.ceil(from), to, step).map((t) => ({ sample: t, text: String(t) }));
  }

  function drawXAxis() {
    const canvas = canvases.x;
    const g = canvas.getContext("2d");
    const ratio = window.devicePixelRatio || 1;
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (!state.info || state.samples === 0) return;
    g.scale(ratio, ratio);
    g.font = "11px sans-serif";
    g.fillStyle = colours.text;
    g.textBaseline = "top";
    const w = canvas.clientWidth;
    const list = xTicks();
    for (const t of list) {
      const x = ((t.sample - state.from) / state.span) * w;
      g.textAlign = x < 20 ? "left" : x > w - 20 ? "right" : "center";
      g.fillText(t.text, x, 4);
    }
    canvas.dataset.ticks = list.map((t) => t.text).join(" ");
    $("xcaption").textContent = state.rate ? "time (s)" : "sample";
  }

  function showRange() {
    const from = Math.floor(state.from), to = Math.min(state.samples, Math.ceil(state.from + state.span));
    const plot = $("plot");
    plot.dataset.from = String(from);
    plot.dataset.to = String(to);
    let text = "samples " + grouped(from) + " to " + grouped(to) + " of " + grouped(state.samples);
    if (state.rate) text += " \u00b7 " + secondsText((to - from) / state.rate) + " in view";
    $("view-range").textContent = text;
  }

  // ---- the readout ----

  function setCursor(sample) {
    if (state.samples === 0) return;
    state.cursor = Math.max(0, Math.min(state.samples - 1, Math.floor(sample)));
    state.readoutWanted = query({ at: state.cursor, decimal: state.decimal });
    $("readout").dataset.wanted = state.readoutWanted;
    requestReadout();
    schedule();
  }

  async function requestReadout() {
    if (state.readoutLoading) return;
    const q = state.readoutWanted;
    state.readoutLoading = true;
    try {
      const r = await get("readout?" + q);
      if (q === state.readoutWanted) {
        $("ro-sample").textContent = String(r.sample);
        $("ro-time").textContent = r.time === null ? "" : r.time;
        for (let i = 0; i < 2; i++) {
          $("ro-raw-" + channels[i]).textContent = String(r.raw[i]);
          $("ro-mv-" + channels[i]).textContent = r.mv[i];
        }
        $("readout").dataset.query = q;
      }
    } catch (e) {
      say(String(e.message || e));
    } finally {
      state.readoutLoading = false;
    }
    if (q !== state.readoutWanted) requestReadout();
  }

  // ---- the selection ----

  function setSelection(from, to) {
    from = Math.max(0, Math.min(state.samples - 1, Math.floor(from)));
    to = Math.max(from + 1, Math.min(state.samples, Math.floor(to)));
    state.selection = { from, to };
    $("selection").hidden = false;
    $("sel-from").value = String(from);
    $("sel-to").value = String(to);
    const count = to - from;
    $("sel-length").textContent = grouped(count) + (count === 1 ? " sample" : " samples") +
      (state.rate ? " \u00b7 " + secondsText(count / state.rate) : "");
    updateExport();
    requestStats();
    schedule();
  }

  function clearSelection() {
    state.selection = null;
    $("selection").hidden = true;
    schedule();
  }

  let statsTimer = 0;
  function requestStats() {
    // A selection being dragged asks once it rests.
    clearTimeout(statsTimer);
    statsTimer = setTimeout(loadStats, 150);
  }

  async function loadStats() {
    const s = state.selection;
    if (!s) return;
    const q = query({ from: s.from, to: s.to, decimal: state.decimal });
    state.statsQuery = q;
    for (const c of channels) for (const k of ["min", "max", "mean"]) $("st-" + k + "-" + c).textContent = "\u2026";
    try {
      const r = await get("statistics?" + q);
      if (state.statsQuery !== q) return;
      for (const c of channels) {
        const v = state.unit === "samples" ? r[c].raw : r[c].mv;
        for (const k of ["min", "max", "mean"]) $("st-" + k + "-" + c).textContent = String(v[k]) + (state.unit === "mv" ? " mV" : "");
      }
      $("sel-stats").dataset.query = q;
    } catch (e) {
      say(String(e.message || e));
    }
  }

  function exportParams() {
    const s = state.selection;
    const type = $("ex-type").value;
    const shown = (id) => $(id).closest("label").dataset.for.split(" ").includes(type);
    const p = { from: s.from, to: s.to, type };
    if (shown("ex-format")) p.format = $("ex-format").value;
    if (shown("ex-channel")) p.channel = $("ex-channel").value;
    if (shown("ex-separator")) p.separator = $("ex-separator").value;
    if (shown("ex-decimal")) p.decimal = $("ex-decimal").value;
    if (shown("ex-header")) p.header = $("ex-header").checked;
    if (shown("ex-index")) p.index = $("ex-index").checked;
    if (shown("ex-rate")) p.rate = $("ex-rate").value.trim();
    if (shown("ex-size")) p.size = $("ex-size").value.trim();
    return p;
  }

  const extensions = { text: ".txt", csv: ".csv", npy: ".npy", wav: ".wav", svg: ".svg" };

  function updateExport() {
    const type = $("ex-type").value;
    for (const label of document.querySelectorAll("#selection label[data-for]")) {
      label.hidden = !label.dataset.for.split(" ").includes(type);
    }
    if (!state.selection) return;
    const p = exportParams();
    const link = $("download");
    link.href = "export?" + query(p);
    const stem = state.info.name.replace(/\.[^.]*$/, "");
    link.download = stem + "-" + p.from + "-" + p.to + extensions[type];
    // The converter's command that writes the same bytes.
    const options = ["--from=" + p.from, "--to=" + p.to, "-t " + type];
    for (const k of ["format", "channel", "separator", "decimal", "rate", "size"]) if (p[k]) options.push("--" + k + "=" + p[k]);
    for (const k of ["header", "index"]) if (p[k]) options.push("--" + k);
    $("ex-command").textContent = "tracetext-cli " + options.join(" ") + " -o " + link.download + " " + state.info.name;
  }

  // ---- input ----

  const pointers = new Map(); // the pointers down on a data canvas, for drags and pinches
  let drag = null;

  function cssX(canvas, event) {
    return event.clientX - canvas.getBoundingClientRect().left;
  }

  function startStep() {
    if (!state.step) state.step = { start: performance.now() };
  }

  function onPointerDown(event) {
    const canvas = event.currentTarget;
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, cssX(canvas, event));
    const selecting = event.shiftKey || $("select-mode").getAttribute("aria-pressed") === "true";
    if (pointers.size === 1) {
      const x = cssX(canvas, event);
      drag = { canvas, x, from: state.from, selecting, anchor: sampleAtX(x) };
      canvas.classList.add(selecting ? "selecting" : "dragging");
    } else if (pointers.size === 2) {
      const [x0, x1] = [...pointers.values()];
      drag = { canvas, pinch: Math.abs(x1 - x0) || 1, span: state.span, centre: sampleAtX((x0 + x1) / 2) };
    }
    $("plot").focus({ preventScroll: true });
  }

  function onPointerMove(event) {
    const canvas = event.currentTarget;
    const x = cssX(canvas, event);
    if (pointers.has(event.pointerId)) pointers.set(event.pointerId, x);
    if (drag && drag.pinch && pointers.size === 2) {
      const [x0, x1] = [...pointers.values()];
      const factor = drag.pinch / (Math.abs(x1 - x0) || 1);
      const span = drag.span * factor;
      const w = canvas.clientWidth || 1;
      startStep();
      setView(drag.centre - ((x0 + x1) / 2 / w) * span, span);
    } else if (drag && drag.selecting) {
      const s = sampleAtX(x);
      setSelection(Math.min(drag.anchor, s), Math.max(drag.anchor, s) + 1);
    } else if (drag && !drag.pinch) {
      const w = canvas.clientWidth || 1;
      startStep();
      setView(drag.from - ((x - drag.x) / w) * state.span, state.span);
    }
    setCursor(sampleAtX(x));
  }

  function onPointerUp(event) {
    pointers.delete(event.pointerId);
    if (pointers.size === 0) {
      if (drag) drag.canvas.classList.remove("dragging", "selecting");
      drag = null;
    }
  }

  function onWheel(event) {
    event.preventDefault();
    const canvas = event.currentTarget;
    const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
    const dx = event.deltaX * unit, dy = event.deltaY * unit;
    startStep();
    if (Math.abs(dx) > Math.abs(dy) && !event.ctrlKey) {
      pan((dx / (canvas.clientWidth || 1)) * state.span);
    } else {
      // A pinch on a touchpad comes as a wheel with Ctrl, in smaller steps.
      const factor = Math.exp(dy * (event.ctrlKey ? 0.01 : 0.002));
      zoomAt(sampleAtX(cssX(canvas, event)), factor);
    }
  }

  function onKey(event) {
    if (event.target.closest && event.target.closest("input, select")) return;
    const centre = state.cursor !== null && state.cursor >= state.from && state.cursor < state.from + state.span
      ? state.cursor : state.from + state.span / 2;
    const step = state.span < columns() ? 1 : state.span / columns();
    let handled = true;
    startStep();
    switch (event.key) {
      case "+": case "=": zoomAt(centre, 0.5); break;
      case "-": case "_": zoomAt(centre, 2); break;
      case "ArrowLeft": pan(-state.span / 10); break;
      case "ArrowRight": pan(state.span / 10); break;
      case "Home": whole(); break;
      case ",": setCursor((state.cursor === null ? centre : state.cursor) - step); break;
      case ".": setCursor((state.cursor === null ? centre : state.cursor) + step); break;
      case "s": case "S": setSelection(state.from, state.from + state.span); break;
      case "f": case "F": toggleFit(); break;
      case "Escape": clearSelection(); break;
      default: handled = false;
    }
    if (!handled) state.step = null;
    else event.preventDefault();
  }

  function toggleFit() {
    state.fit = !state.fit;
    $("fit").setAttribute("aria-pressed", String(state.fit));
    schedule();
  }

  function wire() {
    for (const c of channels) {
      const canvas = canvases[c];
      canvas.addEventListener("pointerdown", onPointerDown);
      canvas.addEventListener("pointermove", onPointerMove);
      canvas.addEventListener("pointerup", onPointerUp);
      canvas.addEventListener("pointercancel", onPointerUp);
      canvas.addEventListener("wheel", onWheel, { passive: false });
      canvas.addEventListener("dblclick", () => { startStep(); whole(); });
    }
    document.addEventListener("keydown", onKey);
    $("zoom-in").addEventListener("click", () => { startStep(); zoomAt(state.from + state.span / 2, 0.5); });
    $("zoom-out").addEventListener("click", () => { startStep(); zoomAt(state.from + state.span / 2, 2); });
    $("whole").addEventListener("click", () => { startStep(); whole(); });
    $("fit").addEventListener("click", toggleFit);
    $("select-mode").addEventListener("click", (e) => {
      const on = e.currentTarget.getAttribute("aria-pressed") !== "true";
      e.currentTarget.setAttribute("aria-pressed", String(on));
    });
    $("help-button").addEventListener("click", (e) => {
      const help = $("help");
      help.hidden = !help.hidden;
      e.currentTarget.setAttribute("aria-expanded", String(!help.hidden));
    });
    $("unit").addEventListener("change", (e) => {
      state.unit = e.target.value;
      state.data = null;
      viewChanged();
      if (state.selection) loadStats();
    });
    $("decimal").addEventListener("change", (e) => {
      state.decimal = e.target.value;
      if (state.cursor !== null) setCursor(state.cursor);
      if (state.selection) loadStats();
      schedule();
    });
    const typed = () => {
      const from = Number($("sel-from").value), to = Number($("sel-to").value);
      if (Number.isFinite(from) && Number.isFinite(to) && to > from) setSelection(from, to);
    };
    $("sel-from").addEventListener("change", typed);
    $("sel-to").addEventListener("change", typed);
    $("sel-clear").addEventListener("click", clearSelection);
    // A WAV file needs a rate: the viewer's, until the user gives another.
    $("ex-type").addEventListener("change", () => {
      if ($("ex-type").value === "wav" && !$("ex-rate").value && state.info.rate) $("ex-rate").value = state.info.rate;
      updateExport();
    });
    for (const id of ["ex-type", "ex-format", "ex-channel", "ex-separator", "ex-decimal", "ex-header", "ex-index", "ex-rate", "ex-size"]) {
      $(id).addEventListener("input", updateExport);
      $(id).addEventListener("change", updateExport);
    }
    new ResizeObserver(() => {
      fit(canvases.a);
      clampView();
      viewChanged();
      schedule();
    }).observe(canvases.a);
  }

  // The server's end is the end of this stream.
  function watchServer() {
    const events = new EventSource("events");
    events.onopen = () => say("");
    events.onerror = () => say("The viewer does not answer: it may have ended.");
  }

  async function start() {
    wire();
    watchServer();
    try {
      const info = await get("info");
      state.info = info;
      state.samples = info.samples;
      state.rate = parseRate(info.rate);
      document.title = info.name + " \u2014 tracetext viewer";
      $("title").textContent = info.name;
      let facts = grouped(info.samples) + " samples";
      if (state.rate) facts += ", " + secondsText(info.samples / state.rate);
      $("facts").textContent = facts;
      $("ro-time-item").hidden = !state.rate;
      if (info.samples === 0) {
        say("The recording holds no samples.");
        return;
      }
      fit(canvases.a);
      whole();
    } catch (e) {
      say(String(e.message || e));
    }
  }

  start();
})();
