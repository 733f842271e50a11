#!/usr/bin/python3
"""korva-lab's live page in a real headless Chromium: from a saw's status
published on the broker to the page's text, and to the next frame that can
paint it.

100 saws publish 2 status messages a second each at QoS 1, spread evenly
over the half second, each with a slice number of its own so that the
page's change can be told apart. A MutationObserver on the page notes the
time each saw's "slice K of N" changes, and the time of the next animation
frame. After a 3 s warm-up, the messages sent in the next SECONDS (20 by
default) are matched to what the page showed.

"publish" is when the line went to the saw's mosquitto_pub; "tap" is when a
second subscriber on the broker had it, which tells the time spent before
korva-lab from the time in korva-lab and the page. A status that the page
never showed because a later one of the same saw came first is superseded,
not missing. korva-lab's CPU is read from /proc over the measured window.

    lab_page_latency.py KORVA_LAB [SECONDS]

Needs mosquitto, mosquitto_pub, chromium, chromium-driver and Debian's
python3-selenium (hence /usr/bin/python3, not a python3 found first on PATH).
"""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Loopback ports and patient waiting, as the lab's browser tests have them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lab', 'tests'))
from loopback import accepts, free_port, wait_for  # noqa: E402

SAWS = 100
PER_SECOND = 2          # status messages a second from each saw
WARM_UP = 3.0           # seconds before the measured window
GRACE = 2.0             # seconds after it for the last changes to show
SLICES = 100000         # the run's length: more than any run of this bench reaches

# Notes each change of a saw's slice text with the time the page made it and
# the time of the next animation frame, the last step before the browser
# styles, lays out and paints. The page writes the text on every message and
# once a second for the countdown; only a new slice number counts.
OBSERVER = """
window.korvaSeen = [];
const last = new Map();
const wall = () => performance.timeOrigin + performance.now();
const saws = document.getElementById('saws');
new MutationObserver((records) => {
  const dom = wall();
  const cards = new Set();
  for (const r of records) {
    const node = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
    const card = node && node.closest('[data-machine]');
    if (card) cards.add(card);
    for (const added of r.addedNodes) {
      if (added.nodeType === Node.ELEMENT_NODE && added.dataset.machine) cards.add(added);
    }
  }
  const fresh = [];
  for (const card of cards) {
    const text = card.querySelector('.slice-text');
    const match = text && /\\d+/.exec(text.textContent);
    if (!match) continue;
    const machine = card.dataset.machine, slice = Number(match[0]);
    if (last.get(machine) === slice) continue;
    last.set(machine, slice);
    fresh.push({ m: machine, k: slice, dom: dom, frame: null });
  }
  if (!fresh.length) return;
  window.korvaSeen.push(...fresh);
  requestAnimationFrame(() => {
    const frame = wall();
    for (const seen of fresh) seen.frame = frame;
  });
}).observe(saws, { subtree: true, childList: true, characterData: true });
"""


def cpu_seconds(pid):
    """User and system time of a process so far, from /proc."""
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def machine_busy():
    """The whole machine's busy and total jiffies, from /proc/stat."""
    with open('/proc/stat') as stat:
        values = [int(v) for v in stat.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values) - idle, sum(values)


class Saws:
    """One long-running mosquitto_pub -l per saw; each line on its stdin is
    one message. A single thread writes them on a fixed schedule: saw i sends
    at i/(SAWS*PER_SECOND) s past each 1/PER_SECOND s, so the messages arrive
    evenly and not in bursts."""

    def __init__(self, port):
        self.procs = [subprocess.Popen(
            ['mosquitto_pub', '-h', '127.0.0.1', '-p', str(port), '-q', '1',
             '-i', f'bench-saw-{n:03}', '-t', f'korva/{self.name(n)}/status', '-l'],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            bufsize=0) for n in range(SAWS)]
        self.sent = {}  # (machine, slice) -> wall time of the send
        self.late = 0.0  # the most a send came after its time (a busy machine)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    @staticmethod
    def name(n):
        return f'saw-{n:03}'

    def start(self):
        self.thread.start()

    def run(self):
        period = 1.0 / PER_SECOND
        start = time.monotonic() + 0.1
        tick = 0
        while not self.stopping.is_set():
            for n, proc in enumerate(self.procs):
                due = start + tick * period + n * period / SAWS
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                else:
                    self.late = max(self.late, -delay)
                slice_ = tick + 1
                line = json.dumps({'state': 'running', 'controller': 'answering',
                                   'slice': slice_, 'slices': SLICES, 'seconds_left': 600,
                                   'x': 1.0, 'y': 2.0, 'z': 3.0}) + '\n'
                self.sent[(self.name(n), slice_)] = time.time()
                proc.stdin.write(line.encode())
            tick += 1

    def stop(self):
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.thread.join(5)
        for proc in self.procs:
            proc.stdin.close()  # mosquitto_pub sends what it has read and ends
        for proc in self.procs:
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


class Tap:
    """A second subscriber beside korva-lab: when the broker handed each
    status on, so that the time before korva-lab (mosquitto_pub and the
    broker, on a busy machine) is told apart from korva-lab's and the page's."""

    def __init__(self, port):
        self.proc = subprocess.Popen(
            ['mosquitto_sub', '-h', '127.0.0.1', '-p', str(port), '-q', '1',
             '-i', 'bench-tap', '-t', 'korva/+/status', '-F', '%U %t %p'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.heard = {}  # (machine, slice) -> wall time it reached this subscriber
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        for line in self.proc.stdout:
            stamp, topic, payload = line.split(' ', 2)
            self.heard[(topic.split('/')[1], json.loads(payload)['slice'])] = float(stamp)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.thread.join(5)


def chromium(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                 '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--window-size=1280,900',
                 f'--user-data-dir={profile}'):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def percentile(sorted_values, p):
    if not sorted_values:
        return float('nan')
    index = min(len(sorted_values) - 1, max(0, round(p / 100 * len(sorted_values)) - 1))
    return sorted_values[index]


def clock_offset(browser):
    """The page's wall clock less this process's, from the closest of a few
    reads bracketed by time.time(): both should be the system's clock."""
    best = None
    for _ in range(5):
        before = time.time()
        page = browser.execute_script('return performance.timeOrigin + performance.now()') / 1000
        after = time.time()
        if best is None or after - before < best[1]:
            best = ((page - (before + after) / 2) * 1000, (after - before) * 1000)
    return best


def report(sent, tapped, seen, window, lab_cpu, busy, offset, late):
    begin, end = window
    measured = {key: t for key, t in sent.items() if begin <= t < end}
    shown = {(s['m'], s['k']): s for s in seen}
    highest = {}
    for machine, slice_ in shown:
        highest[machine] = max(highest.get(machine, 0), slice_)
    to_dom, to_frame, to_tap, tap_to_dom = [], [], [], []
    superseded = missing = 0
    for key, t in measured.items():
        s = shown.get(key)
        if key in tapped:
            to_tap.append((tapped[key] - t) * 1000)
        if s:
            to_dom.append((s['dom'] / 1000 - t) * 1000)
            if key in tapped:
                tap_to_dom.append((s['dom'] / 1000 - tapped[key]) * 1000)
            if s['frame'] is not None:
                to_frame.append((s['frame'] / 1000 - t) * 1000)
        elif highest.get(key[0], 0) > key[1]:
            superseded += 1  # a later status of this saw was shown in its place
        else:
            missing += 1
    for values in (to_dom, to_frame, to_tap, tap_to_dom):
        values.sort()
    seconds = end - begin
    print(f'korva-lab live page, {SAWS} saws at {PER_SECOND}/s each, QoS 1, '
          f'{seconds:.0f} s measured after {WARM_UP:.0f} s warm-up')
    print(f'  messages sent      {len(measured):6}')
    print(f'  changes seen       {len(to_dom):6}')
    print(f'  superseded         {superseded:6}   (a later status of the saw was shown instead)')
    print(f'  missing            {missing:6}')
    print(f'  {"ms":17}{"p50":>8}{"p90":>8}{"p99":>8}{"max":>8}')
    for label, values in (('publish -> DOM', to_dom), ('publish -> frame', to_frame),
                          ('publish -> tap', to_tap), ('tap -> DOM', tap_to_dom)):
        cells = ''.join(f'{percentile(values, p):8.1f}' for p in (50, 90, 99, 100))
        print(f'  {label:17}{cells}')
    print('  (tap: a second subscriber on the broker, beside korva-lab)')
    print(f'  korva-lab CPU      {lab_cpu:6.1f} %  of one core')
    print(f'  machine busy       {busy:6.1f} %  of all {os.cpu_count()} cores (everything on it)')
    print(f'  sends late, max    {late * 1000:6.1f} ms behind their even schedule')
    print(f'  page clock offset  {offset[0]:+6.1f} ms (read within {offset[1]:.1f} ms)')


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    lab_path = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 20.0
    mosquitto = shutil.which('mosquitto') or '/usr/sbin/mosquitto'
    work = tempfile.mkdtemp(prefix='korva-lab-page-latency-')
    broker_port, web_port = free_port(), free_port()
    with open(os.path.join(work, 'mosquitto.conf'), 'w') as conf:
        conf.write(f'listener {broker_port} 127.0.0.1\nallow_anonymous true\n'
                   f'user {pwd.getpwuid(os.geteuid()).pw_name}\n')
    broker = lab = saws = tap = browser = None
    lab_log = open(os.path.join(work, 'korva-lab.log'), 'w+')  # its log, shown if it fails
    try:
        broker = subprocess.Popen([mosquitto, '-c', os.path.join(work, 'mosquitto.conf')],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: accepts(broker_port)):
            sys.exit('mosquitto does not start')
        lab = subprocess.Popen([lab_path, '--broker', f'127.0.0.1:{broker_port}',
                                '--listen', f'127.0.0.1:{web_port}',
                                '--data', os.path.join(work, 'data')],
                               stdout=subprocess.DEVNULL, stderr=lab_log)
        if not wait_for(lambda: accepts(web_port)):
            lab_log.seek(0)
            sys.exit('korva-lab does not listen:\n' + lab_log.read())
        tap = Tap(broker_port)
        saws = Saws(broker_port)
        saws.start()

        browser = chromium(os.path.join(work, 'chromium'))
        browser.set_page_load_timeout(30)
        browser.get(f'http://127.0.0.1:{web_port}/')
        count = 'return document.querySelectorAll("[data-machine]").length'
        if not wait_for(lambda: browser.execute_script(count) >= SAWS, limit=30):
            sys.exit('the page does not show every saw')
        browser.execute_script(OBSERVER)
        time.sleep(WARM_UP)

        lab_before, busy_before, begin = cpu_seconds(lab.pid), machine_busy(), time.time()
        time.sleep(seconds)
        lab_after, busy_after, end = cpu_seconds(lab.pid), machine_busy(), time.time()
        time.sleep(GRACE)  # the load goes on while the window's last changes arrive
        saws.stop()
        tap.stop()
        time.sleep(0.2)  # the last animation frame
        seen = browser.execute_script('return window.korvaSeen')
        offset = clock_offset(browser)

        lab_cpu = 100 * (lab_after - lab_before) / (end - begin)
        busy = 100 * (busy_after[0] - busy_before[0]) / max(1, busy_after[1] - busy_before[1])
        report(dict(saws.sent), dict(tap.heard), seen, (begin, end), lab_cpu, busy, offset, saws.late)
    finally:
        if browser:
            browser.quit()
        if saws:
            saws.stop()
        if tap and tap.proc.poll() is None:
            tap.stop()
        for proc in (lab, broker):
            if proc:
                proc.terminate()
                try:
                    proc.wait(20)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        lab_log.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
