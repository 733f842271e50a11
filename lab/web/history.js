'use strict';
// The history for a lab manager: a period and a saw chosen in the address,
// the lab's totals and each saw's from the lab's own sums, slices cut per
// day, the runs page by page, and the runs that never arrived. Dates and
// times in the browser's language and time zone.

const SVG = 'http://www.w3.org/2000/svg';
const DAY_MS = 86400000;
const LOCALE = (navigator.languages || []).find(
  (tag) => String(tag).toLowerCase().split('-')[0] === LANG) || LANG;
const dateTime = new Intl.DateTimeFormat(LOCALE, { dateStyle: 'medium', timeStyle: 'short' });
const timeOnly = new Intl.DateTimeFormat(LOCALE, { timeStyle: 'short' });
const dayLabel = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'numeric' });
const dayFull = new Intl.DateTimeFormat(LOCALE, { dateStyle: 'full' });
const number = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });
const percent = new Intl.NumberFormat(LOCALE, { style: 'percent' });
const PERIODS = [['today', 'periodToday'], ['7', 'period7'], ['30', 'period30']];

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

function localDay(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}
function midnight(text) {  // "2026-12-13" in this browser's zone
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, m - 1, d);
}

// What the address asks for: a period (today, 7 or 30 days, or a range of
// days) and perhaps one saw.
function choice() {
  const params = new URLSearchParams(location.search);
  const valid = (t) => /^\d{4}-\d{2}-\d{2}$/.test(t || '');
  const today = new Date(new Date().getFullYear(), new Date().getMonth(), new Date().getDate());
  let from, to, period = params.get('period') || '30';
  if (valid(params.get('from')) && valid(params.get('to'))) {
    period = 'range';
    from = midnight(params.get('from'));
    to = new Date(midnight(params.get('to')).getTime() + DAY_MS);
  } else {
    if (!['today', '7', '30'].includes(period)) period = '30';
    const days = period === 'today' ? 1 : Number(period);
    from = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1));
    to = new Date(today.getTime() + DAY_MS);
  }
  return { period, from, to, machine: params.get('machine') || '' };
}

function query(c, extra) {
  const params = new URLSearchParams({
    from: String(Math.floor(c.from.getTime() / 1000)), to: String(Math.floor(c.to.getTime() / 1000)),
    tz: String(-new Date().getTimezoneOffset()), ...extra });
  if (c.machine) params.set('machine', c.machine);
  return params.toString();
}

async function getJson(url) {
  const response = await fetch(url, { cache: 'no-store' });
  if (!response.ok) throw new Error(String(response.status));
  return response.json();
}

function hours(seconds) { return number.format((seconds || 0) / 3600); }
function share(part, whole) { return whole > 0 ? percent.format(part / whole) : '–'; }

function outcomeCell(outcome) {
  const cell = el('td', 'outcome');
  const symbol = el('span', 'symbol', OUTCOME_SYMBOLS[outcome] || '');
  symbol.setAttribute('aria-hidden', 'true');
  cell.append(symbol, ' ', tr(outcome));
  return cell;
}

function chart(c, days) {
  const perDay = new Map();
  for (const d of days) perDay.set(d.day, (perDay.get(d.day) || 0) + (d.slices || 0));
  const labels = [];
  for (let t = new Date(c.from); t < c.to; t = new Date(t.getFullYear(), t.getMonth(), t.getDate() + 1)) {
    labels.push(new Date(t));
  }
  const count = labels.length;
  const most = Math.max(1, ...perDay.values());
  const width = 600, height = 150, bar = width / count, gap = count > 40 ? 1 : 2;
  const picture = svg('svg', { class: 'chart', viewBox: `0 0 ${width} ${height + 24}`, role: 'img' });
  const title = svg('title', {});
  title.textContent = tr('slicesPerDay');
  picture.append(title);
  picture.append(svg('line', { class: 'axis', x1: 0, y1: height, x2: width, y2: height }));
  const every = Math.max(1, Math.ceil(count / 6));
  labels.forEach((date, i) => {
    const n = perDay.get(localDay(date)) || 0;
    const h = Math.round((n / most) * (height - 20));
    if (n > 0) {
      const rect = svg('rect', { class: 'bar', x: i * bar + gap / 2, y: height - h,
                                 width: Math.max(1, bar - gap), height: h });
      const tip = svg('title', {});
      tip.textContent = `${dayFull.format(date)}: ${n}`;
      rect.append(tip);
      picture.append(rect);
      if (count <= 31) {
        const label = svg('text', { class: 'count', x: i * bar + bar / 2, y: height - h - 4 });
        label.textContent = String(n);
        picture.append(label);
      }
    }
    if (i % every === 0 || i === count - 1) {
      const edge = i === 0 ? ' first' : i === count - 1 ? ' last' : '';
      const x = i === 0 ? 0 : i === count - 1 ? width : i * bar + bar / 2;
      const label = svg('text', { class: 'day' + edge, x, y: height + 20 });
      label.textContent = dayLabel.format(date);
      picture.append(label);
    }
  });
  return picture;
}

const NUMERIC = new Set(['runs', 'finishedShare', 'slices', 'cuttingHours', 'planned', 'done',
                         'duration']);
function headRow(keys) {
  const head = el('thead');
  const row = el('tr');
  for (const key of keys) row.append(el('th', NUMERIC.has(key) ? 'num' : '', tr(key)));
  head.append(row);
  return head;
}

function showSummary(c, summary) {
  const t = summary.totals || {};
  document.getElementById('totals').textContent = tr('totalsLine', {
    r: t.runs || 0, f: share(t.finished || 0, t.runs || 0), s: t.slices || 0,
    h: hours(t.cutting_s) });
  document.getElementById('chart').replaceChildren(chart(c, summary.days || []));
  const table = document.getElementById('per-saw');
  const body = el('tbody');
  for (const s of summary.saws || []) {
    const row = el('tr');
    row.setAttribute('data-machine', s.machine);
    row.append(el('th', 'name', s.machine), el('td', 'num', String(s.runs)),
               el('td', 'num', share(s.finished, s.runs)), el('td', 'num', String(s.slices)),
               el('td', 'num', hours(s.cutting_s)));
    for (const [i, key] of ['runs', 'finishedShare', 'slices', 'cuttingHours'].entries()) {
      row.children[i + 1].setAttribute('data-label', tr(key));
    }
    body.append(row);
  }
  table.replaceChildren(headRow(['saw', 'runs', 'finishedShare', 'slices', 'cuttingHours']), body);
  const gaps = document.getElementById('gaps');
  gaps.replaceChildren(...(summary.gaps || []).map((g) =>
    el('li', 'gap', '⚠ ' + tr('gap', { n: g.missing, m: g.machine }))));
}

function runRow(run) {
  const row = el('tr', 'outcome-' + String(run.outcome).replace(' ', '-'));
  row.setAttribute('data-machine', run.machine);
  const started = new Date(run.started), ended = new Date(run.ended);
  const sameDay = localDay(started) === localDay(ended);
  row.append(el('th', 'name', run.machine), el('td', 'when', dateTime.format(started)),
             el('td', 'when', sameDay ? timeOnly.format(ended) : dateTime.format(ended)),
             outcomeCell(run.outcome), el('td', 'num', String(run.slices_planned)),
             el('td', 'num', String(run.slices_done)),
             el('td', 'num', typeof run.duration_s === 'number' ? clock(run.duration_s) : ''));
  // On a phone the columns stack, each with its name.
  ['saw', 'start', 'end', 'outcome', 'planned', 'done', 'duration'].forEach((key, i) => {
    row.children[i].setAttribute('data-label', tr(key));
  });
  return row;
}

async function loadRuns(c, cursor) {
  const page = await getJson('/api/runs?' + query(c, { limit: '100', ...(cursor ? { cursor } : {}) }));
  const table = document.getElementById('runs');
  if (!cursor) {
    table.replaceChildren(headRow(['saw', 'start', 'end', 'outcome', 'planned', 'done', 'duration']),
                          el('tbody'));
  }
  for (const run of page.runs || []) table.tBodies[0].append(runRow(run));
  const more = document.getElementById('more');
  more.hidden = !page.next;
  more.onclick = () => loadRuns(c, page.next);
  document.getElementById('empty').hidden = table.tBodies[0].children.length > 0;
}

function buildChoice(c, machines) {
  const periods = document.getElementById('periods');
  periods.replaceChildren(...PERIODS.map(([value, key]) => {
    const link = el('a', 'period', tr(key));
    const params = new URLSearchParams({ period: value });
    if (c.machine) params.set('machine', c.machine);
    link.href = '?' + params;
    if (c.period === value) link.setAttribute('aria-current', 'page');
    return link;
  }));
  document.getElementById('from').value = localDay(c.from);
  document.getElementById('to').value = localDay(new Date(c.to.getTime() - DAY_MS));
  const select = document.getElementById('machine');
  const every = el('option', '', tr('everySaw'));
  every.value = '';
  select.replaceChildren(every, ...machines.map((m) => {
    const option = el('option', '', m);
    option.value = m;
    return option;
  }));
  select.value = c.machine;
  // The page's policy sends no form anywhere: the choice becomes the address.
  document.getElementById('choice').onsubmit = (event) => {
    event.preventDefault();
    const params = new URLSearchParams();
    const from = document.getElementById('from').value, to = document.getElementById('to').value;
    if (from && to) {
      params.set('from', from <= to ? from : to);
      params.set('to', from <= to ? to : from);
    } else {
      params.set('period', c.period === 'range' ? '30' : c.period);
    }
    if (select.value) params.set('machine', select.value);
    location.search = '?' + params;
  };
}

async function load() {
  translatePage();
  const c = choice();
  try {
    const [summary, all] = await Promise.all([
      getJson('/api/summary?' + query(c, {})),
      // Every saw of the period, for the choice of saw.
      c.machine ? getJson('/api/summary?' + query({ ...c, machine: '' }, {})) : null,
    ]);
    buildChoice(c, ((all || summary).saws || []).map((s) => s.machine));
    showSummary(c, summary);
    await loadRuns(c, null);
  } catch (e) {
    showBanner(tr('serviceDown'));
  }
}

document.addEventListener('DOMContentLoaded', load);
