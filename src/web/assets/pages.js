'use strict';
// The overview, the survey history, the log tail and the device table.
(function () {
  // The coordinator's network events by their API names, as the overview names them.
  const EVENT_TITLES = {
    join: 'Новое устройство в сети',
    leave: 'Выход из сети',
    start: 'Запуск модема',
    state_error: 'Ошибка состояния',
    net_start: 'Запуск сети',
    config_confirm: 'Настройка роутера',
    bridge_mode: 'Режим моста',
    search_confirm: 'Поиск устройства',
    neighbourhood_confirm: 'Сетевое окружение',
    coordinator_restart: 'Перезапуск координатора',
  };
  const timeText = (iso) => new Date(iso).toLocaleTimeString('ru-RU');

  function card(label, id, extra) {
    return el('div', { class: 'card' }, el('div', { class: 'label', text: label }), el('div', { class: `value ${extra || ''}`, id }));
  }

  function overview(main) {
    const events = el('div', { class: 'events', id: 'overviewEvents' });
    const bridgeSn = el('input', { id: 'bridgeSn', placeholder: 'серийный номер роутера', size: 16 });
    const tableFile = el('input', { id: 'tableFile', type: 'file', accept: '.xls,.xlsx,.csv', class: 'hidden' });
    const op = (label, name, args, id) => el('button', { type: 'button', id, onclick: () => operate(name, typeof args === 'function' ? args() : args) }, label);
    main.append(el('h1', { text: 'Обзор' }),
      el('div', { class: 'cards' },
        el('div', { class: 'card' }, el('div', { class: 'label', text: 'Связь с координатором' }), el('div', { class: 'value small', id: 'ovLink' })),
        card('Координатор', 'ovCoordinator', 'small'),
        card('Строк в таблице соответствия', 'ovDevices'),
        card('Счётчики: норма', 'ovNormal', 'state-normal'),
        card('Счётчики: нестабилен', 'ovUnstable', 'state-unstable'),
        card('Счётчики: не отвечает', 'ovSilent', 'state-silent'),
        card('Сбор информации', 'ovSurvey', 'small')),
      el('div', { class: 'panel' }, el('h2', { text: 'Операции' }),
        el('div', { class: 'ops' },
          op('Собрать информацию', 'survey-start', {}, 'opSurveyStart'),
          op('Остановить сбор', 'survey-stop', {}, 'opSurveyStop'),
          op('Прочитать конфигурацию', 'read-config', {}, 'opReadConfig'),
          op('Прочитать таблицу адресов', 'read-address-table', {}, 'opReadAddressTable'),
          op('Формирование сети', 'net-start', {}, 'opNetStart'),
          op('Перезагрузка', 'restart', { keep: true }, 'opRestart'),
          op('Перезагрузка с очисткой', 'restart', { keep: false }, 'opRestartClear'),
          bridgeSn,
          op('Прозрачный режим: включить', 'bridge-on', () => ({ sn: bridgeSn.value.trim() }), 'opBridgeOn'),
          op('Прозрачный режим: выключить', 'bridge-off', {}, 'opBridgeOff'),
          el('button', { type: 'button', id: 'opLoadTable', onclick: () => tableFile.click() }, 'Загрузить таблицу…'), tableFile),
        el('p', { class: 'muted', id: 'opHint' })),
      el('div', { class: 'panel' }, el('h2', { text: 'Последние события' }), events));
    tableFile.addEventListener('change', async () => {
      if (tableFile.files.length) await operate('load-table', null, tableFile.files[0]);
      tableFile.value = '';
    });
    const hint = document.getElementById('opHint');
    hint.textContent = RF.session.user ? '' : 'Операции доступны после входа.';
    const show = (s) => {
      document.getElementById('ovLink').textContent = s.started ? s.link : `остановлена${s.link ? ' · ' + s.link : ''}`;
      document.getElementById('ovCoordinator').textContent = s.coordinator || '—';
      document.getElementById('ovDevices').textContent = s.devices;
      document.getElementById('ovNormal').textContent = s.meters.normal;
      document.getElementById('ovUnstable').textContent = s.meters.unstable;
      document.getElementById('ovSilent').textContent = s.meters.silent;
      document.getElementById('ovSurvey').textContent = s.survey.running ? (s.survey.progress ? s.survey.progress.text : 'идёт') : 'не выполняется';
    };
    const addEvent = (text, time) => {
      document.getElementById('noEvents')?.remove();
      events.prepend(el('div', {}, el('span', { class: 'muted', text: time ? `${timeText(time)} ` : '' }), text));
      while (events.childNodes.length > 100) events.lastChild.remove();
    };
    const addNetworkEvent = (e) => addEvent([EVENT_TITLES[e.event] || e.event, e.sn, e.text].filter(Boolean).join(' · '), e.time);
    const seed = async () => {
      const answer = await api('/api/events');
      if (!answer.ok) return;
      events.replaceChildren();
      for (const e of answer.body.events) addNetworkEvent(e);
      if (!answer.body.events.length) events.append(el('div', { class: 'muted', id: 'noEvents', text: 'Событий сети пока не было' }));
    };
    if (RF.state) show(RF.state);
    const stops = [on('stateShown', show), on('event', (item) => addNetworkEvent(item.event)),
      on('meters', (item) => { for (const m of item.meters) addEvent(`Счётчик ${m.sn}: ${m.stateText}`, new Date().toISOString()); }),
      on('survey', (item) => {
        if (RF.state) { RF.state.survey = { running: item.running, progress: item.progress }; show(RF.state); }
      })];
    seed();
    return () => stops.forEach((s) => s());
  }

  function surveys(main) {
    const body = el('tbody', { id: 'surveyRows' });
    main.append(el('h1', { text: 'Сборы информации' }),
      el('table', {}, el('thead', {}, el('tr', {}, ['№', 'Начат', 'Длительность', 'Завершён', 'Координатор', 'Опрошено', 'Ответили', ''].map((t) => el('th', { text: t })))), body));
    const load = async () => {
      const answer = await api('/api/surveys');
      if (!answer.ok) return;
      const list = [...answer.body].reverse();
      if (!list.length) body.replaceChildren(el('tr', {}, el('td', { colspan: 8, class: 'muted', text: 'Сохранённых сборов информации нет' })));
      else body.replaceChildren(...list.map((s, k) => {
        const previous = list[k + 1];
        return el('tr', {}, el('td', { text: s.id }), el('td', { text: s.startedText }), el('td', { text: `${Math.round(s.durationMs / 1000)} с` }),
          el('td', { text: s.completed ? 'да' : 'остановлен' }), el('td', { text: s.coordinator }), el('td', { class: 'num', text: s.asked }),
          el('td', { class: 'num', text: s.answered }),
          el('td', {}, el('a', { href: `#/map/survey/${s.id}` }, 'на карте'), previous ? ' · ' : '',
            previous ? el('a', { href: `#/map/compare/${previous.id}/${s.id}` }, `сравнить с №${previous.id}`) : ''));
      }));
    };
    load();
    return on('survey', (item) => { if (!item.running) setTimeout(load, 500); });
  }

  function log(main) {
    const filter = el('input', { id: 'logFilter', type: 'search', placeholder: 'Отбор строк', size: 30 });
    const follow = el('input', { id: 'logFollow', type: 'checkbox', checked: 'checked' });
    const text = el('pre', { id: 'logText' });
    const scroller = el('div', { class: 'scroller' }, text);
    main.append(el('div', { class: 'toolbar' }, el('strong', { text: 'Лог' }), filter, el('label', {}, follow, ' следить'), el('span', { class: 'grow' })), scroller);
    let lines = [];
    let last = 0;
    const MAX = 5000;
    let pending = false;
    const show = () => {
      pending = false;
      const q = filter.value;
      const shown = q ? lines.filter((l) => l.includes(q)) : lines;
      text.textContent = shown.join('\n');
      if (follow.checked) scroller.scrollTop = scroller.scrollHeight;
    };
    const soon = () => { if (!pending) { pending = true; requestAnimationFrame(show); } };
    const add = (line) => {
      lines.push(line);
      if (lines.length > MAX) lines = lines.slice(-MAX);
    };
    const load = async () => {
      const answer = await api(`/api/log?after=${last}&max=5000`);
      if (!answer.ok) return;
      for (const line of answer.body.lines) add(line);
      last = answer.body.last;
      soon();
    };
    filter.addEventListener('input', soon);
    const stops = [on('log', (item) => {
      if (item.n <= last) return;
      add(item.text);
      last = item.n;
      soon();
    }), on('reconnected', load)];
    load();
    return () => stops.forEach((s) => s());
  }

  function devices(main) {
    const search = el('input', { id: 'deviceSearch', type: 'search', placeholder: 'Поиск', size: 30 });
    const head = el('tr');
    const body = el('tbody', { id: 'deviceRows' });
    main.append(el('div', { class: 'toolbar' }, el('strong', { text: 'Таблица соответствия' }), search, el('span', { class: 'muted', id: 'deviceCount' })),
      el('div', { class: 'scroller' }, el('table', {}, el('thead', {}, head), body)));
    let rows = [];
    const show = () => {
      const q = search.value.trim().toLowerCase();
      const shown = q ? rows.filter((r) => r.some((c) => c.toLowerCase().includes(q))) : rows;
      document.getElementById('deviceCount').textContent = `строк ${shown.length}`;
      body.replaceChildren(...shown.slice(0, 5000).map((r) => el('tr', {}, r.map((c) => el('td', { text: c })))));
    };
    api('/api/devices').then((answer) => {
      if (!answer.ok) return;
      head.replaceChildren(...answer.body.columns.map((c) => el('th', { text: c })));
      rows = answer.body.rows;
      show();
    });
    search.addEventListener('input', show);
  }

  RF.pages.overview = { title: 'Обзор', render: overview };
  RF.pages.surveys = { title: 'Сборы информации', render: surveys };
  RF.pages.log = { title: 'Лог', full: true, render: log };
  RF.pages.devices = { title: 'Таблица соответствия', full: true, render: devices };
})();
