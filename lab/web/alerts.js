'use strict';
// The delivery log: each event korva-lab decided, where it went, each
// attempt and its result. Only text is ever written into the page.
(function () {
  const WORDS = {
    en: { title: 'Alerts', live: 'Live', history: 'History', time: 'Time', saw: 'Saw', event: 'Event',
      deliveries: 'Deliveries', off: 'Alerts are off: korva-lab was started without --alerts.',
      summary: '{p} waiting, {f} failing, {g} given up', none: 'no rule takes it',
      repeats: '{n} repeats', pending: 'waiting', sent: 'sent', failed: 'given up', quiet: 'quiet hours',
      attempts: '{n} attempts', next: 'next try {t}',
      'needs-person': 'needs a person', 'all-clear': 'all clear', 'went-away': 'went offline', 'run-finished': 'run ended' },
    de: { title: 'Meldungen', live: 'Live', history: 'Verlauf', time: 'Zeit', saw: 'Säge', event: 'Ereignis',
      deliveries: 'Zustellungen', off: 'Meldungen sind aus: korva-lab wurde ohne --alerts gestartet.',
      summary: '{p} wartend, {f} scheitern, {g} aufgegeben', none: 'keine Regel nimmt es',
      repeats: '{n} Wiederholungen', pending: 'wartet', sent: 'zugestellt', failed: 'aufgegeben', quiet: 'Ruhezeit',
      attempts: '{n} Versuche', next: 'nächster Versuch {t}',
      'needs-person': 'braucht eine Person', 'all-clear': 'alles wieder in Ordnung', 'went-away': 'offline gegangen', 'run-finished': 'Lauf beendet' },
    zh: { title: '提醒', live: '实时', history: '历史', time: '时间', saw: '切割机', event: '事件',
      deliveries: '投递', off: '提醒已关闭：korva-lab 启动时没有 --alerts。',
      summary: '{p} 等待中，{f} 失败中，{g} 已放弃', none: '没有规则接收',
      repeats: '重复 {n} 次', pending: '等待', sent: '已发送', failed: '已放弃', quiet: '静默时段',
      attempts: '{n} 次尝试', next: '下次尝试 {t}',
      'needs-person': '需要人员处理', 'all-clear': '已恢复正常', 'went-away': '已离线', 'run-finished': '运行结束' },
  };
  const lang = (navigator.languages || [navigator.language || 'en'])
    .map((l) => l.slice(0, 2)).find((l) => WORDS[l]) || 'en';
  const w = WORDS[lang];
  const fill = (text, values) => text.replace(/\{(\w)\}/g, (_, k) => String(values[k]));
  const when = (ms) => new Date(ms).toLocaleString(lang);
  document.documentElement.lang = lang;
  for (const [id, key] of [['title', 'title'], ['live', 'live'], ['history', 'history'], ['h-time', 'time'],
    ['h-saw', 'saw'], ['h-event', 'event'], ['h-deliveries', 'deliveries']]) {
    document.getElementById(id).textContent = w[key];
  }
  document.title = `Korva lab: ${w.title}`;

  function cell(row, text, cls) {
    const td = document.createElement('td');
    if (cls) td.className = cls;
    td.textContent = text;
    row.append(td);
    return td;
  }

  function show(answer) {
    const summary = document.getElementById('summary');
    if (!answer.enabled) {
      summary.textContent = w.off;
    } else {
      const h = answer.health || {};
      summary.textContent = fill(w.summary, { p: h.pending || 0, f: h.failing || 0, g: h.failed || 0 });
      summary.className = `summary${h.failing || h.failed ? ' failing' : ''}`;
    }
    const body = document.getElementById('events');
    body.replaceChildren();
    for (const event of answer.events || []) {
      const row = document.createElement('tr');
      cell(row, when(event.time_ms));
      cell(row, event.saw);
      let what = `${w[event.event] || event.event}: ${event.reason}`;
      if (event.repeats) what += ` (${fill(w.repeats, { n: event.repeats })})`;
      cell(row, what);
      const td = cell(row, event.deliveries.length ? '' : w.none);
      for (const d of event.deliveries) {
        const line = document.createElement('div');
        const failing = d.status === 'pending' && d.attempts > 0;
        line.className = failing ? 'failing' : d.status;
        let text = `${d.target}: ${w[d.status] || d.status}`;
        if (d.attempts) text += `, ${fill(w.attempts, { n: d.attempts })}`;
        if (d.result) text += ` (${d.result})`;
        if (d.next_try_ms) text += `, ${fill(w.next, { t: when(d.next_try_ms) })}`;
        line.textContent = text;
        td.append(line);
        if (d.log && d.log.length > 1) {
          const list = document.createElement('ul');
          list.className = 'attempts';
          for (const a of d.log) {
            const item = document.createElement('li');
            item.textContent = `${when(a.time_ms)}: ${a.result}`;
            list.append(item);
          }
          td.append(list);
        }
      }
      body.append(row);
    }
  }

  async function load() {
    try {
      const response = await fetch('/api/alerts?limit=200', { cache: 'no-store' });
      if (response.ok) show(await response.json());
    } catch (e) {
      // Shown again at the next load.
    }
    setTimeout(load, 10000);
  }
  load();
}());
