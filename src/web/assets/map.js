'use strict';
// The network map: the survey's mesh as the window lays it out, drawn on a canvas, panned and
// zoomed. A branch whose drawing would be smaller than FOLD_PX is folded into its root, drawn
// as a cluster with the count of its nodes, and opens as you zoom in; so 4,000 nodes stay
// readable and quick. A search opens the branches above a node and centres it.
(function () {
  const FOLD_PX = 48;
  const BAND_COLOURS = ['#1b9e3e', '#8ab81e', '#f09a16', '#d83a2e'];
  const NODE_R = 7;
  const COORD_R = 12;

  class MapView {
    constructor(canvas, onPick) {
      this.canvas = canvas;
      this.ctx = canvas.getContext('2d');
      this.onPick = onPick;
      this.data = null;
      this.overlay = null;
      this.scale = 1;
      this.ox = 0;
      this.oy = 0;
      this.open = new Set();
      this.found = -1;
      this.pending = false;
      this.frameMs = [];
      this.drawn = [];
      this.bind();
    }

    setData(map, overlay) {
      const nodes = map.nodes;
      const children = nodes.map(() => []);
      nodes.forEach((n, i) => { if (n.parent >= 0 && n.parent < nodes.length) children[n.parent].push(i); });
      // Each branch's size and reach come with the map, as the window folds them.
      const count = nodes.map((n) => n.branch || 1);
      const extent = nodes.map((n) => n.reach || 0);
      this.data = { map, nodes, children, count, extent, roots: nodes.map((n, i) => i).filter((i) => nodes[i].parent < 0 || nodes[i].parent >= nodes.length) };
      this.overlay = overlay || null;
      this.crossed = new Set(overlay ? overlay.crossed : []);
      this.changed = new Set(overlay ? overlay.changed : []);
      this.open = new Set();
      this.found = -1;
      this.fit();
    }

    fit() {
      if (!this.data || !this.data.nodes.length) return this.redraw();
      let minX = Infinity; let minY = Infinity; let maxX = -Infinity; let maxY = -Infinity;
      for (const n of this.data.nodes) {
        minX = Math.min(minX, n.x); maxX = Math.max(maxX, n.x);
        minY = Math.min(minY, n.y); maxY = Math.max(maxY, n.y);
      }
      const w = this.canvas.clientWidth || 800;
      const h = this.canvas.clientHeight || 600;
      this.scale = Math.min(4, Math.max(0.01, Math.min(w / (maxX - minX + 80), h / (maxY - minY + 80))));
      this.ox = w / 2 - ((minX + maxX) / 2) * this.scale;
      this.oy = h / 2 - ((minY + maxY) / 2) * this.scale;
      this.redraw();
    }

    bind() {
      const c = this.canvas;
      let drag = null;
      c.addEventListener('pointerdown', (e) => {
        drag = { x: e.clientX, y: e.clientY, ox: this.ox, oy: this.oy, moved: false };
        c.setPointerCapture(e.pointerId);
        c.style.cursor = 'grabbing';
      });
      c.addEventListener('pointermove', (e) => {
        if (!drag) return;
        const dx = e.clientX - drag.x;
        const dy = e.clientY - drag.y;
        if (Math.abs(dx) + Math.abs(dy) > 3) drag.moved = true;
        this.ox = drag.ox + dx;
        this.oy = drag.oy + dy;
        this.redraw();
      });
      c.addEventListener('pointerup', (e) => {
        if (drag && !drag.moved) this.pick(e);
        drag = null;
        c.style.cursor = 'grab';
      });
      c.addEventListener('wheel', (e) => {
        e.preventDefault();
        const rect = c.getBoundingClientRect();
        this.zoomAt(e.clientX - rect.left, e.clientY - rect.top, Math.exp(-e.deltaY * 0.0015));
      }, { passive: false });
      c.addEventListener('dblclick', (e) => {
        const rect = c.getBoundingClientRect();
        this.zoomAt(e.clientX - rect.left, e.clientY - rect.top, 2);
      });
      this.resizeObserver = new ResizeObserver(() => this.redraw());
      this.resizeObserver.observe(c);
    }

    zoomAt(x, y, factor) {
      const s = Math.min(20, Math.max(0.005, this.scale * factor));
      const f = s / this.scale;
      this.ox = x - (x - this.ox) * f;
      this.oy = y - (y - this.oy) * f;
      this.scale = s;
      this.redraw();
    }

    pick(e) {
      const rect = this.canvas.getBoundingClientRect();
      const x = e.clientX - rect.left;
      const y = e.clientY - rect.top;
      let best = -1;
      let bestD = 20;
      for (const item of this.drawn) {
        const d = Math.hypot(item.x - x, item.y - y) - item.r;
        if (d < bestD) { bestD = d; best = item.i; }
      }
      if (best < 0) return;
      const item = this.drawn.find((d) => d.i === best);
      if (item.cluster) this.openBranch(best);
      this.onPick(best);
    }

    // Opens the branches above the node and the node's own.
    openBranch(i) {
      const nodes = this.data.nodes;
      for (let n = i, guard = 0; n >= 0 && n < nodes.length && guard < nodes.length; n = nodes[n].parent, guard++) this.open.add(n);
      this.redraw();
    }

    // Finds a node by serial number, alias or address and centres it; its index or -1.
    search(text) {
      if (!this.data) return -1;
      const q = text.trim().toLowerCase();
      if (!q) return -1;
      const nodes = this.data.nodes;
      let hit = nodes.findIndex((n) => n.sn.toLowerCase() === q || (n.alias || '').toLowerCase() === q || String(n.address ?? '') === q);
      if (hit < 0) hit = nodes.findIndex((n) => n.sn.toLowerCase().includes(q) || (n.alias || '').toLowerCase().includes(q));
      if (hit < 0) return -1;
      this.openBranch(nodes[hit].parent >= 0 ? nodes[hit].parent : hit);
      this.found = hit;
      this.scale = Math.max(this.scale, 1.2);
      this.ox = (this.canvas.clientWidth || 800) / 2 - nodes[hit].x * this.scale;
      this.oy = (this.canvas.clientHeight || 600) / 2 - nodes[hit].y * this.scale;
      this.redraw();
      return hit;
    }

    redraw() {
      if (this.pending) return;
      this.pending = true;
      requestAnimationFrame(() => { this.pending = false; this.draw(); });
    }

    // Which nodes stand for themselves and which fold their branch, at this zoom.
    visibleSet() {
      const { nodes, children, count, extent, roots } = this.data;
      const shown = [];
      const folded = new Uint8Array(nodes.length);
      const stack = [...roots];
      while (stack.length) {
        const i = stack.pop();
        const fold = children[i].length > 0 && extent[i] * this.scale < FOLD_PX && !this.open.has(i);
        shown.push(i);
        if (fold) { folded[i] = 1; continue; }
        for (const c of children[i]) stack.push(c);
      }
      return { shown, folded, count };
    }

    draw() {
      const started = performance.now();
      const c = this.canvas;
      const dpr = window.devicePixelRatio || 1;
      const w = c.clientWidth;
      const h = c.clientHeight;
      if (c.width !== Math.round(w * dpr) || c.height !== Math.round(h * dpr)) {
        c.width = Math.round(w * dpr);
        c.height = Math.round(h * dpr);
      }
      const ctx = this.ctx;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      ctx.clearRect(0, 0, w, h);
      this.drawn = [];
      if (!this.data) return;
      const { nodes, map } = this.data;
      const s = this.scale;
      const X = (n) => n.x * s + this.ox;
      const Y = (n) => n.y * s + this.oy;
      const inView = (x, y, m) => x > -m && y > -m && x < w + m && y < h + m;
      const coordinator = nodes.findIndex((n) => n.coordinator);

      if (coordinator >= 0) {
        ctx.strokeStyle = '#e4e7eb';
        ctx.lineWidth = 1;
        for (const r of map.rings) {
          ctx.beginPath();
          ctx.arc(X(nodes[coordinator]), Y(nodes[coordinator]), r * s, 0, Math.PI * 2);
          ctx.stroke();
        }
      }
      const { shown, folded, count } = this.visibleSet();
      const individual = new Uint8Array(nodes.length);
      for (const i of shown) if (!folded[i]) individual[i] = 1;

      // Neighbour links between nodes drawn for themselves, once they are far enough apart.
      if (s > 0.35) {
        ctx.lineWidth = 1;
        for (const [a, b, , parent, band] of map.links) {
          if (parent || !individual[a] || !individual[b]) continue;
          const ax = X(nodes[a]); const ay = Y(nodes[a]); const bx = X(nodes[b]); const by = Y(nodes[b]);
          if (!inView(ax, ay, 0) && !inView(bx, by, 0)) continue;
          ctx.strokeStyle = BAND_COLOURS[band] + '55';
          ctx.beginPath(); ctx.moveTo(ax, ay); ctx.lineTo(bx, by); ctx.stroke();
        }
      }
      // Parent links: every shown node to its parent, coloured by quality.
      const parentBand = new Map();
      for (const [a, b, , parent, band] of map.links) if (parent) { parentBand.set(`${a}:${b}`, band); parentBand.set(`${b}:${a}`, band); }
      ctx.lineWidth = Math.max(1, Math.min(2.5, s * 2));
      for (const i of shown) {
        const p = nodes[i].parent;
        if (p < 0 || p >= nodes.length) continue;
        const ax = X(nodes[i]); const ay = Y(nodes[i]); const bx = X(nodes[p]); const by = Y(nodes[p]);
        if (!inView(ax, ay, 0) && !inView(bx, by, 0) && !inView((ax + bx) / 2, (ay + by) / 2, 0)) continue;
        const band = parentBand.get(`${i}:${p}`);
        ctx.strokeStyle = band === undefined ? '#9aa4b2' : BAND_COLOURS[band];
        ctx.beginPath(); ctx.moveTo(ax, ay); ctx.lineTo(bx, by); ctx.stroke();
      }
      if (this.overlay) this.drawOverlay(ctx, X, Y, individual);

      // Nodes and clusters.
      const labels = s >= 0.6;
      ctx.font = '11px "DejaVu Sans", sans-serif';
      ctx.textBaseline = 'middle';
      for (const i of shown) {
        const n = nodes[i];
        const x = X(n); const y = Y(n);
        const cluster = folded[i] === 1;
        const r = cluster ? Math.min(18, 7 + 2 * Math.log2(count[i])) : (n.coordinator ? COORD_R : NODE_R) * Math.min(1.4, Math.max(0.5, s));
        if (!inView(x, y, r + 80)) continue;
        this.drawn.push({ i, x, y, r, cluster });
        ctx.beginPath();
        ctx.arc(x, y, r, 0, Math.PI * 2);
        ctx.fillStyle = cluster ? '#c9dcf5' : n.coordinator ? '#c0c0c0' : n.unanswered ? '#ffebee' : n.unknown ? '#f5f5f5' : '#e3f0fb';
        ctx.fill();
        ctx.lineWidth = i === this.found ? 3 : 1;
        ctx.strokeStyle = i === this.found ? '#ffa000' : n.unanswered ? '#c62828' : this.changed.has(i) ? '#8e24aa' : '#37474f';
        ctx.stroke();
        if (this.crossed.has(i)) {
          ctx.strokeStyle = '#d32f2f';
          ctx.beginPath(); ctx.moveTo(x - r, y - r); ctx.lineTo(x + r, y + r); ctx.moveTo(x + r, y - r); ctx.lineTo(x - r, y + r); ctx.stroke();
        }
        if (cluster) {
          ctx.fillStyle = '#1d2430';
          ctx.textAlign = 'center';
          ctx.fillText(String(count[i]), x, y);
        }
        if (labels || i === this.found || n.coordinator) {
          ctx.fillStyle = n.unanswered ? '#c62828' : '#1d2430';
          ctx.textAlign = 'left';
          ctx.fillText(n.sn, x + r + 3, y);
        }
      }
      const took = performance.now() - started;
      this.frameMs.push(took);
      if (this.frameMs.length > 120) this.frameMs.shift();
      this.frames = (this.frames || 0) + 1;
      RF.mapStats = { shown: this.drawn.length, frameMs: took, scale: s, frames: this.frames };
    }

    drawOverlay(ctx, X, Y, individual) {
      const { nodes } = this.data;
      const line = (pairs, colour, dash, width) => {
        ctx.strokeStyle = colour;
        ctx.setLineDash(dash);
        ctx.lineWidth = width;
        for (const [a, b] of pairs) {
          if (!individual[a] || !individual[b]) continue;
          ctx.beginPath(); ctx.moveTo(X(nodes[a]), Y(nodes[a])); ctx.lineTo(X(nodes[b]), Y(nodes[b])); ctx.stroke();
        }
        ctx.setLineDash([]);
      };
      line(this.overlay.formerParents, '#8e24aa', [3, 3], 1.5);
      line(this.overlay.lostLinks, '#d32f2f', [6, 4], 2);
      line(this.overlay.newLinks, '#1e63d6', [], 2.5);
    }
  }

  function nodeDetail(view, i, side) {
    const n = view.data.nodes[i];
    const parent = n.parent >= 0 ? view.data.nodes[n.parent] : null;
    const links = view.data.map.links.filter(([a, b]) => a === i || b === i);
    const items = [['Серийный номер', n.sn], ['Псевдоним', n.alias], ['Адрес', n.address], ['Хопов', n.hop >= 0 ? n.hop : '—'],
      ['Родитель', parent ? parent.sn : '—'], ['Связей', links.length], ['Узлов в ветви', view.data.count[i]],
      ['Ответил', n.unanswered ? 'нет' : 'да']];
    side.replaceChildren(el('h2', { text: n.coordinator ? `Координатор ${n.sn}` : `Узел ${n.sn}` }),
      el('dl', { class: 'detail' }, items.flatMap(([k, v]) => [el('dt', { text: k }), el('dd', { text: fmt(v) })])),
      el('h2', { text: 'Связи' }),
      el('table', {}, el('tbody', {}, links.map(([a, b, lq]) => el('tr', {}, el('td', { text: view.data.nodes[a === i ? b : a].sn }), el('td', { class: 'num', text: lq }))))));
  }

  function render(main, params) {
    const source = el('select', { id: 'mapSource' }, el('option', { value: 'current', text: 'Последний сбор (текущий)' }));
    const compare = el('select', { id: 'mapCompare' }, el('option', { value: '', text: 'Без сравнения' }));
    const search = el('input', { id: 'mapSearch', type: 'search', placeholder: 'Найти узел: номер, псевдоним, адрес', size: 32 });
    const info = el('span', { class: 'muted', id: 'mapInfo' });
    const progress = el('span', { id: 'surveyProgress', class: 'muted' });
    const start = el('button', { type: 'button', id: 'surveyStart' }, 'Собрать информацию');
    const stop = el('button', { type: 'button', id: 'surveyStop' }, 'Остановить');
    const canvas = el('canvas', { id: 'mapCanvas' });
    const legend = el('div', { class: 'legend', id: 'mapLegend' });
    const side = el('div', { class: 'side', id: 'mapDetail' }, el('p', { class: 'muted', text: 'Колесо - масштаб, перетаскивание - сдвиг; ветви свёрнуты в группы с числом узлов и раскрываются при увеличении или щелчке.' }));
    const differences = el('div', { id: 'mapDifferences' });
    side.append(differences);
    main.append(el('div', { class: 'toolbar' }, el('strong', { text: 'Карта сети' }), source, compare, search,
      el('button', { type: 'button', onclick: () => view.fit() }, 'Вписать'), info, el('span', { class: 'grow' }), progress, start, stop),
    el('div', { class: 'split' }, el('div', { class: 'mapBox' }, canvas, legend), side));

    const view = new MapView(canvas, (i) => { nodeDetail(view, i, side); side.append(differences); });
    RF.mapView = view;
    let current = 'current';

    function showLegend(map) {
      legend.replaceChildren(...map.bands.map((text, b) => el('div', {}, (() => { const i = el('i'); i.style.background = BAND_COLOURS[b]; return i; })(), `LQ ${text}`)));
    }

    function showDifferences(list) {
      if (!list) return differences.replaceChildren();
      differences.replaceChildren(el('h2', { text: `Различия: ${list.length}` }),
        el('table', {}, el('tbody', {}, list.slice(0, 500).map((d) => el('tr', {}, el('td', { text: d.kind }), el('td', { text: d.node }), el('td', { text: d.other || '' }), el('td', { text: `${d.before} → ${d.after}` }))))));
    }

    async function load() {
      const started = performance.now();
      let answer;
      if (source.value === 'current') answer = await api('/api/map');
      else if (compare.value) answer = await api(`/api/surveys/${compare.value}/compare/${source.value}`);
      else answer = await api(`/api/surveys/${source.value}`);
      if (!answer.ok) { info.textContent = (answer.body && answer.body.error) || ''; return; }
      const body = answer.body;
      view.setData(body.map, body.overlay);
      showLegend(body.map);
      showDifferences(body.differences);
      info.textContent = body.map.nodes.length ? `узлов ${body.map.nodes.length}, связей ${body.map.links.length}` : 'Карта пуста: нет собранной информации';
      RF.mapLoadMs = performance.now() - started;
      const wanted = params[0] === 'node' ? params[1] : null;
      if (wanted) { const hit = view.search(wanted); if (hit >= 0) nodeDetail(view, hit, side); }
    }

    async function loadSurveys() {
      const answer = await api('/api/surveys');
      if (!answer.ok) return;
      for (const s of [...answer.body].reverse()) {
        const text = `№${s.id} ${s.startedText} · ответили ${s.answered} из ${s.asked}`;
        source.append(el('option', { value: s.id, text }));
        compare.append(el('option', { value: s.id, text: `Сравнить с №${s.id} ${s.startedText}` }));
      }
      if (params[0] === 'survey') source.value = params[1];
      if (params[0] === 'compare') { source.value = params[2]; compare.value = params[1]; }
    }

    function showSurvey(running, p) {
      start.disabled = running;
      stop.disabled = !running;
      progress.textContent = running ? (p ? p.text : 'Идёт сбор информации') : '';
    }

    search.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const started = performance.now();
      const hit = view.search(search.value);
      RF.lastSearchMs = performance.now() - started;
      if (hit < 0) notice('Узел не найден', true); else nodeDetail(view, hit, side);
    });
    source.addEventListener('change', () => { current = source.value; load(); });
    compare.addEventListener('change', load);
    start.addEventListener('click', () => operate('survey-start'));
    stop.addEventListener('click', () => operate('survey-stop'));
    let reloadTimer = null;
    const stops = [
      on('survey', (item) => showSurvey(item.running, item.progress)),
      on('map', () => {
        if (current !== 'current' || reloadTimer) return;
        reloadTimer = setTimeout(() => { reloadTimer = null; load(); }, 1500);
      }),
      on('stateShown', (state) => showSurvey(state.survey.running, state.survey.progress)),
    ];
    if (RF.state) showSurvey(RF.state.survey.running, RF.state.survey.progress);
    loadSurveys().then(load);
    return () => { stops.forEach((s) => s()); clearTimeout(reloadTimer); view.resizeObserver.disconnect(); RF.mapView = null; };
  }

  RF.pages.map = { title: 'Карта сети', full: true, render };
})();
