"""Runs a command on a virtual display of its own, the one the end-to-end tests use (it never
resets and never repeats a held key), then stops the display.

  on_display.py COMMAND [ARGUMENT...]

Ends with the command's exit status, or 77 (skipped) when Xvfb is missing."""

import os
import subprocess
import sys

import harness

if __name__ == "__main__":
    if harness.missing_tool(["Xvfb"]):
        print("SKIP: Xvfb is not available")
        sys.exit(77)
    x = harness.Xvfb()
    try:
        status = subprocess.run(sys.argv[1:], env=dict(os.environ, DISPLAY=x.display)).returncode
    finally:
        x.stop()
    sys.exit(status if status >= 0 else 128 - status)
