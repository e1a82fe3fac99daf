"""Recordings that go on after a lost connection, in the real program, with the real reconnect
delays (60 s plus 3 s per tab before the panel's own), against two fake receivers:

- tab 1 records from receiver A, started by hand (Connect, Start Recording); tab 2 records from
  receiver B, started by a schedule entry; both have Reconnect ticked;
- both receivers are killed (SIGKILL) at once; B is started again at once on its port, A only
  once tab 1's first reconnect (60 s after the loss) has failed;
- tab 2 reconnects 63 s after the loss and records on in a second file up to the entry's end;
  tab 1 says "Cannot connect to 127.0.0.1:<port>: connection refused, reconnecting in 60 s" (read
  as a screen reader reads it), reconnects at its second try, 120 s after the loss, and records
  on in a second file;
- each tab leaves two whole WAV files named for its receiver, the first one not touched after the
  loss, each holding its receiver's tone for as long as that receiver sent it.

The receivers stamp their logs with the wall clock: each reconnect comes its delay after the loss
or later (a busy machine is late), never earlier.

  tools/accessible-session python3 reconnect_e2e.py PROGRAM FAKE_KIWI

It needs a D-Bus session of its own (tools/accessible-session) and Debian's python3-pyatspi;
exit status 77 (skipped) when a tool is missing."""

import hashlib
import os
import struct
import sys
import time
import wave

import harness
from accessibility import application, labels, press_button

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "platform"))
import sound_analyse  # noqa: E402

BINARY = FAKE = None
TONE_A, TONE_B = 700, 900
# How late a busy machine may handle a timer or a loss.
LATE = 5
# How early a reconnect may seem to come: only the clocks' rounding (the receivers log whole
# milliseconds, the loss is stamped here when the kill is sent).
EARLY = 0.05
# The schedule entry: it runs long enough to hold the reconnect 63 s after the loss and the
# recording after it, and ends before tab 1's second try (120 s after the loss).
ENTRY_SECONDS = 100


def audio_seconds(path):
    return max(0, os.path.getsize(path) - 44) / 2 / 12000


def rate_sent(fake):
    """When the receiver sent the audio rate (the program starts the sound, and a reconnect's
    recording, when it arrives)."""
    return [t for t, _, text in fake.events("SENT", "SND") if "audio_rate=" in text][0]


class ReconnectEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-reconnect-"

    def fake(self, name, tone, port=0):
        return self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, name + ".log"), "--tone", str(tone),
                                              "--wall-clock", port=port))

    def recordings(self, s, port):
        """The recordings of a receiver, the earliest first."""
        return sorted((f for f in s.wav_files() if f.endswith("_127.0.0.1_%d.WAV" % port)),
                      key=harness.recording_start)

    def test_recordings_by_hand_and_by_schedule_go_on_in_new_files_after_reconnects(self):
        a, b = self.fake("a", TONE_A), self.fake("b", TONE_B)
        s = harness.ScheduleSession(self, BINARY, {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                                    [harness.receiver_record(b"127.0.0.1", a.port, reconnect=True),
                                     harness.receiver_record(b"127.0.0.1", b.port, reconnect=True)])
        app = application(s.program)

        # Tab 1: Connect and Start Recording, as a screen reader user presses them.
        press_button(app, "Connect")
        press_button(app, "Start Recording")  # enabled once the receiver's audio runs
        pressed = time.time()
        s.wait("tab 1's recording", lambda: self.recordings(s, a.port))

        # Tab 2: a schedule entry from now for ENTRY_SECONDS; its window must not pass midnight.
        harness.clear_of_midnight(ENTRY_SECONDS + 10)
        s.program.key(s.main, "ctrl+Tab")
        begin = int(time.time()) + 2
        end = begin + ENTRY_SECONDS
        schedule = os.path.join(self.work, "schedule.txt")
        with open(schedule, "w") as f:
            f.write("1\n127.0.0.1:%d;;%s-%s;9410;usb;300,2700\n" % (b.port, harness.hms(begin), harness.hms(end)))
        window = s.open_schedule(schedule)
        s.wait("the schedule window bound to tab 2", lambda: s.name(window).endswith("KiwiSDR: 2"))
        s.enable(window)
        s.wait("tab 2's recording", lambda: self.recordings(s, b.port), timeout=30)

        # Both receivers die while both tabs record.
        s.wait("both recordings under way", lambda: min(audio_seconds(f) for f in s.wav_files()) > 2, timeout=15)
        lost = time.time()
        a.kill()
        b.kill()
        b2 = self.fake("b2", TONE_B, b.port)
        self.assertLess(lost + 63 + LATE + 10, end, "the machine was too slow to leave the entry time after the loss")
        print("tab 1 recorded %.1f s after Start Recording, tab 2's entry from %+.1f s; the loss at %s UTC"
              % (lost - pressed, begin - lost, harness.hms(lost)))

        # Each tab says it lost its receiver and when it reconnects; its recording stays as it is.
        def both_told():
            found = labels(app, "Connection to Kiwi lost")
            return sorted(found, key=lambda label: label.name) if len(found) == 2 else None
        told = s.wait("both panels to tell the loss", both_told)
        self.assertEqual([label.name for label in told],
                         ["Connection to Kiwi lost (closed by Kiwi), reconnecting in %d s" % delay
                          for delay in (60, 63)])
        tab1_status = told[0]
        time.sleep(2)  # the header is rewritten about once a second
        first_files = s.wav_files()
        self.assertEqual(len(first_files), 2, first_files)
        held = {}
        for path in first_files:
            with open(path, "rb") as f:
                held[path] = hashlib.sha256(f.read()).hexdigest()
            riff, _, _, _, data = harness.wav_header(path)
            size = os.path.getsize(path)
            self.assertEqual((riff, data), (size - 8, size - 44), "the header is current while the file waits")

        # Tab 1's first reconnect, 60 s after the loss, finds no receiver and is to be tried again.
        refused = "Cannot connect to 127.0.0.1:%d: connection refused, reconnecting in 60 s" % a.port
        s.wait("tab 1's first reconnect to fail", lambda: tab1_status.name.startswith("Cannot connect"),
               timeout=lost + 60 + LATE + 20 - time.time())
        failed = time.time()
        self.assertEqual((tab1_status.name, tab1_status.description), (refused, refused))
        self.assertGreaterEqual(failed, lost + 60 - EARLY)
        a2 = self.fake("a2", TONE_A, a.port)

        # Tab 2 reconnects 63 s after the loss and records on up to the entry's end.
        s.wait("tab 2's reconnect", lambda: b2.events("ACCEPT"), timeout=lost + 63 + LATE + 20 - time.time())
        b2_connected = b2.events("ACCEPT")[0][0]
        s.wait("tab 2's second recording", lambda: len(self.recordings(s, b.port)) == 2, timeout=10)
        s.wait("the entry's end", lambda: b2.events("CLOSED", "SND"), timeout=end - time.time() + 1 + LATE + 10)
        b2_closed = b2.events("CLOSED", "SND")[0][0]

        # Tab 1 reconnects at its second try, 60 s after the first, and records on.
        s.wait("tab 1's second reconnect", lambda: a2.events("ACCEPT"),
               timeout=lost + 120 + 2 * LATE + 20 - time.time())
        a2_connected = a2.events("ACCEPT")[0][0]
        s.wait("tab 1's second recording", lambda: len(self.recordings(s, a.port)) == 2, timeout=10)
        s.wait("tab 1's second recording under way",
               lambda: audio_seconds(self.recordings(s, a.port)[1]) > 2, timeout=10)
        s.program.close_window(s.main)
        quit_at = time.time()
        self.assertEqual(s.program.wait_exit(), 0)

        print("after the loss: tab 1's first reconnect seen failed at %+.2f s; tab 2 reconnected at %+.2f s; "
              "tab 1 at %+.2f s; the entry's end closed tab 2 %.2f s after its last second"
              % (failed - lost, b2_connected - lost, a2_connected - lost, b2_closed - (end + 1)))
        self.assertTrue(lost + 63 - EARLY <= b2_connected <= lost + 63 + LATE, b2_connected - lost)
        self.assertTrue(lost + 120 - 2 * EARLY <= a2_connected <= lost + 120 + 2 * LATE, a2_connected - lost)
        self.assertTrue(end + 1 <= b2_closed <= end + 1 + LATE, b2_closed - end)
        # One reconnect each, nothing after the entry's end.
        self.assertEqual(len(a2.events("ACCEPT")), 2)
        self.assertEqual(len(b2.events("ACCEPT")), 2)

        # Two files per tab, named for its receiver, each whole, readable and holding its
        # receiver's tone for as long as the receiver sent it; the first ones as they were at the
        # loss, and the second ones started after the reconnect.
        self.assertEqual(len(s.wav_files()), 4, s.wav_files())
        tab1, tab2 = self.recordings(s, a.port), self.recordings(s, b.port)
        for path in tab1:
            self.assertRegex(os.path.basename(path), r"^KiwiRecording-\d{4}-\d\d-\d\dT\d\d_\d\d_\d\dZ10000\.000am_")
        for path in tab2:
            self.assertRegex(os.path.basename(path), r"^KiwiRecording-\d{4}-\d\d-\d\dT\d\d_\d\d_\d\dZ9410\.000usb_")
        for path in first_files:
            with open(path, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), held[path], path + " changed after the loss")
        self.assertGreaterEqual(harness.recording_start(tab1[1]), int(a2_connected))
        self.assertGreaterEqual(harness.recording_start(tab2[1]), int(b2_connected))
        expected = [  # (file, tone, from, to): when the receiver sent the sound recorded
            (tab1[0], TONE_A, pressed, lost), (tab1[1], TONE_A, rate_sent(a2), quit_at),
            (tab2[0], TONE_B, rate_sent(b), lost), (tab2[1], TONE_B, rate_sent(b2), b2_closed)]
        for path, tone, start, stop in expected:
            with wave.open(path) as w:
                shape = (w.getnchannels(), w.getframerate(), w.getsampwidth())
                frames = w.getnframes()
                samples = w.readframes(frames)
            size = os.path.getsize(path)
            print("%s: %d bytes, %.2f s, sent for %.2f s"
                  % (os.path.basename(path), size, frames / 12000, stop - start))
            self.assertEqual(shape, (1, 12000, 2), path)
            riff, _, _, _, data = harness.wav_header(path)
            self.assertEqual((riff, data, 2 * frames), (size - 8, size - 44, size - 44), path)
            self.assertAlmostEqual(frames / 12000, stop - start, delta=1.5, msg=path)
            middle = struct.unpack_from("<12000h", samples, 2 * max(0, frames // 2 - 6000))
            self.assertAlmostEqual(sound_analyse.peak_frequency(middle, tone, 12000), tone, delta=0.01 * tone,
                                   msg=path)


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_accessibility_tool())
