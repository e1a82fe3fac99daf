"""The real program as a screen reader sees it (AT-SPI over D-Bus, Debian's python3-pyatspi): its
application in the desktop's tree and the controls on screen. `pyatspi` is None where the module
is missing (the tests then skip)."""

import harness

try:
    import pyatspi
except ImportError:  # the tests report it as a missing tool
    pyatspi = None


def application(program, timeout=30):
    """The program's application in the accessibility tree (the program started with
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, in a D-Bus session), found by its process: a program of
    an earlier test may still stand in the tree under the same name."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and app.get_process_id() == program.process.pid:
                    return app
            except Exception:  # one that has gone away meanwhile
                pass
        return None
    return harness.wait_until("the program in the accessibility tree", find, timeout)


def showing(root, role, name):
    """The control of that role and name that is on screen (the panel of the selected tab)."""
    def match(node):
        return node.getRole() == role and node.name == name and node.getState().contains(pyatspi.STATE_SHOWING)
    return pyatspi.findDescendant(root, match)


def labels(app, prefix):
    """The labels whose text starts with `prefix`, on every tab, shown or not."""
    return pyatspi.findAllDescendants(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                      and n.name.startswith(prefix))


def notices(app):
    """What the panels' notice lines say, in tab order, shown or not (a screen reader hears the
    label's description)."""
    found = pyatspi.findAllDescendants(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == "Notice")
    return [label.description for label in found]


def shown_notice(app):
    """What the notice line of the panel on screen says; "" when none is shown."""
    label = showing(app, pyatspi.ROLE_LABEL, "Notice")
    return label.description if label else ""


def press_button(app, name, timeout=20):
    """Presses the push button of that accessible name on screen (on the tab shown), once it is
    enabled, as a screen reader user presses it: a disabled button offers no action. The press
    itself follows a moment later (the button is shown pressed first)."""
    def find():
        def pressable(n):
            if n.getRole() != pyatspi.ROLE_PUSH_BUTTON or n.name != name:
                return False
            state = n.getState()
            return state.contains(pyatspi.STATE_SHOWING) and state.contains(pyatspi.STATE_ENABLED)
        return pyatspi.findDescendant(app, pressable)
    harness.wait_until("the button %r enabled on screen" % name, find, timeout).queryAction().doAction(0)
