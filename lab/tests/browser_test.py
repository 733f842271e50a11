#!/usr/bin/env python3
"""The lab page in a real headless Chromium, against korva-lab and a real
mosquitto on loopback ports: the saws and their states, a change shown within
a second, the offline will, a hostile machine name shown as text, the wall
screen, a phone's width, the history with its chart and the broker-down
banner.

    browser_test.py KORVA_LAB MOSQUITTO [SCREENSHOT.png]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from loopback import accepts, free_port, lab_subscribed, wait_for
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

LAB, MOSQUITTO = sys.argv[1], sys.argv[2]
SCREENSHOT = sys.argv[3] if len(sys.argv) > 3 else None
# Where the pictures of the README go (KORVA_LAB_SCREENSHOTS=docs), and axe-core.
SCREENSHOTS = os.environ.get('KORVA_LAB_SCREENSHOTS')
AXE = os.path.join(os.environ.get('KORVA_AXE_DIR', '/usr/local/lib/korva-axe'),
                   'node_modules', 'axe-core', 'axe.min.js')
HOSTILE = '<img src=x onerror=alert(1)>'


class Lab:
    """mosquitto and korva-lab, each a child process of the test."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='korva-lab-browser-')
        self.broker_port = free_port()
        self.web_port = free_port()
        self.broker = None
        with open(os.path.join(self.dir, 'mosquitto.conf'), 'w') as conf:
            conf.write(f'listener {self.broker_port} 127.0.0.1\nallow_anonymous true\n')
            import pwd
            conf.write(f'user {pwd.getpwuid(os.geteuid()).pw_name}\n')
        self.start_broker()
        self.start_lab()
        self.url = f'http://127.0.0.1:{self.web_port}'

    def start_lab(self):
        self.lab = subprocess.Popen(
            [LAB, '--broker', f'127.0.0.1:{self.broker_port}',
             '--listen', f'127.0.0.1:{self.web_port}',
             '--data', os.path.join(self.dir, 'data')],
            stdout=subprocess.DEVNULL)
        assert wait_for(lambda: accepts(self.web_port)), 'korva-lab does not listen'
        # Runs are not retained: publish none before it has subscribed.
        assert wait_for(lambda: lab_subscribed(self.web_port)), 'korva-lab is not subscribed'

    def restart_lab(self):
        self.lab.terminate()
        assert self.lab.wait(20) == 0
        self.start_lab()

    def start_broker(self):
        self.broker = subprocess.Popen([MOSQUITTO, '-c', os.path.join(self.dir, 'mosquitto.conf')],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert wait_for(lambda: accepts(self.broker_port)), 'mosquitto does not start'

    def stop_broker(self):
        self.broker.terminate()
        self.broker.wait(10)

    def publish(self, machine, kind, payload, retain=False):
        args = ['mosquitto_pub', '-h', '127.0.0.1', '-p', str(self.broker_port), '-q', '1',
                '-t', f'korva/{machine}/{kind}', '-m', json.dumps(payload)]
        subprocess.run(args + (['-r'] if retain else []), check=True, timeout=10)

    def close(self):
        self.lab.terminate()
        code = self.lab.wait(20)
        self.stop_broker()
        shutil.rmtree(self.dir, ignore_errors=True)
        return code


def chromium(profile, language=None):
    options = webdriver.ChromeOptions()
    if language:
        options.add_experimental_option('prefs', {'intl.accept_languages': language})
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                 '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--window-size=1280,900',
                 f'--user-data-dir={profile}'):
        options.add_argument(flag)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def viewport(browser, width, height):
    """The page's own size, as a screen of that size shows it."""
    browser.set_window_size(width, height + 200)
    browser.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
        'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False})


def run(started, done, outcome='finished'):
    return {'started': started, 'ended': started, 'outcome': outcome, 'shape': 'block',
            'length': 20, 'width': 50, 'cut_width': 0.8, 'kerf': 0.2, 'lift_height': 1,
            'cut_depth': 0.5, 'slices_planned': 5, 'slices_done': done, 'port': '/dev/ttyUSB0'}


class LabPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lab = Lab()
        cls.profile = tempfile.mkdtemp(prefix='korva-lab-chromium-')
        cls.browser = chromium(cls.profile)
        cls.browser.set_page_load_timeout(30)
        lab = cls.lab
        lab.publish('saw-c', 'status', {'state': 'idle', 'controller': 'answering',
                                        'x': 0, 'y': 0, 'z': 0}, retain=True)
        lab.publish('saw-a', 'status', {'state': 'running', 'controller': 'answering',
                                        'slice': 2, 'slices': 5, 'seconds_left': 3725,
                                        'x': 10.5, 'y': 1.6, 'z': -0.4}, retain=True)
        lab.publish('saw-b', 'status', {'state': 'paused', 'controller': 'silent',
                                        'slice': 1, 'slices': 3, 'seconds_left': 95,
                                        'x': 1, 'y': 2, 'z': 3}, retain=True)
        lab.publish(HOSTILE, 'status', {'state': 'idle'}, retain=True)
        today = time.strftime('%Y-%m-%dT%H:%M:%S+00:00', time.gmtime())
        yesterday = time.strftime('%Y-%m-%dT09:00:00+00:00', time.gmtime(time.time() - 86400))
        lab.publish('saw-a', 'runs', run(today, 4))
        lab.publish('saw-a', 'runs', run(yesterday, 2, 'stopped'))
        lab.publish('saw-b', 'runs', run(today, 3))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        code = cls.lab.close()
        assert code == 0, f'korva-lab ended with {code}'

    def cards(self):
        return self.browser.find_elements(By.CSS_SELECTOR, '[data-machine]')

    def card(self, machine):
        for card in self.cards():
            if card.get_attribute('data-machine') == machine:
                return card
        return None

    def text(self, machine, part):
        return self.card(machine).find_element(By.CSS_SELECTOR, '.' + part).text

    def open(self, path='/', size=(1280, 900), count=4):
        self.browser.set_window_size(*size)
        self.browser.get(self.lab.url + path)
        self.assertTrue(wait_for(lambda: len(self.cards()) >= count), 'the saws do not show')

    def no_policy_violations(self):
        log = self.browser.get_log('browser')
        violations = [e['message'] for e in log if 'Content Security Policy' in e['message']]
        self.assertEqual(violations, [])

    def test_1_saws_states_and_a_live_change(self):
        self.open()
        names = [c.get_attribute('data-machine') for c in self.cards()]
        # Attention first (a paused run with its controller silent needs a
        # person), then the name.
        self.assertEqual(names, ['saw-b', 'saw-a', HOSTILE, 'saw-c'])
        self.assertEqual(self.text('saw-a', 'state').lower(), 'running')
        self.assertEqual(self.text('saw-b', 'state').lower(), 'paused')
        self.assertEqual(self.text('saw-c', 'state').lower(), 'idle')
        self.assertIn('slice 2 of 5', self.text('saw-a', 'progress'))
        self.assertIn('Controller: silent', self.text('saw-b', 'controller'))
        self.assertFalse(self.card('saw-a').find_element(By.CSS_SELECTOR, '.controller')
                         .is_displayed())
        self.assertEqual(self.text('saw-a', 'axis-z'), '-0.40')
        self.assertIn('last heard', self.text('saw-c', 'heard'))

        # The time left of a running saw counts down between messages; a paused one waits.
        first = re.search(r'(\d+):(\d\d):(\d\d) left', self.text('saw-a', 'progress'))
        self.assertIsNotNone(first, self.text('saw-a', 'progress'))
        self.assertEqual(first.group(1), '1')
        self.assertIn('1:35 left', self.text('saw-b', 'progress'))
        later = wait_for(lambda: (lambda m: m and m.group(0) != first.group(0) and m)(
            re.search(r'(\d+):(\d\d):(\d\d) left', self.text('saw-a', 'progress'))), limit=5)
        self.assertTrue(later, 'the time left does not count down')
        seconds = lambda m: int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
        self.assertLess(seconds(later), seconds(first))
        self.assertIn('1:35 left', self.text('saw-b', 'progress'))

        # A status published to the broker shows within one second, with no reload.
        self.browser.execute_script("""
            window.changedAt = null;
            const card = document.querySelector('[data-machine="saw-c"]');
            new MutationObserver(() => {
              if (!window.changedAt && card.classList.contains('state-jogging'))
                window.changedAt = Date.now();
            }).observe(card, {attributes: true});""")
        self.lab.publish('saw-c', 'status', {'state': 'jogging', 'controller': 'answering',
                                             'x': 5, 'y': 0, 'z': 0}, retain=True)
        published = time.time() * 1000
        changed = wait_for(lambda: self.browser.execute_script('return window.changedAt'))
        self.assertTrue(changed, 'the change never showed')
        self.assertLess(changed - published, 1000)
        self.assertEqual(self.text('saw-c', 'axis-x'), '5.00')
        self.no_policy_violations()

    def test_2_hostile_name_is_text_and_offline_is_greyed(self):
        self.open()
        card = self.card(HOSTILE)
        self.assertIsNotNone(card)
        self.assertEqual(card.find_element(By.CSS_SELECTOR, '.name').text, HOSTILE)
        self.assertEqual(self.browser.find_elements(By.TAG_NAME, 'img'), [])
        self.lab.publish('saw-b', 'status', {'state': 'offline'}, retain=True)
        self.assertTrue(wait_for(lambda: 'state-offline' in self.card('saw-b').get_attribute('class')))
        self.assertEqual(self.text('saw-b', 'state').lower(), 'offline')
        self.assertEqual(self.text('saw-b', 'progress'), '')  # no run, no health
        self.assertEqual(self.text('saw-b', 'controller'), '')
        self.assertEqual(self.text('saw-b', 'axis-x'), '1.00')  # where it was last seen
        self.assertEqual(len(self.cards()), 4)
        colour = self.card('saw-b').value_of_css_property('background-color')
        self.assertNotEqual(colour, self.card('saw-c').value_of_css_property('background-color'))
        if SCREENSHOT:
            self.browser.set_window_size(1100, 560)
            self.browser.save_screenshot(SCREENSHOT)

    def test_3_wall_screen_for_12_40_and_60_saws(self):
        for n in range(8):
            self.lab.publish(f'bay-{n:02}', 'status', {'state': 'running', 'slice': 1, 'slices': 9,
                                                   'seconds_left': 600, 'controller': 'answering',
                                                   'x': 1, 'y': 2, 'z': 3}, retain=True)
        viewport(self.browser, 1920, 1080)
        self.browser.get(self.lab.url + '/?tv')
        self.assertTrue(wait_for(lambda: len(self.cards()) >= 12))
        self.assertIn('tv', self.browser.find_element(By.TAG_NAME, 'body').get_attribute('class'))
        self.assertFalse(self.browser.find_element(By.CSS_SELECTOR, 'nav').is_displayed())
        self.all_on_one_screen(12)
        # A lab of its own for 40 and 60 saws, some needing a person.
        big = Lab()
        try:
            for n in range(40):
                situation = ({'state': 'paused', 'controller': 'silent', 'slice': 2, 'slices': 4,
                              'seconds_left': 900} if n % 13 == 5 else
                             {'state': 'running', 'controller': 'answering', 'slice': 3,
                              'slices': 8, 'seconds_left': 3000 + 60 * n})
                big.publish(f'saw-{n:02}', 'status', situation, retain=True)
            self.browser.get(big.url + '/?tv')
            self.assertTrue(wait_for(lambda: len(self.visible_names()) == 40))
            self.all_on_one_screen(40)
            if SCREENSHOTS:
                self.browser.save_screenshot(os.path.join(SCREENSHOTS, 'lab-tv-40.png'))
            for n in range(40, 60):
                big.publish(f'saw-{n:02}', 'status', {'state': 'idle', 'controller': 'answering'},
                            retain=True)
            needs = {f'saw-{n:02}' for n in range(40) if n % 13 == 5}
            self.assertTrue(wait_for(lambda: len(self.cards()) == 60))
            seen = set()
            first = None
            for _ in range(2):  # two pages of at most 48, turning every 15 s
                screen = wait_for(lambda: (lambda sc: sc if sc['cards'] and [
                    c['name'] for c in sc['cards']] != first else None)(
                        self.browser.execute_script(self.SCREEN)), limit=20)
                self.assertTrue(screen, 'the page does not turn')
                shown = [c['name'] for c in screen['cards']]
                first = shown
                self.assertLessEqual(len(shown), 48)
                self.assertTrue(needs <= set(shown), 'a saw that needs a person is off this page')
                self.assertEqual(shown[:len(needs)], sorted(needs))
                self.all_on_one_screen(len(shown), screen)
                self.assertIn('of 2', screen['pager'])
                seen |= set(shown)
            self.assertEqual(len(seen), 60)
        finally:
            self.browser.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            big.close()

    # What the wall screen shows, read in one go: a page may turn between two reads.
    SCREEN = """
        const size = (card, part) => parseFloat(getComputedStyle(
            card.querySelector('.' + part)).fontSize);
        const cards = [...document.querySelectorAll('[data-machine]')]
            .filter((c) => c.offsetParent !== null);
        return {
          inner: [innerWidth, innerHeight],
          scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
          pager: document.getElementById('pager').textContent,
          cards: cards.map((c) => {
            const box = c.getBoundingClientRect();
            const state = c.querySelector('.state').getBoundingClientRect();
            return { name: c.dataset.machine, right: box.right, bottom: box.bottom,
                     stateBottom: state.bottom, stateHeight: state.height,
                     name_px: size(c, 'name'), state_px: size(c, 'state'),
                     progress_px: size(c, 'progress'), heard_px: size(c, 'heard') };
          }),
        };"""

    def visible_names(self):
        return [c['name'] for c in self.browser.execute_script(self.SCREEN)['cards']]

    def all_on_one_screen(self, count, screen=None):
        screen = screen or self.browser.execute_script(self.SCREEN)
        inner = screen['inner']
        self.assertLessEqual(screen['scroll'][1], inner[1], 'the wall screen scrolls')
        self.assertLessEqual(screen['scroll'][0], inner[0])
        self.assertEqual(len(screen['cards']), count)
        for card in screen['cards']:
            name = card['name']
            self.assertLessEqual(card['bottom'], inner[1] + 0.5, name)
            self.assertLessEqual(card['right'], inner[0] + 0.5, name)
            # Name, state and time left are the largest text, readable from 3 m.
            self.assertGreaterEqual(card['state_px'], 24, name)
            self.assertGreaterEqual(card['progress_px'], 24, name)
            self.assertGreaterEqual(min(card['name_px'], card['state_px']), card['heard_px'], name)
            self.assertTrue(card['stateHeight'] > 0 and card['stateBottom'] <= card['bottom'] + 0.5,
                            name + ': state cut off')
        return screen

    def test_4_phone_width(self):
        for path in ('/', '/history', '/?show=needs-person'):
            self.browser.set_window_size(360, 800)
            self.browser.get(self.lab.url + path)
            wait_for(lambda: self.cards() or self.browser.find_elements(
                By.CSS_SELECTOR, 'section[data-machine]'))
            overflow = self.browser.execute_script(
                'return document.documentElement.scrollWidth - document.documentElement.clientWidth')
            self.assertLessEqual(overflow, 0, path)
        self.open(size=(360, 800), count=12)
        xs = {card.rect['x'] for card in self.cards()}
        self.assertEqual(len(xs), 1)  # one column

    def test_5_history_sums_chart_runs_and_german_dates(self):
        self.browser.set_window_size(1280, 900)
        self.browser.get(self.lab.url + '/history?period=7')
        rows = wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, '#per-saw tbody tr'))
        self.assertEqual([r.get_attribute('data-machine') for r in rows], ['saw-a', 'saw-b'])
        cells = [td.text for td in rows[0].find_elements(By.TAG_NAME, 'td')]
        self.assertEqual(cells[0], '2')       # runs
        self.assertEqual(cells[1], '50%')     # finished
        self.assertEqual(cells[2], '6')       # slices
        self.assertIn('3 runs, 67% finished, 9 slices',
                      self.browser.find_element(By.ID, 'totals').text)
        bars = self.browser.find_elements(By.CSS_SELECTOR, 'svg.chart rect.bar')
        self.assertEqual(sorted(b.find_element(By.TAG_NAME, 'title').get_attribute('textContent')
                                .split(': ')[1] for b in bars), ['2', '7'])
        runs = self.browser.find_elements(By.CSS_SELECTOR, '#runs tbody tr')
        self.assertEqual(len(runs), 3)
        stopped = [r for r in runs if 'outcome-stopped' in r.get_attribute('class')]
        self.assertEqual(stopped[0].find_element(By.CSS_SELECTOR, '.outcome').text, '■ stopped')
        self.assertEqual(self.browser.find_element(
            By.CSS_SELECTOR, '.period[aria-current=page]').text, '7 days')
        # One saw, chosen in the address.
        self.browser.get(self.lab.url + '/history?period=30&machine=saw-b')
        self.assertTrue(wait_for(lambda: [r.get_attribute('data-machine') for r in
                                          self.browser.find_elements(By.CSS_SELECTOR,
                                                                     '#runs tbody tr')] == ['saw-b']))
        self.assertEqual(self.browser.find_element(By.ID, 'machine').get_attribute('value'), 'saw-b')
        self.no_policy_violations()
        if SCREENSHOTS:
            self.browser.get(self.lab.url + '/history?period=7')
            wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, '#runs tbody tr'))
            self.browser.set_window_size(1100, 900)
            self.browser.save_screenshot(os.path.join(SCREENSHOTS, 'lab-history.png'))

        # Runs numbered 1 and 4 by the saw: the two between never arrived.
        for seq, hour in ((1, 8), (4, 10)):
            numbered = run(time.strftime(f'%Y-%m-%dT{hour:02}:00:00+00:00',
                                         time.gmtime(time.time() - 2 * 86400)), 1)
            numbered['seq'] = seq
            self.lab.publish('saw-b', 'runs', numbered)
        self.browser.get(self.lab.url + '/history?period=30')
        gaps = wait_for(lambda: [g.text for g in self.browser.find_elements(By.CSS_SELECTOR,
                                                                             '#gaps li')])
        self.assertEqual(gaps, ['⚠ 2 runs of saw-b never arrived'])

        # German: German dates ("13.12.2026"), German words, no ISO stamp.
        profile = tempfile.mkdtemp(prefix='korva-lab-chromium-')
        browser = chromium(profile, 'de-DE,de')
        try:
            browser.get(self.lab.url + '/history')
            cells = wait_for(lambda: browser.find_elements(By.CSS_SELECTOR, '#runs tbody td.when'))
            self.assertTrue(cells)
            self.assertRegex(cells[0].text, r'^\d{2}\.\d{2}\.\d{4}, \d{2}:\d{2}$')
            self.assertNotIn('T', ''.join(c.text for c in cells))
            self.assertIn('Läufe', browser.find_element(By.ID, 'totals').text)
            labels = [t.get_attribute('textContent') for t in
                      browser.find_elements(By.CSS_SELECTOR, 'svg.chart text.day')]
            self.assertTrue(labels and all(re.fullmatch(r'\d{1,2}\.\d{1,2}\.', t) for t in labels),
                            labels)
        finally:
            browser.quit()
            shutil.rmtree(profile, ignore_errors=True)

    def test_6_broker_down_banner_keeps_the_last_state(self):
        self.open()
        banner = self.browser.find_element(By.ID, 'banner')
        self.assertFalse(banner.is_displayed())
        self.lab.stop_broker()
        try:
            self.assertTrue(wait_for(banner.is_displayed), 'no banner with the broker down')
            self.assertIn('broker', banner.text)
            self.assertEqual(self.text('saw-a', 'state').lower(), 'running')
        finally:
            self.lab.start_broker()
        self.assertTrue(wait_for(lambda: not banner.is_displayed(), limit=60),
                        'the banner stays after the broker is back')

    def test_7_texts_follow_the_browsers_language(self):
        for language, running, lang in (('de-DE,de', 'schneidet', 'de'),
                                        ('zh-CN,zh', '切割中', 'zh-CN')):
            profile = tempfile.mkdtemp(prefix='korva-lab-chromium-')
            browser = chromium(profile, language)
            try:
                browser.get(self.lab.url + '/')
                card = wait_for(lambda: browser.find_elements(
                    By.CSS_SELECTOR, '[data-machine="saw-a"] .state'))
                self.assertTrue(card)
                self.assertTrue(wait_for(lambda: card[0].text.lower() == running), card[0].text)
                self.assertEqual(browser.find_element(By.TAG_NAME, 'html').get_attribute('lang'), lang)
            finally:
                browser.quit()
                shutil.rmtree(profile, ignore_errors=True)


def iso_ago(seconds):
    return time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(time.time() - seconds))


class Attention(unittest.TestCase):
    """Saws in each situation, on a lab of their own: the order, the words, the
    counts, the tab title, a filtered address, the announcements, a restart."""

    SITUATIONS = [  # machine, status, level, reason
        ('n-lost', {'state': 'idle', 'controller': 'lost'}, 'needs-person', 'controller lost for'),
        ('n-silent', {'state': 'running', 'controller': 'silent', 'slice': 2, 'slices': 4,
                      'seconds_left': 2000}, 'needs-person', 'controller silent for'),
        ('s-ending', {'state': 'running', 'controller': 'answering', 'slice': 4, 'slices': 4,
                      'seconds_left': 200}, 'soon', 'ends in 3 min'),
        ('s-finished', {'state': 'idle', 'controller': 'answering'}, 'soon', 'finished under 1 min ago'),
        ('w-running', {'state': 'running', 'controller': 'answering', 'slice': 1, 'slices': 8,
                       'seconds_left': 5000}, 'working', 'running under 1 min'),
        ('c-clock', {'state': 'idle', 'controller': 'answering', 'time': iso_ago(600)},
         'at-rest', 'idle under 1 min'),
        ('r-idle', {'state': 'idle', 'controller': 'answering'}, 'at-rest', 'idle under 1 min'),
        ('z-away', {'state': 'offline'}, 'away', 'offline for under 1 min'),
    ]

    @classmethod
    def setUpClass(cls):
        cls.lab = Lab()
        cls.profile = tempfile.mkdtemp(prefix='korva-lab-chromium-')
        cls.browser = chromium(cls.profile)
        for machine, status, _, _ in cls.SITUATIONS:
            status = dict(status)
            if status['state'] != 'offline':  # a will has no time: the broker sends it
                status.setdefault('time', iso_ago(0))
            cls.lab.publish(machine, 'status', status, retain=True)
        finished = run(iso_ago(1800), 5)
        finished['ended'] = iso_ago(1)
        cls.lab.publish('s-finished', 'runs', finished)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        cls.lab.close()

    def visible(self):
        return [c for c in self.browser.find_elements(By.CSS_SELECTOR, '[data-machine]')
                if c.is_displayed()]

    def load(self, path, count):
        self.browser.set_window_size(1280, 900)
        self.browser.get(self.lab.url + path)
        self.assertTrue(wait_for(lambda: len(self.visible()) == count), path)

    def test_1_order_words_counts_and_title(self):
        self.load('/', len(self.SITUATIONS))
        cards = self.visible()
        self.assertEqual([c.get_attribute('data-machine') for c in cards],
                         [s[0] for s in self.SITUATIONS])
        for card, (machine, _, level, reason) in zip(cards, self.SITUATIONS):
            self.assertIn('level-' + level, card.get_attribute('class'), machine)
            words = card.find_element(By.CSS_SELECTOR, '.level').text.lower()
            self.assertIn(level.replace('-', ' ').replace('needs person', 'needs a person'), words)
            self.assertRegex(words, '[⚠◷▶■○]')  # a symbol beside the colour and the word
            self.assertTrue(card.find_element(By.CSS_SELECTOR, '.reason').text.startswith(reason),
                            machine + ': ' + card.find_element(By.CSS_SELECTOR, '.reason').text)
        counts = {b.get_attribute('data-show'): b.find_element(By.CSS_SELECTOR, '.count').text
                  for b in self.browser.find_elements(By.CSS_SELECTOR, '#summary button')}
        self.assertEqual(counts, {'all': '8', 'needs-person': '2', 'soon': '2', 'working': '1',
                                  'at-rest': '2', 'away': '1'})
        self.assertEqual(self.browser.title, '(2) Korva lab')
        # The card of a running saw: progress bar, clock time of its end, time in state.
        card = self.visible()[4]
        bar = card.find_element(By.CSS_SELECTOR, '[role=progressbar]')
        self.assertEqual((bar.get_attribute('aria-valuenow'), bar.get_attribute('aria-valuemax')),
                         ('0', '8'))
        self.assertRegex(card.find_element(By.CSS_SELECTOR, '.ends').text, r'ends at \d\d:\d\d')
        self.assertIn('for under 1 min', card.find_element(By.CSS_SELECTOR, '.in-state').text)
        last = self.visible()[3].find_element(By.CSS_SELECTOR, '.last-run').text
        self.assertEqual(last, '✓ last run: finished, under 1 min ago')
        # A saw whose clock is 10 min off is heard at the lab's time, and marked.
        clock = self.visible()[5]
        self.assertEqual(clock.find_element(By.CSS_SELECTOR, '.clock-off').text, 'clock off')
        heard = clock.find_element(By.CSS_SELECTOR, '.heard').text
        self.assertRegex(heard, r'last heard (just now|[1-5]?\d s ago)')
        self.assertFalse(self.visible()[6].find_element(By.CSS_SELECTOR, '.clock-off').is_displayed())
        if SCREENSHOTS:
            self.browser.set_window_size(1280, 760)
            self.browser.save_screenshot(os.path.join(SCREENSHOTS, 'lab-page.png'))

    def test_2_filter_in_the_address(self):
        self.load('/?show=soon', 2)
        self.assertEqual([c.get_attribute('data-machine') for c in self.visible()],
                         ['s-ending', 's-finished'])
        self.browser.find_element(By.CSS_SELECTOR, '#summary [data-show="needs-person"]').click()
        self.assertTrue(wait_for(lambda: len(self.visible()) == 2 and
                                 self.visible()[0].get_attribute('data-machine') == 'n-lost'))
        self.assertTrue(self.browser.current_url.endswith('/?show=needs-person'))
        self.browser.find_element(By.CSS_SELECTOR, '#summary [data-show="all"]').click()
        self.assertTrue(wait_for(lambda: len(self.visible()) == 8))
        self.assertFalse('show=' in self.browser.current_url)
        # The wall screen opens the same filter.
        self.load('/?tv&show=needs-person', 2)

    def test_3_a_change_of_attention_is_announced(self):
        self.load('/', 8)
        region = self.browser.find_element(By.ID, 'announce')
        self.assertEqual(region.get_attribute('aria-live'), 'polite')
        self.lab.publish('w-running', 'status', {'state': 'running', 'controller': 'silent',
                                                 'slice': 1, 'slices': 8, 'seconds_left': 4990,
                                                 'time': iso_ago(0)}, retain=True)
        self.assertTrue(wait_for(lambda: 'w-running: needs a person, controller silent for'
                                 in region.get_attribute('textContent')))
        self.assertTrue(wait_for(lambda: self.browser.title == '(3) Korva lab'))
        self.lab.publish('w-running', 'status', {'state': 'running', 'controller': 'answering',
                                                 'slice': 1, 'slices': 8, 'seconds_left': 4980,
                                                 'time': iso_ago(0)}, retain=True)
        self.assertTrue(wait_for(lambda: self.browser.title == '(2) Korva lab'))

    def test_4_a_lab_restart_keeps_last_heard_true(self):
        self.lab.publish('old-saw', 'status', {'state': 'idle', 'controller': 'answering',
                                               'time': iso_ago(50)}, retain=True)
        self.lab.restart_lab()
        self.load('/', 9)
        card = [c for c in self.visible() if c.get_attribute('data-machine') == 'old-saw'][0]
        heard = card.find_element(By.CSS_SELECTOR, '.heard').text
        seconds = int(re.search(r'(\d+) s ago', heard).group(1))
        self.assertGreaterEqual(seconds, 50, heard)
        self.assertLess(seconds, 120, heard)
        self.assertFalse(card.find_element(By.CSS_SELECTOR, '.clock-off').is_displayed())
        # A will kept from before the restart: the lab does not pretend to know.
        away = [c for c in self.visible() if c.get_attribute('data-machine') == 'z-away'][0]
        self.assertIn('not known', away.find_element(By.CSS_SELECTOR, '.heard').text)

    def test_5_axe_finds_nothing_serious(self):
        if not os.path.exists(AXE):
            self.skipTest(f'axe-core is not installed at {AXE} (scripts/setup.sh installs it)')
        with open(AXE, encoding='utf-8') as source:
            axe = source.read()
        for path, size in (('/', (1280, 900)), ('/?tv', (1920, 1080)), ('/history', (1280, 900)),
                           ('/', (360, 800))):
            self.browser.set_window_size(*size)
            self.browser.get(self.lab.url + path)
            wait_for(lambda: self.visible() or self.browser.find_elements(By.CSS_SELECTOR, '#totals'))
            time.sleep(0.5)  # let the first frame settle
            self.browser.execute_script(axe)
            result = self.browser.execute_async_script(
                'const done = arguments[arguments.length - 1];'
                'axe.run(document).then((r) => done(r.violations.map((v) => '
                '[v.id, v.impact, v.nodes.length, v.nodes[0].target.join(" ")])));')
            serious = [v for v in result if v[1] in ('serious', 'critical')]
            self.assertEqual(serious, [], path)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
