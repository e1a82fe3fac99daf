#!/usr/bin/python3
"""How promptly the running program answers while many receivers stream: the real program under
its own Xvfb, playing through a private sound system (tools/audio-sandbox, one null sink
"SpeakersA" that every panel plays on), its first N panels pointed at the fake receiver by a
pre-seeded preferences file (the first with its Network box ticked) and connected with Edit >
Connect To All KiwiSDRs (Ctrl+K, one panel every 2 s), as a user does. Connect To All leaves the
last panel's tab on screen. Once every panel streams and --settle seconds have passed, it measures:

  udp    the first panel's UDP audio stream, seen by a program on this host: "staud:1" to
         127.0.0.1:58284, packets of 1028 bytes (512 samples at 12000/s, so one every 42.7 ms)
         caught on 127.0.0.1:58286 over --udp-seconds after --udp-settle seconds; the median and
         largest gap between packets and how many gaps were under 5 ms (a burst).
  input  real X input through XTest, --input-tries tries of each kind, 50-150 ms (random) apart:
           click  a click on the Mute check box of the panel on screen, until the box's pixels
                  change;
           key    Space on the Mute box (it has the keyboard focus after the clicks), until its
                  pixels change;
           menu   a click on the mode drop-down, until its popup window is mapped (MapNotify);
                  then Escape closes it.
         Each time runs from the flush of the XTest request to the answer: for pixels, the
         DAMAGE event on the program's window over the box whose drawing changed the box's pixels
         (compared with a GetImage taken before the input), with a GetImage every 1 ms as well in
         case no event comes; for the popup, the MapNotify on the root window. Median, 90th and
         99th percentile (nearest rank), worst, and how many answered within 20 ms.
         The same measure against a bare X client of our own (a Python process that redraws or
         maps a window the moment the input reaches it; --floor-tries of each kind) shows what
         the measuring chain itself adds: the "floor" line.
  a11y   a screen reader's find-and-press of the Mute box, --a11y-tries times: walk the
         accessibility tree (AT-SPI over D-Bus) from the application down to the showing check
         box named "Mute" (subtrees that are not showing are not entered, as a screen reader
         reads what is on screen; the client's cache is cleared before each try, so every step is
         a round trip to the program), press it (doAction(0)), and poll its state every 10 ms
         until CHECKED has flipped. Median and worst; a try is abandoned at --a11y-cap seconds
         and the part stops after two abandoned tries.
It also prints the machine's load average as each run starts and ends; figures taken while the
machine is busy are noisy.

Every program runs with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (for the a11y part; the same for
every program compared). The runs alternate between the programs (A B A B ...) so that the
machine's state weighs on each alike. The UDP ports are fixed: the machine-wide lock
/tmp/velmora-fixed-ports.lock is held while a program runs.

  responsiveness_bench.py [--programs BINARY[:FAKE_KIWI] ...] [--receivers 24[,2]] [--runs 1]
                          [--parts udp,input,a11y] [--settle 5] [--udp-seconds 30]
                          [--udp-settle 2] [--input-tries 100] [--floor-tries 30]
                          [--a11y-tries 10] [--a11y-cap 120] [--sandbox tools/audio-sandbox]

A program's fake receiver is FAKE_KIWI when given, else tools/fake-kiwi or fake-kiwi beside the
binary. By default: build/velmora-pro of this tree, then /tmp/base/velmora-pro when present.
It runs under Debian's /usr/bin/python3 (python3-pyatspi, python3-xlib) inside a D-Bus session
of its own, with an accessibility bus of its own (tools/accessible-session; a session the caller
may have is not used, so the accessibility registry knows only the program measured), and starts
itself that way when run plainly:
  bench/responsiveness_bench.py --programs build/velmora-pro /tmp/base/velmora-pro --runs 2
"""

import argparse
import fcntl
import math
import os
import random
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SELF = os.path.abspath(__file__)
HERE = os.path.dirname(SELF)
ROOT = os.path.dirname(HERE)
SYSTEM_PYTHON = "/usr/bin/python3"
SESSION_MARK = "VELMORA_RESPONSIVENESS_BENCH_SESSION"


def reexecute():
    """Runs this script again under Debian's Python inside a D-Bus session of its own, with an
    accessibility bus of its own (tools/accessible-session; both end when the script does)."""
    if "--reference-client" in sys.argv or os.environ.get(SESSION_MARK):
        return
    if shutil.which("dbus-run-session") is None or not os.access(SYSTEM_PYTHON, os.X_OK):
        print("responsiveness_bench: needs dbus-run-session and %s" % SYSTEM_PYTHON)
        sys.exit(2)
    os.environ[SESSION_MARK] = "1"
    session = os.path.join(ROOT, "tools", "accessible-session")
    os.execv(session, [session, SYSTEM_PYTHON, SELF] + sys.argv[1:])


if __name__ == "__main__":
    reexecute()

from Xlib import X, XK, display  # noqa: E402  (python3-xlib)
from Xlib.ext import damage  # noqa: E402  (XTest and DAMAGE are loaded with each display)

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

# The panel's geometry (inside the panel): its waterfall, found on screen as the first wide black
# area, the Mute check box and the mode drop-down.
WATERFALL_AT = (9, 228)
MUTE = (981, 3, 58, 20)
MODE_MENU = (1, 72, 80, 20)
SINK = b"SpeakersA"
LOCK_PATH = "/tmp/velmora-fixed-ports.lock"
COMMAND_PORT, AUDIO_PORT = 58284, 58286
PACKET_BYTES = 1028
PACKET_MS = 512 / 12000.0 * 1000.0
ANSWER_MS = 20.0
INPUT_CAP_S = 2.0
# Where the bare reference client puts its window: below the program's window.
REFERENCE_AT = (40, 760)


def loadavg():
    return "%.2f %.2f %.2f" % os.getloadavg()


def percentile(values, p):
    """Nearest-rank percentile of values (not empty)."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100.0 * len(ordered)) - 1)]


def networked_device_record(address, port, device):
    """A receiver record with the factory settings, the receiver's address and port, the sound
    device, and the UDP link (Network box) on."""
    record = harness.receiver_record(address, port, device)
    # After the address: port, frequency, mode and volume (20 bytes), device, name and location
    # (each with its length byte), waterfall gain and offset, squelch and its time (16 bytes).
    at = 4600 + 1 + len(address) + 20 + 3 + len(device) + 16
    return record[:at] + b"\x01" + record[at + 1:]


# ---- The bare reference client: answers at once, so the measure of it is the measuring's own cost.

def reference_client(display_name, x, y):
    """A window of two halves: a button press or a key (other than Escape) on it repaints the
    left half in the other colour; a press on the right half maps a small popup window, Escape
    unmaps it. Prints "ready <window>" once mapped; runs until killed."""
    d = display.Display(display_name)
    screen = d.screen()
    root = screen.root
    window = root.create_window(x, y, 120, 40, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                background_pixel=screen.white_pixel, override_redirect=True,
                                event_mask=X.ButtonPressMask | X.KeyPressMask | X.ExposureMask)
    popup = root.create_window(x, y + 50, 120, 60, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                               background_pixel=screen.black_pixel, override_redirect=True)
    gc = window.create_gc(foreground=screen.black_pixel)
    escape = d.keysym_to_keycode(XK.string_to_keysym("Escape"))
    dark = False
    window.map()
    d.sync()
    print("ready %d" % window.id, flush=True)

    def repaint():
        gc.change(foreground=screen.black_pixel if dark else screen.white_pixel)
        window.fill_rectangle(gc, 0, 0, 60, 40)

    while True:
        event = d.next_event()
        if event.type == X.ButtonPress and event.event_x >= 60:
            popup.map()
        elif event.type == X.KeyPress and event.detail == escape:
            popup.unmap()
        elif event.type in (X.ButtonPress, X.KeyPress):
            dark = not dark
            repaint()
        elif event.type == X.Expose:
            repaint()
        d.flush()


class ReferenceClient:
    def __init__(self, display_name):
        self.process = subprocess.Popen([sys.executable, SELF, "--reference-client", display_name,
                                         str(REFERENCE_AT[0]), str(REFERENCE_AT[1])],
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if line[:1] != ["ready"]:
            self.stop()
            raise RuntimeError("the reference client did not start")
        self.window = int(line[1])

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


# ---- X input: XTest in, pixels and window maps out.

class XProbe:
    """Two connections to the display: one sends input and reads pixels, the other only receives
    events (damage on the watched windows, maps and unmaps of top-level windows), so an event is
    stamped the moment it arrives."""

    def __init__(self, display_name):
        self.c = display.Display(display_name)
        self.e = display.Display(display_name)
        for d in (self.c, self.e):
            for ext in ("XTEST", "DAMAGE"):
                if not d.has_extension(ext):
                    raise RuntimeError("the display has no %s extension" % ext)
        self.e.damage_query_version()
        self.damage_code = self.e.query_extension("DAMAGE").first_event
        self.root = self.c.screen().root
        self.e.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.e.sync()
        self.damages = {}
        self.grab_times = []

    def close(self):
        for d in (self.c, self.e):
            d.close()

    def watch(self, window):
        """Damage events of the window (raw rectangles, in the window's coordinates)."""
        if window not in self.damages:
            self.damages[window] = self.e.create_resource_object("window", window).damage_create(
                damage.DamageReportRawRectangles)
            self.e.sync()

    def to_root(self, window, x, y):
        r = self.root.translate_coords(self.c.create_resource_object("window", window), x, y)
        return r.x, r.y

    def grab(self, area):
        x, y, w, h = area
        t = time.perf_counter()
        data = self.root.get_image(x, y, w, h, X.ZPixmap, 0xffffffff).data
        self.grab_times.append(time.perf_counter() - t)
        return data

    def events(self, timeout):
        """[(arrival, event)] of what arrives within timeout (what is queued already at once)."""
        if not self.e.pending_events():
            readable, _, _ = select.select([self.e], [], [], timeout)
            if not readable:
                return []
        now = time.perf_counter()
        out = []
        while self.e.pending_events():
            out.append((now, self.e.next_event()))
        return out

    def drain(self):
        self.e.sync()
        while self.e.pending_events():
            self.e.next_event()

    def move(self, x, y):
        self.c.xtest_fake_input(X.MotionNotify, x=x, y=y)
        self.c.sync()

    def focus(self, window):
        self.c.create_resource_object("window", window).set_input_focus(X.RevertToParent, X.CurrentTime)
        self.c.sync()

    def keycode(self, name):
        return self.c.keysym_to_keycode(XK.string_to_keysym(name))

    def send(self, events):
        """Sends the XTest events; returns the time right after the flush."""
        for kind, detail in events:
            self.c.xtest_fake_input(kind, detail)
        self.c.flush()
        return time.perf_counter()

    def pixel_try(self, window, box, inputs):
        """Seconds from the input to a change of the pixels of `box` (x, y, w, h in the window),
        or None when nothing changed within INPUT_CAP_S."""
        bx, by, bw, bh = box
        area = self.to_root(window, bx, by) + (bw, bh)
        damage_id = self.damages[window]
        self.drain()
        before = self.grab(area)
        start = self.send(inputs)
        drawn = None  # the arrival of the first damage over the box since the last unchanged look
        while time.perf_counter() - start < INPUT_CAP_S:
            for arrival, ev in self.events(0.001):
                if ev.type == self.damage_code and ev.damage == damage_id and drawn is None:
                    a = ev.area
                    if a.x < bx + bw and bx < a.x + a.width and a.y < by + bh and by < a.y + a.height:
                        drawn = arrival
            looked = time.perf_counter()
            if self.grab(area) != before:
                return (drawn if drawn is not None else looked) - start
            drawn = None
        return None

    def map_try(self, press, ignore):
        """Seconds from the input to the map of a new top-level window (not one of `ignore`), and
        that window; (None, None) when none was mapped within INPUT_CAP_S."""
        self.drain()
        start = self.send(press)
        while time.perf_counter() - start < INPUT_CAP_S:
            for arrival, ev in self.events(0.005):
                if ev.type == X.MapNotify and ev.window.id not in ignore:
                    return arrival - start, ev.window.id
        return None, None

    def wait_unmap(self, window, timeout=INPUT_CAP_S):
        end = time.perf_counter() + timeout
        while time.perf_counter() < end:
            for _, ev in self.events(0.005):
                if ev.type == X.UnmapNotify and ev.window.id == window:
                    return True
        return False


def pause():
    time.sleep(random.uniform(0.05, 0.15))


def input_kinds(probe, window, check_box, menu, tries, ignore):
    """{kind: [seconds or None]} of clicks and Space on the check box (x, y, w, h in the window:
    pixels) and clicks on the menu (its popup's map)."""
    results = {}
    bx, by, bw, bh = check_box
    probe.watch(window)
    probe.move(*probe.to_root(window, bx + 8, by + bh // 2))
    time.sleep(0.5)  # the pointer's arrival has been drawn
    results["click"] = []
    for _ in range(tries):
        pause()
        results["click"].append(probe.pixel_try(window, check_box,
                                                [(X.ButtonPress, 1), (X.ButtonRelease, 1)]))
    probe.focus(window)
    time.sleep(0.3)
    space = probe.keycode("space")
    results["key"] = []
    for _ in range(tries):
        pause()
        results["key"].append(probe.pixel_try(window, check_box, [(X.KeyPress, space), (X.KeyRelease, space)]))
    mx, my, mw, mh = menu
    probe.move(*probe.to_root(window, mx + mw // 2, my + mh // 2))
    time.sleep(0.5)
    escape = probe.keycode("Escape")
    results["menu"] = []
    for _ in range(tries):
        pause()
        seconds, popup = probe.map_try([(X.ButtonPress, 1)], ignore)
        probe.send([(X.ButtonRelease, 1)])
        results["menu"].append(seconds)
        time.sleep(0.02)
        probe.send([(X.KeyPress, escape), (X.KeyRelease, escape)])
        if popup is None:
            time.sleep(0.5)  # a popup that came late has been closed by now
        elif not probe.wait_unmap(popup):
            raise AssertionError("the popup did not close on Escape")
    return results


def describe_times(times):
    """median / 90th / 99th / worst in ms, and how many within ANSWER_MS."""
    answered = [t * 1000.0 for t in times if t is not None]
    missed = len(times) - len(answered)
    if not answered:
        return "no answer in %d tries" % len(times)
    within = sum(1 for t in answered if t <= ANSWER_MS)
    text = "median %6.2f, p90 %6.2f, p99 %6.2f, worst %6.2f ms; %3d of %d within %g ms" % (
        statistics.median(answered), percentile(answered, 90), percentile(answered, 99), max(answered),
        within, len(times), ANSWER_MS)
    if missed:
        text += " (%d unanswered in %g s)" % (missed, INPUT_CAP_S)
    return text


# ---- Accessibility.

class CapReached(Exception):
    pass


def accessible_application(pyatspi, name, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    raise AssertionError("the program is not in the accessibility tree")


def find_showing(pyatspi, app, role, name, deadline):
    """The first showing object of that role and name, walking from the application and only
    into showing objects; (object, objects looked at)."""
    stack, seen = [app], 0
    while stack:
        if time.monotonic() > deadline:
            raise CapReached()
        node = stack.pop()
        seen += 1
        if node is not app and not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        if node.getRole() == role and node.name == name:
            return node, seen
        children = []
        for i in range(node.childCount):
            if time.monotonic() > deadline:
                raise CapReached()
            child = node.getChildAtIndex(i)
            if child is not None:
                children.append(child)
        stack.extend(reversed(children))
    return None, seen


def accessibility_presses(pyatspi, tries, cap):
    """[(seconds or None when over the cap, objects looked at)] of find-and-press tries."""
    app = accessible_application(pyatspi, "Velmora Pro")
    out, over = [], 0
    for _ in range(tries):
        try:
            app.clear_cache()
        except AttributeError:
            pass
        start = time.monotonic()
        deadline = start + cap
        try:
            box, seen = find_showing(pyatspi, app, pyatspi.ROLE_CHECK_BOX, "Mute", deadline)
            if box is None:
                raise AssertionError("no Mute check box on screen")
            was = box.getState().contains(pyatspi.STATE_CHECKED)
            box.queryAction().doAction(0)
            while box.getState().contains(pyatspi.STATE_CHECKED) == was:
                if time.monotonic() > deadline:
                    raise CapReached()
                time.sleep(0.01)
            out.append((time.monotonic() - start, seen))
        except CapReached:
            out.append((None, None))
            over += 1
            if over >= 2:
                break
    return out


# ---- UDP audio.

def udp_gaps(audio, settle, seconds):
    """Gaps (ms) between the stream's packets after `settle` s, over `seconds` s; and the count of
    packets that were not 1028 bytes."""
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        audio.setblocking(False)
        try:
            while True:
                audio.recv(70000)
        except BlockingIOError:
            pass
        peer.sendto(b"staud:1", ("127.0.0.1", COMMAND_PORT))
        arrivals, odd = [], 0
        audio.settimeout(2.0)
        first = None
        while True:
            try:
                packet = audio.recv(70000)
            except socket.timeout:
                break
            now = time.monotonic()
            if first is None:
                first = now
            if now - first >= settle:
                arrivals.append(now)
                odd += len(packet) != PACKET_BYTES
            if now - first >= settle + seconds:
                break
        peer.sendto(b"staud:0", ("127.0.0.1", COMMAND_PORT))
    finally:
        peer.close()
    return [(b - a) * 1000.0 for a, b in zip(arrivals, arrivals[1:])], odd


def describe_gaps(gaps, odd):
    if not gaps:
        return "no packets"
    text = "%d gaps: median %.1f ms (nominal %.1f), largest %.1f ms, smallest %.1f ms, %d under 5 ms" % (
        len(gaps), statistics.median(gaps), PACKET_MS, max(gaps), min(gaps), sum(1 for g in gaps if g < 5.0))
    if odd:
        text += "; %d packets not %d bytes" % (odd, PACKET_BYTES)
    return text


# ---- One start of one program.

class Run:
    def __init__(self, args, label, binary, fake_binary, receivers):
        self.args, self.label, self.binary, self.fake_binary = args, label, binary, fake_binary
        self.receivers = receivers
        self.work = tempfile.mkdtemp(prefix="velmora-bench-")
        self.lock = self.sound = self.fake = self.x = self.home = self.program = self.audio = None
        self.reference = self.probe = None

    def __enter__(self):
        self.lock = open(LOCK_PATH, "a")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.sound = harness.AudioSandbox(self.args.sandbox, [SINK.decode()])
        self.fake = harness.FakeReceiver(self.fake_binary, os.path.join(self.work, "fake.log"))
        self.x = harness.Xvfb()
        self.home = harness.Home()
        self.audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.audio.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.audio.bind(("127.0.0.1", AUDIO_PORT))
        return self

    def __exit__(self, *exc):
        if self.program:
            self.program.kill()
        for part in (self.reference, self.fake, self.x, self.sound):
            if part:
                part.stop()
        if self.probe:
            try:
                self.probe.close()
            except Exception:
                pass
        if self.audio:
            self.audio.close()
        if self.home:
            self.home.remove()
        if self.lock:
            self.lock.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def streaming(self):
        return len({c for c, k, e, t in self.fake.entries()
                    if k == "SND" and e == "CMD" and t.startswith("SET AR OK")})

    def start(self):
        first = networked_device_record(b"127.0.0.1", self.fake.port, SINK)
        others = harness.receiver_record(b"127.0.0.1", self.fake.port, SINK)
        records = [first] + [others] * (self.receivers - 1)
        records += [harness.default_record()] * (100 - len(records))
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(harness.make_prefs(self.receivers, records))
        env = dict(self.sound.env)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.program = harness.Program(self.binary, self.x.display, self.home, env)
        self.window = self.program.wait_window()[0]
        time.sleep(1.0)
        shot = os.path.join(self.work, "panel.png")
        harness.screenshot(self.x.display, shot, self.window)
        found = harness.black_area(shot)
        if found is None:
            raise AssertionError("no waterfall on screen")
        self.panel = (found[0] - WATERFALL_AT[0], found[1] - WATERFALL_AT[1])
        self.program.key(self.window, "ctrl+k")
        harness.wait_until("%d panels streaming" % self.receivers,
                           lambda: self.streaming() >= self.receivers, 2.0 * self.receivers + 40)
        time.sleep(self.args.settle)

    def in_panel(self, box):
        return (self.panel[0] + box[0], self.panel[1] + box[1]) + tuple(box[2:])

    def measure_input(self):
        self.probe = XProbe(self.x.display)
        self.reference = ReferenceClient(self.x.display)
        floor = input_kinds(self.probe, self.reference.window, (0, 0, 60, 40), (60, 0, 60, 40),
                            self.args.floor_tries, {self.reference.window})
        self.reference.stop()
        self.reference = None
        self.probe.grab_times.clear()
        program = input_kinds(self.probe, self.window, self.in_panel(MUTE), self.in_panel(MODE_MENU),
                              self.args.input_tries, {self.window})
        look = statistics.median(self.probe.grab_times) * 1000.0
        return floor, program, look

    def close(self):
        if self.program.process.poll() is not None:
            raise AssertionError("the program ended during the run")
        self.program.close_window(self.window)
        self.program.wait_exit(60)


def measure_run(args, parts, pyatspi, run, head, entry):
    """The chosen parts on a started run; prints each result and adds it to entry."""
    if "udp" in parts:
        gaps, odd = udp_gaps(run.audio, args.udp_settle, args.udp_seconds)
        entry["udp"].append((gaps, odd))
        print("%s: UDP audio   %s" % (head, describe_gaps(gaps, odd)))
        sys.stdout.flush()
    if "input" in parts:
        floor, measured, look = run.measure_input()
        for kind in ("click", "key", "menu"):
            print("%s: X %-5s   %s" % (head, kind, describe_times(measured[kind])))
            print("%s:   floor     %s" % (head, describe_times(floor[kind])))
            entry["input"].setdefault(kind, []).extend(measured[kind])
        print("%s:   one look at the box's pixels (GetImage) takes %.2f ms (median)" % (head, look))
        sys.stdout.flush()
    if "a11y" in parts:
        presses = accessibility_presses(pyatspi, args.a11y_tries, args.a11y_cap)
        entry["a11y"].extend(p for p, _ in presses)
        shown = ", ".join("%.2f" % p if p is not None else ">%g" % args.a11y_cap for p, _ in presses)
        seen = {s for _, s in presses if s is not None}
        walked = " (%s objects walked)" % "/".join(map(str, sorted(seen))) if seen else ""
        print("%s: a11y press  %s s%s" % (head, shown, walked))


def program_list(args):
    programs = args.programs or [p for p in (os.path.join(ROOT, "build", "velmora-pro"), "/tmp/base/velmora-pro")
                                 if os.path.exists(p)]
    out = []
    for text in programs:
        binary, _, fake = text.partition(":")
        binary = os.path.abspath(binary)
        if not fake:
            folder = os.path.dirname(binary)
            fake = next((f for f in (os.path.join(folder, "tools", "fake-kiwi"), os.path.join(folder, "fake-kiwi"))
                         if os.path.exists(f)), "")
        for path in (binary, fake):
            if not path or not os.access(path, os.X_OK):
                raise SystemExit("responsiveness_bench: no program or fake receiver for %r" % text)
        out.append((binary, os.path.abspath(fake)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--programs", nargs="+", metavar="BINARY[:FAKE_KIWI]")
    parser.add_argument("--receivers", default="24", help="receivers connected, comma-separated cases")
    parser.add_argument("--runs", type=int, default=1, help="starts of each program for each case")
    parser.add_argument("--parts", default="udp,input,a11y")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds after every panel streams")
    parser.add_argument("--udp-seconds", type=float, default=30.0)
    parser.add_argument("--udp-settle", type=float, default=2.0)
    parser.add_argument("--input-tries", type=int, default=100)
    parser.add_argument("--floor-tries", type=int, default=30)
    parser.add_argument("--a11y-tries", type=int, default=10)
    parser.add_argument("--a11y-cap", type=float, default=120.0)
    parser.add_argument("--sandbox", default=os.path.join(ROOT, "tools", "audio-sandbox"))
    args = parser.parse_args()
    # A plain kill ends the runs as Ctrl+C does: what a run started is stopped on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    missing = harness.missing_tool(["Xvfb", "xdotool", "import", "convert", "pulseaudio", "pactl"])
    if missing:
        print("responsiveness_bench: %s is not available" % missing)
        return 2
    parts = [p for p in args.parts.split(",") if p]
    for p in parts:
        if p not in ("udp", "input", "a11y"):
            parser.error("unknown part %r" % p)
    pyatspi = None
    if "a11y" in parts:
        import pyatspi
    cases = [int(n) for n in args.receivers.split(",") if n]
    if any(not 1 <= n <= 100 for n in cases):
        parser.error("receivers: 1 to 100")
    programs = program_list(args)
    labels = [chr(ord("A") + i) for i in range(len(programs))]

    print("-- responsiveness of the real program under Xvfb, %d CPUs; programs:" % os.cpu_count())
    for label, (binary, fake) in zip(labels, programs):
        print("   %s  %s (fake receiver %s)" % (label, binary, fake))
    summary = {}
    for receivers in cases:
        for run_index in range(1, args.runs + 1):
            for label, (binary, fake) in zip(labels, programs):
                head = "%s N=%d run %d" % (label, receivers, run_index)
                print("\n%s: load average %s at the start" % (head, loadavg()))
                sys.stdout.flush()
                entry = summary.setdefault((receivers, label), {"udp": [], "input": {}, "a11y": []})
                try:
                    with Run(args, label, binary, fake, receivers) as run:
                        run.start()
                        measure_run(args, parts, pyatspi, run, head, entry)
                        run.close()
                    ended = ""
                except Exception as e:  # the other runs go on; the failure is in the report
                    ended = " (the run failed: %s)" % (str(e).strip().splitlines() or [type(e).__name__])[0][:300]
                print("%s: load average %s at the end%s" % (head, loadavg(), ended))
                sys.stdout.flush()

    print("\n-- summary (all runs of a program pooled)")
    for (receivers, label), entry in sorted(summary.items()):
        head = "%s N=%-3d" % (label, receivers)
        if entry["udp"]:
            gaps = [g for gs, _ in entry["udp"] for g in gs]
            print("%s UDP audio   %s" % (head, describe_gaps(gaps, sum(o for _, o in entry["udp"]))))
        for kind, times in entry["input"].items():
            print("%s X %-5s   %s" % (head, kind, describe_times(times)))
        if entry["a11y"]:
            done = [p for p in entry["a11y"] if p is not None]
            over = len(entry["a11y"]) - len(done)
            text = ("median %.2f s, worst %.2f s" % (statistics.median(done), max(done))) if done else "none finished"
            if over:
                text += "; %d tries over the %g s cap" % (over, args.a11y_cap)
            print("%s a11y press  %s (%d tries)" % (head, text, len(entry["a11y"])))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--reference-client":
        reference_client(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(main())
