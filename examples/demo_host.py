"""A small stand-in for the 3D application: a host window with a tool panel
served from a tool archive built from examples/panel. The panel's buttons
call maya.mel, maya.python and maya.call_python_callback; the host answers
each by running JavaScript in the panel.

    python3 examples/demo_host.py [--screenshot FILE] [--seconds N]

Needs the built module (build/python on PYTHONPATH), the helper executable
(ZARVEL_SUBPROCESS_PATH, default build/cef_zarvel_subprocess), an X display
(run under xvfb-run on a machine without one) and QT_NO_GLIB=1.
With --screenshot the panel presses its own buttons, the host waits for the
three answers and writes a PNG of the window, then quits.
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time
import zipfile

import cef_zarvel

HERE = os.path.dirname(os.path.abspath(__file__))


class QtMainThread:
    """Qt's event loop on this thread, through Qt's C++ entry points (the
    host application would bring its own)."""

    def __init__(self):
        self._qt = ctypes.CDLL("libQt5Core.so.5")
        self._storage = ctypes.create_string_buffer(256)
        self._argc = ctypes.c_int(1)
        self._argv = (ctypes.c_char_p * 2)(b"demo_host", None)
        construct = self._qt._ZN16QCoreApplicationC1ERiPPci
        construct.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                              ctypes.c_void_p, ctypes.c_int]
        construct(self._storage, ctypes.byref(self._argc), self._argv, 0x050f00)
        self._process = self._qt._ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE
        self._process.argtypes = [ctypes.c_int]

    def run_until(self, condition, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not condition():
            self._process(0)
            time.sleep(0.02)


def host_window(width, height):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
        ctypes.c_ulong]
    x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("demo_host: no X display (run it under xvfb-run -a)")
    window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display),
                                   0, 0, width, height, 0, 0, 0x202020)
    x.XStoreName(display, window, b"cef_zarvel demo host")
    x.XMapWindow(display, window)
    x.XSync(display, 0)
    return window


def build_tool_archive(folder):
    archive = os.path.join(folder, "demo_panel.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        panel = os.path.join(HERE, "panel")
        for name in sorted(os.listdir(panel)):
            z.write(os.path.join(panel, name), name)
    return archive


def js_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screenshot")
    parser.add_argument("--seconds", type=float, default=60.0)
    options = parser.parse_args()

    qt = QtMainThread()
    window = host_window(560, 260)
    answers = {}
    view = None

    def answer(which, text):
        answers[which] = text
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
    view = cef_zarvel.CreateBrowserSync(
        window, "client://zarvel/" + archive + "/index.html")

    seen_mel = [0]

    def step():
        if journal is not None:
            entries = journal.entries()
            for entry in entries[seen_mel[0]:]:
                answer("mel", "ran: " + entry.text)
            seen_mel[0] = len(entries)
        return options.screenshot and len(answers) == 3

    qt.run_until(step, options.seconds)
    if options.screenshot:
        qt.run_until(lambda: False, 0.5)  # let the last answer paint
        subprocess.run("xwd -silent -id %d | convert xwd:- %s"
                       % (window, options.screenshot), shell=True, check=True)
        print("answers:", answers)
    cef_zarvel.Shutdown()
    return 0 if not options.screenshot or len(answers) == 3 else 1


if __name__ == "__main__":
    sys.exit(main())
