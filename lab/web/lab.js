'use strict';
// The live page: a snapshot of every saw on connecting, then each change as
// it comes. The lab decides each saw's attention and its reason; the page
// only shows them, in that order, and counts times down between messages.

const saws = new Map();  // machine -> { data, receivedAt, card, level }
let brokerUp = true;
let streamUp = true;
let skew = 0;            // the lab's clock minus this browser's
let loaded = false;      // the first snapshot is shown, not announced
const TV = new URLSearchParams(location.search).has('tv');
const TV_PAGE = 48;      // saws on one wall screen
const TV_TURN_MS = 15000;
// The browser's own locale for clock times, within the page's language.
const LOCALE = (navigator.languages || []).find(
  (tag) => String(tag).toLowerCase().split('-')[0] === LANG) || LANG;
const clockTime = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit' });

function labNow() { return Date.now() + skew; }
function levelOf(data) {
  const level = data.attention && data.attention.level;
  return LEVELS.includes(level) ? level : 'at-rest';
}

function shownLevel() {
  const show = new URLSearchParams(location.search).get('show');
  return LEVELS.includes(show) ? show : null;
}

function buildCard(machine) {
  const card = el('article', 'card');
  card.setAttribute('data-machine', machine);
  const level = el('p', 'level');
  level.append(el('span', 'symbol'), el('span', 'level-word'));
  level.firstChild.setAttribute('aria-hidden', 'true');
  const name = el('h2', 'name', machine);
  const stateLine = el('p', 'state-line');
  stateLine.append(el('span', 'state'), el('span', 'in-state'));
  const bar = el('div', 'bar');
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.append(el('span', 'fill'));
  const progress = el('p', 'progress');
  progress.append(el('span', 'slice-text'), el('span', 'sep'), el('span', 'left-text'));
  card.append(name, level, stateLine, el('p', 'reason'), bar, progress,
              el('p', 'ends'), el('p', 'controller'));
  const axes = el('dl', 'axes');
  for (const axis of ['x', 'y', 'z']) {
    axes.append(el('dt', '', axis.toUpperCase()), el('dd', 'axis-' + axis));
  }
  const heard = el('p', 'heard');
  heard.append(el('span', 'heard-when'), el('span', 'clock-off'));
  card.append(axes, el('p', 'last-run'), heard);
  return card;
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

// The lab's reason in the page's language: English as the lab wrote it,
// the others from its key and the same duration.
function reasonText(entry) {
  const a = entry.data.attention || {};
  if (LANG === 'en' || !a.key) return a.reason || '';
  let ms = labNow() - a.since_ms;
  if (a.key === 'run-ending') ms = (secondsLeftNow(entry) || 0) * 1000;
  if (!a.since_ms && a.key !== 'run-ending') return tr(a.key);  // "offline", "idle"
  return tr('r:' + a.key, { d: durationText(ms) });
}

function setLine(card, selector, text) {
  const node = card.querySelector(selector);
  node.textContent = text || '';
  node.hidden = !text;
}

function render(entry) {
  const d = entry.data;
  const card = entry.card;
  const level = levelOf(d);
  card.className = `card level-${level} state-${d.state}`;
  card.querySelector('.symbol').textContent = SYMBOLS[level];
  card.querySelector('.level-word').textContent = tr(level);
  card.querySelector('.state').textContent = tr(d.state);
  const since = d.state_since_ms;
  setLine(card, '.in-state', since ? tr('inState', { d: durationText(labNow() - since) }) : '');
  setLine(card, '.reason', reasonText(entry));

  const inRun = d.slice !== null && d.slices !== null && d.state !== 'offline';
  const bar = card.querySelector('.bar');
  bar.hidden = !inRun;
  if (inRun) {
    const done = Math.max(0, Math.min(d.slices, d.slice - 1));
    bar.setAttribute('aria-valuemax', String(d.slices));
    bar.setAttribute('aria-valuenow', String(done));
    bar.setAttribute('aria-valuetext', tr('slicesDone', { k: done, n: d.slices }));
    bar.setAttribute('aria-label', d.machine);
    bar.firstChild.style.width = (d.slices > 0 ? (100 * done) / d.slices : 0) + '%';
  }
  const left = d.state === 'offline' ? null : secondsLeftNow(entry);
  const sliceText = inRun ? tr('slice', { k: d.slice, n: d.slices }) : '';
  const leftText = left !== null ? tr('left', { t: clock(left) }) : '';
  const progress = card.querySelector('.progress');
  progress.children[0].textContent = sliceText;
  progress.children[1].textContent = sliceText && leftText ? ' · ' : '';
  progress.children[2].textContent = leftText;
  progress.hidden = !sliceText && !leftText;
  const ends = d.state === 'running' && left !== null
    ? tr('endsAt', { t: clockTime.format(new Date(Date.now() + left * 1000)) }) : '';
  setLine(card, '.ends', ends);

  // An offline saw's controller is not known any more.
  const showHealth = d.controller && d.controller !== 'answering' && d.state !== 'offline';
  const health = card.querySelector('.controller');
  setLine(card, '.controller', showHealth ? `${tr('controller')}: ${tr(d.controller)}` : '');
  health.className = 'controller' + (showHealth ? ' health-' + d.controller.replace(' ', '-') : '');
  for (const axis of ['x', 'y', 'z']) {
    const value = d[axis];
    card.querySelector('.axis-' + axis).textContent =
      typeof value === 'number' ? value.toFixed(2) : '–';
  }
  const run = d.last_run;
  setLine(card, '.last-run', run ? `${OUTCOME_SYMBOLS[run.outcome] || ''} ${tr('lastRun', {
    o: tr(run.outcome), d: durationText(labNow() - run.ended_ms) })}`.trim() : '');
  card.querySelector('.heard-when').textContent = typeof d.last_heard_ms === 'number'
    ? tr('heard', { t: ago(labNow() - d.last_heard_ms) }) : tr('heardUnknown');
  setLine(card, '.clock-off', d.clock_off ? tr('clockOff') : '');
}

function announce(entry) {
  const region = document.getElementById('announce');
  const line = el('p', '', tr('announce', { m: entry.data.machine, l: tr(levelOf(entry.data)),
                                            r: reasonText(entry) }));
  region.append(line);
  while (region.children.length > 5) region.firstChild.remove();
}

function accept(data) {
  if (!data || typeof data.machine !== 'string') return;
  let entry = saws.get(data.machine);
  if (!entry) {
    entry = { card: buildCard(data.machine), level: null };
    saws.set(data.machine, entry);
  }
  entry.data = data;
  // When the lab heard it, in this browser's clock: the time left counts from there.
  entry.receivedAt = typeof data.heard_ms === 'number' ? data.heard_ms - skew : Date.now();
  const level = levelOf(data);
  if (loaded && entry.level !== null && entry.level !== level) announce(entry);
  entry.level = level;
  render(entry);
}

// Attention first, then the name.
function ordered() {
  return [...saws.values()].sort((a, b) =>
    LEVELS.indexOf(a.level) - LEVELS.indexOf(b.level) ||
    (a.data.machine < b.data.machine ? -1 : a.data.machine > b.data.machine ? 1 : 0));
}

function updateSummary(list) {
  const counts = Object.fromEntries(LEVELS.map((l) => [l, 0]));
  for (const entry of list) counts[entry.level] += 1;
  const shown = shownLevel();
  for (const button of document.querySelectorAll('#summary [data-show]')) {
    const level = button.dataset.show;
    const count = level === 'all' ? list.length : counts[level];
    button.querySelector('.count').textContent = String(count);
    button.setAttribute('aria-pressed', String((shown || 'all') === level));
  }
  const needs = counts['needs-person'];
  document.title = (needs > 0 ? `(${needs}) ` : '') + tr('title');
}

// The wall screen: every saw of a page at once, as large as the screen
// allows; beyond one screen, pages that turn, each with every saw that
// needs a person.
function tvPage(list) {
  if (list.length <= TV_PAGE) return { cards: list, page: 0, pages: 1 };
  const pinned = list.filter((e) => e.level === 'needs-person').slice(0, TV_PAGE);
  const rest = list.filter((e) => e.level !== 'needs-person');
  const room = TV_PAGE - pinned.length;
  const pages = room > 0 ? Math.ceil(rest.length / room) : 1;
  const page = Math.floor(Date.now() / TV_TURN_MS) % pages;
  return { cards: pinned.concat(rest.slice(page * room, page * room + room)), page, pages };
}

function tvGrid(count) {
  const main = document.getElementById('saws');
  const width = main.clientWidth;
  const height = Math.floor(window.innerHeight - main.getBoundingClientRect().top) - 2;
  let best = { cols: 1, rows: 1, score: -1 };
  for (let cols = 1; cols <= 8; ++cols) {
    const rows = Math.max(1, Math.ceil(count / cols));
    const w = width / cols, h = height / rows;
    const score = Math.min(w / 1.5, h);  // cards about half again as wide as tall
    if (score > best.score) best = { cols, rows, score, w, h };
  }
  main.style.gridTemplateColumns = `repeat(${best.cols}, minmax(0, 1fr))`;
  main.style.gridTemplateRows = `repeat(${best.rows}, minmax(0, 1fr))`;
  main.style.height = height + 'px';
  main.style.setProperty('--u', Math.min(best.h / 7.5, best.w / 11).toFixed(1) + 'px');
  main.classList.toggle('dense', best.h < 260);
}

function layout() {
  const list = ordered();
  updateSummary(list);
  const shown = shownLevel();
  let visible = shown ? list.filter((e) => e.level === shown) : list;
  const pager = document.getElementById('pager');
  if (TV) {
    const page = tvPage(visible);
    visible = page.cards;
    pager.textContent = page.pages > 1 ? tr('pageOf', { k: page.page + 1, n: page.pages }) : '';
    pager.hidden = page.pages <= 1;
  }
  const main = document.getElementById('saws');
  const wanted = new Set(visible);
  visible.forEach((entry, i) => {
    entry.card.hidden = false;
    if (main.children[i] !== entry.card) main.insertBefore(entry.card, main.children[i] || null);
  });
  for (const entry of list) {
    if (!wanted.has(entry)) {
      entry.card.hidden = true;
      main.append(entry.card);
    }
  }
  if (TV) tvGrid(visible.length);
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
    if (typeof snapshot.now_ms === 'number') skew = snapshot.now_ms - Date.now();
    for (const saw of snapshot.saws) accept(saw);
    layout();
    loaded = true;
    brokerUp = snapshot.broker.connected;
    streamUp = true;
    updateBanner();
  });
  stream.addEventListener('saw', (event) => {
    accept(JSON.parse(event.data));
    layout();
  });
  stream.addEventListener('broker', (event) => {
    brokerUp = JSON.parse(event.data).connected;
    updateBanner();
  });
  stream.addEventListener('open', () => { streamUp = true; updateBanner(); });
  // The browser reconnects by itself; meanwhile say so and keep the cards.
  stream.addEventListener('error', () => { streamUp = false; updateBanner(); });
}

function buildSummary() {
  const bar = document.getElementById('summary');
  bar.setAttribute('aria-label', tr('summary'));
  for (const level of ['all', ...LEVELS]) {
    const button = el('button', 'show show-' + level);
    button.type = 'button';
    button.dataset.show = level;
    if (SYMBOLS[level]) {
      const symbol = el('span', 'symbol', SYMBOLS[level]);
      symbol.setAttribute('aria-hidden', 'true');
      button.append(symbol);
    }
    button.append(el('span', 'word', tr(level)), el('span', 'count', '0'));
    button.addEventListener('click', () => {
      // Kept in the address, so a wall screen can open the same view.
      const params = new URLSearchParams(location.search);
      if (level === 'all') params.delete('show'); else params.set('show', level);
      const query = params.toString().replace(/=(&|$)/g, '$1');
      history.replaceState(null, '', location.pathname + (query ? '?' + query : ''));
      layout();
    });
    bar.append(button);
  }
}

function start() {
  if (TV) document.body.classList.add('tv');
  translatePage();
  buildSummary();
  connect();
  window.addEventListener('resize', layout);
  setInterval(() => {
    for (const entry of saws.values()) render(entry);
    if (TV) layout();
  }, 1000);
}

document.addEventListener('DOMContentLoaded', start);
