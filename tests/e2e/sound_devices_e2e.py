"""Sound devices that fail, in a private sound system (null sinks shown as named devices), read
as a screen reader reads the panels (AT-SPI): a saved device missing at start (the panel plays on
the first device, says so, and its name is still in the preferences after the quit); a device
whose sink is gone at start (the panel says it cannot play, with the sound library's reason); a
device whose sink goes while it rests (told once the sound comes, and played again a moment after
the sink is back); the play-through on the default device after the sound server ended and came
back, its stream opened before and not yet started, stopped by the end, or not opened while the
server was away (told while it cannot
play, and played again within seconds, with the panel's own device).

  tools/accessible-session python3 sound_devices_e2e.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

Exit status 77 (skipped) when a tool is missing (python3-pyatspi among them)."""

import os
import signal
import struct
import subprocess
import sys
import time

import harness
from accessibility import application, notices, press_button, pyatspi, showing

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform"))
import sound_analyse  # noqa: E402

BINARY = FAKE = SANDBOX = None
TONE_HZ = 1000


class SoundDevices(harness.ProgramCase):
    work_prefix = "velmora-devices-"

    def setUp(self):
        super().setUp()
        self.x = self.keep(harness.Xvfb())

    def start_sound(self, sinks):
        self.sound = self.keep(harness.AudioSandbox(SANDBOX, sinks))
        self.pulse_env = dict(os.environ)
        self.pulse_env.update(self.sound.env)

    def pactl(self, *arguments):
        return subprocess.run(["pactl"] + list(arguments), env=self.pulse_env, check=True, capture_output=True,
                              text=True).stdout

    def unplug(self, sink):
        for line in self.pactl("list", "short", "modules").splitlines():
            if "module-null-sink" in line and "sink_name=%s " % sink in line + " ":
                self.pactl("unload-module", line.split()[0])
                return
        raise AssertionError("no sink %s" % sink)

    def plug(self, sink):
        self.pactl("load-module", "module-null-sink", "sink_name=%s" % sink, "rate=48000",
                   "sink_properties=device.description=%s" % sink)

    def assert_tone(self, *sinks):
        """Each sink carries the tone in the last of three seconds recorded together."""
        played = {sink: os.path.join(self.work, "%s-%d.raw" % (sink, len(self.sound.recorders))) for sink in sinks}
        for recorder in [self.sound.record(sink, 3, path) for sink, path in played.items()]:
            harness.wait_process("the recording of " + " and ".join(sinks), recorder, 20)
        for sink, path in played.items():
            with open(path, "rb") as f:
                data = f.read()
            samples = list(struct.unpack("<%dh" % (len(data) // 2), data))[-48000:]
            self.assertEqual(len(samples), 48000, "a second of sound recorded on " + sink)
            self.assertGreater(max(samples), 4000, "the tone reaches " + sink)
            self.assertAlmostEqual(sound_analyse.peak_frequency(samples, TONE_HZ, 48000), TONE_HZ,
                                   delta=TONE_HZ * 0.002, msg=sink)

    def start_program(self, records):
        env = dict(self.sound.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.window = self.launch_with_records(BINARY, self.x.display, records, env)
        return application(self.program)

    def test_devices_that_fail_are_told_and_a_missing_one_is_kept(self):
        self.start_sound(["SpeakersA", "SpeakersB", "SpeakersC"])
        fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone", str(TONE_HZ),
                                              "--little-endian"))
        self.unplug("SpeakersB")  # gone before the start
        app = self.start_program([harness.receiver_record(b"127.0.0.1", fake.port, b"SpeakersC"),
                           harness.receiver_record(b"127.0.0.1", fake.port, b"Unplugged"),
                           harness.receiver_record(b"127.0.0.1", fake.port, b"SpeakersB")])
        said = notices(app)
        print("at start: %r" % said)
        self.assertEqual(said[0], "")
        self.assertEqual(said[1], 'Sound device "Unplugged" is missing; playing on "SpeakersA"')
        self.assertTrue(said[2].startswith('Sound device "SpeakersB" cannot play: '), said[2])
        self.assertGreater(len(said[2]), len('Sound device "SpeakersB" cannot play: '), "the reason is given")

        # The first panel's device rests after three quiet seconds; its sink goes meanwhile. The
        # sound then finds it gone: told while it is, and played again once it is back.
        time.sleep(5)
        self.unplug("SpeakersC")
        press_button(app, "Connect")
        woke = harness.wait_until("the first panel to tell its device", lambda: notices(app)[0] or None)
        print("after the wake: %r" % woke)
        self.assertTrue(woke.startswith('Sound device "SpeakersC" cannot play: '), woke)
        time.sleep(2)
        self.assertEqual(notices(app)[0], woke, "still told, and only that")
        self.plug("SpeakersC")
        harness.wait_until("the first panel to play again", lambda: notices(app)[0] == "", 10)
        self.assert_tone("SpeakersC")

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            prefs = f.read()
        devices = [harness.record_fields(prefs, span)[4] for span in harness.record_spans(prefs)[:3]]
        self.assertEqual(devices, [b"SpeakersC", b"Unplugged", b"SpeakersB"],
                         "every panel keeps its device, the missing one too")

    def test_the_play_through_plays_again_once_the_sound_server_is_back(self):
        self.start_sound(["SpeakersA", "SpeakersB"])  # the first is the default device
        fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone", str(TONE_HZ),
                                              "--little-endian"))
        app = self.start_program([harness.receiver_record(b"127.0.0.1", fake.port, b"SpeakersB", play_through=True)])
        # The server restarts before the first sound: the play-through's stream, opened at the
        # start and never started, is not the server's any more (starting it would hang).
        self.sound.stop_server()
        self.sound.start_server()
        press_button(app, "Connect")
        harness.wait_until("the sound to start", lambda: any(c.startswith("SET AR OK") for c in fake.commands("SND")))
        self.assert_tone("SpeakersA", "SpeakersB")

        def play_thru_told():
            return "Play-thru: " in notices(app)[0]

        def back(what):
            """Starts the sound server again: the play-through's notice goes within a few seconds,
            and then both sinks carry the tone and the notice line is empty."""
            self.sound.start_server()
            came = time.monotonic()
            harness.wait_until(lambda: "the play-through to play again (%s); the notice line says %r"
                               % (what, notices(app)[0]), lambda: not play_thru_told(), 10)
            print("%s: the play-through plays %.1f s after the sound server came back"
                  % (what, time.monotonic() - came))
            self.assert_tone("SpeakersA", "SpeakersB")
            self.assertEqual(notices(app)[0], "", what)

        def away(what):
            harness.wait_until("the play-through to tell it cannot play (%s)" % what, play_thru_told, 10)
            print("%s, while the sound server is away: %r" % (what, notices(app)[0]))

        # The server ends: the play-through's stream stops by itself, and more than its 2 s queue
        # of sound comes meanwhile.
        self.sound.stop_server()
        away("its stream stopped")
        time.sleep(3)
        back("its stream stopped")

        # The server ends while the program is frozen (a stalled machine): thawed, it finds its
        # stream stopped with 3 s of sound come at once, more than its queue takes.
        os.kill(self.program.process.pid, signal.SIGSTOP)
        try:
            self.sound.stop_server()
            time.sleep(3)
        finally:
            os.kill(self.program.process.pid, signal.SIGCONT)
        away("its queue full")
        time.sleep(2)  # blocks refused meanwhile
        back("its queue full")

        # Play-thru unticked and ticked while the server is away: the new stream does not open.
        self.sound.stop_server()
        away("before the new stream")
        box = showing(app, pyatspi.ROLE_CHECK_BOX, "Play-thru")
        box.queryAction().doAction(0)
        harness.wait_until("the play-through's notice to go with it", lambda: not play_thru_told(), 10)
        box.queryAction().doAction(0)
        harness.wait_until(lambda: "the new play-through to tell it did not open; the notice line says %r"
                           % notices(app)[0], lambda: "Play-thru: cannot open " in notices(app)[0], 10)
        print("ticked while the sound server is away: %r" % notices(app)[0])
        time.sleep(2)  # tried again meanwhile, in vain
        back("its stream not open")

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    harness.run_tests(harness.missing_sound_tool(SANDBOX) or harness.missing_accessibility_tool())
