'use strict';
// The shell of the pages: the session, the API, live updates, the router and small helpers.
const RF = {
  session: { user: null, token: null, openReads: false },
  state: null,
  pages: {},
  listeners: {},
  cleanup: null,
  liveOpen: false,
};

function el(tag, props, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null) continue;
    if (key === 'class') node.className = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function fmtTime(ms) {
  if (!ms) return '—';
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)}.${d.getFullYear()} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

function fmt(value) {
  return value === null || value === undefined ? '—' : String(value);
}

let noticeTimer = null;
function notice(text, bad) {
  const box = document.getElementById('notice');
  box.textContent = text;
  box.classList.toggle('bad', !!bad);
  box.classList.remove('hidden');
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => box.classList.add('hidden'), bad ? 10000 : 6000);
}

async function api(path, options = {}) {
  const init = { method: options.method || 'GET', headers: {}, credentials: 'same-origin' };
  if (options.json !== undefined) {
    init.body = JSON.stringify(options.json);
    init.headers['Content-Type'] = 'application/json';
  } else if (options.file) {
    init.body = options.file;
    init.headers['Content-Type'] = 'application/octet-stream';
  }
  if (init.method !== 'GET' && RF.session.token) init.headers['X-RF-Token'] = RF.session.token;
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    return { status: 0, ok: false, body: { error: 'Нет связи с сервером' } };
  }
  let body = null;
  try { body = await response.json(); } catch (e) { body = null; }
  if (response.status === 401 && !options.quiet) showLogin();
  return { status: response.status, ok: response.ok, body };
}

// Runs an operation of the window; its outcome in a notice. Returns the answer.
async function operate(name, args, file) {
  if (!RF.session.user) {
    showLogin();
    return null;
  }
  const query = file ? `?name=${encodeURIComponent(file.name)}` : '';
  const answer = await api(`/api/operations/${name}${query}`, { method: 'POST', json: file ? undefined : (args || {}), file });
  const body = answer.body || {};
  notice(body.text || body.error || `Ошибка ${answer.status}`, !answer.ok);
  return answer;
}

function on(kind, callback) {
  (RF.listeners[kind] = RF.listeners[kind] || []).push(callback);
  return () => { RF.listeners[kind] = RF.listeners[kind].filter((c) => c !== callback); };
}

function emit(kind, item) {
  for (const callback of RF.listeners[kind] || []) callback(item);
}

function connectLive() {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const socket = new WebSocket(`${scheme}://${location.host}/api/live`);
  socket.onopen = () => { RF.liveOpen = true; emit('reconnected', {}); };
  socket.onmessage = (event) => {
    let batch = [];
    try { batch = JSON.parse(event.data); } catch (e) { return; }
    for (const item of batch) emit(item.kind, item);
  };
  socket.onclose = () => {
    RF.liveOpen = false;
    setTimeout(connectLive, 2000);
  };
}

function showState(state) {
  RF.state = state;
  const text = state.started ? state.link : `Связь остановлена${state.link ? ' · ' + state.link : ''}`;
  document.getElementById('linkState').textContent = text;
  emit('stateShown', state);
}

async function refreshState() {
  const answer = await api('/api/state', { quiet: true });
  if (answer.ok) showState(answer.body);
  return answer;
}

function showSession() {
  const s = RF.session;
  document.getElementById('who').textContent = s.user ? s.user : '';
  document.getElementById('loginButton').classList.toggle('hidden', !!s.user);
  document.getElementById('logoutButton').classList.toggle('hidden', !s.user);
}

async function loadSession() {
  const answer = await api('/api/session', { quiet: true });
  if (answer.ok) RF.session = answer.body;
  showSession();
}

function showLogin() {
  const dialog = document.getElementById('loginDialog');
  if (dialog.open) return;
  document.getElementById('loginError').textContent = '';
  dialog.showModal();
  document.getElementById('loginUser').focus();
}

async function login(event) {
  event.preventDefault();
  const user = document.getElementById('loginUser').value;
  const password = document.getElementById('loginPassword').value;
  const answer = await api('/api/login', { method: 'POST', json: { user, password }, quiet: true });
  if (!answer.ok) {
    document.getElementById('loginError').textContent = (answer.body && answer.body.error) || `Ошибка ${answer.status}`;
    return;
  }
  document.getElementById('loginPassword').value = '';
  document.getElementById('loginDialog').close();
  await loadSession();
  route();
}

async function logout() {
  await api('/api/logout', { method: 'POST', quiet: true });
  await loadSession();
  route();
}

function route() {
  const hash = location.hash.replace(/^#\/?/, '');
  const [name, ...rest] = hash.split('/');
  const pageName = name || 'overview';
  const page = RF.pages[pageName] || RF.pages.overview;
  if (RF.cleanup) RF.cleanup();
  RF.cleanup = null;
  const main = document.getElementById('main');
  main.replaceChildren();
  main.className = page.full ? 'full' : '';
  for (const link of document.querySelectorAll('#nav a'))
    link.classList.toggle('active', link.dataset.page === pageName);
  document.title = `${page.title} · RF демон`;
  RF.cleanup = page.render(main, rest.map(decodeURIComponent)) || null;
}

document.addEventListener('DOMContentLoaded', async () => {
  document.getElementById('loginButton').addEventListener('click', showLogin);
  document.getElementById('logoutButton').addEventListener('click', logout);
  document.getElementById('loginForm').addEventListener('submit', login);
  document.getElementById('loginCancel').addEventListener('click', () => document.getElementById('loginDialog').close());
  on('state', (item) => showState(item.state));
  on('reconnected', refreshState);
  await loadSession();
  await refreshState();
  connectLive();
  window.addEventListener('hashchange', route);
  route();
});
