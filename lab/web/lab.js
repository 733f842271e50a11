'use strict';
// The live page: a snapshot of every saw on connecting, then each change as
// it comes. Times left count down here between messages.

const saws = new Map();  // machine -> { data, receivedAt, card }
let brokerUp = true;
let streamUp = true;

function stateWord(state) { return tr(state); }

function buildCard(machine) {
  const card = el('article', 'card');
  card.setAttribute('data-machine', machine);
  card.append(el('h2', 'name', machine), el('p', 'state'), el('p', 'progress'),
              el('p', 'controller'));
  const axes = el('dl', 'axes');
  for (const axis of ['x', 'y', 'z']) {
    axes.append(el('dt', '', axis.toUpperCase()), el('dd', 'axis-' + axis));
  }
  card.append(axes, el('p', 'heard'));
  return card;
}

function place(card, machine) {
  const list = document.getElementById('saws');
  for (const other of list.children) {
    if (other.getAttribute('data-machine') > machine) {
      list.insertBefore(card, other);
      return;
    }
  }
  list.append(card);
}

function secondsLeftNow(entry) {
  const d = entry.data;
  if (d.seconds_left === null || d.seconds_left === undefined) return null;
  if (d.state !== 'running') return d.seconds_left;
  return d.seconds_left - (Date.now() - entry.receivedAt) / 1000;
}

function ago(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 2) return tr('justNow');
  if (s < 120) return tr('secondsAgo', { n: s });
  if (s < 7200) return tr('minutesAgo', { n: Math.floor(s / 60) });
  return tr('hoursAgo', { n: Math.floor(s / 3600) });
}

function render(entry) {
  const d = entry.data;
  const card = entry.card;
  card.className = 'card state-' + d.state;
  card.querySelector('.state').textContent = stateWord(d.state);
  const progress = [];
  if (d.slice !== null && d.slices !== null && d.state !== 'offline') {
    progress.push(tr('slice', { k: d.slice, n: d.slices }));
  }
  const left = d.state === 'offline' ? null : secondsLeftNow(entry);
  if (left !== null) progress.push(tr('left', { t: clock(left) }));
  const progressLine = card.querySelector('.progress');
  progressLine.textContent = progress.join(' · ');
  progressLine.hidden = progress.length === 0;
  const health = card.querySelector('.controller');
  // An offline saw's controller is not known any more.
  const showHealth = d.controller && d.controller !== 'answering' && d.state !== 'offline';
  health.textContent = showHealth ? `${tr('controller')}: ${tr(d.controller)}` : '';
  health.hidden = !showHealth;
  health.className = 'controller' + (showHealth ? ' health-' + d.controller.replace(' ', '-') : '');
  for (const axis of ['x', 'y', 'z']) {
    const value = d[axis];
    card.querySelector('.axis-' + axis).textContent =
      typeof value === 'number' ? value.toFixed(2) : '–';
  }
  card.querySelector('.heard').textContent = tr('heard', { t: ago(Date.now() - entry.receivedAt) });
}

function accept(data, serverNow) {
  if (!data || typeof data.machine !== 'string') return;
  let entry = saws.get(data.machine);
  if (!entry) {
    entry = { card: buildCard(data.machine) };
    saws.set(data.machine, entry);
    place(entry.card, data.machine);
  }
  entry.data = data;
  // When the server heard it, in this browser's clock.
  const age = typeof serverNow === 'number' ? Math.max(0, serverNow - data.heard_ms) : 0;
  entry.receivedAt = Date.now() - age;
  render(entry);
  document.getElementById('empty').hidden = saws.size > 0;
}

function updateBanner() {
  if (!streamUp) showBanner(tr('serviceDown'));
  else if (!brokerUp) showBanner(tr('brokerDown'));
  else showBanner('');
}

function connect() {
  const stream = new EventSource('/api/events');
  stream.addEventListener('snapshot', (event) => {
    const snapshot = JSON.parse(event.data);
    for (const saw of snapshot.saws) accept(saw, snapshot.now_ms);
    brokerUp = snapshot.broker.connected;
    streamUp = true;
    updateBanner();
  });
  stream.addEventListener('saw', (event) => {
    const saw = JSON.parse(event.data);
    accept(saw, saw.heard_ms);
  });
  stream.addEventListener('broker', (event) => {
    brokerUp = JSON.parse(event.data).connected;
    updateBanner();
  });
  stream.addEventListener('open', () => { streamUp = true; updateBanner(); });
  // The browser reconnects by itself; meanwhile say so and keep the cards.
  stream.addEventListener('error', () => { streamUp = false; updateBanner(); });
}

function start() {
  if (new URLSearchParams(location.search).has('tv')) document.body.classList.add('tv');
  translatePage();
  connect();
  setInterval(() => { for (const entry of saws.values()) render(entry); }, 1000);
}

document.addEventListener('DOMContentLoaded', start);
