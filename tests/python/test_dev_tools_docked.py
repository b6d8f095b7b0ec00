"""Developer tools beside the panel and the page's title, on the real page
engine: BrowserWidget docks the inspector in its own window at its right
(never a window over the panel), follows resizes, gives the page its width
back when they close, and closes them with the view; titleChanged follows
the page. The host runs as a separate process (this file with --host) and
reports what it saw; windows are read from the X server with xwininfo."""
import json
import os
import sys
import zipfile

import pytest

import host_process

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.join(HERE, "..", "..", "python")

# ---------------------------------------------------------------------------
# The host process


def host_main(workdir):
    import cef_zarvel
    import qt_host
    from cef_zarvel_tools import BrowserWidget, archive_url, ensure_runtime

    qt = qt_host.QtHost()
    results = {}
    ensure_runtime()

    archive = os.path.join(workdir, "Tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", "<html><head><title>Renamer</title></head>"
                                 "<body>panel</body></html>")

    def top_levels():
        return set(w for w in qt_host.root_children() if qt_host.viewable(w))

    def layout(window):
        return sorted(qt_host.geometry(kid) for kid in qt_host.children(window)
                      if qt_host.viewable(kid))

    widget = BrowserWidget(archive_url(archive))
    titles, toggles = [], []
    widget.titleChanged.connect(titles.append)
    widget.devToolsToggled.connect(toggles.append)
    widget.resize(800, 400)
    widget.show()
    qt.pump_until(lambda: "Renamer" in titles)
    results["first_title"] = widget.title()
    widget.execute_javascript("document.title = 'Renamed \\u00e9';")
    qt.pump_until(lambda: "Renamed \u00e9" in titles)
    results["title"] = widget.title()
    results["titles"] = [t for t in titles if t]
    window = int(widget.winId())

    # Docked: no new top-level window; the page narrows, the inspector takes
    # the right part of the same native window.
    qt.pump_until(lambda: len(layout(window)) == 1)
    before = top_levels()
    widget.show_dev_tools()
    results["open_now"] = widget.dev_tools_open()
    results["opened"] = bool(qt.pump_until(
        lambda: toggles == [True] and len(layout(window)) == 2))
    qt.pump_until(lambda: False, 0.5)
    results["docked"] = layout(window)
    results["new_top_levels"] = len(top_levels() - before)
    results["own"] = qt_host.geometry(window)

    widget.resize(1000, 300)
    qt.pump_until(lambda: layout(window) and
                  sum(g[2] for g in layout(window)) == 1000 and
                  all(g[3] == 300 for g in layout(window)))
    results["resized"] = layout(window)

    # A second request while open changes nothing.
    widget.show_dev_tools()
    qt.pump_until(lambda: False, 0.3)
    results["toggles_after_second"] = toggles[:]

    widget.close_dev_tools()
    results["closed"] = bool(qt.pump_until(
        lambda: toggles == [True, False] and len(layout(window)) == 1))
    results["after_close"] = layout(window)
    results["open_after_close"] = widget.dev_tools_open()

    # Opened again, then the view closes: they close with it.
    widget.show_dev_tools()
    qt.pump_until(lambda: toggles[-1:] == [True] and len(layout(window)) == 2)
    results["reopened"] = toggles[:]
    widget.close_view()
    results["closed_with_view"] = bool(qt.pump_until(
        lambda: toggles[-1:] == [False] and not layout(window)))

    # The raw methods before a view exists, and their handler checks.
    early = cef_zarvel.CreateBrowserSync(qt.window(200, 100), "about:blank")
    early.DockDevTools(0, 0, 100, 100)
    early.CloseDevTools()
    errors = []
    for method in ("SetTitleHandler", "SetDevToolsHandler"):
        try:
            getattr(early, method)(42)
        except TypeError as error:
            errors.append(str(error))
    results["handler_errors"] = errors
    early.Close()
    qt.pump_until(lambda: False, 0.5)

    cef_zarvel.Shutdown()
    return results


# ---------------------------------------------------------------------------
# The tests


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(
        __file__, tmp_path_factory.mktemp("devtools"),
        pythonpath=[PACKAGE_DIR])


def test_the_title_follows_the_page(seen):
    assert seen["first_title"] == "Renamer"
    assert seen["title"] == "Renamed \u00e9"
    assert seen["titles"] == ["Renamer", "Renamed \u00e9"]


def test_developer_tools_dock_beside_the_page_not_over_it(seen):
    assert seen["open_now"] and seen["opened"]
    assert seen["new_top_levels"] == 0
    page, tools = seen["docked"]
    width, height = seen["own"][2:]
    assert page[:2] == [0, 0] and tools[1] == 0
    assert page[2] + tools[2] == width and tools[0] == page[2]
    assert page[3] == tools[3] == height
    assert 0 < tools[2] < width


def test_docked_developer_tools_follow_the_widget(seen):
    page, tools = seen["resized"]
    assert tools[0] == page[2] and page[2] + tools[2] == 1000
    assert seen["toggles_after_second"] == [True]


def test_closing_them_gives_the_page_its_width_back(seen):
    assert seen["closed"]
    assert seen["open_after_close"] is False
    assert seen["after_close"] == [[0, 0, 1000, 300]]


def test_they_close_with_the_view(seen):
    assert seen["reopened"] == [True, False, True]
    assert seen["closed_with_view"]


def test_handlers_must_be_callable(seen):
    assert seen["handler_errors"] == [
        "cef_zarvel: SetTitleHandler takes a callable or None",
        "cef_zarvel: SetDevToolsHandler takes a callable or None"]


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
