"""The end-to-end harness itself: a wait names a program that has ended at once, with its status
(a real-time signal too) and its last lines of output; every wait that times out, and an xdotool
call that never returns, says how the program was; a wait looks at its condition once more after
the deadline; a window is looked for among the program's own; a test that fails while it starts
the program stops what it had started, and a test starts its next program only once its last one
is stopped; the sound system stops what it started when its start fails at any point, or the
test is killed meanwhile, and its recorders with it; the virtual display never repeats a held
key.

  harness_test.py PROGRAM

Exit status 77 (skipped) when a tool is missing."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import harness

BINARY = None
NO_DISPLAY = ":65535"  # the stand-ins show nothing; the window search finds nothing there


class Waits(harness.ProgramCase):
    def test_every_wait_names_a_program_that_ends_at_once(self):
        realtime = signal.SIGRTMIN + 1
        ends = [("exit 3", "ended with exit status 3"), ("kill -KILL $$", "ended by signal 9 (SIGKILL)"),
                ("kill -%d $$" % realtime, "ended by signal %d (SIGRTMIN+1)" % realtime)]
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(("127.0.0.1", 0))
        helper = subprocess.Popen(["sleep", "infinity"])
        self.addCleanup(helper.wait)
        self.addCleanup(helper.kill)
        waits = {
            "wait_until": lambda: harness.wait_until("the nothing", lambda: False, 30),
            "next_datagram": lambda: harness.next_datagram(sock, 30, "the nothing"),
            "receive_datagram": lambda: harness.receive_datagram(sock, 30, "the nothing"),
            "no_datagram": lambda: harness.no_datagram(sock, 30, "the nothing"),
            "wait_process": lambda: harness.wait_process("the nothing", helper, 30),
            "wait_window": lambda: self.program.wait_window("Nothing", 30),
        }
        for end, said in ends:
            for name, wait in waits.items():
                with self.subTest(end=end, wait=name):
                    script = "for i in $(seq 25); do echo line $i; done\nsleep 1\n%s\n" % end
                    self.launch(harness.shell_script(self.work, script), NO_DISPLAY)
                    try:
                        began = time.monotonic()
                        with self.assertRaises(AssertionError) as failure:
                            wait()
                        text = str(failure.exception)
                        self.assertLess(time.monotonic() - began, 10, "not at once")
                        self.assertIn(said, text)
                        self.assertIn("while waiting for", text)
                        # Its last 20 lines of output.
                        self.assertIn("  | line 6\n", text)
                        self.assertIn("  | line 25", text)
                        self.assertNotIn("  | line 5\n", text)
                    finally:
                        self.program.kill()

    def test_every_wait_that_times_out_says_how_the_program_is_and_what_it_said(self):
        x = self.keep(harness.Xvfb())
        window = self.launch(BINARY, x.display).wait_window()[0]
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(("127.0.0.1", 0))
        hung = self.hanging_xdotool()
        looks = []

        def look():
            looks.append(1)
            return False

        def datagram_that_comes():
            sock.sendto(b"hello", sock.getsockname())
            harness.no_datagram(sock, 1, "the datagram")

        waits = {
            # What is awaited is said as it is when the wait fails.
            "wait_until": (lambda: harness.wait_until(lambda: "the impossible after %d looks" % len(looks), look, 1),
                           r"^timed out after 1 s waiting for the impossible after [1-9]\d* looks\n"),
            "receive_datagram": (lambda: harness.receive_datagram(sock, 1, "the impossible"),
                                 r"^timed out after 1 s waiting for the impossible\n"),
            "no_datagram": (datagram_that_comes, r"^the datagram came: b'hello'\n"),
            "an xdotool call that hangs": (lambda: self.program.key(window, "a"),
                                           r"^xdotool windowfocus --sync %d did not return within 1 s\n" % window),
            "an xdotool call that fails": (lambda: harness.click(x.display, 12345, 1, 1),
                                           r"^xdotool mousemove --window 12345 1 1 failed with exit status 1: "
                                           r"X Error of failed request: +BadWindow"),
        }
        for name, (wait, said) in waits.items():
            with self.subTest(wait=name):
                with self.assertRaises(AssertionError) as failure:
                    wait()
                text = str(failure.exception)
                self.assertRegex(text, said)
                self.assertRegex(text, r"the program \(pid %d\) is running \(state \w, [\d.]+ s of CPU\) at "
                                       r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC; its windows on screen: 'Velmora Pro'"
                                 % self.program.process.pid)
                self.assertIn("its last output:", text)
        # The xdotool call that hung was ended.
        self.assertEqual([pid for pid in hung() if alive(pid)], [])

        # The program frozen: its state says so.
        os.kill(self.program.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.program.process.pid, signal.SIGCONT)
        with self.assertRaises(AssertionError) as failure:
            harness.wait_until("the impossible", lambda: False, 1)
        self.assertIn("is running (state T,", str(failure.exception))

    def hanging_xdotool(self):
        """Puts an xdotool first on the PATH whose "windowfocus" never returns (the others are
        the real xdotool's) and makes xdotool calls time out after 1 s; returns a function giving
        the process ids of the calls that hung."""
        real = shutil.which("xdotool")
        folder = os.path.join(self.work, "hanging")
        os.makedirs(folder)
        calls = os.path.join(folder, "calls")
        with open(os.path.join(folder, "xdotool"), "w") as f:
            f.write('#!/bin/sh\nif [ "$1" = windowfocus ]; then echo $$ >> "%s"; exec sleep 300; fi\n'
                    'exec "%s" "$@"\n' % (calls, real))
        os.chmod(os.path.join(folder, "xdotool"), 0o755)
        self.addCleanup(os.environ.__setitem__, "PATH", os.environ["PATH"])
        os.environ["PATH"] = folder + os.pathsep + os.environ["PATH"]
        self.addCleanup(setattr, harness, "XDOTOOL_SECONDS", harness.XDOTOOL_SECONDS)
        harness.XDOTOOL_SECONDS = 1

        def hung():
            with open(calls) as f:
                return [int(line) for line in f]
        return hung

    def test_the_condition_is_looked_at_once_more_after_the_deadline(self):
        # A look that takes a while (a screenshot, say) and finds its condition true only when it
        # starts after the deadline.
        began = time.monotonic()

        def slow_look():
            started = time.monotonic()
            time.sleep(0.2)
            return started >= began + 0.35
        self.assertTrue(harness.wait_until("the deadline", slow_look, 0.35))


class Start(harness.ProgramCase):
    def test_a_test_that_fails_while_starting_the_program_stops_what_it_started(self):
        # A schedule test whose program ends before its window shows (as one that cannot start
        # under its faked clock does).
        started = []

        class Display(harness.Xvfb):
            def __init__(self):
                super().__init__()
                started.append(self)

        class Failing(harness.ProgramCase):
            def test(self):
                harness.ScheduleSession(self, failing)

        failing = os.path.join(self.work, "failing")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho cannot start\nexit 1\n")
        os.chmod(failing, 0o755)
        real = harness.Xvfb
        harness.Xvfb = Display
        try:
            result = unittest.TestResult()
            Failing("test").run(result)
        finally:
            harness.Xvfb = real
        self.assertEqual(len(result.failures), 1, result.errors)
        self.assertIn("ended with exit status 1", result.failures[0][1])
        self.assertIn("  | cannot start", result.failures[0][1])
        self.assertEqual(len(started), 1)
        self.assertIsNotNone(started[0].process.poll(), "the display was left running")
        self.assertEqual(harness._running, [])


class Launch(harness.ProgramCase):
    def test_a_test_starts_its_next_program_once_its_last_one_is_stopped(self):
        # As a loop of cases does, whose earlier case failed and left its program running.
        first = self.launch(harness.shell_script(self.work, "exec sleep 300\n"), NO_DISPLAY)
        second = self.launch(harness.shell_script(self.work, "exec sleep 300\n"), NO_DISPLAY)
        self.assertIsNotNone(first.process.poll(), "the first program still runs")
        self.assertIsNone(second.process.poll())

    def test_a_window_is_looked_for_among_the_programs_own(self):
        x = self.keep(harness.Xvfb())
        other = self.keep(harness.Program(BINARY, x.display, self.home))
        other.wait_window()
        # A program that shows nothing finds no window, though another shows one of that title.
        self.launch(harness.shell_script(self.work, "exec sleep 300\n"), x.display)
        with self.assertRaises(AssertionError) as failure:
            self.program.wait_window(timeout=2)
        self.assertIn("timed out after 2 s waiting for a window named 'Velmora Pro'", str(failure.exception))


# A stand-in for the sound sandbox tool: its "daemon" (a sleep in a session of its own) and what
# it starts are noted in the file STAND_IN_LOG; STAND_IN_START says how its start goes.
SANDBOX_STAND_IN = """#!/bin/bash
cmd=$1; dir=$2
case $cmd in
start)
  mkdir -p "$dir"
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  echo $! > "$dir/daemon"
  echo "daemon $!" >> "$STAND_IN_LOG"
  case $STAND_IN_START in
    fails) echo "cannot reach the daemon" >&2; exit 1 ;;
    babbles) echo "Welcome to the sound system" ;;
    hangs) sleep 300 ;;
    slow) sleep 3 ;;
  esac
  echo "export PULSE_SERVER='unix:$dir/native'"
  echo "export ALSA_CONFIG_PATH='$dir/asoundrc'"
  ;;
record)
  sleep 300 &
  echo "recorder $!" >> "$STAND_IN_LOG"
  wait
  ;;
stop)
  [ -f "$dir/daemon" ] && kill "$(cat "$dir/daemon")"
  ;;
esac
"""


def alive(pid):
    """Whether a process runs (a zombie does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class Sound(harness.ProgramCase):
    def setUp(self):
        super().setUp()
        self.tool = os.path.join(self.work, "sandbox-tool")
        with open(self.tool, "w") as f:
            f.write(SANDBOX_STAND_IN)
        os.chmod(self.tool, 0o755)
        self.log = os.path.join(self.work, "started")
        open(self.log, "w").close()
        for name in ("STAND_IN_LOG", "STAND_IN_START"):
            self.addCleanup(restore_environment, name, os.environ.get(name))
        os.environ["STAND_IN_LOG"] = self.log
        self.addCleanup(self.stop_leftovers)

    def started(self, kind):
        with open(self.log) as f:
            return [int(line.split()[1]) for line in f if line.split()[0] == kind]

    def stop_leftovers(self):
        for pid in self.started("daemon") + self.started("recorder"):
            if alive(pid):
                os.kill(pid, signal.SIGKILL)

    def assert_all_ended(self):
        harness.wait_until("what the sound system started to end", lambda: not [
            pid for pid in self.started("daemon") + self.started("recorder") if alive(pid)], 5)

    def test_a_start_that_fails_after_the_daemon_started_stops_it(self):
        cases = [("fails", r"did not start \(exit status 1\): cannot reach the daemon"),
                 ("babbles", r"started but said 'Welcome to the sound system', not a setting"),
                 ("hangs", r"did not start within 2 s")]
        self.addCleanup(setattr, harness.AudioSandbox, "START_SECONDS", harness.AudioSandbox.START_SECONDS)
        harness.AudioSandbox.START_SECONDS = 2
        # The sound system's folder is made in a temporary folder of the test's own.
        temporary = os.path.join(self.work, "tmp")
        os.makedirs(temporary)
        self.addCleanup(setattr, tempfile, "tempdir", tempfile.tempdir)
        tempfile.tempdir = temporary
        for how, said in cases:
            with self.subTest(start=how):
                os.environ["STAND_IN_START"] = how
                with self.assertRaises(RuntimeError) as failure:
                    harness.AudioSandbox(self.tool, ["A"])
                self.assertRegex(str(failure.exception), said)
                self.assertTrue(self.started("daemon"), "the daemon did not start")
                self.assert_all_ended()
                self.assertEqual(os.listdir(temporary), [], "its folder was left")

    def test_stop_ends_the_recorders_still_running(self):
        os.environ["STAND_IN_START"] = "works"
        sound = harness.AudioSandbox(self.tool, ["A"])
        recorder = sound.record("A", 300, os.path.join(self.work, "a.raw"))
        harness.wait_until("the recorder to start", lambda: self.started("recorder"), 5)
        sound.stop()
        self.assertIsNotNone(recorder.poll())
        self.assert_all_ended()

    def test_a_test_killed_while_the_sound_system_starts_leaves_no_daemon(self):
        os.environ["STAND_IN_START"] = "slow"
        test = subprocess.Popen([sys.executable, "-c", "import sys, harness; harness.AudioSandbox(sys.argv[1], ['A'])",
                                 self.tool], cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(test.wait)
        self.addCleanup(test.kill)
        harness.wait_until("the daemon to start", lambda: self.started("daemon"), 10)
        test.kill()
        test.wait()  # as its parent does; until then it is a zombie that the watcher takes for alive
        harness.wait_until("the watcher to stop the daemon",
                           lambda: not [pid for pid in self.started("daemon") if alive(pid)], 10)


def restore_environment(name, value):
    if value is None:
        os.environ.pop(name, None)
    else:
        os.environ[name] = value


class Display(harness.ProgramCase):
    def test_a_held_key_is_typed_once(self):
        x = self.keep(harness.Xvfb())
        events = os.path.join(self.work, "xev.txt")
        with open(events, "w") as out:
            xev = subprocess.Popen(["xev", "-event", "keyboard"], env=dict(os.environ, DISPLAY=x.display),
                                   stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(xev.wait)
        self.addCleanup(xev.kill)
        tester = harness.wait_until("xev's window",
                                    lambda: harness.xdotool(x.display, "search", "--onlyvisible", "--name", "Event Tester"))
        harness.xdotool(x.display, "windowfocus", "--sync", tester[0])
        harness.xdotool(x.display, "keydown", "a")
        time.sleep(1.5)  # three times the repeat delay
        harness.xdotool(x.display, "keyup", "a")

        def count(event):
            with open(events) as f:
                return f.read().count(event)
        harness.wait_until("the key's release", lambda: count("KeyRelease event"), 5)
        self.assertEqual(count("KeyPress event"), 1)


if __name__ == "__main__":
    BINARY = sys.argv.pop(1)
    harness.run_tests(harness.missing_tool(["Xvfb", "xdotool", "xev"]))
