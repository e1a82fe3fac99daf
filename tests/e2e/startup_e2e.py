"""The real program under a virtual display: its window, its tabs' panels on screen, and the
preferences written on every way out (close button, Quit, SIGTERM, SIGHUP)."""

import os
import signal
import struct
import sys
import time
import unittest

import harness

BINARY = None


class StartupEndToEnd(harness.ProgramCase):
    @classmethod
    def setUpClass(cls):
        cls.x = harness.Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def start(self):
        self.launch(BINARY, self.x.display)
        windows = self.program.wait_window()
        self.assertEqual(len(windows), 1, "exactly one main window")
        return windows[0]

    def read_prefs(self):
        with open(self.home.prefs, "rb") as f:
            return f.read()

    def write_prefs(self, data):
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(data)

    def test_first_run_shows_the_window_and_close_writes_the_defaults(self):
        window = self.start()
        time.sleep(0.5)
        shot = os.path.join(self.home.path, "first.png")
        harness.screenshot(self.x.display, shot, window)
        self.assertEqual(harness.image_size(shot), (1093, 448))
        # The waterfall of the first panel is black until a receiver sends rows.
        self.assertEqual(harness.pixel(shot, 534, 350), (0, 0, 0))
        self.assertFalse(os.path.exists(self.home.prefs), "nothing written before the quit")
        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)
        data = self.read_prefs()
        self.assertEqual(len(data), 486031)
        self.assertEqual(harness.prefs_count(data), 4)
        default = harness.default_record()
        for k, (start, end) in enumerate(harness.record_spans(data)):
            self.assertEqual(data[start:end], default, "record %d" % k)
        width, height, _, _, no_update, last_version = harness.prefs_tail(data)
        self.assertEqual((width, height), (1093, 448))
        self.assertEqual((no_update, last_version), (0, 0))

    def test_quit_keeps_slots_without_panels_byte_for_byte(self):
        records = []
        for k in range(100):
            record = bytearray(harness.default_record())
            if k >= 2:
                url = ("rx%d.example.net" % k).encode()
                record = bytearray(record[:4600]) + bytes([len(url)]) + url + record[4601:]
                struct.pack_into("<i", record, 4601 + len(url), 8000 + k)  # port
                record[4600 + 1 + len(url) + 4 + 8 + 4 + 4 + 3 + 16 + 2] = k % 2  # waterfall byte
                struct.pack_into("<i", record, 19 * 230 + 10, -k)  # mode 19 low cut
            records.append(bytes(record))
        crafted = harness.make_prefs(2, records, (1200, 600, 50, 80, 1, 4294967295))
        self.write_prefs(crafted)
        window = self.start()
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)
        data = self.read_prefs()
        self.assertEqual(harness.prefs_count(data), 2)
        spans = harness.record_spans(data)
        start, end = spans[2][0], spans[99][1]
        self.assertEqual(data[start:end], crafted[start:end], "slots 2..99 unchanged")
        self.assertEqual(harness.prefs_tail(data)[4:], (1, 4294967295))

    def test_sigterm_and_sighup_write_the_preferences(self):
        for how, count in ((signal.SIGTERM, 7), (signal.SIGHUP, 5)):
            with self.subTest(signal=how.name):
                self.write_prefs(harness.make_prefs(count, [harness.default_record()] * 100))
                before = os.stat(self.home.prefs).st_mtime_ns
                self.start()
                time.sleep(0.3)
                self.program.terminate(how)
                self.assertEqual(self.program.wait_exit(), 0)
                data = self.read_prefs()
                self.assertEqual(harness.prefs_count(data), count)
                self.assertNotEqual(os.stat(self.home.prefs).st_mtime_ns, before)
                self.assertEqual(len(data), 486031)
                self.program.kill()

    def test_a_signal_while_the_start_up_message_waits_ends_the_program_with_the_settings_read(self):
        # A cut file of 3 tabs: the message about it waits for an answer that never comes (an
        # autostarted program at a login nobody answers, then the logout's signal).
        whole = harness.make_prefs(3, [harness.default_record()] * 100, (1200, 600, 50, 80, 1, 7))
        cut = whole[:len(whole) // 2]
        for how in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=how.name):
                for name in os.listdir(self.home.config) if os.path.isdir(self.home.config) else []:
                    os.remove(os.path.join(self.home.config, name))
                self.write_prefs(cut)
                self.launch(BINARY, self.x.display)
                # The message box: untitled, so found as this program's one window on screen.
                harness.wait_until("the message box", self.program.windows)
                self.assertIn("is damaged", self.program.output())
                self.program.terminate(how)
                self.assertEqual(self.program.wait_exit(), 0, self.program.output())
                data = self.read_prefs()
                self.assertEqual(len(data), 486031, "a whole file")
                self.assertEqual(harness.prefs_count(data), 3)
                # Its tail was cut off: the factory values, not a window's place and size.
                self.assertEqual(harness.prefs_tail(data), (0, 0, 0, 0, 0, 0), "no window was built")
                with open(self.home.prefs + ".damaged", "rb") as f:
                    self.assertEqual(f.read(), cut)
                self.program.kill()

    def test_broken_sound_configuration_gives_no_devices_not_a_crash(self):
        conf = os.path.join(self.home.path, "asound-broken.conf")
        with open(conf, "w") as f:
            f.write("# a configuration without any PCM\n")
        self.launch(BINARY, self.x.display, {"ALSA_CONFIG_PATH": conf})
        window = self.program.wait_window()[0]
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)
        self.assertEqual(len(self.read_prefs()), 486031)

    def test_odd_counts_start_without_crashing(self):
        for count, expected in ((150, 100), (-3, 1)):
            self.write_prefs(harness.make_prefs(count, [harness.default_record()] * 100))
            window = self.start()
            self.program.key(window, "ctrl+q")
            self.assertEqual(self.program.wait_exit(), 0)
            self.assertEqual(harness.prefs_count(self.read_prefs()), expected)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
