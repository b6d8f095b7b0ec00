"""cef_zarvel_tools on the real page engine: BrowserWidget in a PySide2 host
(views read from the X server with xwininfo) and URLs from archive_url
loading the right member. The host runs as a separate process (this file
with --host) and reports what it saw."""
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


def page(marker, extra=""):
    return ("<html><body><script>maya.mel('loaded %s');%s</script></body>"
            "</html>" % (marker, extra))


def write_archive(path, members):
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        os.makedirs(folder)
    with zipfile.ZipFile(path, "w") as z:
        for name, marker in members:
            z.writestr(name, page(marker))


def host_main(workdir, scenarios):
    import openmaya_journal as journal

    import qt_host
    from cef_zarvel_tools import (BrowserWidget, archive_url, ensure_runtime,
                                  internal_url)
    from PySide2.QtCore import QCoreApplication, QEvent
    from PySide2.QtWidgets import QVBoxLayout, QWidget

    qt = qt_host.QtHost()
    results = {"ratio": None}

    def texts():
        return [entry.text for entry in journal.entries()]

    def wait_for(text, timeout=qt_host.WAIT):
        return qt.pump_until(lambda: text in texts(), timeout)

    def settle(seconds):
        qt.pump_until(lambda: False, seconds)

    # A folder under development, served through the internal route.
    dev_folder = os.path.join(workdir, "dev")
    os.makedirs(dev_folder)
    with open(os.path.join(dev_folder, "index.html"), "w") as f:
        f.write(page("dev 1"))
    os.environ["CEF_ZARVEL_INTERNAL"] = dev_folder

    results["started"] = ensure_runtime()
    results["started_again"] = ensure_runtime()

    home = os.path.join(workdir, "home", "Tool.zarvel")
    write_archive(home, [("index.html", "home")])

    def container(width, height):
        box = QWidget()
        layout = QVBoxLayout(box)
        layout.setContentsMargins(0, 0, 0, 0)
        box.resize(width, height)
        return box, layout

    # --- the widget: view created on show, filling it in device pixels
    box, layout = container(400, 300)
    widget = BrowserWidget(archive_url(home))
    layout.addWidget(widget)
    results["view_before_show"] = widget.view() is not None
    box.show()
    results["home_loaded"] = wait_for("loaded home")
    window = int(widget.winId())
    results["ratio"] = widget.devicePixelRatioF()

    def view_and_widget_geometry(window):
        kids = qt_host.children(window)
        return ([qt_host.geometry(kid) for kid in kids],
                qt_host.geometry(window))

    def fills(window):
        kids, own = view_and_widget_geometry(window)
        return len(kids) == 1 and own is not None and \
            kids[0] == [0, 0, own[2], own[3]]

    qt.pump_until(lambda: fills(window))
    results["shown"] = view_and_widget_geometry(window)
    results["logical_size"] = [widget.width(), widget.height()]
    box.resize(520, 260)
    qt.pump_until(lambda: fills(window) and
                  view_and_widget_geometry(window)[1][2] ==
                  round(520 * results["ratio"]))
    results["resized"] = view_and_widget_geometry(window)
    results["resized_logical"] = [widget.width(), widget.height()]

    # --- the page's load and console as signals; calls that answer
    loads, consoles = [], []
    widget.loadStarted.connect(lambda url: loads.append(["start", url]))
    widget.loadFinished.connect(
        lambda url, code: loads.append(["end", url, code]))
    widget.loadFailed.connect(
        lambda url, code: loads.append(["error", url, code]))
    widget.consoleMessage.connect(lambda *message: consoles.append(list(message)))
    BrowserWidget.expose("twice", lambda x: x * 2)
    # The panel's own "twice" comes first; its "gone" is taken back.
    widget.panel_expose("twice", lambda x: x * 3)
    widget.panel_expose("gone", lambda: 0)
    widget.panel_unexpose("gone")
    results["panel_names"] = widget.panel_exposed_names()
    results["view_names"] = widget.view().ExposedNames()
    journal.clear()
    widget.reload()
    results["reloaded"] = wait_for("loaded home")
    qt.pump_until(lambda: any(load[0] == "end" for load in loads))
    results["loads"] = loads[:]
    widget.execute_javascript(
        "console.warn('careful');"
        "maya.on('ping', function(p) { maya.mel('ping ' + p.n); });"
        "maya.invoke('twice', 21).then(function(v) { maya.mel('twice ' + v); });")
    results["twice"] = wait_for("twice 63")
    widget.emit_event("ping", {"n": 3})
    results["ping"] = wait_for("ping 3")
    qt.pump_until(lambda: consoles)
    results["consoles"] = consoles[:]

    # --- live reload: a change under the watched folder reloads the view
    journal.clear()
    dev_box, dev_layout = container(200, 100)
    dev = BrowserWidget(internal_url("index.html"), watch=dev_folder)
    dev_layout.addWidget(dev)
    dev_box.show()
    results["dev_loaded"] = wait_for("loaded dev 1")
    with open(os.path.join(dev_folder, "index.html"), "w") as f:
        f.write(page("dev 2"))
    results["dev_edited"] = wait_for("loaded dev 2")
    # A new folder is watched too (its creation reloads once more).
    os.makedirs(os.path.join(dev_folder, "style"))
    settle(1.5)
    journal.clear()
    with open(os.path.join(dev_folder, "style", "panel.css"), "w") as f:
        f.write("body { margin: 0; }")
    results["dev_new_folder_file"] = wait_for("loaded dev 2")
    dev_box.close()
    dev.close_view()

    # --- the folder setting follows the interpreter's writes, and only them
    other_folder = os.path.join(workdir, "other")
    os.makedirs(other_folder)
    with open(os.path.join(other_folder, "index.html"), "w") as f:
        f.write(page("other folder"))
    journal.clear()
    os.environ["CEF_ZARVEL_INTERNAL"] = other_folder
    moved_box, moved_layout = container(200, 100)
    moved = BrowserWidget(internal_url("index.html"))
    moved_layout.addWidget(moved)
    moved_box.show()
    results["setting_followed"] = wait_for("loaded other folder")
    import ctypes
    libc = ctypes.CDLL(None)
    libc.setenv(b"CEF_ZARVEL_INTERNAL", dev_folder.encode(), 1)
    journal.clear()
    moved.view().Reload()
    results["bypass_ignored"] = wait_for("loaded other folder")
    os.environ["CEF_ZARVEL_INTERNAL"] = dev_folder
    moved_box.close()
    moved.close_view()

    if "urls" in scenarios:
        # --- archive_url round trips through the scheme, member by member
        cases = {
            "absolute": (os.path.join(workdir, "deep", "er", "Tool.zarvel"),
                         "ui/page.html"),
            "dots": (os.path.join(workdir, "deep", "x", "..", "er",
                                  "Tool.zarvel"), "index.html"),
            "relative": ("rel/Rel.zarvel", "index.html"),
            "case": (os.path.join(workdir, "deep", "er", "Tool.zarvel"),
                     "UI/Page.HTML"),
        }
        write_archive(cases["absolute"][0], [
            ("index.html", "deep index"), ("ui/page.html", "deep page")])
        write_archive(os.path.join(workdir, "rel", "Rel.zarvel"), [
            ("index.html", "rel index"), ("other.html", "rel other")])
        expected = {"absolute": "deep page", "dots": "deep index",
                    "relative": "rel index", "case": "deep page"}
        os.chdir(workdir)
        # Escapes: a space, non-ASCII and URL delimiters in folder, archive
        # and member names; and a probe of whether the scheme decodes
        # escapes at all (a member spelled with %21 for "!").
        odd_folder = os.path.join(workdir, "sp ace \u00e9#?%")
        odd_archive = os.path.join(odd_folder, "T\u00f6\u00f6l 1.zarvel")
        write_archive(odd_archive, [("a b/\u00fc #.html", "odd member"),
                                    ("index.html", "odd index")])
        probe = os.path.join(workdir, "probe", "Probe.zarvel")
        write_archive(probe, [("probe!.html", "probe")])
        cases["escaped_member"] = (odd_archive, "a b/\u00fc #.html")
        cases["escaped_archive"] = (odd_archive, "index.html")
        expected["escaped_member"] = "odd member"
        expected["escaped_archive"] = "odd index"

        loaded = {}
        for name in sorted(cases):
            path, member = cases[name]
            journal.clear()
            url = archive_url(path, member)
            widget.execute_javascript("location.href = %s;" % json.dumps(url))
            qt.pump_until(lambda: any(t.startswith("loaded ")
                                      for t in texts()))
            loaded[name] = [t for t in texts() if t.startswith("loaded ")]
        journal.clear()
        probe_url = archive_url(probe, "probe.html").replace(
            "probe.html", "probe%21.html")
        widget.execute_javascript("location.href = %s;" % json.dumps(probe_url))
        results["decodes_escapes"] = wait_for("loaded probe")
        results["loaded"] = loaded
        results["expected"] = expected

    def ticks(seconds):
        journal.clear()
        settle(seconds)
        return texts().count("tick")

    def delete_now(widget):
        widget.deleteLater()
        # Deferred deletes wait for an event loop; the host pumps by hand.
        QCoreApplication.sendPostedEvents(None, QEvent.DeferredDelete)

    widget.execute_javascript(
        "setInterval(function () { maya.mel('tick'); }, 50);")
    results["ticking"] = ticks(1.0) > 0

    # --- another parent: Qt gives the widget a new native window (X may
    # hand out the same id again), and the widget a new view
    other, other_layout = container(300, 200)
    other.show()
    journal.clear()
    other_layout.addWidget(widget)
    widget.show()
    results["reparented_loaded"] = wait_for("loaded home")
    qt.pump_until(lambda: fills(int(widget.winId())))
    window = int(widget.winId())
    results["reparented"] = view_and_widget_geometry(window)
    results["ticks_after_reparent"] = ticks(1.0)

    # --- a new native window gets a new view
    widget.destroy()
    results["ticks_without_window"] = ticks(1.5)
    widget.show()
    new_window = int(widget.winId())
    qt.pump_until(lambda: fills(new_window))
    results["recreated"] = [len(qt_host.children(new_window)),
                            wait_for("loaded home")]

    # --- destroying the widget closes its view: its page stops running
    widget.execute_javascript(
        "setInterval(function () { maya.mel('tick'); }, 50);")
    results["ticking_again"] = ticks(1.0) > 0
    delete_now(widget)
    del widget
    settle(1.0)
    results["ticks_after_destroy"] = ticks(1.5)

    # --- closing the view by hand, and a widget whose parent goes
    parent_box, parent_layout = container(200, 100)
    child = BrowserWidget(archive_url(home))
    parent_layout.addWidget(child)
    parent_box.show()
    results["child_loaded"] = wait_for("loaded home")
    child.execute_javascript(
        "setInterval(function () { maya.mel('tick'); }, 50);")
    results["child_ticking"] = ticks(1.0) > 0
    delete_now(parent_box)
    del parent_box, child
    settle(1.0)
    results["ticks_after_parent_destroy"] = ticks(1.5)

    import cef_zarvel
    cef_zarvel.Shutdown()
    return results


# ---------------------------------------------------------------------------
# The tests


def run_host(tmp_path_factory, scenarios, scale):
    return host_process.run_host(
        __file__, tmp_path_factory.mktemp("tools"), args=[",".join(scenarios)],
        env={"QT_SCALE_FACTOR": str(scale)}, pythonpath=[PACKAGE_DIR])


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return run_host(tmp_path_factory, ["urls"], 1)


@pytest.fixture(scope="module")
def seen_scaled(tmp_path_factory):
    return run_host(tmp_path_factory, [], 2)


def test_ensure_runtime_starts_once_and_then_returns_quietly(seen):
    assert seen["started"] is True
    assert seen["started_again"] is False


def check_widget(seen, ratio):
    assert seen["ratio"] == ratio
    assert seen["view_before_show"] is False
    assert seen["home_loaded"]
    # One view, filling the widget's native window, in device pixels.
    for views, own, logical in (
            seen["shown"] + [seen["logical_size"]],
            seen["resized"] + [seen["resized_logical"]]):
        assert own[2:] == [round(logical[0] * ratio), round(logical[1] * ratio)]
        assert views == [[0, 0, own[2], own[3]]]
    assert seen["resized_logical"][0] == 520
    # A new parent: the old page is gone, the URL loads in a new view that
    # fills the widget.
    assert seen["reparented_loaded"]
    assert seen["ticks_after_reparent"] == 0
    views, own = seen["reparented"]
    assert views == [[0, 0, own[2], own[3]]]
    assert own[2:] == [round(300 * ratio), round(200 * ratio)]
    # A new native window: the old view went with the old window, a new
    # one shows the widget's URL in the new window.
    assert seen["recreated"] == [1, True]


def test_widget_creates_its_view_on_show_and_follows_resizes(seen):
    check_widget(seen, 1.0)


def test_widget_sizes_its_view_in_device_pixels(seen_scaled):
    check_widget(seen_scaled, 2.0)


def test_destroying_the_widget_or_its_parent_closes_its_view(seen):
    assert seen["ticking"] and seen["ticking_again"]
    assert seen["ticks_without_window"] == 0
    assert seen["ticks_after_destroy"] == 0
    assert seen["child_loaded"] and seen["child_ticking"]
    assert seen["ticks_after_parent_destroy"] == 0


def test_the_widget_signals_the_page_load_and_its_console(seen):
    assert seen["reloaded"]
    assert [load[0] for load in seen["loads"]] == ["start", "end"]
    assert all(load[1].endswith("/index.html") for load in seen["loads"])
    assert seen["loads"][-1][2] == 200
    assert [message[:2] for message in seen["consoles"]] == [
        ["warning", "careful"]]


def test_the_widget_reloads_when_watched_files_change(seen):
    assert seen["dev_loaded"]
    assert seen["dev_edited"]
    assert seen["dev_new_folder_file"]


def test_the_internal_folder_follows_the_interpreters_writes(seen):
    # A write through os.environ after the start takes effect with the next
    # request; a write that bypasses the interpreter is not read off the
    # host's thread at all.
    assert seen["setting_followed"]
    assert seen["bypass_ignored"]


def test_the_widget_exposes_functions_and_emits_events(seen):
    # 63: the panel's own function, found before the process-wide one.
    assert seen["twice"]
    assert seen["ping"]
    assert seen["panel_names"] == ["twice"]
    assert seen["view_names"] == ["twice"]


@pytest.mark.parametrize("case", ["absolute", "dots", "relative", "case"])
def test_archive_urls_load_the_right_member(seen, case):
    assert seen["loaded"][case] == ["loaded " + seen["expected"][case]]


@pytest.mark.parametrize("case", ["escaped_member", "escaped_archive"])
def test_escaped_archive_urls_load_the_right_member(seen, case):
    if not seen["decodes_escapes"]:
        pytest.skip("this scheme serves paths undecoded: a member spelled "
                    "with %21 was not found")
    assert seen["loaded"][case] == ["loaded " + seen["expected"][case]]


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2], sys.argv[3].split(","))))
