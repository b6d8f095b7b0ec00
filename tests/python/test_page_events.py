"""Page lifecycle and console from Python on the real page engine: the load
and console handlers, the "cef_zarvel.page" logger when no console handler
is set, LoadURL, IsInitialized, and developer tools that show. The host runs
as a separate process (this file with --host, under xvfb-run when no
display is set) and reports what it saw."""
import json
import os
import subprocess
import sys
import threading
import weakref
import zipfile

import pytest

import host_process

LEVELS = ["debug", "log", "info", "warning", "error"]
# console.<method> for each level, in the order the page calls them.
METHODS = ["debug", "log", "info", "warn", "error"]
LOGGING_LEVELS = {"debug": "DEBUG", "log": "INFO", "info": "INFO",
                  "warning": "WARNING", "error": "ERROR"}

CONSOLE_SCRIPT = "\n".join(
    "console.%s('%s message ' + %d);" % (method, level, i)
    for i, (method, level) in enumerate(zip(METHODS, LEVELS)))


def console_page(marker):
    return ("<html><head><title>%s</title><script src='console.js'></script>"
            "</head><body>%s</body></html>" % (marker, marker))


# ---------------------------------------------------------------------------
# The host process

def host_main(workdir):
    import logging

    import cef_zarvel
    import qt_host

    qt = qt_host.QtHost()
    main_thread = threading.get_ident()
    results = {"initialized_before": cef_zarvel.IsInitialized()}

    archive = os.path.join(workdir, "tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", console_page("index"))
        z.writestr("console.js", "// line 1\n" + CONSOLE_SCRIPT + "\n")
        z.writestr("other.html", "<html><body>other</body></html>")
        z.writestr("quiet.html", "<html><body>quiet</body></html>")
    base = "client://zarvel/" + archive

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    results["initialized_after"] = cef_zarvel.IsInitialized()

    # Records of the page logger, kept beside the default handling.
    records = []

    class Keep(logging.Handler):
        def emit(self, record):
            records.append([record.levelname, record.getMessage(),
                            getattr(record, "page_level", None),
                            getattr(record, "page_source", None),
                            getattr(record, "page_line", None),
                            threading.get_ident() == main_thread])

    logging.getLogger("cef_zarvel.page").addHandler(Keep())
    logging.getLogger("cef_zarvel.page").setLevel(logging.DEBUG)

    # --- handlers set right after creation, before the view exists
    loads, consoles = [], []
    parent = qt.window(400, 300)
    view = cef_zarvel.CreateBrowserSync(parent, base + "/index.html")
    view.SetLoadHandler(lambda *a: loads.append(
        list(a) + [threading.get_ident() == main_thread]))
    view.SetConsoleHandler(lambda *a: consoles.append(
        list(a) + [threading.get_ident() == main_thread]))
    qt.pump_until(lambda: len(consoles) >= 5 and len(loads) >= 2, 20)
    qt.pump_until(lambda: False, 0.3)
    results["first_loads"] = list(loads)
    results["handled_console"] = list(consoles)
    results["records_while_handled"] = list(records)

    # --- LoadURL, a missing member, a missing file
    del loads[:]
    view.LoadURL(base + "/other.html")
    qt.pump_until(lambda: len(loads) >= 2, 10)
    view.LoadURL(base + "/missing.html")
    qt.pump_until(lambda: len(loads) >= 4, 10)
    missing_file = "file://" + os.path.join(workdir, "missing-file.html")
    view.LoadURL(missing_file)
    qt.pump_until(lambda: any(e[0] == "error" for e in loads), 10)
    qt.pump_until(lambda: False, 1.0)
    results["navigation_loads"] = list(loads)
    results["missing_file_url"] = missing_file

    # --- no console handler: the page logger, at each level
    view.SetConsoleHandler(None)
    del consoles[:]
    view.LoadURL(base + "/index.html")
    qt.pump_until(lambda: len(records) >= 5, 10)
    qt.pump_until(lambda: False, 0.3)
    results["logged"] = [r for r in records if "message" in r[1]]
    results["handled_after_removal"] = list(consoles)

    # --- a handler that raises: printed, and the next events still come
    import io
    captured = io.StringIO()
    calls = []

    def failing(*args):
        calls.append(args[0])
        raise ValueError("handler failure %d" % len(calls))

    view.SetLoadHandler(failing)
    saved, sys.stderr = sys.stderr, captured
    try:
        view.LoadURL(base + "/quiet.html")
        qt.pump_until(lambda: len(calls) >= 2, 10)
        qt.pump_until(lambda: False, 0.3)
    finally:
        sys.stderr = saved
    results["failing_calls"] = list(calls)
    results["failing_printed"] = captured.getvalue()

    # --- removal stops the calls
    view.SetLoadHandler(None)
    del calls[:]
    view.LoadURL(base + "/other.html")
    qt.pump_until(lambda: False, 1.5)
    results["calls_after_removal"] = len(calls)

    # --- the view's close releases its handlers, even one that holds the
    # view itself
    class Handler(object):
        def __init__(self, view):
            self.view = view
            self.calls = 0

        def __call__(self, *args):
            self.calls += 1

    closing_parent = qt.window(200, 100)
    closing = cef_zarvel.CreateBrowserSync(closing_parent, base + "/quiet.html")
    handler = Handler(closing)
    gone = weakref.ref(handler)
    closing.SetLoadHandler(handler)
    closing.SetConsoleHandler(handler)
    del handler
    # A load event means the view exists: Close before that does nothing.
    qt.pump_until(lambda: gone().calls > 0)
    results["held_before_close"] = gone() is not None
    closing.Close()
    del closing
    qt.pump_until(lambda: gone() is None)
    results["released_after_close"] = gone() is None

    # --- developer tools, asked for as soon as the view exists
    def shown_top_level():
        return set(w for w in qt_host.root_children() if qt_host.viewable(w))

    qt.pump_until(lambda: False, 0.5)
    before = shown_top_level()
    tools_parent = qt.window(300, 200)
    early = cef_zarvel.CreateBrowserSync(tools_parent, base + "/other.html")
    early_loads = []
    early.SetLoadHandler(lambda *event: early_loads.append(event))
    qt.pump_until(lambda: early_loads)
    early.ShowDevTools(tools_parent)
    # The inspector's own web process starts first: slow on a loaded machine.
    qt.pump_until(lambda: shown_top_level() - before - {tools_parent}, 60)
    new = sorted(shown_top_level() - before - {tools_parent})
    results["devtools_windows"] = len(new)
    # What is on the screen there: the inspector's interface draws many
    # colours; an empty or unpainted window has one or two.
    colours = 0
    if new:
        shot = os.path.join(workdir, "inspector.png")
        # Painted some time after the window maps.
        for _ in range(20):
            qt.pump_until(lambda: False, 1.0)
            subprocess.run("xwd -silent -id %d | /usr/bin/convert xwd:- %s"
                           % (new[-1], shot), shell=True, timeout=30)
            done = subprocess.run(["/usr/bin/convert", shot, "-format", "%k",
                                   "info:"], capture_output=True, text=True,
                                  timeout=30)
            colours = int(done.stdout.strip() or 0)
            if colours > 50:
                break
    results["devtools_colours"] = colours

    del view, early
    cef_zarvel.Shutdown()
    results["initialized_after_shutdown"] = cef_zarvel.IsInitialized()
    return results


# ---------------------------------------------------------------------------
# The tests

@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(
        __file__, tmp_path_factory.mktemp("host"),
        tools=("xwininfo", "xwd", "/usr/bin/convert"), screen="1280x1024x24")


def test_is_initialized_follows_initialize_and_shutdown(seen):
    assert [seen["initialized_before"], seen["initialized_after"],
            seen["initialized_after_shutdown"]] == [False, True, False]


def test_load_handler_set_before_the_view_exists_sees_start_then_end(seen):
    loads = seen["first_loads"]
    assert [e[0] for e in loads] == ["start", "end"]
    assert all(e[1].endswith("/tool.zarvel/index.html") for e in loads)
    assert loads[1][2] == 200
    assert all(e[3] for e in loads), "not on the host's main thread"


def test_load_url_then_a_missing_member_then_a_missing_file(seen):
    loads = seen["navigation_loads"]
    kinds = [(e[0], e[1].rsplit("/", 1)[-1], e[2]) for e in loads]
    # A missing member is a page the scheme answers with 404; a file that
    # is not there fails before anything commits.
    assert kinds[:4] == [("start", "other.html", 0), ("end", "other.html", 200),
                         ("start", "missing.html", 0),
                         ("end", "missing.html", 404)]
    errors = [e for e in loads[4:] if e[0] == "error"]
    assert errors and errors[0][1] == seen["missing_file_url"]
    assert errors[0][2] < 0
    # Nothing claims the failed load ended, and nothing for it came
    # before its error.
    first_error = loads.index(errors[0])
    assert [e for e in loads[4:first_error]] == []
    assert all(e[0] != "end" or e[2] != 200 for e in loads[4:])


def test_console_handler_gets_every_level_in_order_with_source_and_line(seen):
    got = seen["handled_console"]
    mine = [e for e in got if "message" in e[1]]
    assert [e[0] for e in mine] == LEVELS
    assert [e[1] for e in mine] == ["%s message %d" % (level, i)
                                    for i, level in enumerate(LEVELS)]
    assert all(e[2].endswith("/tool.zarvel/console.js") for e in mine)
    assert [e[3] for e in mine] == [2, 3, 4, 5, 6]
    assert all(e[4] for e in got), "not on the host's main thread"
    # With a handler set, nothing goes to the logger.
    assert seen["records_while_handled"] == []


def test_without_a_handler_each_level_goes_to_the_page_logger(seen):
    logged = seen["logged"]
    assert [r[0] for r in logged] == [LOGGING_LEVELS[l] for l in LEVELS]
    assert [r[2] for r in logged] == LEVELS
    for i, (record, level) in enumerate(zip(logged, LEVELS)):
        assert record[1].startswith("%s message %d (" % (level, i))
        assert record[1].endswith("/console.js:%d)" % (i + 2))
        assert record[3].endswith("/tool.zarvel/console.js")
        assert record[4] == i + 2
        assert record[5], "not on the host's main thread"
    assert seen["handled_after_removal"] == []


def test_a_failing_handler_is_printed_and_still_called_for_later_events(seen):
    assert seen["failing_calls"] == ["start", "end"]
    printed = seen["failing_printed"]
    assert "ValueError: handler failure 1" in printed
    assert "ValueError: handler failure 2" in printed
    assert "Traceback" in printed


def test_a_removed_handler_is_not_called(seen):
    assert seen["calls_after_removal"] == 0


def test_closing_the_view_releases_its_handlers(seen):
    assert seen["held_before_close"]
    assert seen["released_after_close"]


def test_dev_tools_asked_for_once_the_view_exists_show_their_interface(seen):
    assert seen["devtools_windows"] == 1
    assert seen["devtools_colours"] > 50


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
