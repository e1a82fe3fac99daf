"""The real program's UDP link, seen from another program on this host: preferences tick Network
on the first panel and point it at the fake receiver (127.0.0.1); Connect is clicked on screen.
A peer on 127.0.0.1 then retunes the panel, asks for its status and switches its audio stream on
and off, over the fixed ports 58284 (commands), 58283 (replies and reports) and 58286 (audio).
Then the Network boxes, clicked on screen, switch the link off and on and pass the command port
from tab to tab.

  udp_e2e.py PROGRAM FAKE_KIWI

The machine-wide lock /tmp/velmora-fixed-ports.lock is held while the ports are in use. Exit
status 77 (skipped) when a tool is missing."""

import fcntl
import math
import os
import socket
import struct
import subprocess
import sys
import time

import connect_e2e
import harness

COMMAND_PORT, REPORT_PORT, AUDIO_PORT = 58284, 58283, 58286
TONE_HZ = 880
RATE = 12000
LOCK_PATH = "/tmp/velmora-fixed-ports.lock"
# The panel's "Streaming" label (100 x 20 at 113, 169 inside the panel).
STREAMING_LABEL = (113, 169, 100, 20)
# The panel's Network box (100 x 20 at 1, 169): its tick mark, and a point on its caption.
NETWORK_MARK = (1, 169, 20, 20)
NETWORK_CAPTION = (1 + 40, 169 + 10)
# Status replies: a panel connected to the fake receiver states its rate, 12000; one without a
# connection stands in 12001.
CONNECTED, IDLE = 12000, 12001


def networked_record(address, port):
    """A receiver record with the factory settings, the receiver's address and port, and the UDP
    link (Network box) on."""
    return harness.receiver_record(address, port, networking=True)


def listener(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind(("127.0.0.1", port))
    return s


def receive(sock, timeout=10.0, what=None):
    """The next datagram on one of the test's ports; fails with the harness's report when none
    comes in time."""
    return harness.receive_datagram(sock, timeout, what or "a datagram on port %d" % sock.getsockname()[1])


# The "Streaming" label's text: red while the stream is on, grey when it is off.
RED = lambda r, g, b: r > 200 and g < 80 and b < 80  # noqa: E731
GREY = lambda r, g, b: r == g == b and 120 < r < 180  # noqa: E731


def area_pixels(path, x, y, width, height):
    """The (r, g, b) of every pixel of an area of an image file."""
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def drain(sock):
    sock.setblocking(False)
    count = 0
    try:
        while True:
            sock.recv(70000)
            count += 1
    except BlockingIOError:
        return count


# The Network-box cases: each tab of the preferences as (Network ticked, connected to the fake
# receiver), then steps, each with what another program on this host sees after it.
BOX_CASES = [
    ("one tab ticked, then unticked and ticked again", [(True, True)], [
        ("status", CONNECTED),
        ("stream", None),      # packets numbered from 0
        ("untick", 1),
        ("no audio", None),    # the stream stopped, and what was queued is gone
        ("label grey", None),
        ("port free", None),   # nothing listens on the command port
        ("status", None),      # no reply
        ("retune", None),      # no report, and the receiver is not retuned
        ("tick", 1),
        ("status", CONNECTED),  # answered again
        ("no audio", None),    # audio only after "staud:1"...
        ("stream", None),      # ...numbered from 0 again
    ]),
    ("tabs 1 and 2 ticked, tab 1 unticked, ticked again, then tab 2 unticked", [(True, False), (True, True)], [
        ("status", IDLE),       # tab 1 holds the port
        ("untick", 1),
        ("status", CONNECTED),  # tab 2 answers...
        ("retune", 2),          # ...and retunes its receiver
        ("tick", 1),
        ("status", CONNECTED),  # tab 1 waits while tab 2 holds the port
        ("retune", 2),
        ("untick", 2),
        ("status", IDLE),       # tab 1 takes it
    ]),
]


def port_free(port):
    """Whether this test can bind the port on every address, as another program would."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


class UdpEndToEnd(harness.ProgramCase):
    def setUp(self):
        self.lock = open(LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.addCleanup(self.lock.close)
        super().setUp()
        self.fake = self.keep(harness.FakeReceiver(connect_e2e.FAKE, os.path.join(self.work, "fake.log"), "--tone",
                                                   str(TONE_HZ), "--little-endian"))
        self.x = self.keep(harness.Xvfb())
        self.reports = listener(REPORT_PORT)
        self.audio = listener(AUDIO_PORT)
        self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for s in (self.reports, self.audio, self.peer):
            self.addCleanup(s.close)

    def command(self, text):
        self.peer.sendto(text.encode(), ("127.0.0.1", COMMAND_PORT))

    def wait_for_log(self, kind, what, predicate, timeout=20):
        """Waits until the receiver has logged a command of the kind that predicate() accepts;
        a failure lists the commands of that kind it logged."""
        return harness.wait_until(
            lambda: "the receiver to log %s (its %s commands: %s)" % (what, kind, self.fake.commands(kind)),
            lambda: [c for c in self.fake.commands(kind) if predicate(c)], timeout)

    def label_now(self, colour):
        """Whether a pixel of the "Streaming" label has a colour (its text) now."""
        shot = os.path.join(self.work, "label.png")
        x, y, width, height = STREAMING_LABEL
        harness.screenshot(self.x.display, shot, self.window)
        return any(colour(*p) for p in area_pixels(shot, self.panel[0] + x, self.panel[1] + y, width, height))

    def label_turns(self, colour, name):
        """Waits until the "Streaming" label shows its text in that colour, and no longer red
        unless that is the colour."""
        harness.wait_until("the Streaming label to turn " + name, lambda: self.label_now(colour), 5)
        if colour is not RED:
            self.assertFalse(self.label_now(RED), "the Streaming label is still red")

    def start_program(self, records):
        """Starts the program with these receiver records as its tabs and finds the panel on
        screen (each tab's panel stands at the same place)."""
        self.window = self.launch_with_records(connect_e2e.BINARY, self.x.display, records)
        self.tab = 1
        self.panel = harness.panel_origin(self.x.display, self.window, self.work)

    def click_in_panel(self, x, y):
        harness.click(self.x.display, self.window, self.panel[0] + x, self.panel[1] + y)

    def connect_shown_tab(self):
        """Connect, on screen; the receiver gets its start-up batch."""
        self.click_in_panel(*harness.CONNECT_CENTRE)
        self.wait_for_log("SND", "the start-up batch", lambda c: c.startswith("SET mod=am") and c.endswith("freq=10000"))

    def show_tab(self, tab):
        while self.tab != tab:
            self.program.key(self.window, "ctrl+Tab")
            self.tab = self.tab % self.tabs + 1
            time.sleep(0.5)

    def click_network(self, tab):
        """Clicks the tab's Network box and waits until its tick mark has changed on screen."""
        self.show_tab(tab)
        shot = os.path.join(self.work, "box.png")
        x, y, width, height = NETWORK_MARK

        def mark():
            harness.screenshot(self.x.display, shot, self.window)
            return area_pixels(shot, self.panel[0] + x, self.panel[1] + y, width, height)
        before = mark()
        self.click_in_panel(*NETWORK_CAPTION)
        harness.wait_until("the Network box of tab %d to change" % tab, lambda: mark() != before)

    def status(self, timeout=10.0):
        """The rate a status query is answered with, None when nothing answers in time."""
        self.command("vrxct:")
        count = harness.next_datagram(self.reports, timeout, "a status reply")
        if count is None:
            return None
        self.assertEqual(count, b"vrxcount:1\0")
        rate = receive(self.reports, what="the status reply's rate")
        self.assertIn(rate, (b"streamrate:%d\0" % CONNECTED, b"streamrate:%d\0" % IDLE))
        return int(rate[11:-1])

    def expect_stream_from_zero(self):
        """Switches the stream on: the packets are numbered from 0."""
        self.command("staud:1")
        self.assertEqual(receive(self.reports), b"streamrate:%d\0" % CONNECTED)
        for number in range(12):
            packet = receive(self.audio, what="audio packet %d" % number)
            self.assertEqual(len(packet), 1028)
            self.assertEqual(struct.unpack_from("<H", packet, 1024)[0], number)

    def step(self, action, value):
        if action in ("tick", "untick"):
            self.click_network(value)
        elif action == "status":
            if value is None:
                drain(self.reports)
                self.command("vrxct:")
                harness.no_datagram(self.reports, 1.5, "a status reply")
            else:
                # The click, or the receiver's rate, may take a moment to show.
                rates = []

                def answered():
                    drain(self.reports)
                    rates.append(self.status())
                    return rates[-1] == value
                harness.wait_until(lambda: "a status reply stating %d (the last stated: %s)" % (value, rates[-1:]),
                                   answered, 20)
        elif action == "stream":
            self.expect_stream_from_zero()
        elif action == "no audio":
            time.sleep(0.3)
            drain(self.audio)
            harness.no_datagram(self.audio, 1.0, "audio after the stream ended")
        elif action == "label grey":
            self.label_turns(GREY, "grey")
        elif action == "port free":
            harness.wait_until("the command port to be free", lambda: port_free(COMMAND_PORT), timeout=10)
        elif action == "retune":
            self.retunes += 1
            khz = 7400 + self.retunes
            drain(self.reports)
            self.command("ofreq:%d000" % khz)
            retuned = lambda c: c.startswith("SET mod=") and c.endswith("freq=%d" % khz)
            if value is None:
                harness.no_datagram(self.reports, 1.5, "a frequency report")
                self.assertFalse([c for c in self.fake.commands("SND") if retuned(c)], "the receiver was retuned")
            else:
                self.assertEqual(receive(self.reports), b"freq:00%d000\0" % khz)
                self.wait_for_log("SND", "the retune to %d kHz" % khz, retuned)

    def test_network_boxes_switch_the_link_and_pass_the_port(self):
        for name, tabs, steps in BOX_CASES:
            with self.subTest(name):
                self.fake = harness.FakeReceiver(connect_e2e.FAKE, os.path.join(self.work, "fake-%d.log" % len(tabs)),
                                                 "--tone", str(TONE_HZ), "--little-endian")
                self.addCleanup(self.fake.stop)
                self.tabs, self.retunes = len(tabs), 0
                self.start_program([networked_record(b"127.0.0.1", self.fake.port) if ticked
                                    else harness.receiver_record(b"127.0.0.1", self.fake.port)
                                    for ticked, _ in tabs])
                try:
                    for tab, (_, connected) in enumerate(tabs, 1):
                        if connected:
                            self.show_tab(tab)
                            self.connect_shown_tab()
                    for number, (action, value) in enumerate(steps, 1):
                        try:
                            self.step(action, value)
                        except AssertionError as e:
                            raise AssertionError("step %d (%s %s): %s" % (number, action, value, e)) from None
                    self.program.close_window(self.window)
                    self.assertEqual(self.program.wait_exit(), 0)
                finally:
                    self.program.kill()
                    self.program = None

    def test_peer_retunes_asks_and_streams(self):
        self.start_program([networked_record(b"127.0.0.1", self.fake.port)])
        window = self.window

        # The stored frequency is reported at start-up, unasked.
        self.assertEqual(receive(self.reports), b"freq:010000000\0")

        self.connect_shown_tab()
        # Until the receiver has reported its audio rate, the status stands in 12001 for it.
        def rate_known():
            self.command("vrxct:")
            self.assertEqual(receive(self.reports), b"vrxcount:1\0")
            rate = receive(self.reports)
            if rate != b"streamrate:12000\0":
                self.assertEqual(rate, b"streamrate:12001\0")
                return False
            return True
        harness.wait_until("the status to state the receiver's rate", rate_known, 20)

        # A retune: the report comes back from the field's text, the receiver is retuned.
        self.command("ofreq:7150000")
        self.assertEqual(receive(self.reports), b"freq:007150000\0")
        self.wait_for_log("SND", "the retune to 7150 kHz", lambda c: c == "SET mod=am low_cut=-5000 high_cut=5000 freq=7150")

        # The stream: packets of 1028 bytes, numbered from 0, carrying the receiver's tone.
        self.command("staud:1")
        self.assertEqual(receive(self.reports), b"streamrate:12000\0")
        packets = []
        while len(packets) < 24:
            packets.append(receive(self.audio, what="audio packet %d" % len(packets)))
        samples = []
        for number, packet in enumerate(packets):
            self.assertEqual(len(packet), 1028)
            self.assertEqual(struct.unpack_from("<H", packet, 1024)[0], number)
            self.assertEqual(packet[1026:], b"\0\0")
            samples += struct.unpack_from("<512h", packet)
        peak = max(abs(s) for s in samples)
        self.assertGreater(peak, 4000)
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
        pitch = crossings * RATE / len(samples)
        self.assertTrue(abs(pitch - TONE_HZ) < 20, "pitch %.1f Hz" % pitch)
        # A pure tone, not noise: each sample follows from the two before it.
        k = 2 * math.cos(2 * math.pi * TONE_HZ / RATE)
        misfit = max(abs(samples[i] - (k * samples[i - 1] - samples[i - 2])) for i in range(2, len(samples)))
        self.assertLess(misfit, 0.01 * peak)

        self.label_turns(RED, "red")

        # Stopped: no more packets once those already queued are out; the label turns grey.
        self.command("staud:0")
        time.sleep(0.5)
        drain(self.audio)
        harness.no_datagram(self.audio, 0.5, "audio after the stream ended")
        self.label_turns(GREY, "grey")

        # A mode code: the receiver is set to the menu's new mode.
        self.command("mode:1")
        self.wait_for_log("SND", "the mode sam", lambda c: c.startswith("SET mod=sam ") and c.endswith("freq=7150"))

        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    connect_e2e.BINARY, connect_e2e.FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_tool(["xdotool", "Xvfb", "import", "convert"]))
