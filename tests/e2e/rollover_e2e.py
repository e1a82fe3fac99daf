"""Rollover past full receivers in the real program: the first panel points at a full fake
receiver, the rollover list names a second full one and then a free one, Rollover is ticked and
Ctrl+K connects. A full receiver lets one connection of the pair camp, tells it so ("MSG
monitor") and closes the other at once (then, as a real receiver does, the camper too). Each
fresh start must end on the free receiver, streaming: its audio connection authorised and the
start-up batch received.

  rollover_e2e.py PROGRAM FAKE_KIWI

A rollover list emptied in its editor (File > Rollover KiwiSDRs..., its one row deleted through
the row's context menu, the window closed) is the list in use at once: the panel then meets the
full receiver and goes nowhere else.

VELMORA_ROLLOVER_STARTS sets the number of fresh starts of each case (default 2);
VELMORA_ROLLOVER_CASES picks cases by name ("W/F", "SND", "W/F unpaced", "SND unpaced").
Exit status 77 (skipped) when a tool is missing."""

import os
import sys
import time

import harness

BINARY = FAKE = None

CASES = {
    "W/F": ("W/F", None),
    "SND": ("SND", None),
    "W/F unpaced": ("W/F", "0"),
    "SND unpaced": ("SND", "0"),
}


def rollover_record(port):
    return harness.receiver_record(b"127.0.0.1", port, rollover=True)


class RolloverEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-rollover-"

    def run_case(self, name, start):
        """One fresh start of a case: None when it reached the free receiver, else why not."""
        camper, pacing = CASES[name]
        work = os.path.join(self.work, "%s-%d" % (name.replace("/", "").replace(" ", "-"), start))
        os.makedirs(work)
        home = harness.Home()
        fakes = []
        try:
            for i, options in enumerate((["--full", camper], ["--full", camper], [])):
                fakes.append(harness.FakeReceiver(FAKE, os.path.join(work, "fake%d.log" % i), *options))
            os.makedirs(home.config, exist_ok=True)
            os.makedirs(home.data, exist_ok=True)
            with open(home.prefs, "wb") as f:
                f.write(harness.make_prefs(1, [rollover_record(fakes[0].port)] + [harness.default_record()] * 99))
            with open(os.path.join(home.data, "rollover-kiwi.txt"), "w") as f:
                f.write("127.0.0.1;%d;Full two\n127.0.0.1;%d;Free\n" % (fakes[1].port, fakes[2].port))
            extra = {"VELMORA_READ_PACING_MS": pacing} if pacing is not None else None
            program = harness.Program(BINARY, self.x.display, home, extra)
            try:
                window = program.wait_window()[0]
                time.sleep(0.3)
                program.key(window, "ctrl+k")

                def streaming():
                    commands = fakes[2].commands("SND")
                    return any(c.startswith("SET AR OK") for c in commands)

                # A start that fails is told (how the program was, its last output) and the
                # others still run: the count of starts that reached the free receiver is
                # part of what the test says.
                try:
                    harness.wait_until("the free receiver to stream", streaming, 30)
                    return None
                except AssertionError as e:
                    return "case %s, start %d: %s" % (name, start, e)
            finally:
                program.kill()
        finally:
            for fake in fakes:
                fake.stop()
            home.remove()

    def test_rollover_passes_two_full_receivers_to_a_free_one(self):
        self.x = self.keep(harness.Xvfb())
        starts = int(os.environ.get("VELMORA_ROLLOVER_STARTS", "2"))
        names = [n.strip() for n in os.environ.get("VELMORA_ROLLOVER_CASES", ",".join(CASES)).split(",") if n.strip()]
        failures = []
        for name in names:
            reached = 0
            for start in range(starts):
                failure = self.run_case(name, start)
                if failure:
                    print(failure)
                    failures.append(failure)
                else:
                    reached += 1
            print("%s: %d of %d fresh starts reached the free receiver" % (name, reached, starts))
        if failures:
            self.fail("\n\n".join(failures))


    def test_a_list_emptied_in_its_editor_sends_the_panel_nowhere(self):
        self.x = self.keep(harness.Xvfb())
        full = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "full.log"), "--full", "SND"))
        deleted = self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "deleted.log")))
        os.makedirs(self.home.data, exist_ok=True)
        with open(os.path.join(self.home.data, "rollover-kiwi.txt"), "w") as f:
            f.write("127.0.0.1;%d;Deleted\n" % deleted.port)
        window = self.launch_with_records(BINARY, self.x.display, [rollover_record(full.port)])

        # File > Rollover KiwiSDRs..., the second item of the menu.
        self.program.menu(window, "alt+f", "Down", "Return")
        editor = int(self.program.wait_window("Rollover Kiwis")[0])
        harness.xdotool(self.x.display, "windowfocus", "--sync", editor)
        time.sleep(0.3)
        # A click selects the one row (below the menu bar and the headings); its context menu's
        # last item is "Delete entry".
        harness.click(self.x.display, editor, 400, 51)
        self.program.menu(None, "Menu", "Up", "Return")
        self.program.close_window(editor)
        path = os.path.join(self.home.data, "rollover-kiwi.txt")
        harness.wait_until("the emptied list saved", lambda: os.path.getsize(path) == 0, 10)

        self.program.key(window, "ctrl+k")
        harness.wait_until("the full receiver to be met",
                           lambda: any(e == "REPLY" for _, _, e, _ in full.entries()), 30)
        # A rollover step would connect a second after the refusal.
        time.sleep(4)
        self.assertEqual(deleted.entries(), [], "the panel rolled over to a deleted receiver")
        self.program.key(window, "ctrl+q")
        self.assertEqual(self.program.wait_exit(), 0)


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_tool(["xdotool", "Xvfb"]))
