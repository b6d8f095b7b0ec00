"""A view kept ready for the next CreateBrowserSync, on the real page
engine: made at once, the next view takes it (its page, its handlers, its
own functions, its startup code, filling its parent), a new one is made
after that view loaded, a parent that is gone leaves it for the next view, and turning it
off or shutting down closes it. The host runs as a separate process (this
file with --host) and reports what it saw."""
import json
import os
import sys
import zipfile

import pytest

import host_process

PAGE = """<!doctype html><html><head><title>%(who)s</title><script>
maya.mel('loaded %(who)s');
maya.invoke('whoami').then(function(v) { maya.mel('%(who)s is ' + v); });
</script></head><body></body></html>"""


def web_processes():
    """Live WebKit web processes of this host (its descendants)."""
    found = []
    me = str(os.getpid())
    parents = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/comm" % pid) as f:
                name = f.read().strip()
        except OSError:
            continue
        if fields[0] != "Z":
            parents[pid] = (fields[1], name)

    def descends(pid):
        while pid in parents:
            pid = parents[pid][0]
            if pid == me:
                return True
        return False
    for pid, (unused, name) in parents.items():
        if name.startswith("WebKitWebProces") and descends(pid):
            found.append(pid)
    return found


def host_main(workdir):
    import cef_zarvel
    import openmaya_journal as journal
    import qt_host

    qt = qt_host.QtHost()
    results = {}

    def texts():
        return [entry.text for entry in journal.entries()]

    archive = os.path.join(workdir, "panels.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        for who in ("first", "second", "third", "fourth"):
            z.writestr(who + ".html", PAGE % {"who": who})
    base = "client://zarvel/" + archive

    try:
        cef_zarvel.KeepSpareView(True)
    except RuntimeError as error:
        results["before_initialize"] = str(error)
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    cef_zarvel.Expose("whoami", lambda: "process-wide")
    cef_zarvel.KeepSpareView(True)

    def open_view(who, parent, expose=None, startup=None):
        loads = []
        view = cef_zarvel.CreateBrowserSync(parent, base + "/" + who + ".html")
        view.SetLoadHandler(lambda kind, url, code: loads.append(
            [kind, url.rsplit("/", 1)[-1], code]))
        if expose:
            view.Expose("whoami", expose)
        if startup:
            view.RegisterStartupCode(startup)
        qt.pump_until(lambda: "loaded " + who in texts())
        qt.pump_until(lambda: any(load[0] == "end" for load in loads))
        return view, loads

    # Made at once; the first view takes it, its blank page maybe still
    # loading, and a new one follows once that view has loaded.
    qt.pump_until(lambda: len(web_processes()) == 1)
    spare_process = web_processes()
    results["processes_before"] = len(spare_process)
    first_parent = qt.window(320, 200)
    first, results["first_loads"] = open_view("first", first_parent)
    qt.pump_until(lambda: len(web_processes()) == 2)
    results["processes_with_spare"] = len(web_processes())
    # Closing the new spare leaves the first view's process: the old spare's.
    cef_zarvel.KeepSpareView(False)
    qt.pump_until(lambda: len(web_processes()) == 1)
    results["first_took_the_spare"] = web_processes() == spare_process
    cef_zarvel.KeepSpareView(True)
    qt.pump_until(lambda: len(web_processes()) == 2)

    # The second view takes the spare: only its own page's events, its own
    # function, filling its parent; a new spare follows.
    second_parent = qt.window(400, 250)
    second, loads = open_view("second", second_parent, expose=lambda: "own")
    qt.pump_until(lambda: "second is own" in texts())
    results["second_loads"] = loads
    results["second_answer"] = [t for t in texts() if t.startswith("second is")]
    kids = qt_host.children(second_parent)
    results["second_fills"] = [qt_host.geometry(kid) for kid in kids]
    qt.pump_until(lambda: len(web_processes()) == 3)
    results["processes_after_take"] = len(web_processes())

    # A parent that is gone: no view, and the spare stays for the next one.
    gone = cef_zarvel.CreateBrowserSync(qt.gone_window(), base + "/third.html")
    qt.pump_until(lambda: False, 1.0)
    results["gone_made_nothing"] = "loaded third" not in texts()
    del gone
    journal.clear()
    fourth_parent = qt.window(200, 100)
    fourth, loads = open_view("fourth", fourth_parent,
                              startup="maya.mel('startup ' + location.href);")
    qt.pump_until(lambda: "fourth is process-wide" in texts())
    results["fourth_loads"] = loads[:]
    # Its startup code runs at its next load like any view's.
    journal.clear()
    fourth.Reload()
    qt.pump_until(lambda: "fourth is process-wide" in texts())
    results["fourth_texts"] = [t.replace(base + "/", "") for t in texts()]

    # Turned off: the spare closes; views stay.
    qt.pump_until(lambda: len(web_processes()) == 4)
    cef_zarvel.KeepSpareView(False)
    results["spare_closed"] = bool(
        qt.pump_until(lambda: len(web_processes()) == 3))
    # On again, then the runtime stops with it still there.
    cef_zarvel.KeepSpareView(True)
    qt.pump_until(lambda: len(web_processes()) == 4)
    for view in (first, second, fourth):
        view.Close()
    qt.pump_until(lambda: len(web_processes()) == 1)
    results["left_with_the_spare"] = len(web_processes())
    cef_zarvel.Shutdown()
    qt.pump_until(lambda: not web_processes())
    results["after_shutdown"] = len(web_processes())
    return results


# ---------------------------------------------------------------------------
# The tests


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("spare"))


def test_it_needs_a_running_runtime(seen):
    assert "not running" in seen["before_initialize"]


def test_a_spare_is_made_at_once_and_the_first_view_takes_it(seen):
    assert seen["processes_before"] == 1
    assert seen["first_took_the_spare"]
    assert seen["first_loads"] == [["start", "first.html", 0],
                                   ["end", "first.html", 200]]
    assert seen["processes_with_spare"] == 2


def test_the_next_view_takes_the_spare_as_its_own(seen):
    # Its own page only: nothing of the blank page it was kept on.
    assert seen["second_loads"] == [["start", "second.html", 0],
                                    ["end", "second.html", 200]]
    assert seen["second_answer"] == ["second is own"]
    assert seen["second_fills"] == [[0, 0, 400, 250]]
    assert seen["processes_after_take"] == 3


def test_a_gone_parent_leaves_the_spare_for_the_next_view(seen):
    assert seen["gone_made_nothing"]
    # The startup code runs as the load starts, not before the page's own
    # scripts: no order between the two.
    assert sorted(seen["fourth_texts"]) == [
        "fourth is process-wide", "loaded fourth", "startup fourth.html"]
    assert [load[:2] for load in seen["fourth_loads"]] == [
        ["start", "fourth.html"], ["end", "fourth.html"]]


def test_turning_it_off_or_shutting_down_closes_it(seen):
    assert seen["spare_closed"]
    assert seen["left_with_the_spare"] == 1
    assert seen["after_shutdown"] == 0


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
