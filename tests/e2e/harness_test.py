"""The end-to-end harness itself: a wait names a program that has ended at once, with its status
and its last lines of output; a wait that times out says how the program was and looks at its
condition once more after the deadline; a test that fails while it starts the program stops what
it had started; the virtual display never repeats a held key.

  harness_test.py PROGRAM

Exit status 77 (skipped) when a tool is missing."""

import os
import signal
import socket
import subprocess
import sys
import time
import unittest

import harness
import schedule_e2e

BINARY = None
NO_DISPLAY = ":65535"  # the stand-ins show nothing; the window search finds nothing there


class Waits(harness.ProgramCase):
    def stand_in(self, body):
        """A stand-in for the program: a shell script of that body."""
        path = os.path.join(self.work, "program-%d" % len(os.listdir(self.work)))
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_every_wait_names_a_program_that_ends_at_once(self):
        ends = [("exit 3", "ended with exit status 3"), ("kill -KILL $$", "ended by signal 9 (SIGKILL)")]
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(("127.0.0.1", 0))
        helper = subprocess.Popen(["sleep", "infinity"])
        self.addCleanup(helper.wait)
        self.addCleanup(helper.kill)
        waits = {
            "wait_until": lambda: harness.wait_until("the nothing", lambda: False, 30),
            "poll": lambda: harness.poll("the nothing", lambda: False, 30),
            "receive_datagram": lambda: harness.receive_datagram(sock, 30, "the nothing"),
            "wait_process": lambda: harness.wait_process("the nothing", helper, 30),
            "wait_window": lambda: self.program.wait_window("Nothing", 30),
        }
        for end, said in ends:
            for name, wait in waits.items():
                with self.subTest(end=end, wait=name):
                    script = "for i in $(seq 25); do echo line $i; done\nsleep 1\n%s\n" % end
                    self.launch(self.stand_in(script), NO_DISPLAY)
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

    def test_a_wait_that_times_out_says_how_the_program_is_and_what_it_said(self):
        x = self.keep(harness.Xvfb())
        window = self.launch(BINARY, x.display).wait_window()[0]
        self.assertTrue(window)
        with self.assertRaises(AssertionError) as failure:
            harness.wait_until("the impossible", lambda: False, 1)
        text = str(failure.exception)
        self.assertIn("timed out after 1 s waiting for the impossible", text)
        self.assertRegex(text, r"the program \(pid %d\) is running \(state \w, [\d.]+ s of CPU\) at "
                               r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC; its windows on screen: 'Velmora Pro'"
                         % self.program.process.pid)
        self.assertIn("its last output:", text)

        # The program frozen: its state says so.
        os.kill(self.program.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.program.process.pid, signal.SIGCONT)
        with self.assertRaises(AssertionError) as failure:
            harness.wait_until("the impossible", lambda: False, 1)
        self.assertIn("is running (state T,", str(failure.exception))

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
                schedule_e2e.ScheduleSession(self)

        failing = os.path.join(self.work, "failing")
        with open(failing, "w") as f:
            f.write("#!/bin/sh\necho cannot start\nexit 1\n")
        os.chmod(failing, 0o755)
        real = harness.Xvfb, schedule_e2e.BINARY
        harness.Xvfb, schedule_e2e.BINARY = Display, failing
        try:
            result = unittest.TestResult()
            Failing("test").run(result)
        finally:
            harness.Xvfb, schedule_e2e.BINARY = real
        self.assertEqual(len(result.failures), 1, result.errors)
        self.assertIn("ended with exit status 1", result.failures[0][1])
        self.assertIn("  | cannot start", result.failures[0][1])
        self.assertEqual(len(started), 1)
        self.assertIsNotNone(started[0].process.poll(), "the display was left running")
        self.assertEqual(harness._running, [])


class Display(harness.ProgramCase):
    def test_a_held_key_is_typed_once(self):
        x = self.keep(harness.Xvfb())
        self.assertFalse(harness.keys_repeat(x.display))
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
