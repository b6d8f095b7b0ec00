"""Start and stop of the runtime from Python. The runtime starts at most once
per process, so every scenario runs in a fresh interpreter."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import cef_zarvel

PRELUDE = """
import ctypes, json, os, sys
import cef_zarvel
libc = ctypes.CDLL(None)
libc.getenv.restype = ctypes.c_char_p
def getenv(name):
    value = libc.getenv(name.encode())
    return None if value is None else value.decode()
def outcome(call):
    try:
        result = call()
    except Exception as error:
        return [type(error).__name__, str(error)]
    return ["ok", repr(result)]
SETTINGS = {"resources_dir_path": "", "locales_dir_path": "",
            "browser_subprocess_path": os.environ.get("ZARVEL_SUBPROCESS_PATH", "")}
results = {}
"""


def run_fresh(body, env_extra=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(cef_zarvel.__file__)
    env["QT_NO_GLIB"] = "1"
    for name, value in (env_extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    script = PRELUDE + textwrap.dedent(body) + "\nprint(json.dumps(results))\n"
    done = subprocess.run([sys.executable, "-c", script], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_initialize_starts_once_and_refuses_every_later_start():
    got = run_fresh("""
        results["create_before"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, "x"))
        results["first"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        results["again"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        results["create"] = outcome(lambda: type(cef_zarvel.CreateBrowserSync(0, None)).__name__)
        results["shutdown"] = outcome(cef_zarvel.Shutdown)
        results["shutdown_again"] = outcome(cef_zarvel.Shutdown)
        results["after"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        results["create_after"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, "x"))
        results["keys_after"] = outcome(lambda: cef_zarvel.Initialize({}))
    """)
    assert got["create_before"][0] == "RuntimeError"
    assert got["first"] == ["ok", "None"]
    assert got["again"][0] == "RuntimeError" and "already running" in got["again"][1]
    assert got["create"] == ["ok", "'CefZarvelBrowser'"]
    assert got["shutdown"] == ["ok", "None"]
    assert got["shutdown_again"] == ["ok", "None"]
    assert got["after"][0] == "RuntimeError" and "shut down" in got["after"][1]
    assert got["create_after"][0] == "RuntimeError"
    # The dictionary is read first, whatever the runtime's state.
    assert got["keys_after"][0] == "KeyError"
    assert "lack resources_dir_path, locales_dir_path, " \
        "browser_subprocess_path (" in got["keys_after"][1]


def test_failed_reads_start_nothing():
    got = run_fresh("""
        results["empty"] = outcome(lambda: cef_zarvel.Initialize({}))
        partial = dict(SETTINGS); del partial["browser_subprocess_path"]
        results["partial"] = outcome(lambda: cef_zarvel.Initialize(partial))
        bad = dict(SETTINGS); bad["locales_dir_path"] = 7
        results["bad"] = outcome(lambda: cef_zarvel.Initialize(bad))
        results["create"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, "x"))
        results["start"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        cef_zarvel.Shutdown()
    """)
    assert got["empty"][0] == "KeyError"
    assert "lack resources_dir_path, locales_dir_path, " \
        "browser_subprocess_path (" in got["empty"][1]
    assert got["partial"][0] == "KeyError"
    assert "lack browser_subprocess_path (" in got["partial"][1]
    assert got["bad"][0] == "TypeError"
    assert got["create"][0] == "RuntimeError"
    assert got["start"] == ["ok", "None"]


def test_shutdown_without_initialize_leaves_the_runtime_startable():
    got = run_fresh("""
        results["shutdown"] = outcome(cef_zarvel.Shutdown)
        results["start"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        cef_zarvel.Shutdown()
    """)
    assert got == {"shutdown": ["ok", "None"], "start": ["ok", "None"]}


@pytest.mark.parametrize("values", [
    ["", "", ""],
    [b"", b"", b""],
    ["/r\u00e9s", b"/loc", "/sub"],
])
def test_text_and_bytes_values_extra_keys_ignored(values):
    got = run_fresh("""
        settings = dict(zip(["resources_dir_path", "locales_dir_path",
                             "browser_subprocess_path"], %r))
        settings["unused"] = object()
        settings[3] = "not a key of ours"
        results["start"] = outcome(lambda: cef_zarvel.Initialize(settings))
        cef_zarvel.Shutdown()
    """ % (values,))
    assert got["start"] == ["ok", "None"]


@pytest.mark.parametrize("opt_in", [None, False, 0, "", True, 1, "yes"])
@pytest.mark.parametrize("inherited", ["1", None])
def test_web_security_opt_in_leaves_the_host_environment_alone(opt_in, inherited):
    # The choice travels on the children's command lines; the host's
    # environment is neither read for it nor changed while its threads run.
    got = run_fresh("""
        settings = dict(SETTINGS)
        if %r is not None:
            settings["disable_web_security"] = %r
        results["start"] = outcome(lambda: cef_zarvel.Initialize(settings))
        results["variable"] = getenv("CEF_ZARVEL_DISABLE_WEB_SECURITY")
        cef_zarvel.Shutdown()
    """ % (opt_in, opt_in),
        env_extra={"CEF_ZARVEL_DISABLE_WEB_SECURITY": inherited})
    assert got["start"] == ["ok", "None"]
    assert got["variable"] == inherited


def test_an_opt_in_whose_truth_cannot_be_read_raises_and_starts_nothing():
    got = run_fresh("""
        class Undecided:
            def __bool__(self):
                raise ValueError("undecided")
        settings = dict(SETTINGS, disable_web_security=Undecided())
        results["bad"] = outcome(lambda: cef_zarvel.Initialize(settings))
        results["start"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        cef_zarvel.Shutdown()
    """)
    assert got["bad"] == ["ValueError", "undecided"]
    assert got["start"] == ["ok", "None"]


def test_parent_window_range_and_methods_before_the_view_exists():
    got = run_fresh("""
        cef_zarvel.Initialize(SETTINGS)
        for parent in (-1, -2147483648, 2147483647, 0):
            results[str(parent)] = outcome(
                lambda: type(cef_zarvel.CreateBrowserSync(parent, None)).__name__)
        results["over"] = outcome(lambda: cef_zarvel.CreateBrowserSync(2147483648, ""))
        results["under"] = outcome(lambda: cef_zarvel.CreateBrowserSync(-2147483649, ""))
        view = cef_zarvel.CreateBrowserSync(0, b"client://internal/index.html")
        calls = [view.Close(), view.Reload(), view.ExecuteJavascript("x"),
                 view.ShowDevTools(0), view.UnregisterStartupCode(),
                 view.Resize(1, 2, 3, 4), view.RegisterStartupCode(b"y")]
        results["calls"] = [repr(c) for c in calls]
        # Freed with its tasks still queued or just run.
        for _ in range(50):
            pending = cef_zarvel.CreateBrowserSync(0, "x")
            pending.Resize(0, 0, 10, 10)
            pending.RegisterStartupCode("z")
            del pending
        del view
        cef_zarvel.Shutdown()
        results["done"] = True
    """)
    for parent in ("-1", "-2147483648", "2147483647", "0"):
        assert got[parent] == ["ok", "'CefZarvelBrowser'"], parent
    assert got["over"][0] == "OverflowError"
    assert got["under"][0] == "OverflowError"
    assert got["calls"] == ["None"] * 7
    assert got["done"] is True


def test_callback_ids_count_from_zero_and_are_never_reused():
    got = run_fresh("""
        results["ids"] = [cef_zarvel.RegisterPyCallback(len),
                          cef_zarvel.RegisterPyCallback(42)]
        cef_zarvel.UnregisterPyCallback(0)
        results["ids"].append(cef_zarvel.RegisterPyCallback(print))
    """)
    assert got["ids"] == [0, 1, 2]


def test_import_and_shutdown_print_nothing():
    env = dict(os.environ, PYTHONPATH=os.path.dirname(cef_zarvel.__file__),
               QT_NO_GLIB="1")
    done = subprocess.run(
        [sys.executable, "-c",
         "import cef_zarvel\ncef_zarvel.Shutdown()\n"
         "cef_zarvel.Initialize({'resources_dir_path': '', 'locales_dir_path': '',"
         " 'browser_subprocess_path': ''})\ncef_zarvel.Shutdown()\n"],
        env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0
    assert done.stdout == "" and done.stderr == ""


def test_a_runtime_that_does_not_start_raises_runtime_error():
    # A Qt application on the GLib dispatcher would share GLib's main context
    # with the runtime's UI thread; the runtime refuses to start beside it.
    pytest.importorskip("PySide2.QtCore")
    env = {"QT_NO_GLIB": None}
    got = run_fresh("""
        from PySide2.QtCore import QAbstractEventDispatcher, QCoreApplication
        results["variable"] = os.environ.get("QT_NO_GLIB")
        app = QCoreApplication(["host"])
        results["dispatcher"] = QAbstractEventDispatcher.instance().metaObject().className()
        results["start"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        results["create"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, "x"))
        results["shutdown"] = outcome(cef_zarvel.Shutdown)
    """, env_extra=env)
    # The scenario is only meaningful if Qt really took the GLib dispatcher.
    assert got["variable"] is None
    assert got["dispatcher"] == "QEventDispatcherGlib"
    assert got["start"][0] == "RuntimeError"
    assert "did not start" in got["start"][1]
    assert got["create"][0] == "RuntimeError"
    assert got["shutdown"] == ["ok", "None"]


@pytest.mark.parametrize("with_application", [False, True])
def test_initialize_off_the_gui_thread_raises_and_starts_nothing(with_application):
    # The GUI thread is the QCoreApplication's where one exists, else the
    # interpreter's main thread.
    got = run_fresh("""
        import threading
        if %r:
            from PySide2.QtCore import QCoreApplication
            application = QCoreApplication([])
        box = {}
        def start():
            box["worker"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
            box["view"] = outcome(lambda: cef_zarvel.CreateBrowserSync(0, None))
        worker = threading.Thread(target=start)
        worker.start()
        worker.join()
        results.update(box)
        results["main"] = outcome(lambda: cef_zarvel.Initialize(SETTINGS))
        cef_zarvel.Shutdown()
    """ % with_application)
    assert got["worker"][0] == "RuntimeError"
    assert "GUI thread" in got["worker"][1]
    # Nothing started: the view is refused, and the GUI thread may still start.
    assert got["view"] == ["RuntimeError", "cef_zarvel: call Initialize first"]
    assert got["main"] == ["ok", "None"]


def test_host_environment_writes_do_not_race_the_internal_folder_reads():
    # The module reads CEF_ZARVEL_INTERNAL through GetEnvironmentVariableA on
    # the runtime's IO thread at every internal request. Readers here call it
    # without the interpreter lock (ctypes releases it) while the main thread
    # grows the environment through os.environ, which reallocates the array
    # that an unguarded getenv walks.
    got = run_fresh("""
        import threading
        lib = ctypes.CDLL(cef_zarvel.__file__)
        read = lib.GetEnvironmentVariableA
        read.restype = ctypes.c_uint32
        read.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32]
        def value():
            buffer = ctypes.create_string_buffer(256)
            size = read(b"CEF_ZARVEL_INTERNAL", buffer, 256)
            return buffer.value.decode() if 0 < size < 256 else None
        # A change is seen by the very next read.
        os.environ["CEF_ZARVEL_INTERNAL"] = "/first"
        results["set"] = value()
        del os.environ["CEF_ZARVEL_INTERNAL"]
        results["removed"] = value()
        os.environ["CEF_ZARVEL_INTERNAL"] = "/r1"
        stop = threading.Event()
        seen = set()
        def reader():
            while not stop.is_set():
                seen.add(value())
        readers = [threading.Thread(target=reader) for _ in range(2)]
        for thread in readers:
            thread.start()
        for i in range(6000):
            os.environ["ZARVEL_RACE_%d" % i] = "x" * (i % 40)
            os.environ["CEF_ZARVEL_INTERNAL"] = "/r%d" % (i % 2)
            if i % 3 == 2:
                del os.environ["ZARVEL_RACE_%d" % (i - 1)]
        stop.set()
        for thread in readers:
            thread.join()
        results["seen"] = sorted(str(item) for item in seen)
        results["last"] = value()
    """)
    assert got["set"] == "/first"
    assert got["removed"] is None
    assert got["seen"] and set(got["seen"]) <= {"/r0", "/r1"}
    assert got["last"] == "/r1"
