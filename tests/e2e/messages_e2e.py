"""What the real program tells its user in a message box, read as a screen reader reads it (the
box's text through the accessibility tree, AT-SPI over D-Bus):
  - a directory page that is gone (the directory server answers 404, with a receiver in the body):
    "Could not download KiwiSDR list, error HTTP 404";
  - an ALE import (File > Load Corvane ALE Definitions..., typed through the menu) whose second
    entry names a sound device no panel offers: the box names the panel and the device; the first
    panel has its frequency, sideband and device, the second its frequency and sideband, the third
    is untouched, as the preferences written at quit show.

  tools/accessible-session python3 messages_e2e.py PROGRAM FAKE_KIWI

It needs a D-Bus session of its own (tools/accessible-session) and Debian's python3-pyatspi;
exit status 77 (skipped) when a tool is missing."""

import os
import sys

import harness
from accessibility import application, pyatspi


BINARY = None
ACCESSIBLE = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def message_box_text(app, timeout=20):
    """The text of the program's message box, once one shows."""
    def alert():
        return pyatspi.findDescendant(app, lambda n: n is not None and n.getRoleName() == "alert",
                                      breadth_first=True)
    return harness.wait_until("a message box", alert, timeout).name


class MessagesEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-messages-"

    def setUp(self):
        super().setUp()
        self.x = self.keep(harness.Xvfb())

    def start(self, records, extra_env):
        """The program with one tab per record given, and its accessible application."""
        window = self.launch_with_records(BINARY, self.x.display, records, dict(ACCESSIBLE, **extra_env))
        return window, application(self.program)

    def test_a_directory_page_that_is_gone_is_told(self):
        page = (b"<table><tr><td><span class='cl-name'>Somewhere</span></td>\n"
                b"<td><a href='http://127.0.0.1:8073/'>127.0.0.1:8073</a></td></tr></table>\n")
        directory = self.keep(harness.LoopbackHttp(lambda path: (404, page)))
        window, app = self.start([harness.default_record()], {"VELMORA_DIRECTORY_URL": directory.url + "/public/"})
        self.assertEqual(message_box_text(app), "Could not download KiwiSDR list, error HTTP 404")
        self.assertEqual(directory.paths, ["/public/"])
        harness.xdotool(self.x.display, "key", "Return")
        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_an_ale_import_that_stops_part_way_says_where(self):
        # Two sound devices (null ALSA devices) offered in every panel's menu; each panel plays on
        # "Lineout".
        alsa = os.path.join(self.work, "asound.conf")
        with open(alsa, "w") as f:
            for name in ("Speakers", "Lineout"):
                f.write('pcm.%s {\n  type null\n  hint { show on description "%s" }\n}\n' % (name, name))
            f.write('pcm.!default {\n  type null\n}\n')
        ale = os.path.join(self.work, "ale.txt")
        with open(ale, "w") as f:
            f.write("1\n7150 LSB\nSpeakers\n9400 USB\nHeadphones\n5000\nSpeakers\n")
        window, app = self.start([harness.receiver_record(device=b"Lineout")] * 3,
                                 {"ALSA_CONFIG_PATH": "/usr/share/alsa/alsa.conf:" + alsa})

        # File > Load Corvane ALE Definitions..., the item just above Quit.
        self.program.menu(window, "alt+f", "Up", "Up", "Return")
        harness.answer_file_dialog(self.x.display, "Load Corvane ALE Definitions", ale)
        self.assertEqual(message_box_text(app),
                         'The ALE import stopped at Kiwi 2: its Audio Device menu has no device named '
                         '"Headphones". Its frequency and sideband were set, its sound device was not. '
                         'The entry for Kiwi 3 was not applied.')
        harness.xdotool(self.x.display, "key", "Return")

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            data = f.read()
        spans = harness.record_spans(data)
        self.assertEqual(harness.record_fields(data, spans[0])[2:], (7150.0, 2, b"Speakers"))
        self.assertEqual(harness.record_fields(data, spans[1])[2:], (9400.0, 3, b"Lineout"))
        self.assertEqual(harness.record_fields(data, spans[2])[2:], (10000.0, 0, b"Lineout"))


if __name__ == "__main__":
    BINARY = sys.argv[1]  # the fake receiver's path follows; these cases need none
    del sys.argv[1:3]
    harness.run_tests(harness.missing_accessibility_tool())
