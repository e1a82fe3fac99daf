"""The soak run (tools/soak/soak.py) fails aloud and stops all it started: a run whose program ends
before its window shows, whose program is killed while its receivers stream, or that is itself
stopped by SIGTERM says which check failed and "soak: FAILED", ends with status 1, and leaves no
process running (the display, the sound daemon, the fake receivers, the program) and no folder.

  soak_test.py PROGRAM FAKE_KIWI AUDIO_SANDBOX

The test adopts every process the run leaves behind (it is their "subreaper"), so that even a
daemon that left its parent is seen. Exit status 77 (skipped) when a tool is missing."""

import ctypes
import os
import signal
import subprocess
import sys
import time
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SOAK = os.path.join(HERE, "..", "..", "tools", "soak", "soak.py")
BINARY = FAKE = SANDBOX = None
PR_SET_CHILD_SUBREAPER = 36


def children():
    """The processes whose parent is this one, zombies reaped first: (pid, command line)."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == os.getpid() and fields[0] != "Z":
            found.append((int(name), command))
    return found


class SoakFailure(harness.ProgramCase):
    work_prefix = "velmora-soak-test-"

    def setUp(self):
        super().setUp()
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            self.skipTest("cannot adopt the processes a run leaves behind")
        self.addCleanup(self.stop_leftovers)
        # The run's folders are made in a temporary folder of the test's own.
        self.temporary = os.path.join(self.work, "tmp")
        os.makedirs(self.temporary)

    def stop_leftovers(self):
        for pid, _ in children():
            os.kill(pid, signal.SIGKILL)
        time.sleep(0.2)
        children()

    def soak(self, program, *options, stop_when=None):
        """Runs the soak on `program`; with stop_when, sends it SIGTERM once stop_when() is true.
        Returns its exit status and output, once everything it left has had 5 s to end."""
        run = subprocess.Popen([sys.executable, SOAK, program, FAKE, SANDBOX] + list(options),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=dict(os.environ, TMPDIR=self.temporary))
        self.addCleanup(run.wait)
        self.addCleanup(run.kill)
        if stop_when:
            harness.wait_until("the moment to stop the run", stop_when, 60)
            run.send_signal(signal.SIGTERM)
        output = run.communicate(timeout=240)[0]
        print(output)
        left = []
        try:
            harness.wait_until("what the run started to end", lambda: not children(), 5)
        except AssertionError:
            left = children()
        self.assertEqual(left, [], "left running")
        self.assertEqual(os.listdir(self.temporary), [], "folders left")
        return run.returncode, output

    def assert_failed(self, status, output, *checks):
        self.assertEqual(status, 1)
        for check in checks:
            self.assertRegex(output, check)
        self.assertTrue(output.rstrip().endswith("soak: FAILED"), "the verdict ends the output")

    def test_a_program_that_ends_before_its_window_shows(self):
        program = harness.shell_script(self.work, 'echo "no display for me"\nsleep 1\nexit 3\n')
        status, output = self.soak(program)
        self.assert_failed(status, output,
                           r"soak: failed: the program \(pid \d+\) ended with exit status 3 while waiting for "
                           r"a window named 'Velmora Pro'",
                           r"---- the program's last output\n  \| no display for me\n")

    def test_a_program_killed_while_its_receivers_stream(self):
        program = harness.shell_script(self.work, '( sleep 15; kill -KILL $$ ) >/dev/null 2>&1 &\nexec "%s" "$@"\n' % BINARY)
        status, output = self.soak(program, "--minutes", "1", "--cycle", "30")
        # Killed in the cycle's wait, or while a button of every tab is pressed.
        self.assert_failed(status, output, r"soak: failed: (the program|xdotool .*)", r"ended by signal 9 \(SIGKILL\)")

    def test_a_run_stopped_by_sigterm(self):
        started = os.path.join(self.work, "started")
        program = harness.shell_script(self.work, 'touch "%s"\nexec sleep 300\n' % started)
        status, output = self.soak(program, stop_when=lambda: os.path.exists(started))
        self.assert_failed(status, output, r"soak: failed: the run was stopped by SIGTERM")


if __name__ == "__main__":
    BINARY, FAKE, SANDBOX = sys.argv[1:4]
    del sys.argv[1:4]
    harness.run_tests(harness.missing_sound_tool(SANDBOX))
