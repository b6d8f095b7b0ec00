"""Views on the real page engine, driven from Python in a host process with a
Qt application (PySide2) on its main thread and QWidget host windows, as the
3D application would. The host runs as a separate process (this file with
--host, under xvfb-run when no display is set) and reports what it saw."""
import json
import os
import sys
import threading
import zipfile

import pytest

import host_process

# ---------------------------------------------------------------------------
# The host process


def page(marker, body=""):
    return ("<html><head><title>%s</title></head><body>%s<script>"
            "maya.mel('loaded %s');</script></body></html>" % (marker, body, marker))


def host_main(workdir):
    import cef_zarvel
    import openmaya_journal as journal

    import qt_host

    qt = qt_host.QtHost()
    results = {"main_thread": threading.get_ident()}

    got = []
    callback_id = cef_zarvel.RegisterPyCallback(
        lambda *args: got.append([repr(args), threading.get_ident()]))

    archive = os.path.join(workdir, "tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", page("index", """
            <script>
            maya.mel('order 1;'); maya.mel('order 2;'); maya.mel('order 3;');
            maya.python('import threading, builtins; builtins.PY_THREAD = threading.get_ident()');
            maya.call_python_callback(%d, [1, "a", true, [2, [3]]]);
            </script>""" % callback_id))
        z.writestr("plain.html", page("plain"))
        z.writestr("landing_file.html", page("landing file"))
        z.writestr("landing_http.html", page("landing http"))
    import http.server
    import functools
    requested = []

    class Recording(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            requested.append(self.path)

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Recording, directory=workdir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    # Foreign pages try the bridge, tell the server that their script ran,
    # then try to move on to a tool page, which is refused to them.
    for kind in ("file", "http"):
        with open(os.path.join(workdir, kind + ".html"), "w") as f:
            f.write("<html><body><script>"
                    "if (typeof maya === 'object') {"
                    "  maya.mel('%s page call;'); maya.python('FOREIGN = 1');"
                    "  maya.call_python_callback(%d, ['foreign']); }"
                    "new Image().src = 'http://127.0.0.1:%d/ran_%s';"
                    "location.href = 'client://zarvel/%s/landing_%s.html';"
                    "</script></body></html>"
                    % (kind, callback_id, port, kind, archive, kind))

    def texts():
        return [entry.text for entry in journal.entries()]

    def wait_for(text, timeout=qt_host.WAIT):
        return qt.pump_until(lambda: text in texts(), timeout)

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    base = "client://zarvel/" + archive

    # --- the bridge, end to end
    parent = qt.window(400, 300)
    view = cef_zarvel.CreateBrowserSync(parent, base + "/index.html")
    results["index_loaded"] = wait_for("loaded index")
    qt.pump_until(lambda: got and "order 3;" in texts())
    import builtins
    entries = journal.entries()
    results["mel"] = [[e.text, e.thread] for e in entries
                      if e.text.startswith("order")]
    results["python_thread"] = getattr(builtins, "PY_THREAD", None)
    results["callback"] = list(got)

    # --- ExecuteJavascript changes the page
    view.ExecuteJavascript("document.title = 'changed\\0'; maya.mel('title ' + document.title);\0maya.mel('after nul');")
    results["title"] = wait_for("title changed")
    results["after_nul"] = "after nul" in texts()

    # --- startup code: last registration, every load start, removal
    view.RegisterStartupCode("maya.mel('startup A');")
    view.RegisterStartupCode("maya.mel('startup B');")
    qt.pump_until(lambda: False, 0.5)
    journal.clear()
    view.Reload()
    results["reload_1"] = wait_for("loaded index")
    qt.pump_until(lambda: "startup B" in texts())
    results["startup_after_reload"] = [t for t in texts() if t.startswith("startup")]
    view.UnregisterStartupCode()
    journal.clear()
    view.Reload()
    results["reload_2"] = wait_for("loaded index")
    qt.pump_until(lambda: False, 0.5)
    results["startup_after_removal"] = [t for t in texts() if t.startswith("startup")]

    # --- pages that are not the system's own get no bridge
    other_parent = qt.window(200, 100)
    journal.clear()
    callbacks_before = len(got)
    local = cef_zarvel.CreateBrowserSync(
        other_parent, "file://" + os.path.join(workdir, "file.html"))
    remote = cef_zarvel.CreateBrowserSync(
        other_parent, "http://127.0.0.1:%d/http.html" % server.server_address[1])
    results["foreign_ran"] = [
        qt.pump_until(lambda: "/ran_file" in requested, 20),
        qt.pump_until(lambda: "/ran_http" in requested, 20)]
    qt.pump_until(lambda: False, 1.5)
    results["foreign_landed"] = [t for t in texts() if "landing" in t]
    results["foreign_calls"] = [t for t in texts() if "page call" in t]
    results["foreign_python"] = hasattr(sys.modules["__main__"], "FOREIGN")
    results["foreign_callbacks"] = got[callbacks_before:]
    server.shutdown()

    # --- Resize right after creation; Close; freeing the object
    resize_parent = qt.window(300, 200)
    resized = cef_zarvel.CreateBrowserSync(resize_parent, base + "/plain.html")
    resized.Resize(10, 20, 150, 90)
    qt.pump_until(lambda: len(qt_host.children(resize_parent)) == 1)
    qt.pump_until(lambda: (qt_host.geometry(qt_host.children(resize_parent)[0])
                         or [0, 0, 0, 0])[2] == 150)
    kids = qt_host.children(resize_parent)
    results["resized"] = qt_host.geometry(kids[0]) if kids else None

    # Developer tools open in a top-level window of their own.
    def shown_top_level():
        return set(w for w in qt_host.root_children() if qt_host.viewable(w))

    qt.pump_until(lambda: False, 0.5)
    top_level = shown_top_level()
    view.ShowDevTools(parent)
    results["devtools_window"] = bool(qt.pump_until(
        lambda: shown_top_level() - top_level))

    # --- a parent handle that no longer names a window: no view anywhere,
    # and every method stays harmless
    qt.pump_until(lambda: False, 0.5)
    top_level = shown_top_level()
    journal.clear()
    orphan = cef_zarvel.CreateBrowserSync(qt.gone_window(), base + "/plain.html")
    orphan.Resize(0, 0, 50, 50)
    orphan.RegisterStartupCode("maya.mel('orphan startup');")
    orphan.Reload()
    orphan.ExecuteJavascript("maya.mel('orphan script');")
    orphan.ShowDevTools(parent)
    orphan.UnregisterStartupCode()
    orphan.Close()
    qt.pump_until(lambda: False, 2.0)
    results["orphan_windows"] = len(shown_top_level() - top_level)
    results["orphan_journal"] = texts()
    del orphan

    results["children_before_close"] = len(qt_host.children(parent))
    view.Close()
    qt.pump_until(lambda: not qt_host.children(parent))
    results["children_after_close"] = len(qt_host.children(parent))

    del resized
    qt.pump_until(lambda: False, 0.5)
    results["children_after_free"] = len(qt_host.children(resize_parent))

    del local, remote
    cef_zarvel.Shutdown()
    return results


# ---------------------------------------------------------------------------
# The tests

@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("host"))


def test_mel_reaches_the_journal_in_order_on_the_main_thread(seen):
    assert seen["index_loaded"]
    assert seen["mel"] == [["order %d;" % i, seen["main_thread"]]
                           for i in (1, 2, 3)]


def test_python_runs_on_the_main_thread(seen):
    assert seen["python_thread"] == seen["main_thread"]


def test_callback_gets_the_converted_arguments_on_the_main_thread(seen):
    assert seen["callback"] == [["(1, 'a', True, (2, (3,)))",
                                 seen["main_thread"]]]


def test_execute_javascript_changes_the_page_up_to_a_nul(seen):
    assert seen["title"]
    assert seen["after_nul"] is False


def test_only_the_last_startup_code_runs_until_removed(seen):
    assert seen["reload_1"] and seen["reload_2"]
    assert seen["startup_after_reload"]
    assert set(seen["startup_after_reload"]) == {"startup B"}
    assert seen["startup_after_removal"] == []


def test_pages_from_file_and_http_get_their_calls_refused(seen):
    assert seen["foreign_ran"] == [True, True]
    # Their navigation to a tool page is refused.
    assert seen["foreign_landed"] == []
    assert seen["foreign_calls"] == []
    assert seen["foreign_python"] is False
    assert seen["foreign_callbacks"] == []


def test_resize_right_after_creation_takes_effect(seen):
    assert seen["resized"] == [10, 20, 150, 90]


def test_show_dev_tools_opens_a_window(seen):
    assert seen["devtools_window"]


def test_a_parent_that_is_no_window_gets_no_view_and_methods_do_nothing(seen):
    assert seen["orphan_windows"] == 0
    assert seen["orphan_journal"] == []


def test_close_removes_the_view_and_freeing_leaves_it(seen):
    assert seen["children_before_close"] == 1
    assert seen["children_after_close"] == 0
    assert seen["children_after_free"] == 1


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
