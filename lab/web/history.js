'use strict';
// The history: per saw, a chart of slices cut per day over the last 30 days
// and the table of its runs.

const DAYS = 30;
const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  return node;
}

// The saw's own calendar day of a start ("2025-03-14T09:12:05+01:00").
function dayOf(started) { return String(started).slice(0, 10); }

function lastDays() {
  const days = [];
  const today = new Date();
  for (let i = DAYS - 1; i >= 0; --i) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
    const two = (n) => String(n).padStart(2, '0');
    days.push(`${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`);
  }
  return days;
}

function chart(runs) {
  const days = lastDays();
  const perDay = new Map(days.map((d) => [d, 0]));
  for (const run of runs) {
    const day = dayOf(run.started);
    if (perDay.has(day)) perDay.set(day, perDay.get(day) + (run.slices_done || 0));
  }
  const most = Math.max(1, ...perDay.values());
  const width = 600, height = 120, gap = 2, bar = width / DAYS;
  const picture = svg('svg', { class: 'chart', viewBox: `0 0 ${width} ${height + 16}`,
                               role: 'img' });
  const title = svg('title', {});
  title.textContent = tr('slicesPerDay');
  picture.append(title);
  picture.append(svg('line', { class: 'axis', x1: 0, y1: height, x2: width, y2: height }));
  days.forEach((day, i) => {
    const count = perDay.get(day);
    const h = Math.round((count / most) * (height - 14));
    if (count > 0) {
      const rect = svg('rect', { class: 'bar', x: i * bar + gap / 2, y: height - h,
                                 width: bar - gap, height: h });
      const tip = svg('title', {});
      tip.textContent = `${day}: ${count}`;
      rect.append(tip);
      picture.append(rect);
      const label = svg('text', { class: 'count', x: i * bar + bar / 2, y: height - h - 3 });
      label.textContent = String(count);
      picture.append(label);
    }
    if (i % 5 === 0 || i === DAYS - 1) {
      // The first and last labels keep inside the picture.
      const edge = i === 0 ? ' first' : i === DAYS - 1 ? ' last' : '';
      const x = i === 0 ? 0 : i === DAYS - 1 ? width : i * bar + bar / 2;
      const label = svg('text', { class: 'day' + edge, x, y: height + 13 });
      label.textContent = day.slice(5);
      picture.append(label);
    }
  });
  return picture;
}

function duration(seconds) { return typeof seconds === 'number' ? clock(seconds) : ''; }

function table(runs) {
  const t = el('table', 'runs');
  const head = el('tr');
  for (const key of ['start', 'end', 'outcome', 'planned', 'done', 'duration']) {
    head.append(el('th', '', tr(key)));
  }
  t.append(el('thead'));
  t.firstChild.append(head);
  const body = el('tbody');
  for (const run of runs) {
    const row = el('tr', 'outcome-' + String(run.outcome).replace(' ', '-'));
    row.append(el('td', '', run.started), el('td', '', run.ended), el('td', '', tr(run.outcome)),
               el('td', 'num', String(run.slices_planned)), el('td', 'num', String(run.slices_done)),
               el('td', 'num', duration(run.duration_s)));
    body.append(row);
  }
  t.append(body);
  return t;
}

async function load() {
  translatePage();
  const runs = [];
  try {
    // The list comes a page at a time; each answer names the next.
    let next = null;
    do {
      const address = '/api/runs?days=' + DAYS + '&limit=5000' +
                      (next ? '&cursor=' + encodeURIComponent(next) : '');
      const page = await (await fetch(address, { cache: 'no-store' })).json();
      runs.push(...page.runs);
      next = page.next;
    } while (next);
  } catch (e) {
    showBanner(tr('serviceDown'));
    return;
  }
  const byMachine = new Map();
  for (const run of runs) {
    if (!byMachine.has(run.machine)) byMachine.set(run.machine, []);
    byMachine.get(run.machine).push(run);
  }
  const main = document.getElementById('history');
  for (const machine of [...byMachine.keys()].sort()) {
    const section = el('section', 'saw-history');
    section.setAttribute('data-machine', machine);
    section.append(el('h2', 'name', machine), el('h3', '', tr('slicesPerDay')),
                   chart(byMachine.get(machine)), table(byMachine.get(machine)));
    main.append(section);
  }
  document.getElementById('empty').hidden = byMachine.size > 0;
}

document.addEventListener('DOMContentLoaded', load);
