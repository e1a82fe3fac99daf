"""Sound devices that fail, in a private sound system (null sinks shown as named devices), read
as a screen reader reads the panels (AT-SPI): a saved device missing at start (the panel plays on
the first device, says so, and its name is still in the preferences after the quit); a device
whose sink is gone at start (the panel says it cannot play, with the sound library's reason); a
device whose sink goes while it rests (told once the sound comes, and played again a moment after
the sink is back).

  dbus-run-session -- python3 sound_devices_e2e.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

Exit status 77 (skipped) when a tool is missing (python3-pyatspi among them)."""

import os
import struct
import subprocess
import sys
import time

import harness
from accessibility import application, pyatspi, showing

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform"))
import sound_analyse  # noqa: E402

BINARY = FAKE = SANDBOX = None
TONE_HZ = 1000


def notices(app):
    """What the panels' notice lines say, in tab order (a screen reader hears the description)."""
    labels = pyatspi.findAllDescendants(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == "Notice")
    return [label.description for label in labels]


def device_of(prefs, slot):
    """The saved sound device of a receiver record in a preferences file."""
    at = harness.record_spans(prefs)[slot][0] + 20 * 230
    at += 1 + prefs[at] + 4 + 8 + 4 + 4  # address, port, frequency, mode, volume
    return prefs[at + 1: at + 1 + prefs[at]]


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
        showing(app, pyatspi.ROLE_PUSH_BUTTON, "Connect").queryAction().doAction(0)
        woke = harness.wait_until("the first panel to tell its device", lambda: notices(app)[0] or None)
        print("after the wake: %r" % woke)
        self.assertTrue(woke.startswith('Sound device "SpeakersC" cannot play: '), woke)
        time.sleep(2)
        self.assertEqual(notices(app)[0], woke, "still told, and only that")
        self.plug("SpeakersC")
        harness.wait_until("the first panel to play again", lambda: notices(app)[0] == "", 10)
        played = os.path.join(self.work, "c.raw")
        harness.wait_process("the recording of SpeakersC", self.sound.record("SpeakersC", 3, played), 20)
        with open(played, "rb") as f:
            data = f.read()
        samples = list(struct.unpack("<%dh" % (len(data) // 2), data))[-48000:]
        self.assertEqual(len(samples), 48000, "a second of sound recorded")
        self.assertGreater(max(samples), 4000, "the tone reaches the sink")
        self.assertAlmostEqual(sound_analyse.peak_frequency(samples, TONE_HZ, 48000), TONE_HZ, delta=TONE_HZ * 0.002)

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            prefs = f.read()
        self.assertEqual([device_of(prefs, k) for k in range(3)], [b"SpeakersC", b"Unplugged", b"SpeakersB"],
                         "every panel keeps its device, the missing one too")


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    missing = harness.missing_sound_tool(SANDBOX)
    if missing is None and pyatspi is None:
        missing = "python3-pyatspi"
    if missing is None and not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        missing = "a D-Bus session (run inside dbus-run-session)"
    harness.run_tests(missing)
