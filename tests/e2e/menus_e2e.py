"""The real program's menu commands, typed as a user types them: Ctrl+K connects every panel to the
fake receiver one after another (one every 2 s), Ctrl+D disconnects them all (and, typed while
Ctrl+K is still under way, ends it: no panel connects after it), Ctrl+Q quits and
writes the preferences; Ctrl+W does nothing in the main window; a number chosen in the settings
window reaches the preferences file when the program quits with that window still open; the
update check asks the version service once; the instructions item opens the product page in the
browser, and the about box's OK opens nothing.

  menus_e2e.py PROGRAM FAKE_KIWI

Exit status 77 (skipped) when a tool is missing."""

import os
import re
import sys
import time

import harness

BINARY = FAKE = None
PANELS = 3
PRODUCT_PAGE = "https://www.velmora.example/pro/"


def events(fake):
    """(ms, connection, event) of every line of the fake receiver's log."""
    found = []
    with open(fake.log_path) as f:
        for line in f:
            m = re.match(r"^(\d+) #(\d+) \S+ (\S+)", line)
            if m:
                found.append((int(m.group(1)), int(m.group(2)), m.group(3)))
    return found


def focused_window(program):
    return int(harness.xdotool_text(program.display, "getwindowfocus") or 0)


class MenusEndToEnd(harness.ProgramCase):
    @classmethod
    def setUpClass(cls):
        cls.x = harness.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    work_prefix = "velmora-menus-"

    def write_prefs(self, count, records):
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(harness.make_prefs(count, records + [harness.default_record()] * (100 - len(records))))

    def test_ctrl_k_connects_the_panels_one_by_one_and_ctrl_d_disconnects_them(self):
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log")))
        self.write_prefs(PANELS, [harness.receiver_record(b"127.0.0.1", self.fake.port)] * PANELS)
        self.launch(BINARY, self.x.display)
        window = self.program.wait_window()[0]
        time.sleep(0.5)

        def accepted():
            return [(ms, c) for ms, c, e in events(self.fake) if e == "ACCEPT"]

        pressed = time.monotonic()
        self.program.key(window, "ctrl+k")
        # Each panel opens its two connections 1 s after its tick; the ticks are 2 s apart.
        harness.wait_until("%d connections" % (2 * PANELS), lambda: len(accepted()) >= 2 * PANELS, 60)
        first_connect = time.monotonic() - pressed
        time.sleep(1)
        connects = accepted()
        self.assertEqual(len(connects), 2 * PANELS, "one connect per panel: %s" % connects)
        starts = [connects[2 * i][0] for i in range(PANELS)]
        for i in range(PANELS):
            self.assertLess(connects[2 * i + 1][0] - connects[2 * i][0], 1000, "a panel's two connections together")
        for earlier, later in zip(starts, starts[1:]):
            # The 2000 ms timer may fire a little early, never much; a busy machine only delays it.
            self.assertGreaterEqual(later - earlier, 1800, "panels about 2 s apart: %s" % starts)
        self.assertGreaterEqual(first_connect, 2.7, "the first panel at the first tick, then 1 s")

        # Ctrl+D: every connection ends.
        self.program.key(window, "ctrl+d")
        ids = {c for _, c in connects}
        harness.wait_until("every connection closed",
                           lambda: ids <= {c for _, c, e in events(self.fake) if e == "CLOSED"})

        # Ctrl+Q: the program ends and writes the preferences.
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            self.assertEqual(harness.prefs_count(f.read()), PANELS)

    def test_ctrl_d_during_ctrl_k_ends_it_and_no_panel_connects_after(self):
        panels = 4
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log")))
        window = self.launch_with_records(BINARY, self.x.display,
                                          [harness.receiver_record(b"127.0.0.1", self.fake.port)] * panels)

        def accepted():
            return [c for _, c, e in events(self.fake) if e == "ACCEPT"]

        pressed = time.monotonic()
        self.program.key(window, "ctrl+k")
        # The first panel connects about 3 s after Ctrl+K; the second is pushed at 4 s.
        harness.wait_until("the first panel's connections", lambda: len(accepted()) >= 2, 30)
        self.program.key(window, "ctrl+d")
        # What was connected when Ctrl+D arrived ends; nothing connects afterwards, though the
        # run would have reached the last panel 8 s after Ctrl+K, and connected it 1 s later.
        harness.wait_until("every connection closed",
                           lambda: set(accepted()) <= {c for _, c, e in events(self.fake) if e == "CLOSED"})
        after_close = accepted()
        time.sleep(max(0.0, pressed + 12 - time.monotonic()))
        self.assertEqual(accepted(), after_close, "a panel connected after Ctrl+D")
        self.assertLess(len(after_close), 2 * panels, "Ctrl+D came after the last panel's connect")
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)

    def test_ctrl_w_does_nothing_in_the_main_window_and_the_update_check_asks_once(self):
        service = harness.LoopbackHttp(lambda path: (200, b"LATEST"), "text/plain")
        try:
            self.launch(BINARY, self.x.display, {"VELMORA_UPDATE_URL": service.url})
            window = self.program.wait_window()[0]
            harness.wait_until("the update request", lambda: service.paths)
            self.program.key(window, "ctrl+w")
            time.sleep(1)
            self.assertIsNone(self.program.process.poll(), "the program goes on")
            self.assertEqual(self.program.wait_window(), [window])
            self.assertFalse(os.path.exists(self.home.prefs), "nothing written")
            self.program.key(window, "ctrl+q")
            self.assertEqual(self.program.wait_exit(), 0)
            self.assertEqual(len(service.paths), 1, service.paths)
            self.assertRegex(service.paths[0], r"^/version/versionb\.html\?p=1491130M\d{4}$")
        finally:
            service.stop()

    def test_quit_with_the_settings_window_open_stores_its_choice(self):
        # Closing the settings window at quit, before the preferences are written, is this
        # program's choice: otherwise a number chosen in a window left open would be lost.
        self.launch(BINARY, self.x.display)
        window = self.program.wait_window()[0]
        time.sleep(0.5)
        self.program.menu(window, "alt+e", "Return")  # Edit, its first item "Setup..."
        settings = self.program.wait_window("Settings")[0]
        time.sleep(0.5)
        self.program.key(settings, "7")  # the number menu has the focus
        time.sleep(0.3)
        self.program.key(settings, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            self.assertEqual(harness.prefs_count(f.read()), 7)


    def test_instructions_and_about_open_the_product_page_through_the_browser(self):
        # A stand-in for the desktop's browser launcher: it notes each address it is given.
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        opened = os.path.join(self.work, "opened.txt")
        launcher = os.path.join(bin_dir, "xdg-open")
        with open(launcher, "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s"\n' % opened)
        os.chmod(launcher, 0o755)
        self.launch(BINARY, self.x.display, {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")})
        window = self.program.wait_window()[0]
        time.sleep(0.5)

        def calls():
            if not os.path.exists(opened):
                return []
            with open(opened) as f:
                return f.read().split()

        self.program.menu(window, "alt+e", "Down", "Return")  # Visit Website For Instructions
        harness.wait_until("the browser launcher", calls)
        self.assertEqual(calls(), [PRODUCT_PAGE])
        self.program.menu(window, "alt+e", "Down", "Down", "Return")  # About Velmora Pro
        time.sleep(1)
        about = focused_window(self.program)
        self.assertNotIn(about, (0, window), "the about box has the focus")
        self.program.key(None, "Return")  # its default button, "OK": nothing more is opened
        harness.wait_until("the about box to close", lambda: focused_window(self.program) != about, 10)
        time.sleep(1)
        self.assertEqual(calls(), [PRODUCT_PAGE])
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)

if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_tool(("xdotool", "Xvfb")))
