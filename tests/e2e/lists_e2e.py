"""The receiver menu of the real program: a directory server on loopback lists two receivers
(fake receivers); the program downloads the page once at start; in each of two panels the menu
holds the fixed rows, the favourite, then the page's two receivers in page order. A pick in the
menu (a click opens it, keys choose the row) fills the panel's address and port, and Connect
reaches the fake receiver picked; the picks are in the preferences written at quit. A page that
has moved (a redirect) is followed to its new place, whose receivers the menu then lists.

  lists_e2e.py PROGRAM FAKE_KIWI

Exit status 77 (skipped) when a tool is missing."""

import os
import sys
import time

import harness

BINARY = FAKE = None

# Inside a panel: its receiver menu (399 x 20 at 457, 39), its Connect button (80 x 20 at
# 254, 38) and its waterfall (at 9, 228).
MENU_CENTRE = (457 + 200, 39 + 10)
FIXED_ROWS = 6


def directory_server(page):
    """Serves one page at /public/ (anything else: 404) and records every request path."""
    return harness.LoopbackHttp(lambda path: (200, page) if path == "/public/" else (404, b"not here"))


def directory_page(receivers):
    rows = b"".join(b"<tr><td><span class='cl-name'>%s</span></td>\n<td><a href='http://%s/'>%s</a></td></tr>\n"
                    % (name, host_port, host_port) for name, host_port in receivers)
    return b"<html><body><table>\n" + rows + b"</table></body></html>\n"


class ListsEndToEnd(harness.ProgramCase):
    work_prefix = "velmora-lists-"

    def setUp(self):
        super().setUp()
        self.fakes = [self.keep(harness.FakeReceiver(FAKE, os.path.join(self.work, "fake%d.log" % i)))
                      for i in range(2)]
        page = directory_page([(b"Fake &amp; one", b"127.0.0.1:%d" % self.fakes[0].port),
                               (b"Fake two", b"127.0.0.1:%d" % self.fakes[1].port)])
        self.directory = self.keep(directory_server(page))
        self.x = self.keep(harness.Xvfb())

    def pick(self, window, panel_at, row):
        """Opens the panel's receiver menu with a click and chooses a row with the keys."""
        harness.click(self.x.display, window, panel_at[0] + MENU_CENTRE[0], panel_at[1] + MENU_CENTRE[1])
        time.sleep(0.7)
        self.program.key(None, "Home")
        for _ in range(row):
            self.program.key(None, "Down")
        self.program.key(None, "Return")
        time.sleep(0.3)

    def audio_connections(self, fake):
        return [c for c, kind, event, _ in fake.entries() if event == "REPLY" and kind == "SND"]

    def start(self, url, panels):
        """The program with `panels` tabs and the directory page at `url`; its main window and
        where its panel is on screen, once the download has been asked for."""
        os.makedirs(self.home.config, exist_ok=True)
        with open(self.home.prefs, "wb") as f:
            f.write(harness.make_prefs(panels, [harness.default_record()] * 100))
        self.launch(BINARY, self.x.display, {"VELMORA_DIRECTORY_URL": url})
        window = self.program.wait_window()[0]
        time.sleep(1.0)
        return window, harness.panel_origin(self.x.display, window, self.work)

    def test_a_moved_page_is_followed_to_its_new_place(self):
        page = directory_page([(b"Fake one", b"127.0.0.1:%d" % self.fakes[0].port)])

        def moved(path):
            if path == "/public/":
                return 301, b"moved", {"Location": "/new/place/"}
            return (200, page) if path == "/new/place/" else (404, b"not here")
        server = self.keep(harness.LoopbackHttp(moved))
        window, panel_at = self.start(server.url + "/public/", 1)
        harness.wait_until("the page at its new place", lambda: server.paths == ["/public/", "/new/place/"], 10)
        time.sleep(0.5)
        self.pick(window, panel_at, FIXED_ROWS)
        harness.click(self.x.display, window, panel_at[0] + harness.CONNECT_CENTRE[0], panel_at[1] + harness.CONNECT_CENTRE[1])
        harness.wait_until("the moved page's receiver to be reached", lambda: self.audio_connections(self.fakes[0]), 10)
        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)

    def test_every_menu_lists_the_page_after_the_favourites_and_a_pick_connects(self):
        os.makedirs(self.home.data, exist_ok=True)
        with open(os.path.join(self.home.data, "favorite-kiwi.txt"), "w") as f:
            f.write("fav.example;8079;My favourite\n")
        window, panel_at = self.start("http://127.0.0.1:%d/public/" % self.directory.port, 2)
        harness.wait_until("the directory download", lambda: self.directory.paths, 10)
        self.assertEqual(self.directory.paths, ["/public/"])
        time.sleep(0.5)

        # Panel 1: the first receiver of the page stands right after the favourite.
        self.pick(window, panel_at, FIXED_ROWS + 1)
        harness.click(self.x.display, window, panel_at[0] + harness.CONNECT_CENTRE[0], panel_at[1] + harness.CONNECT_CENTRE[1])
        harness.wait_until("fake one to be reached", lambda: self.audio_connections(self.fakes[0]), 10)

        # Panel 2 (the next tab): the second receiver of the page comes next; Connect reaches it.
        self.program.key(window, "ctrl+Tab")
        time.sleep(0.5)
        self.pick(window, panel_at, FIXED_ROWS + 2)
        harness.click(self.x.display, window, panel_at[0] + harness.CONNECT_CENTRE[0], panel_at[1] + harness.CONNECT_CENTRE[1])
        harness.wait_until("fake two to be reached", lambda: self.audio_connections(self.fakes[1]), 10)
        self.assertEqual(len(self.audio_connections(self.fakes[0])), 1)

        # The favourite stands after the fixed rows; picking it fills the fields (no connect).
        self.pick(window, panel_at, FIXED_ROWS)
        self.program.close_window(window)
        self.assertEqual(self.program.wait_exit(), 0)
        with open(self.home.prefs, "rb") as f:
            data = f.read()
        spans = harness.record_spans(data)
        self.assertEqual(harness.record_fields(data, spans[0])[:2], (b"127.0.0.1", self.fakes[0].port))
        self.assertEqual(harness.record_fields(data, spans[1])[:2], (b"fav.example", 8079))
        self.assertEqual(self.directory.paths, ["/public/"], "one download per start")


if __name__ == "__main__":
    BINARY, FAKE = sys.argv[1:3]
    del sys.argv[1:3]
    harness.run_tests(harness.missing_tool(["xdotool", "Xvfb", "import", "convert"]))
