'use strict';
// The meters page: the health table, sorted and searched in the browser and drawn a screenful
// at a time, so 4,000 rows stay quick; a meter's detail beside it; states follow live updates.
(function () {
  const COLUMNS = [
    { key: 'sn', title: 'Серийный номер' },
    { key: 'alias', title: 'Псевдоним' },
    { key: 'address', title: 'Адрес', num: true },
    { key: 'stateText', title: 'Состояние', sortKey: 'stateRank' },
    { key: 'requests', title: 'Запросов', num: true },
    { key: 'replies', title: 'Ответов', num: true },
    { key: 'timeouts', title: 'Тайм-аутов', num: true },
    { key: 'timeoutPercent', title: '% тайм-аутов', num: true },
    { key: 'medianReplyMs', title: 'Медиана, мс', num: true },
    { key: 'p95ReplyMs', title: 'p95, мс', num: true },
    { key: 'linkQuality', title: 'LQ', num: true },
    { key: 'hops', title: 'Хопов', num: true },
    { key: 'lastReplyAt', title: 'Последний ответ', format: fmtTime },
  ];
  const ROW_HEIGHT = 24;
  const STATE_RANK = { silent: 0, unstable: 1, normal: 2 };

  function compare(key, direction) {
    return (a, b) => {
      const x = a[key];
      const y = b[key];
      const xMissing = x === null || x === undefined;
      const yMissing = y === null || y === undefined;
      if (xMissing || yMissing) return xMissing === yMissing ? 0 : (xMissing ? 1 : -1);
      const order = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y), 'ru', { numeric: true });
      return order * direction;
    };
  }

  function render(main, params) {
    const meters = new Map();
    let rows = [];
    let sortKey = 'sn';
    let direction = 1;
    let selected = params[0] || null;
    let query = '';

    const search = el('input', { id: 'meterSearch', type: 'search', placeholder: 'Поиск: серийный номер, адрес, псевдоним', size: 40 });
    const count = el('span', { class: 'muted', id: 'meterCount' });
    const head = el('tr', {}, COLUMNS.map((c) => el('th', { class: c.num ? 'num' : '', 'data-key': c.key, text: c.title })));
    const body = el('tbody', { id: 'meterRows' });
    const table = el('table', { id: 'meterTable' }, el('thead', {}, head), body);
    const scroller = el('div', { class: 'scroller' }, table);
    const side = el('div', { class: 'side', id: 'meterDetail' }, el('p', { class: 'muted', text: 'Выберите счётчик в таблице' }));
    main.append(el('div', { class: 'toolbar' }, el('strong', { text: 'Счётчики' }), search, count, el('span', { class: 'grow' })),
      el('div', { class: 'split' }, scroller, side));

    function prepare(meter) {
      meter.stateRank = STATE_RANK[meter.state];
      meters.set(meter.sn, meter);
    }

    function arrange() {
      const started = performance.now();
      const q = query.trim().toLowerCase();
      rows = [...meters.values()].filter((m) => !q || m.sn.toLowerCase().includes(q)
        || (m.alias || '').toLowerCase().includes(q) || String(m.address ?? '').includes(q));
      const column = COLUMNS.find((c) => c.key === sortKey);
      rows.sort(compare(column.sortKey || column.key, direction));
      for (const th of head.children) {
        th.classList.toggle('sorted-up', th.dataset.key === sortKey && direction > 0);
        th.classList.toggle('sorted-down', th.dataset.key === sortKey && direction < 0);
      }
      count.textContent = `${rows.length} из ${meters.size}`;
      draw();
      RF.lastSortMs = performance.now() - started;
    }

    function cell(meter, column) {
      const value = meter[column.key];
      const text = column.format ? column.format(value) : fmt(value);
      const td = el('td', { class: column.num ? 'num' : '', text });
      if (column.key === 'stateText') td.classList.add(`state-${meter.state}`);
      return td;
    }

    let drawPending = false;
    function draw() {
      drawPending = false;
      const first = Math.max(0, Math.floor(scroller.scrollTop / ROW_HEIGHT) - 10);
      const visible = Math.ceil(scroller.clientHeight / ROW_HEIGHT) + 20;
      const last = Math.min(rows.length, first + visible);
      const top = el('tr', {}, el('td', { colspan: COLUMNS.length }));
      top.firstChild.style.height = `${first * ROW_HEIGHT}px`;
      top.firstChild.style.padding = '0';
      const bottom = el('tr', {}, el('td', { colspan: COLUMNS.length }));
      bottom.firstChild.style.height = `${(rows.length - last) * ROW_HEIGHT}px`;
      bottom.firstChild.style.padding = '0';
      const shown = [];
      for (let i = first; i < last; i++) {
        const meter = rows[i];
        const tr = el('tr', { 'data-sn': meter.sn, class: meter.sn === selected ? 'selected' : '' }, COLUMNS.map((c) => cell(meter, c)));
        tr.style.height = `${ROW_HEIGHT}px`;
        shown.push(tr);
      }
      body.replaceChildren(top, ...shown, bottom);
    }
    function drawSoon() {
      if (!drawPending) { drawPending = true; requestAnimationFrame(draw); }
    }

    function detail() {
      const meter = meters.get(selected);
      if (!meter) return;
      const items = [
        ['Серийный номер', meter.sn], ['Псевдоним', meter.alias], ['Тип', meter.type], ['Адрес', meter.address],
        ['Состояние', meter.stateText], ['Запросов', meter.requests], ['Ответов', meter.replies],
        ['Тайм-аутов', meter.timeouts], ['Поздних ответов', meter.lateReplies], ['Не доставлено', meter.undelivered],
        ['% тайм-аутов', meter.timeoutPercent], ['Последний ответ, мс', meter.lastReplyMs],
        ['Медиана, мс', meter.medianReplyMs], ['p95, мс', meter.p95ReplyMs],
        ['Качество связи', meter.linkQuality], ['Хопов', meter.hops],
        ['Последний запрос', fmtTime(meter.lastRequestAt)], ['Последний ответ', fmtTime(meter.lastReplyAt)],
      ];
      const dl = el('dl', { class: 'detail' }, items.flatMap(([k, v]) => [el('dt', { text: k }), el('dd', { text: fmt(v) })]));
      const parts = [el('h2', { text: `Счётчик ${meter.sn}` }), dl];
      if (meter.readings) {
        parts.push(el('h2', { text: `Показания (${fmtTime(meter.readings.time)})` }));
        const values = Object.entries(meter.readings.values).map(([name, v]) =>
          el('tr', {}, el('td', { text: name }), el('td', { class: 'num', text: v.value }), el('td', { text: v.unit })));
        parts.push(el('table', { id: 'meterReadings' }, el('tbody', {}, values)));
      }
      parts.push(el('p', {}, el('button', { type: 'button', onclick: () => { location.hash = `#/map/node/${encodeURIComponent(meter.sn)}`; } }, 'Найти на карте')));
      side.replaceChildren(...parts);
    }

    async function load() {
      const answer = await api('/api/meters');
      if (!answer.ok) return;
      meters.clear();
      for (const meter of answer.body) prepare(meter);
      arrange();
      detail();
    }

    head.addEventListener('click', (event) => {
      const key = event.target.dataset.key;
      if (!key) return;
      direction = key === sortKey ? -direction : 1;
      sortKey = key;
      arrange();
    });
    body.addEventListener('click', (event) => {
      const tr = event.target.closest('tr[data-sn]');
      if (!tr) return;
      selected = tr.dataset.sn;
      history.replaceState(null, '', `#/meters/${encodeURIComponent(selected)}`);
      drawSoon();
      detail();
    });
    search.addEventListener('input', () => { query = search.value; arrange(); });
    scroller.addEventListener('scroll', drawSoon);
    window.addEventListener('resize', drawSoon);
    const stops = [
      on('meters', (item) => {
        for (const meter of item.meters) prepare(meter);
        arrange();
        if (item.meters.some((m) => m.sn === selected)) detail();
      }),
      on('reconnected', load),
    ];
    const refresh = setInterval(load, 15000);
    load();
    return () => {
      stops.forEach((stop) => stop());
      clearInterval(refresh);
      window.removeEventListener('resize', drawSoon);
    };
  }

  RF.pages.meters = { title: 'Счётчики', full: true, render };
})();
