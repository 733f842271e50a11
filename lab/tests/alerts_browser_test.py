#!/usr/bin/env python3
"""The alerts on the open page, in a real headless Chromium against korva-lab
and a real mosquitto on loopback: the opt-in for desktop notifications (granted
in the test's profile) and for the sound, one notification per event, nothing
again on a refresh, the mute, the wall screen, and the delivery log's page.

    alerts_browser_test.py KORVA_LAB MOSQUITTO
"""
import json
import os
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

# Counts what the page asks of the browser, and still lets the browser do it.
WATCH = """
window.__notes = [];
window.__tones = 0;
const RealNotification = window.Notification;
window.Notification = function (title, options) {
  window.__notes.push({ title, tag: options && options.tag });
  return new RealNotification(title, options);
};
Object.defineProperty(window.Notification, 'permission', { get: () => RealNotification.permission });
window.Notification.requestPermission = (...a) => RealNotification.requestPermission(...a);
const realOscillator = AudioContext.prototype.createOscillator;
AudioContext.prototype.createOscillator = function () {
  window.__tones += 1;
  return realOscillator.call(this);
};
"""


class AlertsInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='korva-alerts-browser-')
        cls.broker_port = free_port()
        cls.web_port = free_port()
        import pwd
        with open(os.path.join(cls.dir, 'mosquitto.conf'), 'w') as conf:
            conf.write(f'listener {cls.broker_port} 127.0.0.1\nallow_anonymous true\n'
                       f'user {pwd.getpwuid(os.geteuid()).pw_name}\n')
        # Alerts on, no rule: every event is logged and reaches the open pages.
        with open(os.path.join(cls.dir, 'alerts.conf'), 'w') as conf:
            conf.write('# alerts on the open pages only\n')
        cls.broker = subprocess.Popen([MOSQUITTO, '-c', os.path.join(cls.dir, 'mosquitto.conf')],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert wait_for(lambda: accepts(cls.broker_port)), 'mosquitto does not start'
        cls.lab = subprocess.Popen(
            [LAB, '--broker', f'127.0.0.1:{cls.broker_port}',
             '--listen', f'127.0.0.1:{cls.web_port}', '--data', os.path.join(cls.dir, 'data'),
             '--alerts', os.path.join(cls.dir, 'alerts.conf')], stdout=subprocess.DEVNULL)
        assert wait_for(lambda: accepts(cls.web_port)), 'korva-lab does not listen'
        # The saws' statuses here are not retained: none before it has subscribed.
        assert wait_for(lambda: lab_subscribed(cls.web_port)), 'korva-lab is not subscribed'
        cls.url = f'http://localhost:{cls.web_port}'
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        options.add_experimental_option('prefs', {
            'profile.default_content_setting_values.notifications': 1})
        for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                     '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--window-size=1280,900',
                     '--autoplay-policy=no-user-gesture-required',
                     f'--user-data-dir={os.path.join(cls.dir, "profile")}'):
            options.add_argument(flag)
        cls.browser = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        cls.browser.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH})

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.lab.terminate()
        cls.lab.wait(20)
        cls.broker.terminate()
        cls.broker.wait(10)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def publish(self, machine, payload):
        subprocess.run(['mosquitto_pub', '-h', '127.0.0.1', '-p', str(self.broker_port), '-q', '1',
                        '-t', f'korva/{machine}/status', '-m', json.dumps(payload)],
                       check=True, timeout=10)

    def saw_lost(self, machine):
        """A saw running, then its will: it needs a person and went away."""
        self.publish(machine, {'state': 'running', 'controller': 'answering',
                               'slice': 2, 'slices': 9})
        time.sleep(0.2)
        self.publish(machine, {'state': 'offline'})

    def notes(self):
        return self.browser.execute_script('return window.__notes')

    def tones(self):
        return self.browser.execute_script('return window.__tones')

    def open(self, query=''):
        self.browser.get(self.url + '/' + query)
        bar = wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, '.alerts-bar:not([hidden])'))
        self.assertTrue(bar, 'the alerts bar shows when alerts are on')
        # The page's first look at /api/alerts sets what it has already seen.
        time.sleep(0.5)

    def button(self, cls):
        return self.browser.find_element(By.CSS_SELECTOR, f'.alerts-bar .{cls}')

    def test_opt_in_then_one_notification_and_one_sound_per_event(self):
        # An event before the page opened is never announced.
        self.saw_lost('saw-before')
        wait_for(lambda: len(json.loads(self.fetch('/api/alerts'))['events']) >= 2)
        self.open()
        notify, sound = self.button('alerts-notify'), self.button('alerts-sound')
        self.assertEqual(notify.text, 'Desktop alerts')
        self.assertTrue(notify.is_enabled(), 'localhost is a secure origin')
        notify.click()
        self.assertTrue(wait_for(lambda: notify.text == 'Desktop alerts: on'))
        self.assertEqual(notify.get_attribute('aria-pressed'), 'true')
        self.assertFalse(self.button('alerts-mute').is_displayed(), 'no mute before a sound')
        sound.click()
        self.assertEqual(sound.text, 'Alert sound: on')
        self.assertEqual(self.tones(), 2, 'the opt-in sounds once so the lab hears it')

        self.saw_lost('saw-1')
        self.assertTrue(wait_for(lambda: len(self.notes()) >= 2, 10))
        time.sleep(7)  # two more polls: nothing repeats
        titles = sorted(n['title'] for n in self.notes())
        self.assertEqual(titles, ['saw-1: needs a person', 'saw-1: went offline'])
        self.assertEqual(len({n['tag'] for n in self.notes()}), 2)
        self.assertEqual(self.tones(), 4, 'one sound, for the event that needs a person')

        # A refresh announces nothing again, and keeps the choices.
        self.browser.refresh()
        wait_for(lambda: self.browser.find_elements(By.CSS_SELECTOR, '.alerts-bar:not([hidden])'))
        time.sleep(4)
        self.assertEqual(self.notes(), [])
        self.assertEqual(self.button('alerts-notify').text, 'Desktop alerts: on')
        self.assertEqual(self.button('alerts-sound').text, 'Alert sound: on')

        # Muted: notified, silent. The wall screen announces too.
        self.button('alerts-mute').click()
        self.assertEqual(self.button('alerts-mute').text, 'Muted')
        self.saw_lost('saw-2')
        self.assertTrue(wait_for(lambda: len(self.notes()) >= 2, 10))
        self.assertEqual(self.tones(), 0)
        self.button('alerts-mute').click()
        self.open('?tv')
        self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, '.alerts-bar.alerts-corner').is_displayed())
        self.browser.find_element(By.TAG_NAME, 'body').click()  # a wall screen is clicked once
        self.saw_lost('saw-3')
        self.assertTrue(wait_for(lambda: len(self.notes()) >= 2, 10))
        self.assertTrue(wait_for(lambda: self.tones() == 2, 5))

    def test_the_delivery_log_page_lists_events_as_text(self):
        hostile = '<img src=x onerror=alert(1)>'
        self.saw_lost(hostile)
        self.browser.get(self.url + '/alerts')
        self.assertTrue(wait_for(lambda: hostile in self.browser.find_element(By.ID, 'events').text))
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, '#events img'), [])
        self.assertIn('0 waiting, 0 failing, 0 given up',
                      self.browser.find_element(By.ID, 'summary').text)
        self.assertIn('no rule takes it', self.browser.find_element(By.ID, 'events').text)

    def fetch(self, path):
        import urllib.request
        with urllib.request.urlopen(f'http://127.0.0.1:{self.web_port}{path}', timeout=5) as r:
            return r.read().decode()


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
