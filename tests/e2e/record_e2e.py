"""The real program records, plays through and keeps its log window hidden, against the fake
receiver (little-endian samples with flag 0x80, as after "SET little-endian"):

- Start Recording for a few seconds, then Disconnect: a WAV in the documents folder that any
  reader opens (sox --i), 12000/s mono 16-bit, holding the tone at its pitch, as long as the time
  recorded within 5 %.
- SIGKILL while recording: the header still covers all but the last second of the file.
- Play-thru ticked: the tone reaches the sound system's default device (besides the chosen one);
  from a wideband receiver (20,250 samples a second), at its pitch, whole and without gaps on
  both devices.
- Play-thru ticked with no sound device: a "SysLog" window exists and is not shown.

  record_e2e.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

Exit status 77 (skipped) when a tool is missing."""

import os
import struct
import subprocess
import sys
import time
import wave

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "platform"))
import sound_analyse  # noqa: E402

BINARY = FAKE = SANDBOX = None

TONE_HZ = 880
# Places inside the panel: the Connect and Disconnect buttons, the record button, the waterfall.


def sox_info(path):
    out = subprocess.run(["sox", "--i", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise AssertionError("sox cannot read %s: %s" % (path, out.stderr))
    info = {}
    for line in out.stdout.splitlines():
        if ":" in line:
            key, value = line.split(":", 1)
            info[key.strip()] = value.strip()
    return info


def fake_saw(fake, event, prefix):
    """The fake receiver logged an event whose text starts with prefix."""
    return any(e == event and t.startswith(prefix) for _, _, e, t in fake.entries())


class RecordEndToEnd(harness.ProgramCase):
    def setUp(self):
        super().setUp()
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone",
                                                   str(TONE_HZ), "--little-endian"))
        self.x = self.keep(harness.Xvfb())
        self.documents = os.path.join(self.home.path, "Documents")

    def start(self, record, env=None):
        self.window = self.launch_with_records(BINARY, self.x.display, [record], env)
        self.panel = harness.panel_origin(self.x.display, self.window, self.work)

    def click(self, place):
        harness.click(self.x.display, self.window, self.panel[0] + place[0], self.panel[1] + place[1])

    def connect(self):
        self.click(harness.CONNECT_CENTRE)
        harness.wait_until("the panel to connect", lambda: fake_saw(self.fake, "CMD", "SET AR OK"))
        time.sleep(0.5)  # the rate has come and the 100 ms status enabled the record button

    def recordings(self):
        if not os.path.isdir(self.documents):
            return []
        return sorted(os.path.join(self.documents, n) for n in os.listdir(self.documents))

    def test_recording_until_disconnect_is_a_valid_wav_of_the_tone(self):
        self.start(harness.receiver_record(b"127.0.0.1", self.fake.port))
        self.connect()
        self.click(harness.RECORD_CENTRE)
        started = time.time()
        time.sleep(6)
        self.click(harness.DISCONNECT_CENTRE)
        recorded = time.time() - started

        files = self.recordings()
        self.assertEqual(len(files), 1, files)
        name = os.path.basename(files[0])
        self.assertRegex(name, r"^KiwiRecording-\d{4}-\d\d-\d\dT\d\d_\d\d_\d\dZ10000\.000am_127\.0\.0\.1_%d\.WAV$"
                         % self.fake.port)
        info = sox_info(files[0])
        print(info)
        self.assertEqual(info["Channels"], "1")
        self.assertEqual(info["Sample Rate"], "12000")
        self.assertEqual(info["Precision"], "16-bit")
        self.assertEqual(info["Sample Encoding"], "16-bit Signed Integer PCM")
        with wave.open(files[0]) as w:
            frames = w.getnframes()
            data = w.readframes(frames)
        self.assertEqual(os.path.getsize(files[0]), 44 + 2 * frames, "the header's sizes are final")
        seconds = frames / 12000.0
        self.assertAlmostEqual(seconds, recorded, delta=0.05 * recorded)
        samples = list(struct.unpack("<%dh" % frames, data))
        middle = samples[len(samples) // 4: len(samples) // 4 + 12000]
        self.assertGreater(max(middle), 1000, "the tone is in the file")
        found = sound_analyse.peak_frequency(middle, TONE_HZ, 12000)
        self.assertAlmostEqual(found, TONE_HZ, delta=0.01 * TONE_HZ)

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_a_killed_program_leaves_a_file_playable_up_to_its_last_second(self):
        self.start(harness.receiver_record(b"127.0.0.1", self.fake.port))
        self.connect()
        self.click(harness.RECORD_CENTRE)
        time.sleep(4.5)
        self.program.kill()

        files = self.recordings()
        self.assertEqual(len(files), 1, files)
        with open(files[0], "rb") as f:
            wav = f.read()
        riff, = struct.unpack_from("<I", wav, 4)
        rate, = struct.unpack_from("<I", wav, 24)
        data, = struct.unpack_from("<I", wav, 40)
        held = len(wav) - 44
        print("file %d bytes, header says %d" % (held, data))
        self.assertEqual(rate, 12000)
        self.assertEqual(riff, data + 36)
        self.assertLessEqual(data, held)
        self.assertGreaterEqual(data, held - 2 * 12000, "the header covers all but the last second")
        self.assertGreaterEqual(held, 2 * 12000 * 3)
        sox_info(files[0])

    def play_through(self, sinks, recorded, seconds, *fake_options):
        """Connects a panel playing on "SpeakersB", Play-thru ticked, to a fake receiver with these
        options, "SpeakersA" being the default device; returns what the recorded sinks received
        meanwhile (recording files by sink)."""
        self.sound = self.keep(harness.AudioSandbox(SANDBOX, sinks))
        self.fake.stop()
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake2.log"), "--tone", str(TONE_HZ),
                                                   "--little-endian", *fake_options))
        self.start(harness.receiver_record(b"127.0.0.1", self.fake.port, b"SpeakersB", play_through=True),
                   self.sound.env)
        files = {sink: os.path.join(self.work, sink + ".raw") for sink in recorded}
        recorders = [self.sound.record(sink, seconds, path) for sink, path in files.items()]
        time.sleep(0.5)
        self.click(harness.CONNECT_CENTRE)
        for recorder in recorders:
            harness.wait_process("the recordings of the sinks", recorder, seconds + 15)
        return files

    def test_play_thru_plays_the_tone_on_the_default_device(self):
        frames = 70
        files = self.play_through(["SpeakersA", "SpeakersB", "Quiet"], ["SpeakersA", "Quiet"], 12,
                                  "--max-frames", str(frames))
        status, report = harness.analyse_sound("--seconds", "%.3f" % (frames * 512 / 12000), "--tones", str(TONE_HZ),
                                               "--played", files["SpeakersA"], "--silent", files["Quiet"])
        self.assertEqual(status, 0, report)

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_play_thru_plays_a_wideband_receiver_at_its_pitch(self):
        frames = 300  # 512 samples each at 20,250/s: 7.6 s of tone, then nothing
        files = self.play_through(["SpeakersA", "SpeakersB"], ["SpeakersA", "SpeakersB"], 14, "--audio-rate", "20250",
                                  "--sample-rate", "20250.000000", "--max-frames", str(frames))
        for sink, played in files.items():
            status, report = harness.analyse_sound("--seconds", "%.3f" % (frames * 512 / 20250.0), "--tones",
                                                   str(TONE_HZ), "--played", played, "--pitch-tolerance", "0.002",
                                                   "--max-gaps", "0", "--unbroken")
            self.assertEqual(status, 0, sink + ":\n" + report)

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_play_thru_without_a_device_keeps_the_log_window_hidden(self):
        self.start(harness.receiver_record(b"127.0.0.1", self.fake.port, play_through=True))
        self.connect()
        harness.wait_until("a log window to be made",
                           lambda: harness.xdotool(self.x.display, "search", "--name", "^SysLog$"), 10)
        time.sleep(1)
        shown = harness.xdotool(self.x.display, "search", "--onlyvisible", "--name", "^SysLog$")
        self.assertEqual(shown, [], "the log window stays hidden")

        self.program.close_window(self.window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    missing = harness.missing_tool(("sox", "pulseaudio", "parec", "pactl", "xdotool", "Xvfb", "import", "convert"))
    if not missing and not os.access(SANDBOX, os.X_OK):
        missing = SANDBOX
    harness.run_tests(missing)
