#!/usr/bin/python3
"""A small stand-in for the 3D application: a Qt main window (PySide2) whose
central area hosts a tool panel (a BrowserWidget) served from a tool archive
built from examples/panel, above a log area that shows the panel's console.
The panel's buttons call maya.mel, maya.python and
maya.call_python_callback; the host answers each by running JavaScript in
the panel. The panel lists the host's scene with maya.invoke("scene.list"),
and the host tells it what is selected with a "selection" event.

    /usr/bin/python3 examples/demo_host.py [--screenshot FILE] [--seconds N]
                                           [--watch]

With --watch the panel is served from examples/panel itself (the internal
route) and reloads whenever a file there changes: edit and save to see it.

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
                               QPlainTextEdit, QSplitter)

import cef_zarvel  # noqa: E402
from cef_zarvel_tools import (BrowserWidget, archive_url,  # noqa: E402
                              internal_url)
from cef_zarvel_tools.packer import pack  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class HostWindow(QMainWindow):
    def __init__(self, url, watch=None):
        super().__init__()
        self.setWindowTitle("Zarvel demo host")
        for name in ("File", "Edit", "Create", "Windows"):
            self.menuBar().addMenu(name)
        self.panel = BrowserWidget(url, watch=watch)
        self.log = QPlainTextEdit()
        self.log.setReadOnly(True)
        self.log.setPlaceholderText("the panel's console")
        split = QSplitter(Qt.Vertical)
        split.addWidget(self.panel)
        split.addWidget(self.log)
        split.setSizes([330, 110])
        self.setCentralWidget(split)
        self.status = QLabel("starting the browser runtime…")
        self.statusBar().addWidget(self.status)
        self.resize(640, 500)
        self.panel.consoleMessage.connect(self.show_console)

    def show_console(self, level, message, source, line):
        self.log.appendPlainText("[%s] %s" % (level, message))
        print("console:", level, message, flush=True)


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
    parser.add_argument("--watch", action="store_true",
                        help="serve examples/panel itself and reload on changes")
    options = parser.parse_args()
    if options.seconds is None and options.screenshot:
        options.seconds = 60.0

    app = QApplication(sys.argv[:1])
    build_dir = os.path.dirname(os.path.dirname(os.path.abspath(cef_zarvel.__file__)))
    helper = os.environ.get("ZARVEL_SUBPROCESS_PATH",
                            os.path.join(build_dir, "cef_zarvel_subprocess"))
    panel_folder = os.path.join(HERE, "panel")
    if options.watch:
        os.environ["CEF_ZARVEL_INTERNAL"] = panel_folder
        url, source = internal_url("index.html"), "examples/panel (live)"
    else:
        archive = build_tool_archive(tempfile.mkdtemp(prefix="zarvel_demo_"))
        url, source = archive_url(archive), os.path.basename(archive)
    cef_zarvel.Initialize({"resources_dir_path": "", "locales_dir_path": "",
                           "browser_subprocess_path": helper})
    window = HostWindow(url, watch=panel_folder if options.watch else None)
    panel = window.panel
    answers = {}
    console = []
    panel.consoleMessage.connect(lambda level, message, *where:
                                 console.append(message))

    def answer(which, text):
        answers[which] = text
        window.status.setText("%d of 3 answers sent" % len(answers))
        panel.execute_javascript(
            "showAnswer(%s, %s);" % (js_string(which), js_string(text)))

    # maya.python runs its source in __main__, on this thread.
    import __main__
    __main__.answer_python = lambda: answer(
        "python", "Python %d.%d on the host's main thread" % sys.version_info[:2])

    callback_id = cef_zarvel.RegisterPyCallback(
        lambda *args: answer("callback", "called with %r" % (args,)))
    __main__.panel_ready = lambda: panel.execute_javascript(
        "startPanel(%d, %s);" % (callback_id, "true" if options.screenshot else "false"))

    # The host's scene, as the panel lists it through maya.invoke.
    scene = [{"name": "persp", "type": "camera"},
             {"name": "pCube1", "type": "mesh"}]
    BrowserWidget.expose("scene.list", lambda: scene)

    # MEL has no way back to the page by itself; the stand-in Maya keeps a
    # journal of the commands it ran, which the host reads.
    try:
        import openmaya_journal as journal
    except ImportError:
        journal = None

    window.show()
    window.status.setText("panel loaded from " + source)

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
                if entry.text.startswith("polySphere -name demoSphere"):
                    # The command made an object: the scene changed, and the
                    # new object is selected.
                    if not any(o["name"] == "demoSphere" for o in scene):
                        scene.append({"name": "demoSphere", "type": "mesh"})
                    panel.emit_event("selection", ["demoSphere"])
            seen_mel[0] = len(entries)
        shown = any(m.endswith("selected: demoSphere") for m in console)
        if options.screenshot and len(answers) == 3 and shown and \
                not shot_taken[0]:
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
