"""The real program stays responsive while its receivers stream: two panels connected to the fake
receiver (Edit > Connect To All KiwiSDRs, typed as a user would), the first with its Network box
ticked. Then
  - a screen reader finds the Mute check box in the accessibility tree (AT-SPI over D-Bus) and
    presses it within seconds, every time;
  - the panel's UDP audio stream (port 58286) comes one packet at a time at the stream's pace
    (512 samples every 42.7 ms at 12000/s), not in bursts.

  tools/accessible-session python3 responsive_e2e.py PROGRAM FAKE_KIWI

It needs a D-Bus session of its own (tools/accessible-session) and Debian's python3-pyatspi;
exit status 77 (skipped) when a tool is missing. The machine-wide lock
/tmp/velmora-fixed-ports.lock is held while the fixed UDP ports are in use."""

import fcntl
import os
import socket
import statistics
import sys
import time

import harness
import udp_e2e
from accessibility import application, pyatspi, showing

BINARY = FAKE = None
COMMAND_PORT, AUDIO_PORT = udp_e2e.COMMAND_PORT, udp_e2e.AUDIO_PORT
PACKET_SECONDS = 512 / 12000.0
# Generous for a busy machine: today's paced loop took 23 s for one press.
PRESS_LIMIT_S = 5.0


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


class Responsiveness(harness.ProgramCase):
    def setUp(self):
        self.lock = open(udp_e2e.LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        super().setUp()
        self.fake = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake.log"), "--tone", "880",
                                                   "--little-endian"))
        self.x = self.keep(harness.Xvfb())
        self.audio = udp_e2e.listener(AUDIO_PORT)
        self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for s in (self.audio, self.peer):
            self.addCleanup(s.close)

    def streaming_panels(self):
        return len({c for c, k, e, t in self.fake.entries() if k == "SND" and e == "CMD" and t.startswith("SET AR OK")})

    def test_presses_and_udp_audio_are_served_while_receivers_stream(self):
        first = udp_e2e.networked_record(b"127.0.0.1", self.fake.port)
        second = harness.receiver_record(b"127.0.0.1", self.fake.port)
        window = self.launch_with_records(BINARY, self.x.display, [first, second],
                                          {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        app = application(self.program)

        # Connect To All: one panel every 2 s; both stream before anything is measured.
        self.program.key(window, "ctrl+k")
        harness.wait_until("both panels streaming", lambda: self.streaming_panels() >= 2, 30)
        time.sleep(2.0)

        # As a screen reader does it: from the application down to the Mute box on screen, then
        # the press, until the box says it is ticked (or no longer). Every step is a round trip
        # to the program.
        waits = []
        for turn in range(4):
            start = time.monotonic()
            mute = showing(app, pyatspi.ROLE_CHECK_BOX, "Mute")
            self.assertIsNotNone(mute, "no Mute check box on screen")
            mute.queryAction().doAction(0)
            harness.wait_until("the press to be taken", lambda: checked(mute) == (turn % 2 == 0), 60)
            waits.append(time.monotonic() - start)
            if waits[-1] >= PRESS_LIMIT_S:
                break
        print("accessibility: the box found and pressed after %s s" % ", ".join("%.2f" % w for w in waits))
        self.assertLess(max(waits), PRESS_LIMIT_S, waits)

        # The first panel's audio stream, seen by a program on this host.
        udp_e2e.drain(self.audio)
        self.peer.sendto(b"staud:1", ("127.0.0.1", COMMAND_PORT))
        arrivals = []
        end = time.monotonic() + 12.0
        while time.monotonic() < end:
            packet = harness.receive_datagram(self.audio, 5.0, lambda: "audio packet %d" % len(arrivals))
            arrivals.append((time.monotonic(), packet))
        self.peer.sendto(b"staud:0", ("127.0.0.1", COMMAND_PORT))
        self.assertGreater(len(arrivals), 100, "only %d audio packets in 12 s" % len(arrivals))
        self.assertTrue(all(len(p) == 1028 for _, p in arrivals))
        # The first two seconds settle the stream; then the gaps between packets.
        steady = [t for t, _ in arrivals if t >= arrivals[0][0] + 2.0]
        gaps = [b - a for a, b in zip(steady, steady[1:])]
        close = sum(1 for g in gaps if g < 0.005)
        median = statistics.median(gaps)
        print("UDP audio: %d gaps, median %.1f ms, largest %.1f ms, %d under 5 ms"
              % (len(gaps), median * 1000, max(gaps) * 1000, close))
        # Wide limits for a busy machine; packets that came in bursts would give about two
        # thirds of the gaps under 5 ms.
        self.assertLess(close, 0.1 * len(gaps), "packets come in bursts")
        self.assertLess(abs(median - PACKET_SECONDS), 0.010, "median gap %.1f ms" % (median * 1000))

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_accessibility_tool())
