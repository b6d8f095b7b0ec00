#!/usr/bin/python3
"""A small stand-in for the 3D application: a Qt main window (PySide2) whose
central area hosts a tool panel served from a tool archive built from
examples/panel. The panel's buttons call maya.mel, maya.python and
maya.call_python_callback; the host answers each by running JavaScript in
the panel.

    /usr/bin/python3 examples/demo_host.py [--screenshot FILE] [--seconds N]

Needs PySide2 (Debian's python3-pyside2.*), the built module and the
cef_zarvel_tools package (build/python on PYTHONPATH; the archive is made
with its packer), the helper executable (ZARVEL_SUBPROCESS_PATH, default
build/cef_zarvel_subprocess) and an X display (run it under xvfb-run on a
machine without one).
With --screenshot the panel presses its own buttons, the host waits for the
three answers and writes a PNG of its window, then quits.
"""
import argparse
import os
import sys
import tempfile

# The runtime refuses to start beside a Qt application on the GLib event
# dispatcher; Qt reads this when the application is created.
os.environ.setdefault("QT_NO_GLIB", "1")

from PySide2.QtCore import Qt, QTimer  # noqa: E402
from PySide2.QtWidgets import (QApplication, QLabel, QMainWindow,  # noqa: E402
                               QWidget)

import cef_zarvel  # noqa: E402
from cef_zarvel_tools import archive_url  # noqa: E402
from cef_zarvel_tools.packer import pack  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class PanelArea(QWidget):
    """The part of the host window the browser view fills. It has a native
    window of its own, which becomes the view's parent."""

    def __init__(self):
        super().__init__()
        self.setAttribute(Qt.WA_NativeWindow)
        self.view = None

    def resizeEvent(self, event):
        super().resizeEvent(event)
        if self.view is not None:
            self.view.Resize(0, 0, self.width(), self.height())


class HostWindow(QMainWindow):
    def __init__(self):
        super().__init__()
        self.setWindowTitle("Zarvel demo host")
        for name in ("File", "Edit", "Create", "Windows"):
            self.menuBar().addMenu(name)
        self.panel = PanelArea()
        self.setCentralWidget(self.panel)
        self.status = QLabel("starting the browser runtime…")
        self.statusBar().addWidget(self.status)
        self.resize(600, 330)


def build_tool_archive(folder):
    archive = os.path.join(folder, "demo_panel.zarvel")
    pack(os.path.join(HERE, "panel"), archive)
    return archive


def js_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot", help="press the buttons, write a PNG and quit")
    parser.add_argument("--seconds", type=float,
                        help="quit after this long (60 with --screenshot)")
    options = parser.parse_args()
    if options.seconds is None and options.screenshot:
        options.seconds = 60.0

    app = QApplication(sys.argv[:1])
    window = HostWindow()
    window.show()
    parent = int(window.panel.winId())  # the native window the view goes in
    answers = {}
    view = None

    def answer(which, text):
        answers[which] = text
        window.status.setText("%d of 3 answers sent" % len(answers))
        view.ExecuteJavascript("showAnswer(%s, %s);" % (js_string(which), js_string(text)))

    # maya.python runs its source in __main__, on this thread.
    import __main__
    __main__.answer_python = lambda: answer(
        "python", "Python %d.%d on the host's main thread" % sys.version_info[:2])

    callback_id = cef_zarvel.RegisterPyCallback(
        lambda *args: answer("callback", "called with %r" % (args,)))
    __main__.panel_ready = lambda: view.ExecuteJavascript(
        "startPanel(%d, %s);" % (callback_id, "true" if options.screenshot else "false"))

    # MEL has no way back to the page by itself; the stand-in Maya keeps a
    # journal of the commands it ran, which the host reads.
    try:
        import openmaya_journal as journal
    except ImportError:
        journal = None

    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(cef_zarvel.__file__)))
    helper = os.environ.get("ZARVEL_SUBPROCESS_PATH",
                            os.path.join(build_dir, "cef_zarvel_subprocess"))
    work = tempfile.mkdtemp(prefix="zarvel_demo_")
    archive = build_tool_archive(work)
    cef_zarvel.Initialize({"resources_dir_path": "", "locales_dir_path": "",
                           "browser_subprocess_path": helper})
    view = cef_zarvel.CreateBrowserSync(parent, archive_url(archive))
    window.panel.view = view
    view.Resize(0, 0, window.panel.width(), window.panel.height())
    window.status.setText("panel loaded from " + os.path.basename(archive))

    seen_mel = [0]
    shot_taken = [False]
    shot_saved = [False]

    def take_screenshot():
        # Qt reads the window's pixels from the X server, the view's
        # child window included.
        image = app.primaryScreen().grabWindow(int(window.winId()))
        shot_saved[0] = image.save(options.screenshot, "PNG")
        if not shot_saved[0]:
            print("could not write", options.screenshot, file=sys.stderr)
        print("answers:", answers)
        app.quit()

    def step():
        if journal is not None:
            entries = journal.entries()
            for entry in entries[seen_mel[0]:]:
                answer("mel", "ran: " + entry.text)
            seen_mel[0] = len(entries)
        if options.screenshot and len(answers) == 3 and not shot_taken[0]:
            shot_taken[0] = True
            QTimer.singleShot(500, take_screenshot)  # let the last answer paint

    poll = QTimer()
    poll.timeout.connect(step)
    poll.start(50)
    if options.seconds is not None:
        QTimer.singleShot(int(options.seconds * 1000), app.quit)
    app.exec_()
    poll.stop()
    cef_zarvel.Shutdown()
    if options.screenshot and not shot_saved[0]:
        if not shot_taken[0]:
            print("answers:", answers)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
