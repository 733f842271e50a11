'use strict';
// Alerts on the open page: desktop notifications and a sound, each chosen
// per browser (kept in localStorage), for every event korva-lab decides. The
// page asks /api/alerts for events newer than the newest it saw: what was
// there when the page opened never sounds, so a refresh repeats nothing.
(function () {
  const POLL_MS = 3000;
  const WORDS = {
    en: {
      notify: 'Desktop alerts', notifyOn: 'Desktop alerts: on', blocked: 'Desktop alerts are blocked in this browser',
      insecure: 'Desktop alerts need https or localhost', unsupported: 'No desktop alerts in this browser',
      sound: 'Alert sound', soundOn: 'Alert sound: on', mute: 'Mute', muted: 'Muted',
      log: 'Alerts', needs: 'needs a person', clear: 'all clear', away: 'went offline', run: 'run ended',
    },
    de: {
      notify: 'Desktop-Meldungen', notifyOn: 'Desktop-Meldungen: an', blocked: 'Desktop-Meldungen sind in diesem Browser gesperrt',
      insecure: 'Desktop-Meldungen brauchen https oder localhost', unsupported: 'Keine Desktop-Meldungen in diesem Browser',
      sound: 'Alarmton', soundOn: 'Alarmton: an', mute: 'Stumm', muted: 'Stumm geschaltet',
      log: 'Meldungen', needs: 'braucht eine Person', clear: 'alles wieder in Ordnung', away: 'ist offline gegangen', run: 'Lauf beendet',
    },
    zh: {
      notify: '桌面提醒', notifyOn: '桌面提醒：开', blocked: '此浏览器已阻止桌面提醒',
      insecure: '桌面提醒需要 https 或 localhost', unsupported: '此浏览器不支持桌面提醒',
      sound: '提醒声音', soundOn: '提醒声音：开', mute: '静音', muted: '已静音',
      log: '提醒', needs: '需要人员处理', clear: '已恢复正常', away: '已离线', run: '运行结束',
    },
  };
  const lang = (navigator.languages || [navigator.language || 'en'])
    .map((l) => l.slice(0, 2)).find((l) => WORDS[l]) || 'en';
  const w = WORDS[lang];
  const store = window.localStorage;
  const seen = new Set();
  let after = null;  // the newest event id known; null until the first answer
  let audio = null;

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Where notifications cannot work, the button says why and stays off.
  function notifyProblem() {
    if (!('Notification' in window)) return w.unsupported;
    if (!window.isSecureContext) return w.insecure;
    if (Notification.permission === 'denied') return w.blocked;
    return '';
  }
  function notifyOn() {
    return !notifyProblem() && Notification.permission === 'granted' && store.getItem('korva-alerts-notify') === 'on';
  }
  function soundOn() { return store.getItem('korva-alerts-sound') === 'on'; }
  function muted() { return store.getItem('korva-alerts-mute') === 'on'; }

  const bar = el('div', 'alerts-bar');
  bar.setAttribute('role', 'group');
  bar.setAttribute('aria-label', w.log);
  const notifyButton = el('button', 'alerts-notify');
  const soundButton = el('button', 'alerts-sound');
  const muteButton = el('button', 'alerts-mute');
  const logLink = el('a', 'alerts-log', w.log);
  logLink.href = '/alerts';
  for (const b of [notifyButton, soundButton, muteButton]) b.type = 'button';
  bar.append(notifyButton, soundButton, muteButton, logLink);

  function render() {
    const problem = notifyProblem();
    notifyButton.textContent = problem || (notifyOn() ? w.notifyOn : w.notify);
    notifyButton.disabled = Boolean(problem);
    notifyButton.setAttribute('aria-pressed', String(notifyOn()));
    soundButton.textContent = soundOn() ? w.soundOn : w.sound;
    soundButton.setAttribute('aria-pressed', String(soundOn()));
    muteButton.hidden = !soundOn();
    muteButton.textContent = muted() ? w.muted : w.mute;
    muteButton.setAttribute('aria-pressed', String(muted()));
  }

  notifyButton.addEventListener('click', async () => {
    if (notifyOn()) {
      store.removeItem('korva-alerts-notify');
    } else if (!notifyProblem()) {
      const answer = await Notification.requestPermission();
      if (answer === 'granted') store.setItem('korva-alerts-notify', 'on');
    }
    render();
  });
  soundButton.addEventListener('click', () => {
    if (soundOn()) {
      store.removeItem('korva-alerts-sound');
    } else {
      store.setItem('korva-alerts-sound', 'on');
      store.removeItem('korva-alerts-mute');
      unlockAudio();
      beep();  // the click lets the page sound, and lets the lab hear what it chose
    }
    render();
  });
  muteButton.addEventListener('click', () => {
    if (muted()) store.removeItem('korva-alerts-mute'); else store.setItem('korva-alerts-mute', 'on');
    render();
  });

  // A browser lets a page sound only after a click on it: the opt-in, or any
  // click later in a page opened with the sound already chosen.
  function unlockAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    if (!audio) audio = new Context();
    if (audio.state === 'suspended') audio.resume();
  }
  document.addEventListener('click', () => { if (soundOn()) unlockAudio(); });

  // Two falling tones, made in the page: nothing fetched.
  function beep() {
    if (!audio) unlockAudio();
    if (!audio) return;
    const start = audio.currentTime + 0.02;
    [880, 660].forEach((hz, i) => {
      const osc = audio.createOscillator();
      const gain = audio.createGain();
      osc.frequency.value = hz;
      gain.gain.setValueAtTime(0.0001, start + i * 0.22);
      gain.gain.exponentialRampToValueAtTime(0.3, start + i * 0.22 + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + i * 0.22 + 0.2);
      osc.connect(gain).connect(audio.destination);
      osc.start(start + i * 0.22);
      osc.stop(start + i * 0.22 + 0.21);
    });
  }

  function words(event) {
    const what = { 'needs-person': w.needs, 'all-clear': w.clear, 'went-away': w.away, 'run-finished': w.run }[event.event];
    return { title: `${event.saw}: ${what}`, body: event.reason || '' };
  }

  function announce(event) {
    if (seen.has(event.id)) return;
    seen.add(event.id);
    const loud = event.event === 'needs-person';
    if (loud && soundOn() && !muted()) beep();
    if (notifyOn() && event.event !== 'run-finished') {
      const text = words(event);
      // The tag makes one notification per event however many pages are open.
      const note = new Notification(text.title, { body: text.body, tag: `korva-alert-${event.id}` });
      note.onclick = () => {
        window.focus();
        if (event.url) location.href = event.url;
      };
    }
  }

  async function poll() {
    try {
      const query = after === null ? 'limit=1' : `after=${after}&limit=100`;
      const response = await fetch(`/api/alerts?${query}`, { cache: 'no-store' });
      if (response.ok) {
        const answer = await response.json();
        const events = (answer.events || []).slice().sort((a, b) => a.id - b.id);
        if (after === null) {
          after = events.length ? events[events.length - 1].id : 0;  // what was before the page: silent
        } else {
          for (const event of events) {
            announce(event);
            after = Math.max(after, event.id);
          }
        }
        bar.hidden = !answer.enabled;
      }
    } catch (e) {
      // korva-lab away: the live page says so; the next poll tries again.
    }
    setTimeout(poll, POLL_MS);
  }

  function start() {
    const style = el('link');
    style.rel = 'stylesheet';
    style.href = '/static/alerts.css';
    document.head.append(style);
    bar.hidden = true;
    // The wall screen has no header to spare: the bar sits in a corner there.
    const tv = new URLSearchParams(location.search).has('tv');
    (tv ? document.body : document.querySelector('header') || document.body).append(bar);
    if (tv) bar.classList.add('alerts-corner');
    render();
    poll();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
}());
