"""Host-side helpers for tests that run the browser views inside a Qt
application, as the 3D application would: a QApplication on the main thread,
plain QWidget host windows, and read-only X11 queries (through xwininfo) to
see what the runtime did to those windows from the outside."""
import os
import re
import subprocess
import time

# The runtime refuses to start beside a Qt application on the GLib event
# dispatcher; the variable has to be set before the application exists.
os.environ.setdefault("QT_NO_GLIB", "1")

from PySide2.QtWidgets import QApplication, QWidget  # noqa: E402

# How long to wait for something the engine or the X server will do. It
# bounds a wait only so that a fault fails instead of hanging: a wait ends as
# soon as its condition holds, and a loaded machine may need all of it.
WAIT = 60.0

class QtHost:
    def __init__(self, name="host"):
        self.app = QApplication.instance() or QApplication([name])
        self._windows = []  # keep the widgets alive as long as the host

    def pump_until(self, condition, timeout=WAIT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.app.processEvents()
            if condition():
                return True
            time.sleep(0.02)
        self.app.processEvents()
        return condition()

    def window(self, width, height, title="host window"):
        """A shown top-level widget; returns its native X window id."""
        widget = QWidget()
        widget.setWindowTitle(title)
        widget.resize(width, height)
        widget.show()
        self._windows.append(widget)
        handle = int(widget.winId())
        self.pump_until(lambda: viewable(handle))
        return handle

    def gone_window(self):
        """The native X window id of a widget whose window was destroyed."""
        widget = QWidget()
        widget.show()
        handle = int(widget.winId())
        widget.destroy()
        self.pump_until(lambda: not _fields(handle))
        return handle


def _xwininfo(*args):
    done = subprocess.run(["xwininfo"] + list(args), capture_output=True,
                          text=True, timeout=20)
    return done.stdout if done.returncode == 0 else ""


def children(window):
    """The X ids of a window's direct children, bottom to top."""
    out = _xwininfo("-children", "-id", str(window))
    found, listing = [], False
    for line in out.splitlines():
        if re.match(r"\s*\d+ child(ren)?[:.]", line):
            listing = True
        elif listing:
            match = re.match(r"\s+(0x[0-9a-fA-F]+)\s", line)
            if match:
                found.append(int(match.group(1), 16))
    return found


def root_children():
    out = _xwininfo("-root", "-int")
    match = re.search(r"Window id: (\d+)", out)
    return children(int(match.group(1))) if match else []


def _fields(window):
    out = _xwininfo("-id", str(window))
    fields = {}
    for line in out.splitlines():
        key, sep, value = line.strip().partition(":")
        if sep:
            fields[key] = value.strip()
    return fields


def viewable(window):
    return _fields(window).get("Map State") == "IsViewable"


def geometry(window):
    """[x, y, width, height] relative to the parent window."""
    f = _fields(window)
    try:
        return [int(f["Relative upper-left X"]), int(f["Relative upper-left Y"]),
                int(f["Width"]), int(f["Height"])]
    except (KeyError, ValueError):
        return None
