// The page of vl40-host: draws the windows the host reports (positions and sizes in dialog
// units, scaled) and sends what the person does as commands, one at a time, in order.
// Grids are virtual: only the rows in view are asked for, as the grid control asks its owner.
// While a command is carried out the host's meters are polled and drawn as progress boxes.
'use strict';

const SCALE = 1.25;      // pixels per dialog unit
const COLUMN_SCALE = 1.8; // pixels per grid column width unit
const ROW_HEIGHT = 18;   // pixels per grid row
const TITLE_HEIGHT = 20;
const token = document.querySelector('meta[name="vl40-token"]').content;

let screenState = null;
let queue = Promise.resolve();
let pendingScroll = new Map();  // grid key -> timer
let focusKey = null;            // the control that had the focus, to give it back after drawing
let commandsSent = 0;           // commands sent; a poll answer of an earlier one is dropped
let pollTimer = null;
const POLL_MS = 150;

// A caption as shown: "&" marks the access key, "&&" is an ampersand.
function caption(text) { return text.replace(/&(&?)/g, '$1'); }

function px(units) { return Math.round(units * SCALE) + 'px'; }

function setStatus(text, error) {
  document.getElementById('status-text').textContent = text;
  document.getElementById('status').classList.toggle('error', !!error);
}

// Sends a command; the answer's screen is drawn. Commands go one after the other.
function send(op, fields) {
  queue = queue.then(async () => {
    const body = new URLSearchParams(Object.assign({ op }, fields || {}));
    let answer;
    const command = ++commandsSent;
    startPolling(command);
    try {
      const response = await fetch('/api', {
        method: 'POST',
        headers: { 'X-VL40-Token': token, 'Content-Type': 'application/x-www-form-urlencoded' },
        body,
      });
      answer = await response.json();
    } catch (e) {
      stopPolling();
      setStatus('The host does not answer: ' + e, true);
      return null;
    }
    stopPolling();
    if (answer.screen) draw(answer.screen);
    if (answer.ok === false) setStatus(answer.error || 'refused', true);
    else setStatus(answer.waiting ? 'Waiting for your answer' : 'Ready', false);
    window.vl40LastAnswer = answer;
    if (op === 'key' && answer.screen) showCurrentRow(answer.screen, fields);
    return answer;
  });
  return queue;
}
window.vl40Send = send;

// The meters of a command that takes a while: asked for apart from the command (the host
// answers at once, whatever it is doing) until the command's answer comes.
function startPolling(command) {
  stopPolling();
  let asking = false;
  pollTimer = setInterval(async () => {
    if (asking) return;
    asking = true;
    try {
      const response = await fetch('/api', {
        method: 'POST',
        headers: { 'X-VL40-Token': token, 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams({ op: 'progress' }),
      });
      const answer = await response.json();
      if (pollTimer !== null && command === commandsSent && answer.ok) drawMeters(answer.meters || []);
    } catch (e) {
      // The command's own answer tells whether the host is gone.
    } finally {
      asking = false;
    }
  }, POLL_MS);
}

function stopPolling() {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
}

// A progress box per open meter over everything else: title, text, and the bar at
// position/total of its range.
function drawMeters(meters) {
  const layer = document.getElementById('meters');
  layer.textContent = '';
  layer.classList.toggle('open', meters.length > 0);
  meters.forEach((m, i) => {
    const box = el('div', 'meter');
    box.dataset.handle = m.handle;
    box.style.marginTop = (i * 24) + 'px';
    box.appendChild(el('div', 'title', m.title || 'Vorn Accounts'));
    box.appendChild(el('div', 'text', m.text));
    const span = m.total - m.low;
    const done = span > 0 ? Math.min(1, Math.max(0, (m.position - m.low) / span)) : 0;
    const bar = el('div', 'bar');
    const fill = el('div', 'fill');
    fill.style.width = (done * 100).toFixed(1) + '%';
    bar.appendChild(fill);
    box.appendChild(bar);
    box.appendChild(el('div', 'count', span > 0 ? (m.position - m.low) + ' of ' + span : ''));
    layer.appendChild(box);
  });
}
window.vl40DrawMeters = drawMeters;
window.vl40Idle = () => queue.then(() => screenState);

// After type-ahead the current row is brought into view, as the grid scrolls to it.
function showCurrentRow(state, fields) {
  const win = state.windows.find(w => w.handle === Number(fields.window));
  const c = win && win.controls.find(x => x.id === Number(fields.control));
  const g = c && c.grid;
  if (!g || g.current < 0) return;
  if (g.current < g.first || g.current >= g.first + g.count)
    send('scroll', { window: fields.window, control: fields.control, row: g.current, count: g.count });
}

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function place(e, r, dy) {
  e.style.left = px(r.x);
  e.style.top = (Math.round(r.y * SCALE) + (dy || 0)) + 'px';
  e.style.width = px(r.width);
  e.style.height = px(r.height);
}

function drawGrid(win, c) {
  const g = c.grid;
  const box = el('div', 'control grid');
  box.tabIndex = 0;
  box.dataset.key = win.handle + ':' + c.id;
  box.dataset.window = win.handle;
  box.dataset.control = c.id;
  place(box, c);
  // Column widths are in the grid's own units, wider than dialog units.
  const widths = g.columns.map(col => Math.max(24, Math.round(col.width * COLUMN_SCALE)));
  const head = el('div', 'head');
  g.columns.forEach((col, i) => {
    if (!col.visible) return;
    let title = col.title;
    if (g.sortShown && g.sortColumn === i) title += g.sortOrder ? ' \u25BC' : ' \u25B2';
    const h = el('div', null, title);
    h.style.width = widths[i] + 'px';
    h.dataset.column = i;
    h.addEventListener('click', () => send('header', { window: win.handle, control: c.id, column: i }));
    head.appendChild(h);
  });
  box.appendChild(head);
  const body = el('div', 'body');
  const spacer = el('div');
  spacer.style.height = (g.rowCount * ROW_HEIGHT) + 'px';
  spacer.style.width = '1px';
  body.appendChild(spacer);
  for (const r of g.rows) {
    const row = el('div', 'row');
    row.dataset.row = r.row;
    row.style.top = (r.row * ROW_HEIGHT) + 'px';
    if (r.selected) row.classList.add('selected');
    if (r.row === g.current) row.classList.add('current');
    r.cells.forEach((text, i) => {
      if (i >= g.columns.length || !g.columns[i].visible) return;
      const cell = el('div', null, text);
      cell.style.width = widths[i] + 'px';
      row.appendChild(cell);
    });
    row.addEventListener('click', ev =>
      send('row', { window: win.handle, control: c.id, row: r.row, extend: ev.ctrlKey ? 1 : 0 }));
    row.addEventListener('dblclick', () =>
      send('dblclick', { window: win.handle, control: c.id, row: r.row }));
    body.appendChild(row);
  }
  box.appendChild(body);
  // Scrolled to the rows the host shows once drawn (draw), and rows asked for as the person
  // scrolls: only a move to another first row asks.
  body.dataset.first = g.first;
  body.addEventListener('scroll', () => {
    const key = box.dataset.key;
    clearTimeout(pendingScroll.get(key));
    pendingScroll.set(key, setTimeout(() => {
      // A grid drawn again meanwhile: this body is gone (its height reads 0) and the new one
      // asks for its own rows.
      if (!body.isConnected) return;
      const first = Math.floor(body.scrollTop / ROW_HEIGHT);
      const count = Math.max(1, Math.ceil(body.clientHeight / ROW_HEIGHT));
      if (first !== g.first) send('scroll', { window: win.handle, control: c.id, row: first, count });
    }, 80));
  });
  box.addEventListener('keydown', ev => {
    if (ev.ctrlKey || ev.altKey || ev.metaKey) return;
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      const next = Math.min(g.rowCount - 1, Math.max(0, g.current + (ev.key === 'ArrowDown' ? 1 : -1)));
      if (next >= 0) send('row', { window: win.handle, control: c.id, row: next });
      ev.preventDefault();
    } else if (ev.key === 'Enter' && g.current >= 0) {
      send('dblclick', { window: win.handle, control: c.id, row: g.current });
      ev.preventDefault();
    } else if (ev.key.length === 1) {
      send('key', { window: win.handle, control: c.id, text: ev.key });
      ev.preventDefault();
    }
  });
  return box;
}

function drawControl(win, c) {
  const fields = { window: win.handle, control: c.id };
  let e;
  switch (c.kind) {
    case 'edit':
      e = el('input', 'control edit');
      e.value = c.text;
      e.disabled = !c.enabled;
      e.addEventListener('change', () => { send('type', Object.assign({ text: e.value }, fields)); send('leave', fields); });
      e.addEventListener('keydown', ev => {
        if (ev.key === 'F4') { send('type', Object.assign({ text: e.value }, fields)); send('list', fields); ev.preventDefault(); }
        if (ev.key === 'Enter') { send('type', Object.assign({ text: e.value }, fields)); send('confirm', fields); ev.preventDefault(); }
      });
      break;
    case 'button':
      e = el('button', 'control button', caption(c.text));
      e.disabled = !c.enabled;
      e.addEventListener('click', () => send('click', fields));
      break;
    case 'check':
    case 'radio': {
      e = el('label', 'control ' + c.kind);
      const input = el('input');
      input.type = c.kind === 'check' ? 'checkbox' : 'radio';
      input.checked = !!c.checked;
      input.disabled = !c.enabled;
      input.addEventListener('click', ev => { ev.preventDefault(); send('click', fields); });
      e.appendChild(input);
      e.appendChild(document.createTextNode(' ' + caption(c.text)));
      break;
    }
    case 'combo':
      e = el('select', 'control combo');
      (c.entries || []).forEach((text, i) => {
        const o = el('option', null, text);
        o.value = i;
        e.appendChild(o);
      });
      e.selectedIndex = c.chosen;
      e.disabled = !c.enabled;
      e.addEventListener('change', () => send('choose', Object.assign({ index: e.selectedIndex }, fields)));
      break;
    case 'grid':
      return drawGrid(win, c);
    default:
      e = el('div', 'control static', caption(c.text));
  }
  e.dataset.key = win.handle + ':' + c.id;
  e.dataset.control = c.id;
  place(e, c);
  return e;
}

function drawWindow(state, win, z) {
  const w = el('div', 'window');
  w.dataset.handle = win.handle;
  w.dataset.id = win.id;
  if (state.active === win.handle) w.classList.add('active');
  w.style.left = px(win.x);
  w.style.top = px(win.y);
  w.style.width = px(win.width);
  w.style.height = (Math.round(win.height * SCALE) + TITLE_HEIGHT) + 'px';
  w.style.zIndex = z;
  const title = el('div', 'title', win.caption);
  if (win.handle !== state.main) {
    const close = el('button', 'close', '\u00D7');
    close.title = 'Close';
    close.addEventListener('click', ev => { ev.stopPropagation(); send('close', { window: win.handle }); });
    title.appendChild(close);
  }
  w.appendChild(title);
  const client = el('div', 'client');
  client.style.height = px(win.height);
  for (const c of win.controls) client.appendChild(drawControl(win, c));
  w.appendChild(client);
  w.addEventListener('mousedown', () => {
    if (state.active !== win.handle && !state.box && !state.modal) send('activate', { window: win.handle });
  }, true);
  return w;
}

function draw(state) {
  const active = document.activeElement;
  if (active && active.dataset && active.dataset.key) focusKey = active.dataset.key;
  screenState = state;
  const desktop = document.getElementById('desktop');
  desktop.textContent = '';
  let z = 1;
  for (const win of state.windows) {
    if (win.modal) {
      const overlay = el('div', 'overlay');
      overlay.style.zIndex = z++;
      desktop.appendChild(overlay);
    }
    desktop.appendChild(drawWindow(state, win, z++));
  }
  if (state.box) {
    // A box comes in front of everything, meters (z-index 1000) included.
    const overlay = el('div', 'overlay');
    overlay.style.zIndex = 2000;
    desktop.appendChild(overlay);
    const box = el('div', 'msgbox');
    box.style.zIndex = 2001;
    box.appendChild(el('div', 'title', state.box.caption || 'Vorn Accounts'));
    const text = el('div', 'text', state.box.text);
    const kind = state.box.kind;
    text.appendChild(el('div', 'icon ' + (kind <= 3 ? 'k' + kind : 'q'), kind === 1 ? '\u00D7' : kind === 2 ? '!' : kind === 3 ? 'i' : '?'));
    box.appendChild(text);
    const buttons = el('div', 'buttons');
    for (const b of state.box.buttons) {
      const button = el('button', null, b.label);
      button.dataset.answer = b.answer;
      button.addEventListener('click', () => send('answer', { answer: b.answer }));
      buttons.appendChild(button);
    }
    box.appendChild(buttons);
    desktop.appendChild(box);
  }
  drawMeters(state.meters || []);
  for (const body of desktop.querySelectorAll('.grid .body'))
    body.scrollTop = Number(body.dataset.first) * ROW_HEIGHT;
  document.getElementById('faults').textContent =
    state.faultCount ? state.faultCount + ' host fault(s): ' + state.faults.join('; ') : '';
  if (focusKey) {
    const again = desktop.querySelector('[data-key="' + focusKey + '"]');
    if (again) again.focus({ preventScroll: true });
  }
}

send('state');
