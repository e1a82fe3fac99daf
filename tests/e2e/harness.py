"""Shared pieces of the end-to-end tests: a private X display, the real program started the way a
user starts it (with its own home folder), waits that name a program that has ended, window
lookup and closing through the window manager protocol, screenshots, a reader and writer of the
preferences file, the fake receiver, presses through the accessibility tree, and the steps of a
schedule window and its recordings."""

import calendar
import ctypes
import glob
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
        """Starts the program in the test's home, hands it to `keep` and makes it `self.program`.
        The program this test started before is stopped first (a loop of cases that failed in an
        earlier case may have left it running): its windows and its end are not the new one's."""
        if self.program is not None:
            self.program.stop()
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
        """The program's visible windows of that title, once there is one. Only this program's
        windows count: another program left on the display may show one of the same title."""
        def found():
            return self.windows("--name", "^%s$" % title)
        return wait_until("a window named %r" % title, found, timeout)

    def windows(self, *criteria):
        """The program's windows on screen (those of its process) that meet all of xdotool's
        search criteria given ("--name", pattern)."""
        return [int(w) for w in xdotool(self.display, "search", "--all", "--onlyvisible", "--pid", self.process.pid,
                                        *criteria)]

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
            return "ended by signal %d (%s)" % (-status, signal_name(-status))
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
            # Bounded on its own and never reported as a wait: this text is part of the reports.
            def ask(*arguments):
                return _run_xdotool(self.display, arguments, REPORT_XDOTOOL_SECONDS).stdout.rstrip("\n")
            titles = [ask("getwindowname", window) or "(untitled)"
                      for window in ask("search", "--onlyvisible", "--pid", self.process.pid).split()]
            windows = "; ".join(repr(title) for title in titles) or "none"
        except (OSError, subprocess.SubprocessError) as e:
            windows = "not read (%s)" % e
        return ("the program (pid %d) %s at %s UTC; its windows on screen: %s"
                % (self.process.pid, how, time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime()), windows))

    def key(self, window, *keys, delay=None):
        """Types keys ("ctrl+q"), one after another, into `window`, which gets the focus first;
        or (None) into whatever window has the focus, such as a box the program has just opened.
        `delay`: milliseconds between keys (xdotool's own by default)."""
        if window is not None:
            xdotool_text(self.display, "windowfocus", "--sync", window)
        xdotool_text(self.display, "key", *(["--delay", delay] if delay is not None else []), *keys, check=True)

    def menu(self, window, opener, *keys):
        """Opens a menu with a key typed into `window` (None: the focused one): "alt+f" for the
        File menu, "Menu" for the focused control's context menu; once it is on screen, types
        `keys` into it, such as "Down", "Return" for its second item."""
        known = self.windows()
        self.key(window, opener)
        wait_until("the menu opened by %s" % opener, lambda: [w for w in self.windows() if w not in known])
        self.key(None, *keys, delay=100)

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


def signal_name(number):
    """The name of a signal: "SIGKILL", "SIGRTMIN+1" for a real-time one."""
    try:
        return signal.Signals(number).name
    except ValueError:
        if signal.SIGRTMIN < number < signal.SIGRTMAX:
            return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)
        return signal.strsignal(number) or "unnamed"


# How long one xdotool call may take: far longer than any call needs on a busy machine, far
# shorter than a test's time limit, so that a call that never returns (a "windowfocus --sync"
# whose focus never comes) fails the test with a report instead of holding it until ctest kills
# it without a word. The calls made for a report have a bound of their own.
XDOTOOL_SECONDS = 20
REPORT_XDOTOOL_SECONDS = 5


def _run_xdotool(display, arguments, timeout):
    """Runs xdotool on the display; a call over `timeout` s is killed (TimeoutExpired)."""
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, text=True, timeout=timeout)


def xdotool_text(display, *arguments, check=False):
    """What xdotool prints, less the line end; every xdotool call of the tests goes through here.
    A call that does not return within XDOTOOL_SECONDS is killed and fails with the report of a
    timed-out wait; with `check`, so does a call that fails."""
    called = "xdotool " + " ".join(str(a) for a in arguments)
    try:
        done = _run_xdotool(display, arguments, XDOTOOL_SECONDS)
    except subprocess.TimeoutExpired:
        raise _report("%s did not return within %g s" % (called, XDOTOOL_SECONDS)) from None
    if check and done.returncode != 0:
        raise _report("%s failed with exit status %d: %s" % (called, done.returncode, done.stderr.strip()))
    return done.stdout.rstrip("\n")


def xdotool(display, *arguments, check=False):
    """What xdotool prints, split at blanks (xdotool_text)."""
    return xdotool_text(display, *arguments, check=check).split()


def _said(what):
    """What a wait waits for, in words: `what` is the text, or a function that gives it when the
    wait fails (to say what was seen by then)."""
    return what() if callable(what) else what


def check_running(what):
    """Fails at once when a program the test left running has ended, naming its exit status or
    signal and its last lines of output."""
    for program in list(_running):
        how = program.how_ended()
        if how:
            raise AssertionError("the program (pid %d) %s while waiting for %s; its last output:\n%s"
                                 % (program.process.pid, how, _said(what), program.last_lines()))


def _report(what_happened):
    """The failure of a wait: what happened, then how each running program is (Program.shown)
    and its last lines of output."""
    return AssertionError(what_happened + "".join(
        "\n%s\nits last output:\n%s" % (program.shown(), program.last_lines()) for program in _running))


def wait_until(what, condition, timeout=20):
    """Calls condition() until it gives something true, and returns that; the last call is made
    after the deadline. Fails at once when a running program has ended (check_running); when
    the time is up, fails naming what was awaited (`what`, see _said), how each running program
    is (Program.shown) and its last lines of output."""
    deadline = time.monotonic() + timeout
    while True:
        last = time.monotonic() >= deadline
        found = condition()
        if found:
            return found
        check_running(what)
        if last:
            raise _report("timed out after %g s waiting for %s" % (timeout, _said(what)))
        time.sleep(max(0.0, min(0.1, deadline - time.monotonic())))


def next_datagram(sock, seconds, what="a datagram"):
    """The next datagram on a UDP socket within `seconds`, else None: for a look whose answer
    may be nothing. Fails at once when a running program has ended."""
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if select.select([sock], [], [], max(0.0, min(0.1, left)))[0]:
            return sock.recv(70000)
        check_running(what)
        if left <= 0:
            return None


def receive_datagram(sock, timeout, what="a datagram"):
    """The next datagram on a UDP socket. Fails as wait_until does: at once when a running
    program has ended, and with the same report when none came within `timeout` s."""
    found = next_datagram(sock, timeout, what)
    if found is None:
        raise _report("timed out after %g s waiting for %s" % (timeout, _said(what)))
    return found


def no_datagram(sock, seconds, what):
    """Fails, with the report of a failed wait, when a datagram (`what`) comes within `seconds`."""
    found = next_datagram(sock, seconds, lambda: "%s not to come" % _said(what))
    if found is not None:
        raise _report("%s came: %r" % (_said(what), found[:64]))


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
    xdotool(display, "key", "--window", dialog, "ctrl+a", check=True)
    xdotool(display, "type", "--delay", 10, path, check=True)
    xdotool(display, "key", "Return", check=True)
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


def record_fields(data, span):
    """(address, port, frequency kHz, mode row, sound device) stored in one receiver record, a
    span of record_spans."""
    at = span[0] + 20 * 230
    address = data[at + 1: at + 1 + data[at]]
    at += 1 + data[at]
    port, frequency, mode = struct.unpack_from("<idI", data, at)
    at += 4 + 8 + 4 + 4  # port, frequency, mode, volume
    return address, port, frequency, mode, data[at + 1: at + 1 + data[at]]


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

def receiver_record(address=b"", port=8073, device=b"", networking=False, reconnect=False, rollover=False,
                    play_through=False):
    """A record with the factory settings but for the receiver's address, port and sound device,
    and the panel's Network, Reconnect, Rollover and Play-thru boxes as given."""
    record = default_record()
    # After the 20 per-mode blocks: address, port, frequency, mode, volume, then the device name;
    # after it the name and location (empty), four numbers (waterfall gain and offset, squelch and
    # its time), then the flags: networking, reconnect, waterfall off, rollover; 8 bytes of dead
    # space, then the play-through word.
    record = (record[:4600] + bytes([len(address)]) + address + struct.pack("<i", port) + record[4605:4621]
              + bytes([len(device)]) + device + record[4622:])
    flags = 4622 + len(address) + len(device) + 2 + 16
    return (record[:flags] + bytes([networking, reconnect]) + record[flags + 2:flags + 3] + bytes([rollover])
            + record[flags + 4:flags + 12] + struct.pack("<I", play_through) + record[flags + 16:])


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


def click(display, window, x, y, button=1):
    """A click (left by default) at window-relative x, y."""
    xdotool_text(display, "mousemove", "--window", window, x, y, check=True)
    xdotool_text(display, "click", button, check=True)


def run_bounded(command, timeout):
    """Runs a helper command in a process group of its own and returns what it did
    (CompletedProcess, text output); past `timeout` s the whole group is killed and
    subprocess.TimeoutExpired raised, so nothing the command started in the foreground is left."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        _kill_group(process)
        process.communicate()
        raise
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def _kill_group(process):
    """Kills a process started in a session of its own, with all in its process group, unless it
    has ended."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class AudioSandbox:
    """The private sound system of tools/audio-sandbox: null sinks shown as named devices; env
    holds what a program needs to see them. Stopped by stop(), with the recorders it started;
    a watcher, there before the daemon, stops it should the test itself be killed. A start that
    fails, at any point, stops what it started. Its sound server can be stopped and started
    again meanwhile, as a desktop's sound server ends and comes back."""

    START_SECONDS = 60
    STOP_SECONDS = 30

    def __init__(self, tool, sinks):
        self.tool = tool
        self.sinks = list(sinks)
        self.dir = tempfile.mkdtemp(prefix="velmora-sound-")
        self.place = os.path.join(self.dir, "sandbox")
        self.recorders = []
        self.watcher = None
        try:
            self.watcher = subprocess.Popen(
                ["bash", "-c", 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3" >/dev/null 2>&1; '
                 'rm -rf "$4"', "watcher", str(os.getpid()), tool, self.place, self.dir],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            self.env = self._start_server()
        except BaseException:
            self.stop()
            raise

    def _start_server(self):
        """Starts the sound server with its sinks; returns what a program needs to reach it."""
        try:
            started = run_bounded([self.tool, "start", self.place] + self.sinks, self.START_SECONDS)
        except subprocess.TimeoutExpired:
            raise RuntimeError("the sound sandbox did not start within %g s" % self.START_SECONDS) from None
        if started.returncode != 0:
            raise RuntimeError("the sound sandbox did not start (exit status %d): %s"
                               % (started.returncode, started.stderr.strip()))
        env = {}
        for line in started.stdout.splitlines():
            m = re.match(r"^export (\w+)='([^']*)'$", line)
            if not m:
                raise RuntimeError("the sound sandbox started but said %r, not a setting" % line)
            env[m.group(1)] = m.group(2)
        for name in ("PULSE_SERVER", "ALSA_CONFIG_PATH"):
            if name not in env:
                raise RuntimeError("the sound sandbox started but gave no %s" % name)
        return env

    def stop_server(self):
        """Ends the sound server, as a crash ends a desktop's: its clients lose their streams
        (and the recorders their recording). Returns once it has ended."""
        run_bounded([self.tool, "stop", self.place], self.STOP_SECONDS)

    def start_server(self):
        """Starts the sound server again after stop_server(), with the same sinks, where the
        programs given env reach it."""
        env = self._start_server()
        if env != self.env:
            raise RuntimeError("the sound sandbox came back elsewhere: %r, not %r" % (env, self.env))

    def record(self, sink, seconds, path):
        """Starts recording what reaches sink (raw s16le mono 48000/s); returns the process,
        which stop() ends should it still run."""
        recorder = subprocess.Popen([self.tool, "record", self.place, sink, str(seconds), path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.recorders.append(recorder)
        return recorder

    def stop(self):
        for recorder in self.recorders:
            _kill_group(recorder)
        try:
            self.stop_server()
        finally:
            if self.watcher:
                _kill_group(self.watcher)  # stopped here: the watcher is not needed any more
            shutil.rmtree(self.dir, ignore_errors=True)


class LoopbackHttp:
    """An HTTP server on 127.0.0.1 at a free port: answer(path) gives (status, body), or (status,
    body, {header: value}), for each GET, and every request path is recorded in paths. Stopped
    with stop()."""

    def __init__(self, answer, content_type="text/html"):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                status, body, *headers = answer(self.path)
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                for name, value in (headers[0] if headers else {}).items():
                    self.send_header(name, value)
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


def shell_script(folder, body):
    """A shell script of that body in the folder, under a name of its own (a stand-in for a
    program, say); returns its path."""
    path = os.path.join(folder, "script-%d" % len(os.listdir(folder)))
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)
    return path


def missing_tool(tools):
    """The first of the named programs that is not on the PATH, or None."""
    return next((tool for tool in tools if shutil.which(tool) is None), None)


def missing_accessibility_tool(tools=("xdotool", "Xvfb")):
    """What a test through the accessibility tree lacks (a program, Debian's python3-pyatspi or a
    D-Bus session of its own), or None."""
    missing = missing_tool(tools)
    if missing is None:
        try:
            import pyatspi  # noqa: F401
        except ImportError:
            missing = "python3-pyatspi"
    if missing is None and not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        missing = "a D-Bus session of its own (run inside tools/accessible-session)"
    return missing


def run_tests(missing):
    """Runs the test file's tests, or ends with status 77 (skipped) naming what is missing."""
    if missing:
        print("SKIP: %s is not available" % missing)
        sys.exit(77)
    unittest.main(verbosity=2)


class FakeReceiver:
    """The fake receiver program on a free loopback port, or on `port` (a receiver started again
    where one was killed), logging to log_path."""

    # How long a start on a given port is tried again while the port is still held (by the
    # connections of a receiver just killed, say).
    PORT_SECONDS = 10

    def __init__(self, binary, log_path, *options, port=0):
        self.log_path = log_path
        deadline = time.monotonic() + self.PORT_SECONDS
        while True:
            self.process = subprocess.Popen([binary, "--log", log_path, "--port", str(port)] + list(options),
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                line = self.process.stdout.readline()
            except BaseException:
                self.stop()
                raise
            if line.strip().isdigit():
                break
            self.stop()
            if port == 0 or time.monotonic() >= deadline:
                raise AssertionError("fake receiver did not start" + (" on port %d" % port if port else ""))
            time.sleep(0.2)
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

    def events(self, event, kind=None):
        """(time, connection, text) of every line of an event (of a kind, "SND" or "W/F", when
        given) in the log. Started with --wall-clock, the fake stamps each line with the wall
        clock: the moment it handled the event, never earlier."""
        found = []
        with open(self.log_path) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 4)
                if len(parts) >= 4 and parts[3] == event and kind in (None, parts[2]):
                    found.append((int(parts[0]) / 1000.0, parts[1], parts[4] if len(parts) > 4 else ""))
        return found

    def kill(self):
        """Ends the fake with SIGKILL, as a power cut ends a receiver: the system closes its
        connections, with no close frame."""
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


# ---- Schedule windows and recordings.

FILE_MENU_ITEMS = 10  # Favorites ... Quit, no separators
OPEN_SCHEDULE, SAVE_SCHEDULE = 4, 5  # their rows in the File menu
MENU_BAR_FILE = (20, 10)  # "File" in a window's menu bar


def hms(seconds):
    """The UTC time of day, HH:MM:SS, of a time in seconds since 1970."""
    return time.strftime("%H:%M:%S", time.gmtime(seconds))


def clear_of_midnight(seconds):
    """Waits past the next UTC midnight when it is less than `seconds` away: the entries a test
    sets from now on, for up to that long, then keep within one day."""
    to_midnight = 86400 - time.time() % 86400
    if to_midnight < seconds:
        time.sleep(to_midnight + 1)


class ScheduleSession:
    """The program with its display, in the test's home, and the user's steps on it: menus,
    schedule windows, recordings. The program runs at UTC+14, so local time would show where UTC
    is meant. The display and the program go to the test's clean-up as they start."""

    def __init__(self, test, binary, extra_env=None, records=None):
        self.x = test.keep(Xvfb())
        self.home = test.home
        env = {"TZ": "Pacific/Kiritimati"}
        env.update(extra_env or {})
        if records:
            self.main = test.launch_with_records(binary, self.x.display, records, env)
            self.program = test.program
        else:
            self.program = test.launch(binary, self.x.display, env)
            self.main = self.program.wait_window()[0]
        self.env = dict(os.environ, DISPLAY=self.x.display)

    def xdotool(self, *args):
        return xdotool_text(self.x.display, *args)

    def name(self, window):
        return self.xdotool("getwindowname", window)

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def visible(self):
        return self.program.windows()

    @staticmethod
    def wait(what, condition, timeout=20):
        return wait_until(what, condition, timeout)

    def popup(self, known):
        """The menu that has just opened: a window of the program that was not there before."""
        return self.wait("a menu", lambda: [w for w in self.visible() if w not in known])[0]

    def choose_from_file_menu(self, window, row):
        known = self.visible()
        self.click(window, *MENU_BAR_FILE)
        menu = self.popup(known)
        x, y, width, height = self.geometry(menu)
        self.click_at(x + width // 2, y + int((row + 0.5) * height / FILE_MENU_ITEMS))

    def click(self, window, x, y, button=1):
        click(self.x.display, window, x, y, button)

    def click_at(self, x, y):
        xdotool_text(self.x.display, "mousemove", x, y, check=True)
        xdotool_text(self.x.display, "click", 1, check=True)

    def schedule_windows(self):
        return [w for w in self.visible() if self.name(w).startswith("Schedules")]

    def open_schedule(self, path):
        self.choose_from_file_menu(self.main, OPEN_SCHEDULE)
        answer_file_dialog(self.x.display, "Open Schedule", path)
        return self.wait("a schedule window", self.schedule_windows)[0]

    def new_schedule(self, tab):
        """File > New Schedule Window (Ctrl+N) typed into the main window while tab `tab` is
        selected: the new, empty window, once its title says it is bound to that tab."""
        known = self.schedule_windows()
        self.program.key(self.main, "ctrl+n")
        window = self.wait("a new schedule window", lambda: [w for w in self.schedule_windows() if w not in known])[0]
        self.wait("the new schedule window bound to tab %d" % tab,
                  lambda: self.name(window).endswith("KiwiSDR: %d" % tab))
        return window

    def context_command(self, window, steps):
        """Right-clicks the list below its rows and picks the menu's item `steps` down."""
        known = self.visible()
        _, _, width, height = self.geometry(window)
        self.click(window, width // 2, height - 40, button=3)
        self.popup(known)
        for _ in range(steps):
            self.xdotool("key", "Down")
        self.xdotool("key", "Return")

    def enable(self, window):
        self.context_command(window, 1)  # "Enable schedules"
        self.wait("schedules enabled", lambda: " Enabled " in self.name(window))

    def add_entry(self, window):
        self.context_command(window, 3)  # "Add entry": the panel's, from 5 s to 20 s from now

    def wav_files(self):
        return glob.glob(os.path.join(self.home.path, "Documents", "*.WAV"))


def wav_header(path):
    """(RIFF size, channels, rate, bits, data size) of a WAV file's header."""
    with open(path, "rb") as f:
        header = f.read(44)
    riff, = struct.unpack_from("<I", header, 4)
    channels, rate = struct.unpack_from("<HI", header, 22)
    bits, = struct.unpack_from("<H", header, 34)
    data, = struct.unpack_from("<I", header, 40)
    return riff, channels, rate, bits, data


def recording_start(path):
    """The UTC start in a recording's name (KiwiRecording-2024-05-06T12_00_00Z...), in seconds
    since 1970."""
    name = os.path.basename(path)
    return calendar.timegm(time.strptime(name[len("KiwiRecording-"):][:20], "%Y-%m-%dT%H_%M_%SZ"))


# The panel's Connect button (80 x 20 at 254, 38) and its waterfall (at 9, 228) inside the panel.
# Places in a panel, from its top left corner: its buttons' centres and its waterfall's corner.
CONNECT_CENTRE = (254 + 40, 38 + 10)
DISCONNECT_CENTRE = (346 + 45, 38 + 10)
RECORD_CENTRE = (664 + 62, 137 + 10)
WATERFALL_AT = (9, 228)


def panel_origin(display, window, workdir, timeout=20):
    """The top left corner of the panel on screen in the window, found by its empty waterfall
    (the first wide black area of the window); each tab's panel stands at the same place."""
    shot = os.path.join(workdir, "panel.png")

    def find():
        screenshot(display, shot, window)
        return black_area(shot)
    found = wait_until("the panel's waterfall on screen", find, timeout)
    return found[0] - WATERFALL_AT[0], found[1] - WATERFALL_AT[1]


def click_connect(display, window, workdir):
    """Clicks Connect on the first panel, found on screen by its empty waterfall (the first wide
    black area of the window)."""
    x, y = panel_origin(display, window, workdir)
    click(display, window, x + CONNECT_CENTRE[0], y + CONNECT_CENTRE[1])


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
