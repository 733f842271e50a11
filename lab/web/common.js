'use strict';
// Shared by the live page and the history: the page's texts in the
// browser's language, and small helpers that only ever write text.

const TEXTS = {
  en: {
    title: 'Korva lab', history: 'History', live: 'Live', csv: 'All runs as CSV',
    empty: 'No saw has been heard from yet.',
    historyTitle: 'Runs of the last 30 days', noRuns: 'No run in the last 30 days.',
    idle: 'idle', jogging: 'jogging', running: 'running', paused: 'paused', offline: 'offline',
    answering: 'answering', silent: 'silent', lost: 'lost', 'not connected': 'not connected',
    controller: 'Controller', slice: 'slice {k} of {n}', left: '{t} left',
    heard: 'last heard {t}', justNow: 'just now', secondsAgo: '{n} s ago',
    minutesAgo: '{n} min ago', hoursAgo: '{n} h ago',
    brokerDown: 'The broker cannot be reached: showing the last known state.',
    serviceDown: 'korva-lab cannot be reached: showing the last known state.',
    start: 'Start', end: 'End', outcome: 'Outcome', planned: 'Slices planned',
    done: 'Slices done', duration: 'Duration', slicesPerDay: 'Slices cut per day',
    finished: 'finished', stopped: 'stopped', 'line lost': 'line lost',
    'program exit': 'program exit',
    periodToday: 'Today', period7: '7 days', period30: '30 days', from: 'From', to: 'To',
    show: 'Show', everySaw: 'Every saw', period: 'Period', sawFilter: 'Saw',
    labTotals: 'The lab', perSaw: 'Per saw', runs: 'Runs', finishedShare: 'Finished',
    slices: 'Slices', cuttingHours: 'Cutting hours', saw: 'Saw',
    totalsLine: '{r} runs, {f} finished, {s} slices, {h} h cutting',
    noRunsPeriod: 'No run in this period.', gap: '{n} runs of {m} never arrived',
    historyOf: 'History',
    'needs-person': 'needs a person', soon: 'soon', working: 'working', 'at-rest': 'at rest',
    away: 'away', all: 'all', summary: 'Saws by attention', saws: 'Saws',
    endsAt: 'ends at {t}', inState: 'for {d}', lastRun: 'last run: {o}, {d} ago',
    clockOff: 'clock off', heardUnknown: 'last heard: not known', pageOf: 'page {k} of {n}',
    announce: '{m}: {l}, {r}', underMin: 'under 1 min', min: '{n} min', hours: '{n} h',
    days: '{n} d', slicesDone: '{k} of {n} slices',
    'r:controller-lost': 'controller lost for {d}', 'r:controller-silent': 'controller silent for {d}',
    'r:offline-in-motion': 'offline in motion for {d}', 'r:run-line-lost': 'line lost {d} ago',
    'r:run-stopped-unasked': 'run cut off by program exit {d} ago', 'r:run-ending': 'ends in {d}',
    'r:paused-long': 'paused {d}', 'r:sample-waiting': 'finished {d} ago',
    'r:running': 'running {d}', 'r:jogging': 'jogging {d}', 'r:paused': 'paused {d}',
    'r:idle': 'idle {d}', 'r:offline': 'offline for {d}',
  },
  de: {
    title: 'Korva-Labor', history: 'Verlauf', live: 'Live', csv: 'Alle Läufe als CSV',
    empty: 'Noch keine Säge gehört.',
    historyTitle: 'Läufe der letzten 30 Tage', noRuns: 'Kein Lauf in den letzten 30 Tagen.',
    idle: 'bereit', jogging: 'verfährt', running: 'schneidet', paused: 'angehalten',
    offline: 'offline', answering: 'antwortet', silent: 'stumm', lost: 'verloren',
    'not connected': 'nicht verbunden', controller: 'Steuerung',
    slice: 'Scheibe {k} von {n}', left: 'noch {t}', heard: 'zuletzt gehört {t}',
    justNow: 'gerade eben', secondsAgo: 'vor {n} s', minutesAgo: 'vor {n} min',
    hoursAgo: 'vor {n} h',
    brokerDown: 'Der Broker ist nicht erreichbar: der zuletzt bekannte Stand wird gezeigt.',
    serviceDown: 'korva-lab ist nicht erreichbar: der zuletzt bekannte Stand wird gezeigt.',
    start: 'Beginn', end: 'Ende', outcome: 'Ergebnis', planned: 'Scheiben geplant',
    done: 'Scheiben geschnitten', duration: 'Dauer', slicesPerDay: 'Geschnittene Scheiben pro Tag',
    finished: 'fertig', stopped: 'gestoppt', 'line lost': 'Verbindung verloren',
    'program exit': 'Programmende',
    periodToday: 'Heute', period7: '7 Tage', period30: '30 Tage', from: 'Von', to: 'Bis',
    show: 'Zeigen', everySaw: 'Alle Sägen', period: 'Zeitraum', sawFilter: 'Säge',
    labTotals: 'Das Labor', perSaw: 'Je Säge', runs: 'Läufe', finishedShare: 'Fertig',
    slices: 'Scheiben', cuttingHours: 'Schnittstunden', saw: 'Säge',
    totalsLine: '{r} Läufe, {f} fertig, {s} Scheiben, {h} h geschnitten',
    noRunsPeriod: 'Kein Lauf in diesem Zeitraum.', gap: '{n} Läufe von {m} sind nie angekommen',
    historyOf: 'Verlauf',
    'needs-person': 'braucht jemanden', soon: 'bald', working: 'arbeitet', 'at-rest': 'in Ruhe',
    away: 'abwesend', all: 'alle', summary: 'Sägen nach Dringlichkeit', saws: 'Sägen',
    endsAt: 'Ende um {t}', inState: 'seit {d}', lastRun: 'letzter Lauf: {o}, vor {d}',
    clockOff: 'Uhr falsch', heardUnknown: 'zuletzt gehört: unbekannt', pageOf: 'Seite {k} von {n}',
    announce: '{m}: {l}, {r}', underMin: 'unter 1 min', min: '{n} min', hours: '{n} h',
    days: '{n} Tg.', slicesDone: '{k} von {n} Scheiben',
    'r:controller-lost': 'Steuerung verloren seit {d}', 'r:controller-silent': 'Steuerung stumm seit {d}',
    'r:offline-in-motion': 'offline während der Bewegung seit {d}',
    'r:run-line-lost': 'Verbindung verloren vor {d}',
    'r:run-stopped-unasked': 'Lauf durch Programmende abgebrochen vor {d}',
    'r:run-ending': 'Ende in {d}', 'r:paused-long': 'angehalten seit {d}',
    'r:sample-waiting': 'fertig vor {d}', 'r:running': 'schneidet seit {d}',
    'r:jogging': 'verfährt seit {d}', 'r:paused': 'angehalten seit {d}', 'r:idle': 'bereit seit {d}',
    'r:offline': 'offline seit {d}',
  },
  zh: {
    title: 'Korva 实验室', history: '历史', live: '实时', csv: '全部运行 (CSV)',
    empty: '尚未收到任何切割机的消息。',
    historyTitle: '最近 30 天的运行', noRuns: '最近 30 天没有运行。',
    idle: '空闲', jogging: '点动', running: '切割中', paused: '已暂停', offline: '离线',
    answering: '应答', silent: '无响应', lost: '已丢失', 'not connected': '未连接',
    controller: '控制器', slice: '第 {k} 片，共 {n} 片', left: '剩余 {t}',
    heard: '最后消息 {t}', justNow: '刚刚', secondsAgo: '{n} 秒前', minutesAgo: '{n} 分钟前',
    hoursAgo: '{n} 小时前',
    brokerDown: '无法连接消息代理：显示最后已知状态。',
    serviceDown: '无法连接 korva-lab：显示最后已知状态。',
    start: '开始', end: '结束', outcome: '结果', planned: '计划片数', done: '已切片数',
    duration: '时长', slicesPerDay: '每天切片数',
    finished: '完成', stopped: '已停止', 'line lost': '连接丢失', 'program exit': '程序退出',
    periodToday: '今天', period7: '7 天', period30: '30 天', from: '从', to: '到',
    show: '显示', everySaw: '全部切割机', period: '时间段', sawFilter: '切割机',
    labTotals: '实验室', perSaw: '按切割机', runs: '运行', finishedShare: '完成',
    slices: '片数', cuttingHours: '切割小时', saw: '切割机',
    totalsLine: '{r} 次运行，{f} 完成，{s} 片，切割 {h} 小时',
    noRunsPeriod: '此时间段内没有运行。', gap: '{m} 有 {n} 次运行从未到达',
    historyOf: '历史',
    'needs-person': '需要人员', soon: '即将', working: '工作中', 'at-rest': '静止', away: '不在线',
    all: '全部', summary: '按关注程度分类的切割机', saws: '切割机',
    endsAt: '{t} 结束', inState: '已 {d}', lastRun: '上次运行：{o}，{d}前',
    clockOff: '时钟偏差', heardUnknown: '最后消息：未知', pageOf: '第 {k} 页，共 {n} 页',
    announce: '{m}：{l}，{r}', underMin: '不到 1 分钟', min: '{n} 分钟', hours: '{n} 小时',
    days: '{n} 天', slicesDone: '{k} / {n} 片',
    'r:controller-lost': '控制器已丢失 {d}', 'r:controller-silent': '控制器无响应 {d}',
    'r:offline-in-motion': '运动中离线 {d}', 'r:run-line-lost': '{d}前连接丢失',
    'r:run-stopped-unasked': '{d}前运行因程序退出中断', 'r:run-ending': '{d}后结束',
    'r:paused-long': '已暂停 {d}', 'r:sample-waiting': '{d}前完成', 'r:running': '切割中 {d}',
    'r:jogging': '点动 {d}', 'r:paused': '已暂停 {d}', 'r:idle': '空闲 {d}', 'r:offline': '离线 {d}',
  },
};

function pickLanguage() {
  for (const tag of navigator.languages || [navigator.language || 'en']) {
    const base = String(tag).toLowerCase().split('-')[0];
    if (TEXTS[base]) return base;
  }
  return 'en';
}
const LANG = pickLanguage();

// A text of the page, with {names} filled in. Data is only ever set as text.
function tr(key, values) {
  let text = (TEXTS[LANG] && TEXTS[LANG][key]) || TEXTS.en[key] || key;
  for (const [name, value] of Object.entries(values || {})) {
    text = text.replace('{' + name + '}', String(value));
  }
  return text;
}

// A duration as the lab's reasons say it: under 1 min, minutes, hours, days.
function durationText(ms) {
  const minutes = Math.floor(Math.max(0, ms) / 60000);
  if (minutes < 1) return tr('underMin');
  if (minutes < 120) return tr('min', { n: minutes });
  if (minutes < 48 * 60) return tr('hours', { n: Math.floor(minutes / 60) });
  return tr('days', { n: Math.floor(minutes / 1440) });
}

// Each attention level's symbol: never colour alone.
const LEVELS = ['needs-person', 'soon', 'working', 'at-rest', 'away'];
const SYMBOLS = { 'needs-person': '⚠', soon: '◷', working: '▶', 'at-rest': '■', away: '○' };
const OUTCOME_SYMBOLS = { finished: '✓', stopped: '■', 'line lost': '⚠', 'program exit': '⚠' };

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// 754 -> "12:34", 3754 -> "1:02:34"
function clock(seconds) {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const two = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

function translatePage() {
  document.documentElement.lang = LANG === 'zh' ? 'zh-CN' : LANG;
  for (const node of document.querySelectorAll('[data-text]')) {
    node.textContent = tr(node.dataset.text);
  }
  document.title = tr(document.body.classList.contains('history') ? 'historyOf' : 'title');
}

function showBanner(text) {
  const banner = document.getElementById('banner');
  banner.textContent = text || '';
  banner.hidden = !text;
}
