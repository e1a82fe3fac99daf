"""Schedule windows in the real program, driven through its menus, file dialogs and the list's
context menu under a virtual display, against the project's fake receiver:

- A schedule opened from a file and enabled, with an entry from about now + 25 s for 10 s UTC
  aimed at the fake: the fake sees the connect about 1 s after the entry's start, the WAV in the
  documents folder starts at the audio rate message and is finished within 2 s after the entry's
  end; nothing reconnects afterwards. The program runs at UTC+14, so local time would show.
- Over midnight under a faked clock (libfaketime, the program alone): an entry 23:59:50 to
  00:00:05 records across the change of date and ends on the next day; an entry added from the
  X clipboard and "Save Schedule..." give the file's exact bytes.
- Entries with a Time, a Date and a Mode the program cannot read, opened from a file on a panel
  connected by hand: a screen reader reads in each row why it cannot run; at the entry's start
  the panel's notice line says why it did not start, and still does seconds later, with the
  connection left as it was and the entry below it kept waiting.
- Entries that never get their receiver, one program with a window on each of four tabs, each
  entry added from its panel ("Add entry", 5 s to 20 s from then): at the end of an entry whose
  receiver is full, and of one whose receiver is down (with Reconnect ticked), the status line
  says "Schedule entry ended: " and why, as a screen reader reads it, and still does 3 s later;
  windows closed during their entries on a receiver that is down (Reconnect ticked and not) take
  back the try again (the status line no longer promises it) and the recording: once the
  receivers are back, the user's Connect on each tab gets audio and records nothing.

  tools/accessible-session python3 schedule_e2e.py PROGRAM FAKE_KIWI

Exit status 77 (skipped) when a tool is missing; the last two tests skip themselves without
Debian's python3-pyatspi and a D-Bus session of its own."""

import os
import socket
import subprocess
import sys
import time

import harness
from accessibility import application, labels, press_button, pyatspi, showing, shown_notice


BINARY = FAKE = None
FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
# How late a busy machine may handle an entry's end.
LATE = 5


def unused_port():
    """A loopback port nothing listens on: a receiver that is down."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def today_at(time_of_day):
    """A UTC time of day, HH:MM:SS, today, in seconds since 1970."""
    hours, minutes, seconds = (int(part) for part in time_of_day.split(":"))
    now = int(time.time())
    return now - now % 86400 + 3600 * hours + 60 * minutes + seconds


def label_texts(app):
    """What each label of the program reads to a screen reader, on every tab, shown or not:
    {its name (its text): its description}."""
    return {label.name: label.description for label in labels(app, "")}


def status_cells(s, app, tab=1):
    """Per row of the list of the schedule window bound to tab `tab`, as a screen reader reads
    it: the name of each cell (its text) and the description of each cell of the entry's own
    columns."""
    def table():
        window = pyatspi.findDescendant(app, lambda n: n.getRole() == pyatspi.ROLE_FRAME
                                        and n.name.startswith("Schedules")
                                        and n.name.endswith("KiwiSDR: %d" % tab))
        return window and pyatspi.findDescendant(window, lambda n: n.getRole() == pyatspi.ROLE_TABLE)
    cells = s.wait("the schedule list in the accessibility tree", table).queryTable()
    headings = [cells.getColumnDescription(column) for column in range(cells.nColumns)]
    if headings != ["URL", "Date", "Time", "Freq", "Mode", "IF Filter", "Status"]:
        raise AssertionError("the schedule list reads its columns as %s" % headings)
    rows = []
    for row in range(cells.nRows):
        found = [cells.getAccessibleAt(row, column) for column in range(cells.nColumns)]
        rows.append(([c.name for c in found], [c.description for c in found[:6]]))
    return rows


class ScheduleEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-sked-"

    def setUp(self):
        super().setUp()
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone", "700",
                                                   "--wall-clock"))

    def skip_without_accessibility(self):
        missing = harness.missing_accessibility_tool()
        if missing:
            self.skipTest("needs " + missing)

    def write_schedule(self, name, start, end):
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write("1\n127.0.0.1:%d;;%s-%s;9410;usb;300,2700\n" % (self.fake.port, start, end))
        return path

    def test_an_opened_and_enabled_schedule_records_its_entry_window(self):
        s = harness.ScheduleSession(self, BINARY)
        start = int(time.time()) + 25
        end = start + 10
        path = self.write_schedule("schedule.txt", harness.hms(start), harness.hms(end))
        window = s.open_schedule(path)
        s.wait("the engine's title", lambda: "KiwiSDR:" in s.name(window))
        self.assertRegex(s.name(window), r"^Schedules  Disabled \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC  state: 0   KiwiSDR: 1$")
        time.sleep(1)
        self.assertEqual(self.fake.events("ACCEPT"), [], "nothing starts before it is enabled")
        s.enable(window)
        self.assertLess(time.time(), start - 1, "the machine was too slow to enable the schedule in time")

        # The connect, 1 s after the start (a tick is 250 ms).
        s.wait("the scheduled connect", lambda: self.fake.events("ACCEPT"), timeout=start - time.time() + 15)
        connected = self.fake.events("ACCEPT")[0][0]
        self.assertGreater(connected, start + 0.8)  # the connect waits 1000 ms
        self.assertLess(connected, start + 3)
        self.assertIn(" Enabled ", s.name(window))

        # The recording starts at the audio rate message, under the UTC time and the entry's values.
        files = s.wait("a recording", s.wav_files, timeout=10)
        appeared = time.time()
        rate_sent = [t for t, _, text in self.fake.events("SENT", "SND") if "audio_rate=" in text][0]
        self.assertTrue(rate_sent - 0.2 < appeared < rate_sent + 1.5, (rate_sent, appeared))
        self.assertEqual(len(files), 1, files)
        name = os.path.basename(files[0])
        started = harness.recording_start(name)
        self.assertTrue(start <= started <= start + 3, name)
        self.assertTrue(name.endswith("Z9410.000usb_127.0.0.1_%d.WAV" % self.fake.port), name)
        # The program sends the modulation before it starts the recording; the fake receiver, another
        # process, may log it a moment after the file appeared.
        mod = s.wait("the modulation command", lambda: [
            text for _, _, text in self.fake.events("CMD", "SND") if text.startswith("SET mod=")])
        self.assertEqual(mod[0], "SET mod=usb low_cut=300 high_cut=2700 freq=9410")

        # The end: within 2 s after the entry's last second; the file finished; no reconnect.
        s.wait("the entry's end", lambda: self.fake.events("CLOSED", "SND"), timeout=end - time.time() + 10)
        closed = self.fake.events("CLOSED", "SND")[0][0]
        self.assertGreater(closed, end + 1)
        self.assertLess(closed, end + 1 + 2)
        time.sleep(3)
        self.assertEqual(len(self.fake.events("ACCEPT")), 2, "no reconnect")
        self.assertLess(os.stat(files[0]).st_mtime, end + 1 + 2)
        riff, channels, rate, bits, data = harness.wav_header(files[0])
        size = os.path.getsize(files[0])
        self.assertEqual((channels, rate, bits), (1, 12000, 16))
        self.assertEqual((riff, data), (size - 8, size - 44))
        self.assertAlmostEqual(data / 2 / 12000, closed - rate_sent, delta=1.5)
        self.assertTrue(s.name(window).endswith("state: 0   KiwiSDR: 1"), s.name(window))
        print("connect %.2f s after the start; WAV %.2f s after the audio rate; closed %.2f s after the end"
              % (connected - start, appeared - rate_sent, closed - end - 1))

        s.program.close_window(s.main)
        self.assertEqual(s.program.wait_exit(), 0)

    def test_over_midnight_with_a_faked_clock_and_an_entry_from_the_clipboard(self):
        # The program's clock starts at 23:59:25 UTC on 2024-05-06 and runs on from there (libfaketime
        # reads the start in the program's zone, UTC+14, where it is already 13:59:25 on the 7th).
        s = harness.ScheduleSession(self, BINARY, {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "@2024-05-07 13:59:25",
                                                   "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        started = time.time()
        path = self.write_schedule("midnight.txt", "23:59:50", "00:00:05")
        window = s.open_schedule(path)
        s.enable(window)
        self.assertLess(time.time() - started, 20, "the machine was too slow to enable the schedule in time")
        s.wait("the scheduled connect", lambda: self.fake.events("ACCEPT"), timeout=40)
        s.wait("the entry's end", lambda: self.fake.events("CLOSED", "SND"), timeout=40)
        connected = self.fake.events("ACCEPT")[0][0]
        closed = self.fake.events("CLOSED", "SND")[0][0]
        # 23:59:51 to 00:00:06 on the program's clock, whenever exactly it began.
        self.assertAlmostEqual(closed - connected, 15, delta=1.5)
        files = s.wav_files()
        self.assertEqual(len(files), 1, files)
        self.assertRegex(os.path.basename(files[0]),
                         r"^KiwiRecording-2024-05-06T23_59_5\dZ9410\.000usb_127\.0\.0\.1_%d\.WAV$" % self.fake.port)
        self.assertIn(" 2024-05-07 00:00:", s.name(window))
        self.assertIn("state: 0", s.name(window))

        # An entry from the X clipboard, then the window saved: the panel holds the entry's values.
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=s.env)
        try:
            clip.stdin.write(b"X\t7200\t2330-0030")
            clip.stdin.close()
            time.sleep(0.5)
            s.context_command(window, 4)  # "Add entry from clipboard"
            time.sleep(0.5)
            saved = os.path.join(self.work, "saved.txt")
            s.choose_from_file_menu(window, harness.SAVE_SCHEDULE)
            harness.answer_file_dialog(s.x.display, "Save Schedule", saved)
            s.wait("the saved file", lambda: os.path.exists(saved))
        finally:
            clip.kill()
            clip.wait()
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), ("2\n127.0.0.1:%d;;23:59:50-00:00:05;9410;usb;300,2700\n"
                                        "127.0.0.1:%d;;23:30:00-00:30:00;7200;amn;300,2700\n"
                                        % (self.fake.port, self.fake.port)).encode())

    def test_entries_that_cannot_run_say_why_in_the_window_and_on_the_panel(self):
        self.skip_without_accessibility()
        s = harness.ScheduleSession(self, BINARY, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                                    [harness.receiver_record(b"127.0.0.1", self.fake.port)])
        app = application(s.program)
        press_button(app, "Connect")  # as a screen reader user presses it
        s.wait("the connect by hand", lambda: len(self.fake.events("ACCEPT")) == 2)

        # A time, a date and a mode the program cannot read, and below them an entry that can run,
        # in the same window: it does not take the panel over while the one above holds it.
        start = int(time.time()) + 25
        end = start + 15
        receiver = "127.0.0.1:%d" % self.fake.port
        window_text = "%s-%s" % (harness.hms(start), harness.hms(end))
        path = os.path.join(self.work, "faults.txt")
        with open(path, "w") as f:
            f.write("4\n%s;;12:30-13:00;9410;usb;300,2700\n%s;weekdays;%s;9410;usb;300,2700\n"
                    "%s;;%s;9410;USBX;300,2700\n%s;;%s;7200;LSB;-2700,-300\n"
                    % (receiver, receiver, window_text, receiver, window_text, receiver, window_text))
        window = s.open_schedule(path)
        s.enable(window)
        self.assertLess(time.time(), start - 1, "the machine was too slow to enable the schedule in time")
        modes = "(am, amn, lsb, usb, cw, cwn, nbfm, lsn, usn, sam, sal, sau)"
        expected = [
            'Cannot run: Time "12:30-13:00" is not a UTC window HH:MM:SS-HH:MM:SS',
            'Cannot run: Date "weekdays" names no weekday (Su M Tu W Th F Sa) and is no date (2024-05-06)',
            'Cannot run: Mode "USBX" is not a mode ' + modes,
            "Can run",
        ]
        rows = status_cells(s, app)
        self.assertEqual(len(rows), 4, rows)
        for (names, descriptions), status in zip(rows, expected):
            self.assertIn(status, names)
            self.assertEqual(descriptions, [status] * 6)

        # At the entry's start the panel's notice line says why, and goes on saying it while the
        # panel stays connected.
        s.wait("the notice", lambda: shown_notice(app).startswith("Schedule entry not started at "),
               timeout=start - time.time() + 10)
        said = time.time()
        self.assertIn('Mode "USBX" is not a mode ' + modes, shown_notice(app))
        self.assertIn('The entry: URL "%s", Freq "9410", Mode "USBX", IF Filter "300,2700"' % receiver,
                      shown_notice(app))
        self.assertGreater(time.time(), start)
        time.sleep(4)
        self.assertIn('Mode "USBX" is not a mode', shown_notice(app))
        self.assertIn("state: 1", s.name(window))  # the entry holds its window, idle
        s.wait("the entry's end", lambda: "state: 0" in s.name(window), timeout=end - time.time() + 10)
        time.sleep(1)
        self.assertIn('Mode "USBX" is not a mode', shown_notice(app))
        self.assertEqual(len(self.fake.events("ACCEPT")), 2, "the panel was not taken over")
        self.assertEqual(self.fake.events("CLOSED"), [], "the connection by hand is still up")
        self.assertEqual(s.wav_files(), [])
        print("the notice came %.2f s after the entry's start: %r" % (said - start, shown_notice(app)))

        s.program.close_window(s.main)
        self.assertEqual(s.program.wait_exit(), 0)

    def test_entries_that_get_no_receiver_end_saying_why_and_their_closed_windows_take_back_the_recording(self):
        self.skip_without_accessibility()
        # Tab 1's receiver is full; nothing listens on the ports of tabs 2 to 4. Reconnect is
        # ticked on tabs 1 to 3.
        full = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "full.log"), "--too-busy",
                                              "--wall-clock"))
        down = {tab: unused_port() for tab in (2, 3, 4)}
        records = [harness.receiver_record(b"127.0.0.1", full.port, reconnect=True)] + [
            harness.receiver_record(b"127.0.0.1", down[tab], reconnect=tab != 4) for tab in (2, 3, 4)]
        harness.clear_of_midnight(90)
        s = harness.ScheduleSession(self, BINARY, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}, records)
        app = application(s.program)

        # On each tab a new window, enabled, then "Add entry": its panel's receiver from 5 s to
        # 20 s from then, its end read from its Time cell.
        windows, ends = {}, {}
        for tab in (1, 2, 3, 4):
            if tab > 1:
                s.program.key(s.main, "ctrl+Tab")
            windows[tab] = s.new_schedule(tab)
            s.enable(windows[tab])
            s.add_entry(windows[tab])
            rows = s.wait("the entry added on tab %d" % tab, lambda: status_cells(s, app, tab))
            ends[tab] = today_at(rows[0][0][2].split("-")[1])

        # Each entry's connect fails; tabs 2 and 3 are to try again.
        failed = {
            1: "Too many users on Kiwi, disconnecting",
            2: "Cannot connect to 127.0.0.1:%d: connection refused, reconnecting in 63 s" % down[2],
            3: "Cannot connect to 127.0.0.1:%d: connection refused, reconnecting in 66 s" % down[3],
            4: "Cannot connect to 127.0.0.1:%d: connection refused" % down[4],
        }
        s.wait(lambda: "each entry's connect to fail before the first entry's end; the labels read %s"
               % sorted(label_texts(app)),
               lambda: set(failed.values()) <= label_texts(app).keys(), timeout=ends[1] + 1 - time.time())

        # The windows of tabs 3 and 4 closed during their entries (Ctrl+W, and the window
        # manager's close): each takes back the entry's recording, and tab 3 its try again, which
        # its status line no longer promises.
        closed = time.time()
        self.assertLess(closed, ends[3] - 1, "the machine was too slow to close the windows during the entries")
        s.program.key(windows[3], "ctrl+w")
        s.program.close_window(windows[4])
        s.wait("the windows of tabs 3 and 4 to close", lambda: not {windows[3], windows[4]} & set(s.visible()))
        withdrawn = {tab: "Cannot connect to 127.0.0.1:%d: connection refused" % down[tab] for tab in (3, 4)}
        s.wait(lambda: "the status lines of tabs 3 and 4 after the close, without the try again; the labels read %s"
               % sorted(label_texts(app)),
               lambda: set(withdrawn.values()) <= label_texts(app).keys(), timeout=10)
        texts = label_texts(app)
        for text in withdrawn.values():
            self.assertEqual(texts[text], text)

        # The receivers of tabs 3 and 4 come back; the user's Connect on each gets audio, and
        # nothing records.
        back = {tab: self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "back%d.log" % tab),
                                                    "--wall-clock", port=down[tab])) for tab in (3, 4)}

        def audio_runs():
            """The shown tab's record button once its receiver's audio runs: Start Recording
            enabled, or Stop Recording."""
            stop = showing(app, pyatspi.ROLE_PUSH_BUTTON, "Stop Recording")
            start = showing(app, pyatspi.ROLE_PUSH_BUTTON, "Start Recording")
            return stop or (start if start and start.getState().contains(pyatspi.STATE_ENABLED) else None)
        for tab in (4, 3):
            if tab == 3:
                s.program.key(s.main, "ctrl+shift+Tab")
                s.wait("tab 3 shown", lambda: showing(app, pyatspi.ROLE_LABEL, withdrawn[3]))
            press_button(app, "Connect")
            button = s.wait("tab %d's audio" % tab, audio_runs)
            self.assertEqual(button.name, "Start Recording", "tab %d records what its closed window asked for" % tab)
            self.assertEqual(len(back[tab].events("REPLY", "SND")), 1, "tab %d connected once" % tab)
        self.assertEqual(s.wav_files(), [])

        # The entries of tabs 1 and 2 end: each status line says why the entry got no receiver,
        # and goes on saying it.
        ended = {1: "Schedule entry ended: " + failed[1],
                 2: "Schedule entry ended: Cannot connect to 127.0.0.1:%d: connection refused" % down[2]}
        seen = {}
        for tab in (1, 2):
            s.wait(lambda: "the end of tab %d's entry; the labels read %s" % (tab, sorted(label_texts(app))),
                   lambda: ended[tab] in label_texts(app), timeout=ends[tab] + 1 + LATE - time.time())
            seen[tab] = time.time()
            self.assertGreaterEqual(seen[tab], ends[tab] + 1, "tab %d's entry ended early" % tab)
        time.sleep(3)
        texts = label_texts(app)
        for tab in (1, 2):
            self.assertEqual(texts.get(ended[tab]), ended[tab], "tab %d's status 3 s later" % tab)
            self.assertIn("state: 0", s.name(windows[tab]))
        self.assertEqual(len(full.events("ACCEPT")), 2, "the full receiver was asked once")
        self.assertEqual(s.wav_files(), [])
        print("the windows of tabs 3 and 4 closed %.2f s before their entries' end; the ends of tabs 1 and 2 "
              "seen %.2f s and %.2f s after their last second"
              % (ends[3] + 1 - closed, seen[1] - ends[1] - 1, seen[2] - ends[2] - 1))

        s.program.close_window(s.main)
        self.assertEqual(s.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    missing = harness.missing_tool(["xdotool", "Xvfb", "xclip", "faketime"])
    harness.run_tests(missing or (None if os.path.exists(FAKETIME_LIB) else FAKETIME_LIB))
