"""Shared pieces of the end-to-end tests: a private X display, the real program started the way a
user starts it (with its own home folder), waits that name a program that has ended, window
lookup and closing through the window manager protocol, screenshots, and a reader of the
preferences file."""

import ctypes
import http.server
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PREFS_NAME = "VelmoraPro Prefs"


class Xvfb:
    """A virtual X display on a free number, stopped with stop(). It never resets: by default an X
    server resets when its last client leaves, and a program (or xdotool) connecting during the
    reset is refused ("could not connect to display"), which a loaded machine makes likely. Its
    keys never repeat: xdotool starved of CPU may hold a key past the repeat delay, which would
    type it twice; the display's own keyboard control is read to make sure."""

    def __init__(self, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp", "-noreset", "-r"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            number = b""
            with os.fdopen(read_fd, "rb") as pipe:
                while not number.endswith(b"\n"):
                    chunk = pipe.read(1)
                    if not chunk:
                        raise RuntimeError("Xvfb did not start")
                    number += chunk
            self.display = ":" + number.decode().strip()
            if keys_repeat(self.display):
                raise RuntimeError("the display %s repeats held keys" % self.display)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class ProgramCase(unittest.TestCase):
    """A test of the running program. Each test has a work folder, a home folder and
    `self.program` (None until the test starts it). Whatever the test starts, the program
    included, it hands to `keep` as it starts it; after the test, what was kept is stopped, the
    latest first, then the folders go."""

    work_prefix = "velmora-e2e-"

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix=self.work_prefix)
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.program = None

    def keep(self, thing):
        """Stops `thing` (anything with a stop()) after the test; returns it."""
        self.addCleanup(thing.stop)
        return thing

    def launch(self, binary, display, extra_env=None):
        """Starts the program in the test's home, hands it to `keep` and makes it `self.program`."""
        self.program = self.keep(Program(binary, display, self.home, extra_env))
        return self.program

    def launch_with_records(self, binary, display, records, extra_env=None):
        """Starts the program with one tab per receiver record given (the factory settings in the
        other slots); returns its window, half a second after it showed."""
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(make_prefs(len(records), records + [default_record()] * (100 - len(records))))
        window = self.launch(binary, display, extra_env).wait_window()[0]
        time.sleep(0.5)
        return window


class Home:
    """A private home folder with the program's folders inside."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="velmora-e2e-")
        self.config = os.path.join(self.path, "config")
        self.data = os.path.join(self.path, "data")
        self.runtime = os.path.join(self.path, "runtime")
        # A private runtime folder: no sound server of the session is reachable from here, so
        # the machine's ALSA configuration offers no output device unless a test brings one.
        os.makedirs(self.runtime, mode=0o700)

    @property
    def prefs(self):
        return os.path.join(self.config, PREFS_NAME)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


# The programs started and still running as far as their tests know: every wait fails at once
# when one of them has ended. wait_exit(), terminate() and kill() take a program off.
_running = []


class Program:
    """The real program, its standard output and error kept together in a file. stop() (or
    kill()) ends it for good."""

    def __init__(self, binary, display, home, extra_env=None):
        env = dict(os.environ)
        env.update({
            "DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": home.path,
            "XDG_CONFIG_HOME": home.config, "XDG_DATA_HOME": home.data,
            "XDG_RUNTIME_DIR": home.runtime,
        })
        env.pop("PULSE_SERVER", None)
        env.pop("ALSA_CONFIG_PATH", None)
        # No receiver directory download (and so no failure box on a machine without internet)
        # unless a test serves a directory page of its own.
        env["VELMORA_DIRECTORY_URL"] = ""
        # No update check (and so no request leaving the machine) unless a test serves a version
        # service of its own.
        env["VELMORA_UPDATE_URL"] = ""
        if extra_env:
            env.update(extra_env)
        self.display = display
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([binary], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        _running.append(self)

    def wait_window(self, title="Velmora Pro", timeout=20):
        """The program's visible windows of that title, once there is one."""
        def found():
            return [int(w) for w in xdotool(self.display, "search", "--onlyvisible", "--name", "^%s$" % title)]
        return wait_until("a window named %r" % title, found, timeout)

    def output(self):
        """What the program wrote to its standard output and error so far. Read at an offset of
        its own: the program writes through the same open file, and moving the file's offset
        under it would make it write over what it wrote before."""
        fd = self.log.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode(errors="replace")

    def last_lines(self, count=20):
        lines = self.output().splitlines()[-count:]
        return "\n".join("  | " + line for line in lines) if lines else "  (nothing)"

    def how_ended(self):
        """None while the program runs; else its exit status or the signal that ended it."""
        status = self.process.poll()
        if status is None:
            return None
        if status < 0:
            return "ended by signal %d (%s)" % (-status, signal.Signals(-status).name)
        return "ended with exit status %d" % status

    def shown(self):
        """How the program is at this moment: its process state and CPU time, the titles of its
        windows on screen (a schedule window's carries its UTC clock, whether it is enabled and
        its state) and the time."""
        how = self.how_ended()
        if how is None:
            try:
                with open("/proc/%d/stat" % self.process.pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
                how = "is running (state %s, %.1f s of CPU)" % (fields[0], cpu)
            except (OSError, IndexError, ValueError):
                how = "is running"
        try:
            titles = [xdotool_text(self.display, "getwindowname", window) or "(untitled)"
                      for window in xdotool(self.display, "search", "--onlyvisible", "--pid", self.process.pid)]
            windows = "; ".join(repr(title) for title in titles) or "none"
        except (OSError, subprocess.SubprocessError) as e:
            windows = "not read (%s)" % e
        return ("the program (pid %d) %s at %s UTC; its windows on screen: %s"
                % (self.process.pid, how, time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()), windows))

    def key(self, window, keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)],
                       env=dict(os.environ, DISPLAY=self.display), check=False)
        subprocess.run(["xdotool", "key", keys],
                       env=dict(os.environ, DISPLAY=self.display), check=True)

    def close_window(self, window):
        close_window(self.display, window)

    def terminate(self, how=signal.SIGTERM):
        """Sends the program a signal meant to end it."""
        self._ends()
        self.process.send_signal(how)

    def wait_exit(self, timeout=20):
        """The program's exit status, once it has ended."""
        self._ends()
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            shown = self.shown()
            self.process.kill()
            raise AssertionError("the program did not end within %g s: %s\nits last output:\n%s"
                                 % (timeout, shown, self.last_lines()))

    def kill(self):
        self._ends()
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()

    stop = kill

    def _ends(self):
        if self in _running:
            _running.remove(self)


def xdotool_text(display, *arguments):
    """What xdotool prints, less the line end."""
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=10).stdout.rstrip("\n")


def xdotool(display, *arguments):
    """What xdotool prints, split at blanks."""
    return xdotool_text(display, *arguments).split()


def check_running(what):
    """Fails at once when a program the test left running has ended, naming its exit status or
    signal and its last lines of output."""
    for program in list(_running):
        how = program.how_ended()
        if how:
            raise AssertionError("the program (pid %d) %s while waiting for %s; its last output:\n%s"
                                 % (program.process.pid, how, what, program.last_lines()))


def poll(what, condition, timeout=20, interval=0.1):
    """Calls condition() until it gives something true, and returns that; when the time is up,
    returns what it gives at a last call made after the deadline. Fails at once when a running
    program has ended (check_running)."""
    deadline = time.monotonic() + timeout
    while True:
        last = time.monotonic() >= deadline
        found = condition()
        if found:
            return found
        check_running(what)
        if last:
            return found
        time.sleep(max(0.0, min(interval, deadline - time.monotonic())))


def wait_until(what, condition, timeout=20):
    """Polls condition() until it gives something true, and returns that. Fails at once when a
    running program has ended; when the time is up, fails naming what was awaited, how each
    running program is (Program.shown) and its last lines of output."""
    found = poll(what, condition, timeout)
    if found:
        return found
    raise AssertionError("timed out after %g s waiting for %s%s" % (timeout, what, "".join(
        "\n%s\nits last output:\n%s" % (program.shown(), program.last_lines()) for program in _running)))


def receive_datagram(sock, timeout, what="a datagram"):
    """The next datagram on a UDP socket within timeout s, else None. Fails at once when a running
    program has ended."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if select.select([sock], [], [], max(0.0, min(0.1, left)))[0]:
            return sock.recv(70000)
        check_running(what)
        if left <= 0:
            return None


def wait_process(what, process, timeout):
    """Waits for a helper process (a recorder, say) to end, while the program should be running."""
    wait_until(what, lambda: process.poll() is not None, timeout)


def answer_file_dialog(display, title, path):
    """Types a path into the name field of the program's file dialog of that title (its own Qt
    dialog), confirms it and waits until the dialog has closed."""
    def shown():
        return xdotool(display, "search", "--onlyvisible", "--name", "^%s$" % title)

    dialog = wait_until("the dialog " + title, shown)[0]
    xdotool(display, "windowfocus", "--sync", dialog)
    time.sleep(0.3)
    xdotool(display, "key", "--window", dialog, "ctrl+a")
    xdotool(display, "type", "--delay", 10, path)
    xdotool(display, "key", "Return")
    wait_until("the dialog to close", lambda: not shown())


def screenshot(display, path, window="root"):
    subprocess.run(["import", "-display", display, "-window", str(window), path], check=True)


def image_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True)
    width, height = out.stdout.split()
    return int(width), int(height)


def pixel(path, x, y):
    """The (r, g, b) of one pixel of an image file."""
    out = subprocess.run(["convert", path, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return tuple(out[:3])


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _KeyboardState(ctypes.Structure):
    _fields_ = [("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
                ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
                ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
                ("auto_repeats", ctypes.c_char * 32)]


class _X11:
    """The few calls of libX11 the tests make themselves, on a connection of their own."""

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.dpy = x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.dpy)


def close_window(display, window):
    """Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    with _X11(display) as x:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x.x11.XInternAtom(x.dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x.x11.XInternAtom(x.dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x.x11.XSendEvent(x.dpy, window, 0, 0, ctypes.byref(event))
        x.x11.XFlush(x.dpy)


def keys_repeat(display):
    """Whether the display repeats a key held down, as its keyboard control says."""
    with _X11(display) as x:
        state = _KeyboardState()
        x.x11.XGetKeyboardControl(x.dpy, ctypes.byref(state))
        return state.global_auto_repeat != 0  # AutoRepeatModeOff is 0


# ---- The preferences file: 4,010 bytes of header and count, 100 receiver records, 21 bytes of tail.

def _skip_record(data, at, closing_words=41):
    at += 20 * 230
    at += 1 + data[at]  # address
    at += 4 + 8 + 4 + 4  # port, frequency, mode, volume
    for _ in range(3):  # device, name, location
        at += 1 + data[at]
    at += 4 * 4 + 4 + 8 + 4  # gain, offset, squelch, time; four flags; dead space; play-through
    return at + 4 * closing_words


def record_spans(data):
    """(start, end) of each of the 100 records."""
    spans, at = [], 4010
    for _ in range(100):
        end = _skip_record(data, at)
        spans.append((at, end))
        at = end
    return spans


def prefs_count(data):
    return struct.unpack_from("<i", data, 4006)[0]


def prefs_tail(data):
    width, height, left, top = struct.unpack_from("<iiii", data, len(data) - 21)
    no_update = data[-5]
    last_version = struct.unpack_from("<I", data, len(data) - 4)[0]
    return width, height, left, top, no_update, last_version


def default_record(closing_words=41):
    """The bytes of a receiver record holding the factory settings."""
    cuts = [(-5000, 5000), (-2500, 2500), (-2700, -100), (100, 2700), (300, 700), (470, 530),
            (-6000, 6000), (-2400, -100), (100, 2400), (-4900, 4900), (-4900, 0), (0, 4900),
            (-4900, 4900), (-5000, 5000)]
    out = b""
    for m in range(20):
        if m < 14:
            low, high = cuts[m]
            out += struct.pack("<BiBiiid", 1, 1000, 0, high, low, 50, 6.0) + struct.pack("<i", -130)
        else:
            out += bytes(30)
        out += bytes(200)
    out += b"\x00" + struct.pack("<idIi", 8073, 10000.0, 0, 1000) + b"\x00\x00\x00"
    out += struct.pack("<iiII", 100, 200, 0, 0) + bytes([0, 0, 0, 0]) + struct.pack("<dI", 0.0, 0)
    return out + bytes(4 * closing_words)


def make_prefs(count, records, tail=(1093, 448, 40, 60, 0, 0)):
    width, height, left, top, no_update, last_version = tail
    return (bytes(4000) + b"\x00\x00" + struct.pack("<ii", 0, count) + b"".join(records)
            + struct.pack("<iiii", width, height, left, top) + bytes([no_update])
            + struct.pack("<I", last_version))


# ---- Helpers of the connection test: a receiver record, the panel's place on screen, clicks and
# the private sound system.

def receiver_record(address=b"", port=8073, device=b""):
    """A record with the factory settings but for the receiver's address, port and sound device."""
    record = default_record()
    # After the 20 per-mode blocks: address, port, frequency, mode, volume, then the device name.
    return (record[:4600] + bytes([len(address)]) + address + struct.pack("<i", port) + record[4605:4621]
            + bytes([len(device)]) + device + record[4622:])


def black_area(path, min_run=1000):
    """(x, y) of the top-left pixel of the first row holding min_run black pixels side by side
    (an empty waterfall), or None."""
    width, height = image_size(path)
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    for y in range(height):
        row = raw[3 * width * y: 3 * width * (y + 1)]
        run = start = 0
        for x in range(width):
            if row[3 * x: 3 * x + 3] == b"\0\0\0":
                if run == 0:
                    start = x
                run += 1
                if run >= min_run:
                    return start, y
            else:
                run = 0
    return None


def click(display, window, x, y):
    """A left click at window-relative x, y."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y)], env=env, check=True)
    subprocess.run(["xdotool", "click", "1"], env=env, check=True)


class AudioSandbox:
    """The private sound system of ../shared/tools/audio-sandbox: null sinks shown as named
    devices; env holds what a program needs to see them. Stopped by stop(), and by a watcher
    should the test itself be killed."""

    def __init__(self, tool, sinks):
        self.tool = tool
        self.dir = tempfile.mkdtemp(prefix="velmora-sound-")
        started = subprocess.run([tool, "start", os.path.join(self.dir, "sandbox")] + list(sinks),
                                 capture_output=True, text=True)
        if started.returncode != 0:
            # A daemon that started but never answered is stopped too.
            subprocess.run([tool, "stop", os.path.join(self.dir, "sandbox")], check=False)
            shutil.rmtree(self.dir, ignore_errors=True)
            raise RuntimeError("the sound sandbox did not start: " + started.stderr.strip())
        out = started.stdout
        self.env = {}
        for line in out.splitlines():
            name, value = line.replace("export ", "", 1).split("=", 1)
            self.env[name] = value.strip("'")
        self.watcher = subprocess.Popen(
            ["setsid", "bash", "-c",
             'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3" >/dev/null 2>&1',
             "watcher", str(os.getpid()), tool, os.path.join(self.dir, "sandbox")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def record(self, sink, seconds, path):
        """Starts recording what reaches sink (raw s16le mono 48000/s); returns the process."""
        return subprocess.Popen([self.tool, "record", os.path.join(self.dir, "sandbox"), sink, str(seconds), path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run([self.tool, "stop", os.path.join(self.dir, "sandbox")], check=False)
        self.watcher.kill()  # stopped cleanly: the watcher is not needed any more
        self.watcher.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class LoopbackHttp:
    """An HTTP server on 127.0.0.1 at a free port: answer(path) gives (status, body) for each GET,
    and every request path is recorded in paths. Stopped with stop()."""

    def __init__(self, answer, content_type="text/html"):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                status, body = answer(self.path)
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = "http://127.0.0.1:%d" % self.port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def missing_tool(tools):
    """The first of the named programs that is not on the PATH, or None."""
    return next((tool for tool in tools if shutil.which(tool) is None), None)


def run_tests(missing):
    """Runs the test file's tests, or ends with status 77 (skipped) naming what is missing."""
    if missing:
        print("SKIP: %s is not available" % missing)
        sys.exit(77)
    unittest.main(verbosity=2)


class FakeReceiver:
    """The fake receiver program on a free loopback port, logging to log_path."""

    def __init__(self, binary, log_path, *options):
        self.log_path = log_path
        self.process = subprocess.Popen([binary, "--log", log_path] + list(options), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise AssertionError("fake receiver did not start")
        self.port = int(line)

    def entries(self):
        """(connection, kind, event, text) of every log line."""
        found = []
        with open(self.log_path) as f:
            for line in f:
                m = re.match(r"^\d+ #(\d+) (\S+) (\S+) ?(.*)$", line.rstrip("\n"))
                if m:
                    found.append((int(m.group(1)), m.group(2), m.group(3), m.group(4)))
        return found

    def commands(self, kind):
        """The commands of the first upgraded connection of a kind, keep-alives left out."""
        entries = self.entries()
        ids = [c for c, k, e, _ in entries if e == "REPLY" and k == kind]
        if not ids:
            return []
        return [t for c, _, e, t in entries if c == ids[0] and e == "CMD" and t != "SET keepalive"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


# The panel's Connect button (80 x 20 at 254, 38) and its waterfall (at 9, 228) inside the panel.
CONNECT_CENTRE = (254 + 40, 38 + 10)
WATERFALL_AT = (9, 228)


def click_connect(display, window, workdir):
    """Clicks Connect on the first panel, found on screen by its empty waterfall (the first wide
    black area of the window)."""
    shot = os.path.join(workdir, "before-connect.png")
    screenshot(display, shot, window)
    found = black_area(shot)
    if found is None:
        raise AssertionError("no waterfall on screen")
    click(display, window, found[0] - WATERFALL_AT[0] + CONNECT_CENTRE[0],
          found[1] - WATERFALL_AT[1] + CONNECT_CENTRE[1])


def missing_sound_tool(sandbox):
    """What a test through the private sound system lacks (a program or the sandbox), or None."""
    missing = missing_tool(["pulseaudio", "parec", "pactl", "xdotool", "Xvfb", "import", "convert"])
    if missing is None and not os.access(sandbox, os.X_OK):
        missing = sandbox
    return missing


ANALYSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "sound_analyse.py")


def analyse_sound(*arguments):
    """Runs the sound analysis (tests/platform/sound_analyse.py) on recordings at 48000/s; prints
    its report and returns (exit status, report)."""
    result = subprocess.run([sys.executable, ANALYSE, "--rate", "48000"] + list(arguments),
                            capture_output=True, text=True)
    print(result.stdout)
    return result.returncode, result.stdout + result.stderr
