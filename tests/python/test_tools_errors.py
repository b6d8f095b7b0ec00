"""What a panel author sees when something is wrong: each mistake a new user
made following the docs, and the error that says what to do. Hosts run in
processes of their own (the runtime starts once per process)."""
import json
import os
import re
import subprocess
import sys
import textwrap
import zipfile

import pytest

import host_process

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
PACKAGE_DIR = os.path.join(ROOT, "python")


def write_archive(path, pages):
    with zipfile.ZipFile(str(path), "w") as archive:
        for name, text in pages.items():
            archive.writestr(name, "<html><body>%s</body></html>" % text)


# ---------------------------------------------------------------------------
# Hosts with a display and a running runtime


def host_widget(workdir):
    import logging
    import pathlib

    from PySide2.QtWidgets import QApplication

    import qt_host
    from cef_zarvel_tools import BrowserWidget, archive_url, ensure_runtime

    qt = qt_host.QtHost()
    results = {}
    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append(record.getMessage())

    logging.getLogger("cef_zarvel.page").addHandler(Keep())
    folder = pathlib.Path(workdir)
    archive = folder / "Tool.zarvel"
    write_archive(archive, {"index.html": "index", "other.html": "other"})
    helper = pathlib.Path(host_process.subprocess_path())
    results["started"] = ensure_runtime(browser_subprocess_path=helper)

    def outcome(call):
        try:
            call()
            return ["ok", ""]
        except Exception as error:
            return [type(error).__name__, str(error)]

    # A path where a URL belongs: the error names the builder to use.
    results["archive_path_as_url"] = outcome(lambda: BrowserWidget(str(archive)))
    results["pathlib_as_url"] = outcome(lambda: BrowserWidget(archive))
    results["watch_pathlib"] = outcome(
        lambda: BrowserWidget(archive_url(archive), watch=folder).close_view())

    widget = BrowserWidget(archive_url(archive))
    loads = []
    widget.loadFinished.connect(lambda url, status: loads.append([url, status]))
    widget.resize(300, 200)
    widget.show()
    results["loaded"] = qt.pump_until(lambda: loads)
    (folder / "page.html").write_text("<html></html>")
    results["page_as_url"] = outcome(
        lambda: widget.load_url(str(folder / "page.html")))
    widget.load_url(archive_url(archive, "other.html"))
    qt.pump_until(lambda: len(loads) >= 2)
    results["loads"] = loads[:]

    # The console goes to the logger until the signal has a receiver, then
    # to the signal alone.
    widget.execute_javascript("console.warn('unheard');")
    results["logged_without_receiver"] = qt.pump_until(
        lambda: any("unheard" in text for text in records))
    heard = []
    widget.consoleMessage.connect(lambda *message: heard.append(message[1]))
    widget.execute_javascript("console.warn('heard');")
    qt.pump_until(lambda: "heard" in heard)
    qt.pump_until(lambda: False, 0.5)
    results["heard"] = heard[:]
    results["logged_with_receiver"] = [text for text in records
                                       if "heard" in text and
                                       "unheard" not in text]

    # Unknown routes: a failed load, then the engine's own error page.
    failed = []
    widget.loadFailed.connect(lambda url, code: failed.append([url, code]))
    for name, url in (("refused", "client://zarvel/index.html"),
                      ("unknown_host", "client://nowhere/index.html"),
                      ("missing_member",
                       archive_url(archive, "ui/missing.html"))):
        del failed[:], loads[:]
        widget.load_url(url)
        qt.pump_until(lambda: loads and (failed or loads[-1][1] == 404))
        widget.execute_javascript(
            "console.log('TEXT:' + document.body.innerText);")
        qt.pump_until(lambda: any(text.startswith("TEXT:") for text in heard))
        results[name] = {"failed": failed[:], "ends": loads[:],
                         "text": [text[5:] for text in heard
                                  if text.startswith("TEXT:")]}
        del heard[:]

    results["emit_set"] = outcome(lambda: widget.emit_event("ping", {1, 2}))
    results["emit_nan"] = outcome(
        lambda: widget.emit_event("pong", float("nan")))
    widget.close_view()
    import cef_zarvel
    cef_zarvel.Shutdown()
    QApplication.instance().processEvents()
    return results


def readme_snippet():
    """The first Python block under the README's "Your own panel"."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    section = text.split("## Your own panel", 1)[1]
    return section.split("```python\n", 1)[1].split("```", 1)[0]


def host_readme(workdir):
    # The snippet as written, in the folder holding its archive; only its
    # event loop is ended once the panel has loaded (or after a while).
    from PySide2.QtCore import QTimer
    from PySide2.QtWidgets import QApplication

    write_archive(os.path.join(workdir, "MyTool.zarvel"), {"index.html": "ok"})
    os.chdir(workdir)
    results = {"loads": []}
    real_exec = QApplication.exec_

    def exec_with_a_deadline(app):
        panel = namespace["panel"]
        panel.loadFinished.connect(
            lambda url, status: (results["loads"].append([url, status]),
                                 app.quit()))
        QTimer.singleShot(60000, app.quit)
        return real_exec()

    QApplication.exec_ = exec_with_a_deadline
    namespace = {"__name__": "__main__"}
    exec(compile(readme_snippet(), "README.md", "exec"), namespace)
    import cef_zarvel
    results["running_after"] = cef_zarvel.IsInitialized()
    return results


# ---------------------------------------------------------------------------
# Fresh interpreters without a display


def run_fresh(body, env_extra=None):
    import cef_zarvel
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               PYTHONPATH=os.pathsep.join(
                   [PACKAGE_DIR, os.path.dirname(cef_zarvel.__file__)]))
    env.pop("QT_NO_GLIB", None)
    env.update(env_extra or {})
    script = textwrap.dedent("""
        import json, logging
        def outcome(call):
            try:
                return ["ok", repr(call())]
            except Exception as error:
                return [type(error).__name__, str(error)]
        results = {}
    """) + textwrap.dedent(body) + "\nprint(json.dumps(results))\n"
    done = subprocess.run([sys.executable, "-c", script], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_a_widget_before_the_application_raises_instead_of_aborting():
    pytest.importorskip("PySide2.QtWidgets")
    got = run_fresh("""
        from cef_zarvel_tools import BrowserWidget
        results["widget"] = outcome(lambda: BrowserWidget("client://internal/a"))
    """)
    assert got["widget"][0] == "RuntimeError"
    assert "create the QApplication first" in got["widget"][1]


def test_the_glib_dispatcher_is_named_and_the_widget_shows_it():
    pytest.importorskip("PySide2.QtWidgets")
    got = run_fresh("""
        import cef_zarvel
        from PySide2.QtWidgets import QApplication
        from cef_zarvel_tools import BrowserWidget, ensure_runtime
        from cef_zarvel_tools.runtime import default_settings
        logged = []
        class Keep(logging.Handler):
            def emit(self, record):
                logged.append([record.levelname, record.getMessage()])
        logging.getLogger("cef_zarvel_tools").addHandler(Keep())
        app = QApplication([])
        results["module"] = outcome(
            lambda: cef_zarvel.Initialize(default_settings()))
        results["tools"] = outcome(ensure_runtime)
        widget = BrowserWidget("client://internal/index.html")
        widget.show()
        app.processEvents()
        results["error"] = widget.error()
        labels = [label for label in widget.children()
                  if type(label).__name__ == "QLabel"]
        results["shown"] = [label.text() for label in labels
                            if label.isVisible()]
        results["logged"] = logged
        results["view"] = widget.view() is not None
    """)
    for key in ("module", "tools"):
        assert got[key][0] == "RuntimeError"
        assert got[key][1].startswith(
            "cef_zarvel: the browser runtime did not start: the Qt "
            "application uses the GLib event dispatcher")
        assert got[key][1].count("set QT_NO_GLIB=1") == 1
    assert "QT_NO_GLIB=1" in got["error"]
    assert len(got["shown"]) == 1 and got["error"] in got["shown"][0]
    assert [level for level, text in got["logged"]] == ["ERROR"]
    assert got["error"] in got["logged"][0][1]
    assert got["view"] is False


def test_ensure_runtime_before_any_application_starts_on_the_main_thread():
    # Initialize accepts the main thread while no application exists yet,
    # and refuses any other thread.
    got = run_fresh("""
        import threading
        import cef_zarvel
        from cef_zarvel_tools import ensure_runtime
        from cef_zarvel_tools.runtime import default_settings
        box = {}
        def elsewhere():
            box["other"] = outcome(
                lambda: cef_zarvel.Initialize(default_settings()))
        worker = threading.Thread(target=elsewhere)
        worker.start(); worker.join()
        results["other_thread"] = box["other"]
        results["main_thread"] = outcome(ensure_runtime)
        cef_zarvel.Shutdown()
    """, {"QT_NO_GLIB": "1",
          "ZARVEL_SUBPROCESS_PATH": host_process.subprocess_path()})
    assert got["other_thread"][0] == "RuntimeError"
    assert "main thread when there is no application yet" in \
        got["other_thread"][1]
    assert got["main_thread"] == ["ok", "True"]


@pytest.fixture(scope="module")
def widget_seen(tmp_path_factory):
    return host_process.run_host(
        __file__, tmp_path_factory.mktemp("errors"), args=["widget"],
        tools=(), pythonpath=[PACKAGE_DIR])


def test_paths_are_taken_as_pathlib_paths_too(widget_seen):
    assert widget_seen["started"] is True
    assert widget_seen["watch_pathlib"] == ["ok", ""]
    assert widget_seen["loaded"]


@pytest.mark.parametrize("case,builder", [
    ("archive_path_as_url", "cef_zarvel_tools.archive_url('"),
    ("pathlib_as_url", "cef_zarvel_tools.archive_url('"),
    ("page_as_url", "cef_zarvel_tools.internal_url(relative_path)"),
])
def test_a_file_path_given_as_url_names_the_url_builder(widget_seen, case,
                                                        builder):
    kind, text = widget_seen[case]
    assert kind == "ValueError"
    assert "is a file path, not a URL: make a client URL with" in text
    assert builder in text


@pytest.mark.parametrize("case,url,page", [
    ("refused", "client://zarvel/index.html",
     "cancelled (ProcessRequest returned false)"),
    ("unknown_host", "client://nowhere/index.html",
     "no handler (no scheme handler factory for "
     "client://nowhere/index.html)"),
])
def test_an_unknown_route_fails_and_shows_the_engines_error_page(
        widget_seen, case, url, page):
    # As docs/urls.md says for this build's page engine.
    seen = widget_seen[case]
    assert seen["failed"] == [[url, -2]]
    assert seen["ends"] == [[url, 0]]
    assert len(seen["text"]) == 1 and page in seen["text"][0]


def test_a_missing_member_is_named_on_the_not_found_page(widget_seen):
    seen = widget_seen["missing_member"]
    assert seen["failed"] == []
    [(url, status)] = seen["ends"]
    assert status == 404
    assert url.endswith("/Tool.zarvel/ui/missing.html")
    spelled = url[len("client://zarvel/"):]
    assert seen["text"] == ["Cannot Serve File:" + spelled]


def test_load_url_loads_in_the_view(widget_seen):
    assert [url.rsplit("/", 1)[-1] for url, status in
            widget_seen["loads"][:2]] == ["index.html", "other.html"]


def test_console_messages_reach_the_log_or_the_signal_never_both(widget_seen):
    assert widget_seen["logged_without_receiver"]
    assert widget_seen["heard"] == ["heard"]
    assert widget_seen["logged_with_receiver"] == []


@pytest.mark.parametrize("case,kind,event", [
    ("emit_set", "TypeError", "ping"),
    ("emit_nan", "ValueError", "pong"),
])
def test_an_unsendable_payload_names_its_event(widget_seen, case, kind, event):
    got_kind, text = widget_seen[case]
    assert got_kind == kind
    assert text.startswith("emit_event(%r): the payload cannot be sent as "
                           "JSON: " % event)


def test_the_readme_panel_snippet_runs_as_written(tmp_path):
    got = host_process.run_host(__file__, tmp_path, args=["readme"],
                                tools=(), pythonpath=[PACKAGE_DIR])
    assert len(got["loads"]) == 1
    url, status = got["loads"][0]
    assert re.match(r"client://zarvel//.*/MyTool\.zarvel/index\.html$", url)
    assert status == 200
    assert got["running_after"] is False


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    HOSTS = {"widget": host_widget, "readme": host_readme}
    print(json.dumps(HOSTS[sys.argv[3]](sys.argv[2])))
