"""Definitions files in the real program: preferences point the first panel at the fake receiver
(127.0.0.1) and Connect is clicked on screen. Ctrl+S saves the set-up through the program's file
dialog (the path typed into its name field); a copy of that file with another frequency and mode
in slot 0 is opened with Ctrl+O the same way. The fake receiver must hear the opened tuning on
the connection it already has, and the preferences written at quit must hold it.

  definitions_e2e.py PROGRAM FAKE_KIWI

Exit status 77 (skipped) when a tool is missing."""

import os
import struct
import sys
import time

import harness

BINARY = FAKE = None

ADDRESS = b"127.0.0.1"
# In a definitions file: the magic number, then records of 4,852 bytes plus their texts. In the
# first record, after the 20 per-mode blocks: the address, then port, frequency (kHz) and mode.
FREQ_AT = 4 + 4600 + 1 + len(ADDRESS) + 4
MODE_AT = FREQ_AT + 8
# In the preferences file the first record starts after 4,010 bytes of header and count.
PREFS_FREQ_AT = 4010 + 4600 + 1 + len(ADDRESS) + 4


class DefinitionsEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-defs-"

    def setUp(self):
        super().setUp()
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log")))
        self.x = self.keep(harness.Xvfb())

    @staticmethod
    def wait(what, condition, timeout=30):
        return harness.wait_until(what, condition, timeout)

    def choose_file(self, window, shortcut, title, path):
        """Presses the shortcut in the main window, then types the path into the name field of
        the file dialog that opens and confirms it."""
        self.program.key(window, shortcut)
        harness.answer_file_dialog(self.x.display, title, path)

    @staticmethod
    def read(path):
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def modulations(self):
        return [c for c in self.fake.commands("SND") if c.startswith("SET mod=")]

    def test_save_and_open_through_the_menus_retune_the_connected_receiver(self):
        first = harness.receiver_record(ADDRESS, self.fake.port)
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(harness.make_prefs(2, [first] + [harness.default_record()] * 99))
        self.launch(BINARY, self.x.display)
        window = self.program.wait_window()[0]
        time.sleep(0.5)
        harness.click_connect(self.x.display, window, self.work)
        self.wait("the start-up batch", lambda: "SET mod=am low_cut=-5000 high_cut=5000 freq=10000"
                  in self.modulations())

        saved = os.path.join(self.work, "set up.def")
        self.choose_file(window, "ctrl+s", "Save Definitions", saved)
        data = self.wait("the saved file", lambda: self.read(saved))
        self.assertEqual(len(data), 485204 + len(ADDRESS))
        self.assertEqual(data[:4], struct.pack("<i", 7428))
        self.assertEqual(struct.unpack_from("<d", data, FREQ_AT)[0], 10000.0)

        changed = bytearray(data)
        struct.pack_into("<dI", changed, FREQ_AT, 7150.0, 3)
        opened = os.path.join(self.work, "other.def")
        with open(opened, "wb") as f:
            f.write(changed)
        self.choose_file(window, "ctrl+o", "Open Definitions", opened)
        self.wait("the opened tuning", lambda: self.modulations()[-1:] ==
                  ["SET mod=usb low_cut=100 high_cut=2700 freq=7150"])

        # The same two connections: no new upgrade, no disconnection.
        events = self.fake.entries()
        self.assertEqual(len([e for e in events if e[2] == "REPLY"]), 2, events)
        self.assertNotIn("CLOSED", [e[2] for e in events])

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            prefs = f.read()
        self.assertEqual(harness.prefs_count(prefs), 2)
        freq, mode = struct.unpack_from("<dI", prefs, PREFS_FREQ_AT)
        self.assertEqual((freq, mode), (7150.0, 3))


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_tool(["xdotool", "Xvfb", "import", "convert"]))
