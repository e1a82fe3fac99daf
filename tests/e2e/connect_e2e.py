"""The real program connects to the fake receiver and plays its tone: preferences point the first
panel at the fake (on 127.0.0.1) and at the device "SpeakersA" of a private sound system; Connect
is clicked on screen; the recording of "SpeakersA" must hold the fake's tone at its pitch, and the
fake's log the authorisation and the start-up batch in their order.

  connect_e2e.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

Exit status 77 (skipped) when the sound system or the sandbox tool is missing."""

import os
import sys
import time

import harness

BINARY = FAKE = SANDBOX = None

TONE_HZ = 880
FRAMES = 70  # sound frames of 512 samples at 12000/s: 2.987 s of tone
TONE_SECONDS = FRAMES * 512 / 12000
RECORD_SECONDS = 11

# The panel's Connect button (80 x 20 at 254, 38) and its waterfall (at 9, 228) inside the panel.


class ConnectEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-connect-"

    def setUp(self):
        super().setUp()
        self.sound = self.keep(harness.AudioSandbox(SANDBOX, ["SpeakersA", "SpeakersB"]))
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone",
                                                   str(TONE_HZ), "--max-frames", str(FRAMES)))
        self.x = self.keep(harness.Xvfb())

    def test_connect_plays_the_receivers_tone_on_the_chosen_device(self):
        window = self.launch_with_records(BINARY, self.x.display,
                                          [harness.receiver_record(b"127.0.0.1", self.fake.port, b"SpeakersA")],
                                          self.sound.env)

        panel_x, panel_y = harness.panel_origin(self.x.display, window, self.work)

        played = os.path.join(self.work, "a.raw")
        silent = os.path.join(self.work, "b.raw")
        recorders = [self.sound.record("SpeakersA", RECORD_SECONDS, played),
                     self.sound.record("SpeakersB", RECORD_SECONDS, silent)]
        time.sleep(0.5)
        harness.click(self.x.display, window, panel_x + harness.CONNECT_CENTRE[0], panel_y + harness.CONNECT_CENTRE[1])
        for recorder in recorders:
            harness.wait_process("the recordings of the sinks", recorder, RECORD_SECONDS + 10)

        # The receiver saw the authorisation first, then the start-up batch in its order.
        audio = self.fake.commands("SND")
        self.assertGreaterEqual(len(audio), 9, audio)
        self.assertEqual(audio[:6], ["SET auth t=kiwi p=#", "SET AR OK in=12000 out=44100", "SET genattn=0",
                                     "SET gen=0 mix=-1", "SET squelch=0 param=0", "SET compression=0"])
        self.assertEqual(audio[6], "SET mod=am low_cut=-5000 high_cut=5000 freq=10000")
        self.assertTrue(audio[7].startswith("SET agc=1 hang=0 thresh=-130 slope=6 decay=1000 manGain=50"), audio)
        # An empty name is sent (the receiver then names the listener by address); an empty
        # location is not, the receiver does not understand it.
        self.assertEqual(audio[8], "SET ident_user=")
        self.assertFalse([c for c in audio if c.startswith("SET geoloc")], audio)
        waterfall = self.fake.commands("W/F")
        self.assertGreaterEqual(len(waterfall), 5, waterfall)
        self.assertEqual(waterfall[0], "SET auth t=kiwi p=#")
        self.assertTrue(waterfall[2].startswith("SET zoom=11 start="), waterfall)
        events = [e for _, _, e, _ in self.fake.entries()]
        self.assertNotIn("KICK", events)
        self.assertNotIn("BADFRAME", events)

        # The tone reached "SpeakersA" at its pitch, whole, and nothing reached "SpeakersB".
        status, report = harness.analyse_sound("--seconds", "%.3f" % TONE_SECONDS, "--tones", str(TONE_HZ),
                                               "--played", played, "--silent", silent)
        self.assertEqual(status, 0, report)

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    harness.run_tests(harness.missing_sound_tool(SANDBOX))
