#!/usr/bin/env python3
"""What the running program costs: the real program under its own Xvfb, playing through a private
sound system (tools/audio-sandbox, one null sink "SpeakersA" that every panel plays on), its panels
pointed at the fake receiver by a pre-seeded preferences file and connected by clicking each
panel's Connect button, tab after tab, as a user does.

For each case it waits until every connection streams, then measures a window of --seconds:
  - CPU as a share of one core, from the process's own accounting (utime + stime of
    /proc/PID/stat over the window), and the same per thread (/proc/PID/task/*/stat);
  - how often the main thread was woken (its voluntary context switches);
  - resident memory (VmRSS) at the end of the window, and its peak (VmHWM);
  - sound and waterfall frames each panel read in the window, per second: the bytes the program
    took out of each of its sockets (bytes_received less the unread Recv-Q, from `ss -ti`),
    divided by the size of one frame on the wire. The fake receiver sends 23.4 sound frames and
    13 waterfall frames a second per panel.
and the machine's load average, since CPU figures on a busy machine are noisy.

Cases (--cases, comma-separated; all by default):
  idle1   one panel, not connected
  idle24  24 panels, none connected
  c1      one panel, connected
  c8      8 panels, all connected
  c24     24 panels, all connected
The first tab is on screen while measuring (the others are hidden tabs, as for a user who looks
at one receiver at a time).

  panels_bench.py PROGRAM FAKE_KIWI AUDIO_SANDBOX [--seconds 60] [--runs 2] [--cases ...]
                  [--settle 8] [--perf-dir DIR]

--perf-dir records `perf record -g` of the program over each window into DIR/<case>-<run>.data
(read them with `perf report -i FILE --sort comm,dso,symbol`).
Typical: panels_bench.py build/velmora-pro build/tools/fake-kiwi tools/audio-sandbox
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402

# The panel's Connect button (80 x 20 at 254, 38) and its waterfall (at 9, 228) inside the panel.
CONNECT_CENTRE = (254 + 40, 38 + 10)
WATERFALL_AT = (9, 228)
SINK = b"SpeakersA"

# One frame on the wire from the receiver: 2-byte header, 16-bit extended length, payload.
SOUND_FRAME_BYTES = 4 + 3 + 7 + 1024
WATERFALL_FRAME_BYTES = 4 + 4 + 12 + 1024
SOUND_FPS = 12000.0 / 512.0
WATERFALL_FPS = 13.0

CASES = {
    "idle1": (1, 0),
    "idle24": (24, 0),
    "c1": (1, 1),
    "c8": (8, 8),
    "c24": (24, 24),
}

CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(path):
    """utime + stime and the thread's name, from a /proc stat file."""
    with open(path) as f:
        text = f.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12]), name


def thread_ticks(pid):
    """{tid: (ticks, name)} of every thread of the process."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            out[int(tid)] = cpu_ticks("/proc/%d/task/%s/stat" % (pid, tid))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


def wakeups(pid):
    """How often the main thread has waited and been woken (voluntary context switches)."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def memory_mb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def socket_bytes_read(fake_port):
    """{local port: bytes the program has read} of the program's connections to the fake."""
    out = subprocess.run(["ss", "-tinH", "state", "established", "( dport = :%d )" % fake_port],
                         capture_output=True, text=True, check=True).stdout
    found, current = {}, None
    for line in out.splitlines():
        if not line.startswith((" ", "\t")):
            parts = line.split()
            # Recv-Q Send-Q Local:Port Peer:Port
            current = (int(parts[2].rsplit(":", 1)[1]), int(parts[0]))
        elif current:
            m = re.search(r"bytes_received:(\d+)", line)
            received = int(m.group(1)) if m else 0
            found[current[0]] = received - current[1]
            current = None
    return found


def connection_kinds(fake):
    """{program's local port: (T, "SND" or "W/F")} from the fake receiver's log."""
    ports, kinds = {}, {}
    with open(fake.log_path) as f:
        for line in f:
            m = re.match(r"^\d+ #(\d+) \S+ (\S+) ?(.*)$", line.rstrip("\n"))
            if not m:
                continue
            conn, event, text = int(m.group(1)), m.group(2), m.group(3)
            if event == "ACCEPT":
                ports[conn] = int(text.rsplit(":", 1)[1])
            elif event == "REQ":
                r = re.match(r"^GET /kiwi/(\d+)/(SND|W/F) ", text)
                if r:
                    kinds[conn] = (int(r.group(1)), r.group(2))
    return {ports[c]: kinds[c] for c in kinds if c in ports}


def frames_per_panel(fake, before, after, seconds):
    """[(sound fps, waterfall fps)] per panel (connect stamp), over the window."""
    per_stamp = {}
    for port, (stamp, kind) in connection_kinds(fake).items():
        if port not in before or port not in after:
            continue
        delta = after[port] - before[port]
        size = SOUND_FRAME_BYTES if kind == "SND" else WATERFALL_FRAME_BYTES
        entry = per_stamp.setdefault(stamp, [0.0, 0.0])
        entry[0 if kind == "SND" else 1] += delta / size / seconds
    return [tuple(v) for _, v in sorted(per_stamp.items())]


class Run:
    """One start of the program for one case, measured once."""

    def __init__(self, args, case, run_index):
        self.args, self.case, self.run_index = args, case, run_index
        self.panels, self.connected = CASES[case]
        self.work = tempfile.mkdtemp(prefix="velmora-bench-")
        self.sound = self.fake = self.x = self.home = self.program = None

    def __enter__(self):
        self.sound = harness.AudioSandbox(self.args.sandbox, [SINK.decode()])
        self.fake = harness.FakeReceiver(self.args.fake, os.path.join(self.work, "fake.log"))
        self.x = harness.Xvfb()
        self.home = harness.Home()
        return self

    def __exit__(self, *exc):
        if self.program:
            self.program.kill()
        for part in (self.fake, self.x, self.sound):
            if part:
                part.stop()
        if self.home:
            self.home.remove()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_program(self):
        record = harness.receiver_record(b"127.0.0.1", self.fake.port, SINK)
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(harness.make_prefs(self.panels, [record] * 100))
        env = dict(self.sound.env)
        env["VELMORA_UPDATE_URL"] = ""
        self.program = harness.Program(self.args.program, self.x.display, self.home, env)
        self.window = self.program.wait_window()[0]
        time.sleep(1.0)

    def panel_origin(self):
        shot = os.path.join(self.work, "panel.png")
        harness.screenshot(self.x.display, shot, self.window)
        found = harness.black_area(shot)
        if found is None:
            raise AssertionError("no waterfall on screen")
        return found[0] - WATERFALL_AT[0], found[1] - WATERFALL_AT[1]

    def connect_panels(self):
        """Connect on each panel in tab order, Ctrl+Tab to the next; back to the first tab."""
        if self.connected == 0:
            return
        x, y = self.panel_origin()
        env = dict(os.environ, DISPLAY=self.x.display)
        for i in range(self.connected):
            harness.click(self.x.display, self.window, x + CONNECT_CENTRE[0], y + CONNECT_CENTRE[1])
            time.sleep(0.3)
            if self.panels > 1:
                subprocess.run(["xdotool", "key", "ctrl+Tab"], env=env, check=True)
                time.sleep(0.3)
        # Every connect is deferred by a second; wait until each panel's audio connection is in.
        deadline = time.time() + 30
        while time.time() < deadline:
            stamps = {s for s, k in connection_kinds(self.fake).values() if k == "SND"}
            if len(stamps) >= self.connected:
                break
            time.sleep(0.5)
        else:
            raise AssertionError("only %d of %d panels connected" % (len(stamps), self.connected))

    def measure(self):
        pid = self.program.process.pid
        time.sleep(self.args.settle)
        perf = None
        if self.args.perf_dir:
            os.makedirs(self.args.perf_dir, exist_ok=True)
            data = os.path.join(self.args.perf_dir, "%s-%d.data" % (self.case, self.run_index))
            perf = subprocess.Popen(["perf", "record", "--call-graph", os.environ.get("VP_PERF_CALL_GRAPH", "fp"), "-q", "-o", data, "-p", str(pid), "--",
                                     "sleep", str(self.args.seconds)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        load0 = loadavg()
        threads0 = thread_ticks(pid)
        total0, _ = cpu_ticks("/proc/%d/stat" % pid)
        wakeups0 = wakeups(pid)
        bytes0 = socket_bytes_read(self.fake.port)
        t0 = time.monotonic()
        time.sleep(self.args.seconds)
        total1, _ = cpu_ticks("/proc/%d/stat" % pid)
        wakeups1 = wakeups(pid)
        threads1 = thread_ticks(pid)
        bytes1 = socket_bytes_read(self.fake.port)
        elapsed = time.monotonic() - t0
        load1 = loadavg()
        if perf:
            perf.wait()
        if self.program.process.poll() is not None:
            raise AssertionError("the program ended during the window")
        by_name = {}
        main_name = threads1.get(pid, (0, ""))[1]
        for tid, (ticks, name) in threads1.items():
            start = threads0.get(tid, (0, name))[0]
            # Threads that did not name themselves carry the program's name (PortAudio's
            # callback thread is one of them).
            key = "main" if tid == pid else ("unnamed" if name == main_name else name)
            by_name[key] = by_name.get(key, 0.0) + (ticks - start) / CLK_TCK / elapsed * 100.0
        return {
            "cpu": (total1 - total0) / CLK_TCK / elapsed * 100.0,
            "threads": by_name,
            "wakeups": (wakeups1 - wakeups0) / elapsed,
            "rss": memory_mb(pid, "VmRSS"),
            "hwm": memory_mb(pid, "VmHWM"),
            "frames": frames_per_panel(self.fake, bytes0, bytes1, elapsed),
            "load": (load0 + load1) / 2.0,
        }

    def close(self):
        self.program.close_window(self.window)
        self.program.wait_exit(30)


def describe_frames(frames, connected):
    if connected == 0:
        return "-"
    if len(frames) < connected:
        return "only %d of %d panels streamed" % (len(frames), connected)
    sound = [f[0] for f in frames]
    water = [f[1] for f in frames]
    return "sound %.1f..%.1f/s (of %.1f), waterfall %.1f..%.1f/s (of %.0f)" % (
        min(sound), max(sound), SOUND_FPS, min(water), max(water), WATERFALL_FPS)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("fake")
    parser.add_argument("sandbox")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--settle", type=float, default=8.0, help="seconds between the connects and the window")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--perf-dir")
    args = parser.parse_args()
    missing = harness.missing_tool(["Xvfb", "xdotool", "import", "convert", "pulseaudio", "pactl", "ss"])
    if missing:
        print("panels_bench: %s is not available" % missing)
        return 2
    cases = [c for c in args.cases.split(",") if c]
    for c in cases:
        if c not in CASES:
            parser.error("unknown case %r" % c)

    print("-- the real program under Xvfb, sound through the audio sandbox, %g s windows, %d CPUs"
          % (args.seconds, os.cpu_count()))
    summary = []
    for case in cases:
        panels, connected = CASES[case]
        results = []
        for run_index in range(1, args.runs + 1):
            with Run(args, case, run_index) as run:
                run.start_program()
                run.connect_panels()
                r = run.measure()
                run.close()
            results.append(r)
            threads = ", ".join("%s %.2f" % (name, share) for name, share in
                                sorted(r["threads"].items(), key=lambda kv: -kv[1]) if share >= 0.01)
            print("%-7s run %d: %5.2f %% of one core, RSS %6.1f MB (peak %6.1f), load %.1f; %s"
                  % (case, run_index, r["cpu"], r["rss"], r["hwm"], r["load"],
                     describe_frames(r["frames"], connected)))
            print("                threads (%% of one core): %s; main thread woken %.0f/s" % (threads, r["wakeups"]))
            sys.stdout.flush()
        summary.append((case, panels, connected, results))

    print("\n-- summary (median of the runs)")
    print("%-7s %6s %9s %8s %8s %6s  %s" % ("case", "panels", "connected", "CPU %", "RSS MB", "load", "frames per panel"))
    for case, panels, connected, results in summary:
        print("%-7s %6d %9d %8.2f %8.1f %6.1f  %s" % (
            case, panels, connected, statistics.median(r["cpu"] for r in results),
            statistics.median(r["rss"] for r in results), statistics.median(r["load"] for r in results),
            describe_frames(min(results, key=lambda r: min((f[0] for f in r["frames"]), default=0))["frames"],
                            connected)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
