#!/usr/bin/env python3
"""The hub's browser panel in real headless Chromium.

Each test starts the virtual radio (catdeck-sim), the hub in front of it with its web face and its
rig daemon face on free loopback ports, and a browser on the page; it works the page as an
operator would and checks what the radio did through the rig daemon face (a plain socket) and
the radio's own log. Exits 77 (skipped) only when Chromium or its driver is not installed.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SKIPPED = 77
ARGS = None


def until(check, timeout=3.0, what='the condition'):
    """Polls `check` until it returns a true value, which it returns; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = check()
        except Exception as error:  # an element not there yet, a socket still busy
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() >= deadline:
            raise AssertionError(f'{what} did not come within {timeout} s (last: {last!r})')
        time.sleep(0.05)


def dial_hz(text):
    """'7.100.00' (MHz, kHz, tens of Hz, as the page shows it) -> 7100000; None for dashes."""
    digits = text.replace('.', '')
    return int(digits) * 10 if digits.isdigit() else None


class Lines:
    """A process's output file, read as it grows."""

    def __init__(self, path):
        self.path = path

    def all(self):
        try:
            with open(self.path, encoding='utf-8', errors='replace') as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


class RigDaemon:
    """A plain socket to the hub's rig daemon face: one command, its answer lines."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
        self.buffer = b''

    def ask(self, line, answers=1):
        self.sock.sendall(line.encode() + b'\n')
        lines = []
        while len(lines) < answers:
            while b'\n' not in self.buffer:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise ConnectionError(f'the hub closed the rig daemon connection after {line!r}')
                self.buffer += chunk
            got, self.buffer = self.buffer.split(b'\n', 1)
            lines.append(got.decode())
        return lines if answers > 1 else lines[0]

    def frequency(self):
        return int(float(self.ask('f')))

    def keyed(self):
        return self.ask('t') == '1'

    def tune(self, hz):
        answer = self.ask(f'F {hz}')
        assert answer == 'RPRT 0', f'F {hz} answered {answer!r}'

    def close(self):
        self.sock.close()


class RadioAndHub:
    """catdeck-sim behind catdeck-hub, in a folder of their own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='catdeck-web-')
        self.sim = None
        self.hub = None
        self.web_port = 0
        self.rig_port = 0
        self.rigs = []
        self.sim_lines = Lines(os.path.join(self.dir, 'sim.out'))

    def start_sim(self):
        link = os.path.join(self.dir, 'radio')
        with open(os.path.join(self.dir, 'sim.out'), 'ab') as out:
            self.sim = subprocess.Popen([ARGS.sim, '--json', '--link', link], stdout=out,
                                        stderr=subprocess.STDOUT)
        until(lambda: os.path.lexists(link) or self.sim.poll() is not None, 5, 'the radio')
        assert self.sim.poll() is None, 'catdeck-sim ended at its start'

    def start_hub(self, web_port=0):
        """Starts the hub; `web_port` 0 lets the system pick (the page's origin keeps it)."""
        out_path = os.path.join(self.dir, 'hub.out')
        offset = os.path.getsize(out_path) if os.path.exists(out_path) else 0
        with open(out_path, 'ab') as out:
            self.hub = subprocess.Popen(
                [ARGS.hub, '--radio', os.path.join(self.dir, 'radio'),
                 '--link', os.path.join(self.dir, 'cat0'),
                 '--listen', '127.0.0.1:0', '--flrig-listen', '127.0.0.1:0',
                 '--web-listen', f'127.0.0.1:{web_port}'],
                stdout=out, stderr=subprocess.STDOUT)

        def ports():
            with open(out_path, encoding='utf-8', errors='replace') as f:
                f.seek(offset)
                text = f.read()
            found = {}
            for line in text.splitlines():
                at = line.find('listening on 127.0.0.1:')
                if at < 0:
                    continue
                port = int(line[at + len('listening on 127.0.0.1:'):].split()[0])
                if 'rig daemon' in line:
                    found['rig'] = port
                elif 'flrig' not in line:
                    found['web'] = port
            return found if 'rig' in found and 'web' in found else None

        found = until(lambda: ports() or self.hub.poll() is not None, 10, 'the hub listening')
        assert self.hub.poll() is None, 'catdeck-hub ended at its start:\n' + self.output('hub.out')
        self.web_port, self.rig_port = found['web'], found['rig']

    def start(self):
        self.start_sim()
        self.start_hub()
        return self

    def rig(self):
        rig = RigDaemon(self.rig_port)
        self.rigs.append(rig)
        return rig

    def url(self, path='/'):
        return f'http://127.0.0.1:{self.web_port}{path}'

    def output(self, name):
        return '\n'.join(Lines(os.path.join(self.dir, name)).all()[-40:])

    def sim_frames(self, text):
        """How many frames the radio took whose text is `text` (e.g. 'PTT ON')."""
        count = 0
        for line in self.sim_lines.all():
            try:
                event = json.loads(line)
            except ValueError:
                continue
            count += event.get('event') == 'frame' and event.get('text') == text
        return count

    def stop_hub(self):
        stop(self.hub)

    def stop(self):
        for rig in self.rigs:
            rig.close()
        stop(self.hub)
        if self.sim is not None and self.sim.poll() is None:
            self.sim.send_signal(signal.SIGCONT)
        stop(self.sim)
        shutil.rmtree(self.dir, ignore_errors=True)


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def descendants(pid):
    """The processes started under `pid`, children first, read from /proc."""
    parents = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        parents.setdefault(int(stat[stat.rindex(')') + 2:].split()[1]), []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class PageTest(unittest.TestCase):
    """A rig and a browser on its page, fresh for each test."""

    def setUp(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.processes = RadioAndHub().start()
        self.addCleanup(self.processes.stop)
        self.rig = self.processes.rig()
        options = webdriver.ChromeOptions()
        options.binary_location = ARGS.chromium
        self.profile = tempfile.mkdtemp(prefix='catdeck-chromium-')
        self.addCleanup(shutil.rmtree, self.profile, ignore_errors=True)
        # No sandbox: CI runs the tests as root, where Chromium refuses to start with one.
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--no-first-run', '--no-default-browser-check', '--disable-extensions',
                         '--disable-background-networking', '--disable-component-update',
                         '--window-size=800,1000', f'--user-data-dir={self.profile}'):
            options.add_argument(argument)
        self.driver = webdriver.Chrome(service=Service(ARGS.chromedriver), options=options)
        self.addCleanup(self.quit_browser)
        self.driver.get(self.processes.url())
        self.wait_connected()

    def quit_browser(self):
        try:
            self.driver.quit()
        except Exception:
            pass  # the browser was killed on purpose

    # ---- the page as an operator sees it
    def find(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def finds(self, selector):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def button(self, text):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.XPATH, f'//button[normalize-space(.)="{text}"]')

    def shown_hz(self):
        return dial_hz(self.find('#freq-digits').text)

    def wait_connected(self):
        def connected():
            shown = (self.find('#link').text, self.find('#freq-digits').text)
            return shown if shown[0].startswith('Connected') and dial_hz(shown[1]) else AssertionError(shown)
        until(connected, 10, 'the page connected and showing a frequency')

    def announced(self):
        return ' '.join(e.get_attribute('textContent') for e in self.finds('[aria-live="polite"]'))

    def wait_keyed(self, keyed, timeout=1.5, what=''):
        until(lambda: self.rig.keyed() == keyed, timeout, f'PTT {"on" if keyed else "off"} {what}')

    def tune_at_radio(self, hz):
        self.rig.tune(hz)
        until(lambda: self.shown_hz() == hz, 1.0, f'{hz} Hz shown after a change by another program')


class FrequencyTest(PageTest):
    def test_frequency_shown_typed_stepped_and_announced(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support.ui import Select

        self.assertEqual(self.shown_hz(), self.rig.frequency())

        # A change made by another program shows within a second and is announced politely.
        self.tune_at_radio(14250000)
        until(lambda: '14.25' in self.announced(), 1.0, 'the new frequency announced')

        entry = self.find('#entry')
        for typed in ('7100', '7.1', '7100000', '14.074.15'):
            with self.subTest(typed=typed):
                self.tune_at_radio(3550000)
                entry.clear()
                entry.send_keys(typed + Keys.ENTER)
                wanted = 14074150 if typed == '14.074.15' else 7100000
                until(lambda: self.rig.frequency() == wanted, 3, f'the radio tuned by typing {typed}')
                until(lambda: self.shown_hz() == wanted, 1, f'{wanted} shown')

        # Not a frequency: nothing is sent, the field says so.
        entry.clear()
        entry.send_keys('7.1x' + Keys.ENTER)
        until(lambda: entry.get_attribute('aria-invalid') == 'true', 1, 'the entry marked invalid')
        time.sleep(0.3)
        self.assertEqual(self.rig.frequency(), 14074150)

        # Arrow keys and the wheel over the display step by the chosen step.
        self.tune_at_radio(7100000)
        Select(self.find('#step')).select_by_visible_text('1 kHz')
        display = self.find('#freq')
        self.driver.execute_script('arguments[0].focus()', display)
        ActionChains(self.driver).send_keys(Keys.ARROW_UP).perform()
        until(lambda: self.rig.frequency() == 7101000, 3, 'a step up by the arrow key')
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN).perform()
        until(lambda: self.rig.frequency() == 7099000, 3, 'two steps down by the arrow key')
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_element(display), 0, -200).perform()
        until(lambda: self.rig.frequency() == 7101000, 3, 'two notches of the wheel, two steps up')
        self.assertEqual(display.get_attribute('aria-valuenow'), '7101000')

    def test_band_and_mode_buttons(self):
        band = self.button('20m')
        band.click()
        until(lambda: 14000000 <= self.rig.frequency() <= 14350000, 3, 'the radio on 20 m')
        until(lambda: band.get_attribute('aria-pressed') == 'true', 1, 'the 20m button pressed')

        for mode in ('CW', 'USB'):
            with self.subTest(mode=mode):
                self.button(mode).click()
                until(lambda: self.rig.ask('m', answers=2)[0] == mode, 3, f'the radio in {mode}')
                until(lambda: self.button(mode).get_attribute('aria-pressed') == 'true', 1,
                      f'{mode} shown pressed')

        # A mode set by another program shows too.
        self.assertEqual(self.rig.ask('M LSB 0'), 'RPRT 0')
        until(lambda: self.button('LSB').get_attribute('aria-pressed') == 'true', 1.0,
              'LSB shown pressed after a change by another program')
        self.assertEqual(self.button('USB').get_attribute('aria-pressed'), 'false')


class PttTest(PageTest):
    def test_held_keys_and_anything_that_hides_the_release_unkeys(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        ptt = self.button('PTT')
        actions = lambda: ActionChains(self.driver)  # noqa: E731

        # A click, however quick or slow short of the hold time, keys nothing at all.
        actions().click(ptt).perform()
        actions().click_and_hold(ptt).pause(0.15).release().perform()
        time.sleep(0.8)
        self.assertFalse(self.rig.keyed())
        self.assertEqual(self.processes.sim_frames('PTT ON'), 0)

        # The space bar held on the focused button keys, past the hub's 1 s without a word (the
        # heartbeat keeps it keyed); its release unkeys. TX shows on the page.
        self.driver.execute_script('arguments[0].focus()', ptt)
        actions().key_down(Keys.SPACE).perform()
        self.wait_keyed(True, what='with the space bar held')
        until(lambda: 'TX' in self.find('#txrx').text, 1, 'TX shown')
        self.assertEqual(self.find('#meter-label').text, 'Power')
        until(lambda: 'Transmitting' in self.announced(), 1, 'TX announced')
        time.sleep(1.6)
        self.assertTrue(self.rig.keyed(), 'the transmitter dropped while the space bar was held')
        actions().key_up(Keys.SPACE).perform()
        self.wait_keyed(False, 1.0, 'after the space bar released')
        until(lambda: 'Receiving' in self.announced(), 1, 'RX announced')
        self.assertEqual(self.find('#meter-label').text, 'S-meter')

        # A held mouse press keys; its release unkeys.
        actions().click_and_hold(ptt).perform()
        self.wait_keyed(True, what='with the mouse button held')
        actions().release().perform()
        self.wait_keyed(False, 1.0, 'after the mouse button released')

        # Focus leaving the button while the space bar is held unkeys.
        self.driver.execute_script('arguments[0].focus()', ptt)
        actions().key_down(Keys.SPACE).perform()
        self.wait_keyed(True, what='with the space bar held again')
        self.driver.execute_script('arguments[0].blur()', ptt)
        self.wait_keyed(False, 1.0, 'after the button lost focus')
        actions().key_up(Keys.SPACE).perform()

        # The page going hidden (its window minimized, as a phone does with a browser put away)
        # unkeys.
        actions().click_and_hold(ptt).perform()
        self.wait_keyed(True, what='before the page went hidden')
        self.driver.minimize_window()
        self.wait_keyed(False, 1.5, 'after the page went hidden')
        self.driver.maximize_window()
        actions().release().perform()

        # A page that stops talking (its script stalled longer than a second, the socket still
        # open) is unkeyed by the hub, and the heartbeats that come after do not key again.
        actions().click_and_hold(ptt).perform()
        self.wait_keyed(True, what='before the script stalled')
        self.driver.execute_script('const end = Date.now() + 1800; while (Date.now() < end) {}')
        self.assertFalse(self.rig.keyed(), 'still keyed after the page said nothing for 1.8 s')
        time.sleep(0.6)
        self.assertFalse(self.rig.keyed(), 'a heartbeat after the stall keyed again')
        actions().release().perform()

        # The socket dying with the browser (killed, no word said) unkeys.
        actions().click_and_hold(ptt).perform()
        self.wait_keyed(True, what='before the browser was killed')
        for pid in descendants(self.driver.service.process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.wait_keyed(False, 1.5, 'after the browser was killed')


class PhoneTest(PageTest):
    def test_fits_a_phone_names_every_control_and_says_what_is_wrong(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': 360, 'height': 640, 'deviceScaleFactor': 2, 'mobile': True})
        self.driver.refresh()
        self.wait_connected()
        self.tune_at_radio(439995000)  # the widest frequency the models show
        width = self.driver.execute_script(
            'const d = document.documentElement;'
            'return [d.scrollWidth, d.clientWidth, document.body.scrollWidth, window.innerWidth];')
        self.assertEqual(width[3], 360)
        self.assertLessEqual(max(width[0], width[2]), width[1], f'horizontal scroll at 360 px: {width}')

        # Every control shown has an accessible name, the two frequency ones say so, the modes are
        # the radio's.
        controls = [c for c in self.finds('button, input, select, [role="spinbutton"]') if c.is_displayed()]
        self.assertGreater(len(controls), 20)
        for control in controls:
            self.assertTrue(control.accessible_name.strip(), control.get_attribute('outerHTML')[:120])
        self.assertIn('Frequency', self.find('#freq').accessible_name)
        self.assertIn('Frequency', self.find('#entry').accessible_name)
        self.assertEqual(self.button('PTT').accessible_name, 'PTT')
        self.assertEqual([b.text for b in self.finds('#modes button')],
                         ['LSB', 'USB', 'CW', 'CW-R', 'AM', 'FM', 'FM-N', 'DIG', 'PKT'])
        self.assertTrue(self.finds('[aria-live="polite"]'))

        # The keyboard reaches every control shown.
        self.driver.execute_script('document.activeElement && document.activeElement.blur()')
        reached = set()
        for _ in range(len(controls) + 5):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            reached.add(self.driver.execute_script('return document.activeElement')._id)
        missed = [c.get_attribute('outerHTML')[:80] for c in controls if c._id not in reached]
        self.assertEqual(missed, [], 'controls the Tab key never reached')

        # Pushed, never polled: the page asked for nothing but its files and the socket.
        time.sleep(1.0)
        asked = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.initiatorType + ' ' + e.name)")
        self.assertEqual([a for a in asked if a.split()[0] in ('fetch', 'xmlhttprequest', 'beacon')], [])

        # The radio silent, then its port gone: the page says so in these words.
        trouble = self.find('#trouble')
        self.processes.sim.send_signal(signal.SIGSTOP)
        time.sleep(1.2)  # past what the hub serves from its last answers
        self.rig.ask('f')  # fails: the radio does not answer
        until(lambda: trouble.text == 'no answer from the radio', 3, 'the silence shown')
        self.processes.sim.send_signal(signal.SIGCONT)
        until(lambda: self.rig.ask('F 7060000') == 'RPRT 0', 5, 'the radio answering again')
        until(lambda: not trouble.is_displayed(), 3, 'the silence cleared once the radio answered')
        stop(self.processes.sim)
        until(lambda: trouble.text == "the radio's port is gone", 5, 'the lost port shown')


class FilesTest(unittest.TestCase):
    """The page's files as the hub serves them: all our own, nothing inline that a
    Content-Security-Policy of default-src 'self' would block, nothing fetched from elsewhere."""

    def test_served_files_are_self_contained(self):
        import html.parser
        import urllib.request

        rig = RadioAndHub().start()
        self.addCleanup(rig.stop)

        def get(path):
            with urllib.request.urlopen(rig.url(path), timeout=5) as response:
                return response.headers.get_content_type(), response.read().decode()

        class Audit(html.parser.HTMLParser):
            def __init__(self):
                super().__init__()
                self.faults, self.script = [], False

            def handle_starttag(self, tag, attrs):
                for name, value in attrs:
                    if name.startswith('on') or name == 'style':
                        self.faults.append(f'<{tag} {name}=...>')
                    if name in ('src', 'href', 'action') and value and '//' in value:
                        self.faults.append(f'<{tag} {name}={value}> from elsewhere')
                self.script = tag == 'script'
                if tag == 'style':
                    self.faults.append('<style> inline')

            def handle_data(self, data):
                if self.script and data.strip():
                    self.faults.append('inline script')

            def handle_endtag(self, tag):
                self.script = False

        kind, page = get('/')
        self.assertEqual(kind, 'text/html')
        audit = Audit()
        audit.feed(page)
        self.assertEqual(audit.faults, [])
        for path, wanted in (('/app.js', 'javascript'), ('/app.css', 'text/css'),
                             ('/icon.svg', 'image/svg+xml'), ('/manifest.webmanifest', 'json')):
            with self.subTest(path=path):
                kind, body = get(path)
                self.assertIn(wanted, kind)
                self.assertNotIn('http://', body.replace('http://www.w3.org/2000/svg', ''))
                self.assertNotIn('https://', body)
        manifest = json.loads(get('/manifest.webmanifest')[1])
        self.assertEqual(manifest['start_url'], '/')
        self.assertIn('image/svg+xml', [icon['type'] for icon in manifest['icons']])


class ReconnectTest(PageTest):
    def test_reconnects_after_the_hub_comes_back(self):
        port = self.processes.web_port
        self.processes.stop_hub()
        until(lambda: 'Disconnected' in self.find('#link').text, 2, 'the page showing it is cut off')
        self.processes.start_hub(web_port=port)
        self.rig = self.processes.rig()
        self.wait_connected()
        self.tune_at_radio(21200000)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--hub', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--chromium', default='chromium')
    parser.add_argument('--chromedriver', default='chromedriver')
    ARGS, rest = parser.parse_known_args()
    ARGS.chromium = shutil.which(ARGS.chromium)
    ARGS.chromedriver = shutil.which(ARGS.chromedriver)
    if not ARGS.chromium or not ARGS.chromedriver:
        print('SKIP: Chromium or its driver is not installed (chromium, chromium-driver)')
        return SKIPPED
    try:
        import selenium  # noqa: F401
    except ImportError:
        print('python3-selenium is missing: scripts/deps.sh lists it among the test packages',
              file=sys.stderr)
        return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
