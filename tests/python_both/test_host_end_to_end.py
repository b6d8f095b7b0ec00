"""The whole page bridge from a host written for either interpreter, Python
2.7 (the host application's) included: a Qt application on the main thread
(the zarvel_qt_host extension, since PySide2 does not exist for 2.7), a
native host window, the runtime started with cef_zarvel_tools' default
settings, a client page calling maya.mel, maya.python,
maya.call_python_callback and maya.invoke, an event, startup code, Close,
Shutdown and a clean exit. The host runs as a process of its own (this file
with --host) and reports what it saw as JSON on its last line."""
from __future__ import print_function

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

PY2 = sys.version_info[0] == 2
# Bounds a wait so that a fault fails instead of hanging; a wait ends as soon
# as its condition holds.
WAIT = 60.0

PAGE = u"""<!doctype html><html><head><meta charset="utf-8"></head><body><script>
maya.on("selection", function(names) {
  maya.mel("selected " + names.join(","));
});
maya.mel("order 1;"); maya.mel("order 2;");
maya.python("import __main__; __main__.PAGE_THREAD = zv_thread()");
maya.call_python_callback(%(cb)d, [1, "a", true, [2, [3]], "caf\u00e9"]);
maya.invoke("area", 2.5, 4, "w").then(function(r) {
  maya.mel("area " + r.area + " " + r.kind);
}, function(e) { maya.mel("area failed " + e.name + ": " + e.message); });
maya.invoke("fails").then(function() { maya.mel("fails resolved"); },
  function(e) { maya.mel("rejected " + e.name + ": " + e.message); });
maya.mel("loaded index");
</script></body></html>"""


def host_main(workdir):
    os.environ["QT_NO_GLIB"] = "1"  # before the application exists
    import zarvel_qt_host as qt
    import cef_zarvel
    import openmaya_journal as journal
    import cef_zarvel_tools as tools
    from cef_zarvel_tools import runtime
    try:
        from threading import get_ident as thread_ident
    except ImportError:
        from thread import get_ident as thread_ident
    import __main__
    __main__.zv_thread = thread_ident

    qt.start("zarvel host")
    results = {"main_thread": thread_ident()}

    def pump_until(condition, timeout=WAIT):
        end = time.time() + timeout
        while time.time() < end:
            qt.process_events()
            if condition():
                return True
            time.sleep(0.02)
        qt.process_events()
        return bool(condition())

    def texts():
        return [entry.text for entry in journal.entries()]

    def wait_for(text):
        return pump_until(lambda: text in texts())

    got = []
    callback_id = cef_zarvel.RegisterPyCallback(
        lambda *args: got.append([repr(args), thread_ident()]))
    results["callback_id_type"] = type(callback_id).__name__

    class PanelError(Exception):
        pass

    def area(width, height, kind):
        results["invoke_thread"] = thread_ident()
        results["invoke_types"] = [type(a).__name__
                                   for a in (width, height, kind)]
        return {"area": width * height, "kind": kind}

    def fails():
        raise PanelError("no scene")

    cef_zarvel.Expose(str("area"), area)
    cef_zarvel.Expose(str("fails"), fails)

    archive = os.path.join(workdir, "tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html",
                   (PAGE % {"cb": callback_id}).encode("utf-8"))

    settings = runtime.default_settings()
    results["settings_types"] = sorted(set(type(v).__name__
                                           for v in settings.values()))
    cef_zarvel.Initialize(settings)
    results["initialized"] = cef_zarvel.IsInitialized()

    parent = qt.window(400, 300, "host window")
    pump_until(lambda: qt.viewable(parent))
    view = cef_zarvel.CreateBrowserSync(parent, tools.archive_url(archive))
    results["loaded"] = wait_for("loaded index")
    pump_until(lambda: got and any(t.startswith("area ") for t in texts()) and
               any(t.startswith("rejected") for t in texts()))
    results["mel"] = [[e.text, e.thread] for e in journal.entries()
                      if e.text.startswith("order")]
    results["python_thread"] = getattr(__main__, "PAGE_THREAD", None)
    results["callback"] = list(got)
    results["invoke"] = [t for t in texts()
                         if t.startswith(("area", "rejected", "fails"))]
    results["children"] = len(qt.children(parent))

    view.Emit(str("selection"), ["pCube1", "pSphere1"])
    results["event"] = wait_for("selected pCube1,pSphere1")

    view.RegisterStartupCode(str("maya.mel('startup ran');"))
    pump_until(lambda: False, 0.5)  # stored on the runtime's UI thread
    journal.clear()
    view.Reload()
    results["reloaded"] = wait_for("loaded index")
    results["startup"] = wait_for("startup ran")

    # The internal folder follows the interpreter's own writes after the
    # start (an audit hook on Python 3, wrapped os.putenv on Python 2).
    folder = os.path.join(workdir, "internal")
    os.makedirs(folder)
    with open(os.path.join(folder, "page.html"), "w") as f:
        f.write("<script>maya.mel('internal page')</script>")
    os.environ["CEF_ZARVEL_INTERNAL"] = folder
    journal.clear()
    view.LoadURL(str("client://internal/page.html"))
    results["internal_followed"] = wait_for("internal page")

    view.Close()
    results["closed"] = pump_until(lambda: not qt.children(parent))
    del view
    cef_zarvel.Shutdown()
    results["initialized_after"] = cef_zarvel.IsInitialized()
    qt.finish()
    return results


class HostEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("needs an X display")
        cls.workdir = tempfile.mkdtemp(prefix="zarvel_host_")
        process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--host",
             cls.workdir],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=dict(os.environ, QT_NO_GLIB="1"))
        out, err = process.communicate()
        cls.returncode = process.returncode
        cls.stderr = err.decode("utf-8", "replace")
        lines = out.decode("utf-8", "replace").strip().splitlines()
        cls.seen = json.loads(lines[-1]) if lines and cls.returncode == 0 \
            else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.returncode, 0, self.stderr[-3000:])
        self.assertIsNotNone(self.seen)

    def test_exits_cleanly_after_shutdown(self):
        self.assertTrue(self.seen["initialized"])
        self.assertFalse(self.seen["initialized_after"])
        self.assertNotIn("Traceback", self.stderr)

    def test_default_settings_are_native_str_that_initialize_takes(self):
        self.assertEqual(self.seen["settings_types"], ["str"])

    def test_mel_arrives_in_order_on_the_main_thread(self):
        self.assertTrue(self.seen["loaded"])
        main = self.seen["main_thread"]
        self.assertEqual(self.seen["mel"],
                         [["order 1;", main], ["order 2;", main]])

    def test_python_runs_on_the_main_thread(self):
        self.assertEqual(self.seen["python_thread"], self.seen["main_thread"])

    def test_callback_gets_native_values_on_the_main_thread(self):
        # Text arrives as the native str: UTF-8 bytes under Python 2.
        text = "'caf\\xc3\\xa9'" if PY2 else "'caf\u00e9'"
        self.assertEqual(self.seen["callback"],
                         [["(1, 'a', True, (2, (3,)), %s)" % text,
                           self.seen["main_thread"]]])
        self.assertEqual(self.seen["callback_id_type"], "int")

    def test_invoke_answers_and_rejects(self):
        # json gives text as unicode under Python 2.
        self.assertEqual(self.seen["invoke_types"],
                         ["float", "int", "unicode" if PY2 else "str"])
        self.assertEqual(self.seen["invoke_thread"], self.seen["main_thread"])
        self.assertEqual(sorted(self.seen["invoke"]),
                         ["area 10 w", "rejected PanelError: no scene"])

    def test_the_view_is_a_child_of_the_host_window_until_closed(self):
        self.assertEqual(self.seen["children"], 1)
        self.assertTrue(self.seen["closed"])

    def test_an_event_reaches_the_pages_handler(self):
        self.assertTrue(self.seen["event"])

    def test_the_internal_folder_follows_os_environ_after_the_start(self):
        self.assertTrue(self.seen["internal_followed"])

    def test_startup_code_runs_at_the_next_load(self):
        self.assertTrue(self.seen["reloaded"])
        self.assertTrue(self.seen["startup"])


if __name__ == "__main__":
    if sys.argv[1:2] == ["--host"]:
        print(json.dumps(host_main(sys.argv[2])))
    else:
        unittest.main()
