#!/usr/bin/env python3
"""Soak run: the real program with 24 panels for a given time against fake receivers that
misbehave in turn, with recordings and the UDP link on, driven through its window as a user
would.

    tools/soak/soak.py PROGRAM FAKE_KIWI AUDIO_SANDBOX [--minutes 60] [--cycle 150] [--json FILE]

Six fake receivers serve four panels each. Every cycle each receiver is killed (its panels see a
reset) and started again on its port with the next behaviour of the list below; then Connect is pressed
on every tab and, once the panels had time to connect, Start Recording on every tab. All panels have Reconnect and the UDP link on; a peer on
127.0.0.1 asks for the status, starts the audio stream, retunes and changes the mode every few
seconds. The program's resident memory is sampled every 5 s.

At the end the main window is closed and the run passes when: the program never died and ended
with status 0; resident memory after the first quarter grew by less than 10 % (the figure at each
quarter is printed); every WAV file is a valid RIFF/WAVE file whose header sizes equal its
length; the preferences file was written at quit with 24 panels; UDP replies and audio packets
arrived. A program that died ends the run at once (the checks after the quit are not made).

A run that fails prints each check that failed ("soak: failed: ...", the program's last output
with them) and "soak: FAILED". However it ends (a failed check, a fault of the run, SIGTERM,
SIGHUP or Ctrl+C), it stops all it started: the program, the fake receivers, the display and
the sound daemon.

The run takes a private network namespace when it can (root), so the UDP link's fixed ports
never meet another checkout's tests; otherwise it holds the machine's fixed-port lock.
Exit status: 0 passed, 1 failed, 77 a tool is missing."""

import argparse
import contextlib
import ctypes
import fcntl
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import harness  # noqa: E402

PANELS = 24
RECEIVERS = 6
SINK = "SoakSink"
COMMAND_PORT, REPORT_PORT, AUDIO_PORT = 58284, 58283, 58286
LOCK_PATH = "/tmp/velmora-fixed-ports.lock"

# What the receivers do, in turn (fake-kiwi options). Killing the receivers at every cycle adds
# connection resets in the middle of the stream as well.
BEHAVIOURS = [
    ("healthy", []),
    ("drops", ["--cut-after", "20000", "--cut-which", "both"]),
    ("garbage frames", ["--zero-headers", "--short-bodies", "--odd-bodies", "--masked-frames",
                        "--long-lengths", "--ping-every", "700", "--ping-payload", "soak"]),
    ("hostile length", ["--huge-length", "18446744073709551615", "--misbehave-after", "400"]),
    ("falls silent", ["--max-frames", "300"]),
    ("too busy", ["--too-busy"]),
    ("slow bytes", ["--dribble", "7", "--dribble-gap", "1"]),
    ("oversized frame", ["--oversized", "--misbehave-after", "600"]),
    ("truncated frame", ["--truncated", "--misbehave-after", "500"]),
    ("healthy, little-endian, big config", ["--little-endian", "--big-config", "70000"]),
]
# Behaviours of fake receivers that know them (see fake-kiwi --help).
LATER_BEHAVIOURS = {
    "--cut-how": [
        ("reset", ["--cut-after", "15000", "--cut-which", "both", "--cut-how", "reset"]),
        ("stalls", ["--cut-after", "15000", "--cut-which", "SND", "--cut-how", "stall"]),
    ],
}


def behaviours_of(fake):
    """The behaviours the fake receiver program offers."""
    offered = subprocess.run([fake, "--help"], capture_output=True, text=True).stdout
    found = list(BEHAVIOURS)
    for option, extra in LATER_BEHAVIOURS.items():
        if option in offered:
            found += extra
    return found

# Places inside a panel: the waterfall (found on screen), the Connect and record buttons.


def log(text):
    print("[soak %s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def private_network():
    """Moves this process into a new network namespace with its loopback up; False if it
    cannot."""
    if os.geteuid() != 0:
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet = 0x40000000
    if libc.unshare(clone_newnet) != 0:
        return False
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    iff_up, iff_loopback, iff_running = 0x1, 0x8, 0x40
    fcntl.ioctl(s, 0x8914, struct.pack("16sH", b"lo", iff_up | iff_loopback | iff_running))  # SIOCSIFFLAGS
    s.close()
    return True


def record_for(port, k):
    """A receiver record: the fake at `port`, the soak's sink, a frequency of its own, Reconnect
    and the UDP link on, waterfall updates on, a little squelch dead space on some panels and
    play-through on the first."""
    modes = harness.default_record()[:4600]
    def text(b):
        return bytes([len(b)]) + b
    tail = text(b"127.0.0.1") + struct.pack("<idIi", port, 7000.0 + 5 * k, k % 12, 700)
    tail += text(SINK.encode()) + text(b"soak%d" % k) + text(b"JN58")
    tail += struct.pack("<iiII", 100, 200, 0, 0)
    tail += bytes([1, 1, 0, 0])  # UDP link, reconnect, waterfall updates (stored inverted), rollover
    tail += struct.pack("<dI", 0.5 if k % 3 == 0 else 0.0, 1 if k == 0 else 0)
    return modes + tail + bytes(4 * 41)


class Receivers:
    """The fake receivers, each on its own port for the whole run."""

    def __init__(self, fake, work):
        self.fake = fake
        self.work = work
        self.ports = [0] * RECEIVERS
        self.running = [None] * RECEIVERS
        self.restarts = 0
        self.behaviours = behaviours_of(fake)

    def start_all(self, cycle):
        for i in range(RECEIVERS):
            if self.running[i]:
                self.running[i].kill()  # a reset at the panels, mid-stream
            name, options = self.behaviours[(cycle + i) % len(self.behaviours)]
            self.running[i] = harness.FakeReceiver(self.fake, os.path.join(self.work, "fake%d.log" % i),
                                                   "--tone", str(600 + 100 * i), *options, port=self.ports[i])
            self.ports[i] = self.running[i].port
            self.restarts += 1
            log("receiver %d on port %d: %s" % (i, self.ports[i], name))

    def stop(self):
        for r in self.running:
            if r:
                r.stop()


def waiting(sock, most=500):
    """The datagrams waiting on a non-blocking socket, up to `most`."""
    for _ in range(most):
        try:
            yield sock.recv(4096)
        except BlockingIOError:
            return


class UdpPeer(threading.Thread):
    """Another program on the UDP link: commands every 2 s, replies and audio counted."""

    def __init__(self):
        super().__init__(daemon=True)
        self.stopping = threading.Event()
        self.replies = 0
        self.reports = set()
        self.audio_packets = 0
        self.audio_bytes = 0
        self.out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.inbox = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.inbox.bind(("127.0.0.1", REPORT_PORT))
        self.audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.audio.bind(("127.0.0.1", AUDIO_PORT))
        for s in (self.inbox, self.audio):
            s.setblocking(False)

    def run(self):
        step = 0
        commands = [b"vrxct:", b"staud:1", b"ofreq:7200000", b"mode:3", b"ofreq:9500500", b"mode:0",
                    b"07mode:9", b"staud:1"]
        while not self.stopping.wait(0.05):
            if step % 40 == 0:
                self.out.sendto(commands[(step // 40) % len(commands)], ("127.0.0.1", COMMAND_PORT))
            step += 1
            for data in waiting(self.inbox):
                self.replies += 1
                if data.startswith(b"freq:"):
                    self.reports.add(data.rstrip(b"\0"))
            for data in waiting(self.audio):
                self.audio_packets += 1
                self.audio_bytes += len(data)

    def stop(self):
        self.stopping.set()
        self.join(5)
        for s in (self.out, self.inbox, self.audio):
            s.close()


class MemorySampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.samples = []  # (seconds since start, resident kB)
        self.start_time = time.time()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            try:
                with open("/proc/%d/status" % self.pid) as f:
                    for line in f:
                        if line.startswith("VmRSS:"):
                            self.samples.append((time.time() - self.start_time, int(line.split()[1])))
            except OSError:
                return
            self.stopping.wait(5)

    def at(self, seconds):
        """The sample nearest to a moment."""
        return min(self.samples, key=lambda s: abs(s[0] - seconds))[1] if self.samples else 0


def check_wav(path):
    """Why a recording is not a valid WAV whose header sizes equal its length, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE" or data[12:16] != b"fmt ":
        return "no RIFF/WAVE header"
    riff, = struct.unpack_from("<I", data, 4)
    fmt_size, audio_format, channels, rate = struct.unpack_from("<IHHI", data, 16)
    bits, = struct.unpack_from("<H", data, 34)
    if data[36:40] != b"data":
        return "no data chunk at 36"
    size, = struct.unpack_from("<I", data, 40)
    if riff != len(data) - 8:
        return "RIFF size %d, file %d" % (riff, len(data))
    if size != len(data) - 44:
        return "data size %d, file holds %d" % (size, len(data) - 44)
    if (fmt_size, audio_format, channels, bits) != (16, 1, 1, 16) or rate <= 0:
        return "format %r" % ((fmt_size, audio_format, channels, rate, bits),)
    try:
        with wave.open(path) as w:
            if w.getnframes() * 2 != size:
                return "wave module reads %d frames" % w.getnframes()
    except wave.Error as e:
        return str(e)
    return None


def press_on_every_tab(program, window, panel_at, place):
    """Clicks one button of the panel on every tab in turn (24 tabs on: back at the first)."""
    harness.xdotool_text(program.display, "windowfocus", "--sync", window)
    for tab in range(PANELS):
        harness.click(program.display, window, panel_at[0] + place[0], panel_at[1] + place[1])
        program.key(None, "ctrl+Tab")
        time.sleep(0.15)


class Stopped(Exception):
    """The run was asked to stop by a signal."""


def stop_on_signals():
    """A signal meant to end the run (SIGTERM, SIGHUP, SIGINT) fails it as Stopped, so that what it
    started is stopped before it ends; a second one while it stops is ignored."""
    endings = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)

    def stop(number, frame):
        for ending in endings:
            signal.signal(ending, signal.SIG_IGN)
        raise Stopped("the run was stopped by %s" % harness.signal_name(number))
    for ending in endings:
        signal.signal(ending, stop)


def failure_of(error):
    """What a check that failed (AssertionError) or a fault of the run says."""
    if isinstance(error, (AssertionError, Stopped)):
        return str(error)
    traceback.print_exception(error)
    return "%s: %s" % (type(error).__name__, error)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("fake")
    parser.add_argument("sandbox")
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--cycle", type=float, default=150.0, help="seconds per receiver behaviour")
    parser.add_argument("--json", help="write the figures to this file")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    missing = harness.missing_sound_tool(args.sandbox)
    if missing:
        print("soak: %s is missing" % missing)
        return 77
    stop_on_signals()
    failures = []
    figures = {}
    # Whatever the run starts goes to `started` as it starts; all of it is stopped, the latest
    # first, however the run ends.
    try:
        with contextlib.ExitStack() as started:
            try:
                soak(args, started, failures, figures)
            except Exception as e:
                failures.append(failure_of(e))
    except Exception as e:
        failures.append("while stopping what the run started: " + failure_of(e))

    figures["failures"] = failures
    print(json.dumps(figures, indent=2))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)
    for failure in failures:
        print("soak: failed: %s" % failure)
    print("soak: %s" % ("passed" if not failures else "FAILED"))
    return 0 if not failures else 1


def soak(args, started, failures, figures):
    """The run itself: what it starts it hands to `started`; the checks that fail go to
    `failures`."""
    if private_network():
        log("private network namespace")
    else:
        lock = open(LOCK_PATH, "a")
        started.callback(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        log("holding %s" % LOCK_PATH)

    work = tempfile.mkdtemp(prefix="velmora-soak-")
    home = harness.Home()
    if args.keep:
        started.callback(log, "kept %s and %s" % (work, home.path))
    else:
        started.callback(shutil.rmtree, work, ignore_errors=True)
        started.callback(home.remove)
    sound = harness.AudioSandbox(args.sandbox, [SINK])
    started.callback(sound.stop)
    x = harness.Xvfb()
    started.callback(x.stop)
    receivers = Receivers(args.fake, work)
    started.callback(receivers.stop)
    receivers.start_all(0)
    os.makedirs(home.config, exist_ok=True)
    records = [record_for(receivers.ports[k % RECEIVERS], k) for k in range(PANELS)]
    records += [harness.default_record()] * (100 - PANELS)
    with open(home.prefs, "wb") as f:
        f.write(harness.make_prefs(PANELS, records))
    began = time.time()
    prefs_before = os.path.getmtime(home.prefs)
    peer = UdpPeer()
    started.callback(peer.stop)
    peer.start()
    program = harness.Program(args.program, x.display, home, sound.env)

    def stop_program():
        try:
            if failures:
                print("---- the program's last output\n" + program.last_lines(40))
        finally:
            program.kill()
    started.callback(stop_program)
    window = program.wait_window(timeout=60)[0]
    sampler = MemorySampler(program.process.pid)
    started.callback(sampler.stopping.set)
    sampler.start()
    time.sleep(2)
    panel_at = harness.panel_origin(x.display, window, work)

    deadline = began + 60 * args.minutes
    cycle = 0
    while time.time() < deadline and not failures:
        cycle_start = time.time()
        if cycle > 0:
            receivers.start_all(cycle)
        press_on_every_tab(program, window, panel_at, harness.CONNECT_CENTRE)
        while time.time() < min(deadline, cycle_start + args.cycle) and not failures:
            if program.how_ended():
                failures.append("the program %s in cycle %d" % (program.how_ended(), cycle))
                break
            if cycle_start + 30 <= time.time() < cycle_start + 32:
                press_on_every_tab(program, window, panel_at, harness.RECORD_CENTRE)
                time.sleep(2)
            time.sleep(1)
        log("cycle %d over: %d MB resident, %d UDP replies, %d audio packets" % (
            cycle, (sampler.samples[-1][1] // 1024) if sampler.samples else 0, peer.replies, peer.audio_packets))
        cycle += 1
    elapsed = time.time() - began
    figures["minutes"] = round(elapsed / 60, 1)
    figures["cycles"] = cycle
    if program.how_ended():
        return  # the checks below are of a whole run, ended by its quit

    program.close_window(window)
    status = program.wait_exit(60)
    if status != 0:
        failures.append("the program ended with status %d" % status)
    sampler.stopping.set()

    quarters = [sampler.at(elapsed * q / 4) for q in (1, 2, 3, 4)]
    figures["receiver_restarts"] = receivers.restarts
    figures["resident_kb_at_quarters"] = quarters
    figures["resident_kb_peak"] = max(s[1] for s in sampler.samples) if sampler.samples else 0
    later = [s[1] for s in sampler.samples if s[0] >= elapsed / 4]
    if quarters[0] and later and max(later) > quarters[0] * 1.10:
        failures.append("resident memory grew from %d kB at the first quarter to %d kB" % (quarters[0], max(later)))

    documents = os.path.join(home.path, "Documents")
    wavs = sorted(os.path.join(documents, n) for n in os.listdir(documents)) if os.path.isdir(documents) else []
    bad = [(os.path.basename(p), check_wav(p)) for p in wavs]
    bad = [b for b in bad if b[1]]
    figures["recordings"] = len(wavs)
    figures["recorded_mb"] = round(sum(os.path.getsize(p) for p in wavs) / 1e6, 1)
    figures["bad_recordings"] = bad
    if not wavs:
        failures.append("no recording was made")
    failures.extend("recording %s: %s" % b for b in bad)

    if not os.path.exists(home.prefs) or os.path.getmtime(home.prefs) <= prefs_before:
        failures.append("the preferences file was not written at quit")
    else:
        with open(home.prefs, "rb") as f:
            data = f.read()
        if harness.prefs_count(data) != PANELS:
            failures.append("the preferences file holds %d panels" % harness.prefs_count(data))
    figures["udp_replies"] = peer.replies
    figures["udp_frequency_reports"] = len(peer.reports)
    figures["udp_audio_packets"] = peer.audio_packets
    if peer.replies == 0 or peer.audio_packets == 0:
        failures.append("the UDP link answered %d times and sent %d audio packets" % (peer.replies, peer.audio_packets))


if __name__ == "__main__":
    sys.exit(main())
