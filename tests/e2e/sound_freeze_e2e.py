"""The sound survives a busy machine. The real program, connected to the fake receiver, plays the
receiver's 1000 Hz tone of 20 s on the device "SpeakersA" of a private sound system, while the
test freezes the whole program (SIGSTOP, then SIGCONT) for 100 ms every three seconds, as a host
stealing the CPU or a burst of load does. The recording must hold the tone at its full duration
(within 2 %), without a gap or a broken period anywhere, and at its pitch within 0.1 % in every
2-s stretch, those right after the freezes too.

  sound_freeze_e2e.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

Exit status 77 (skipped) when the sound system or the sandbox tool is missing."""

import os
import signal
import sys
import time

import harness

BINARY = FAKE = SANDBOX = None

TONE_HZ = 1000
TONE_FRAMES = 469  # sound frames of 512 samples at 12000/s: 20.01 s of tone, then silence
TONE_SECONDS = TONE_FRAMES * 512 / 12000
FREEZE_SECONDS = 0.1
FREEZES_AFTER_CONNECT = [3, 6, 9, 12, 15, 18]  # seconds; the tone plays from about 1.5 s to 21.5 s
RECORD_SECONDS = 27


class SoundFreezeEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-freeze-"

    def setUp(self):
        super().setUp()
        self.sound = self.keep(harness.AudioSandbox(SANDBOX, ["SpeakersA"]))
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone",
                                                   str(TONE_HZ), "--tone-frames", str(TONE_FRAMES)))
        self.x = self.keep(harness.Xvfb())

    def test_tone_plays_whole_and_at_its_pitch_while_the_program_is_frozen_now_and_then(self):
        window = self.launch_with_records(BINARY, self.x.display,
                                          [harness.receiver_record(b"127.0.0.1", self.fake.port, b"SpeakersA")],
                                          self.sound.env)

        played = os.path.join(self.work, "played.raw")
        recorder = self.sound.record("SpeakersA", RECORD_SECONDS, played)
        recording_started = time.monotonic()
        time.sleep(0.5)
        harness.click_connect(self.x.display, window, self.work)
        connected = time.monotonic()

        pid = self.program.process.pid
        freezes = []
        for after in FREEZES_AFTER_CONNECT:
            time.sleep(max(0.0, connected + after - time.monotonic()))
            os.kill(pid, signal.SIGSTOP)
            stopped = time.monotonic()
            time.sleep(FREEZE_SECONDS)
            os.kill(pid, signal.SIGCONT)
            freezes.append((stopped - recording_started, time.monotonic() - stopped))
        print("freezes (start in the recording, length): " +
              ", ".join("%.2f s for %.0f ms" % (at, length * 1000) for at, length in freezes))
        harness.wait_process("the recording of SpeakersA", recorder, RECORD_SECONDS + 10)

        status, report = harness.analyse_sound("--seconds", "%.4f" % TONE_SECONDS, "--tones", str(TONE_HZ),
                                               "--played", played, "--duration-tolerance", "0.02",
                                               "--max-gaps", "0", "--pitch-tolerance", "0.001", "--stretch", "2",
                                               "--unbroken")
        self.assertEqual(status, 0, report + "\nprogram output:\n" + self.program.output()[-3000:])

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    harness.run_tests(harness.missing_sound_tool(SANDBOX))
