"""Functions a view exposes of its own, on the real page engine: two panels
each with their own "scene.rename", found before the process-wide functions
of the same name, listed, and released when their view closes. The pages
report through maya.call_python_callback, as JSON text."""
import json
import os
import sys
import zipfile

import pytest

import host_process
import page_reports

PAGE = """<script>
(async function() {
  report('rename', await settled(maya.invoke('scene.rename', 'pCube1')));
  report('shared', await settled(maya.invoke('shared')));
  report('missing', await settled(maya.invoke('only.in.a')));
})();
</script></body></html>"""


def host_main(workdir):
    import gc
    import weakref

    import cef_zarvel
    import qt_host

    qt = qt_host.QtHost()
    results = {}
    reported = page_reports.Reports(cef_zarvel)

    archive = os.path.join(workdir, "panels.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        for who in ("a", "b"):
            z.writestr(who + ".html", reported.head(who) + PAGE)

    class Renamer(object):
        def __init__(self, tag):
            self.tag = tag

        def __call__(self, name):
            return [self.tag, name]

    cef_zarvel.Expose("shared", lambda: "process-wide")
    cef_zarvel.Expose("scene.rename", lambda name: ["process-wide", name])

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    base = "client://zarvel/" + archive
    # Exposed before the view exists: the names wait for it.
    a = cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/a.html")
    renamer_a = Renamer("panel a")
    a.Expose("scene.rename", renamer_a)
    a.Expose("shared", lambda: "a's own")
    a.Expose("only.in.a", lambda: "a only")
    a.Expose("dropped", lambda: None)
    a.Unexpose("dropped")
    a.Unexpose("never exposed")  # no error
    b = cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/b.html")
    b.Expose("scene.rename", Renamer("panel b"))
    try:
        b.Expose("x", 42)
    except TypeError as error:
        results["not_callable"] = str(error)

    results["a_names"] = a.ExposedNames()
    results["b_names"] = b.ExposedNames()
    results["process_names"] = cef_zarvel.ExposedNames()

    qt.pump_until(lambda: all(reported(w, "missing") for w in ("a", "b")), 60)
    for who in ("a", "b"):
        for key in ("rename", "shared", "missing"):
            results[who + "_" + key] = reported(who, key)

    # The view's functions go with the view, even while Python still holds
    # its object.
    alive = weakref.ref(renamer_a)
    del renamer_a
    a.Close()
    qt.pump_until(lambda: alive() is None, 20)
    gc.collect()
    results["released_with_the_view"] = alive() is None
    results["a_names_after_close"] = a.ExposedNames()
    a.Expose("late", lambda: None)  # ignored: the view is gone
    results["a_names_after_late_expose"] = a.ExposedNames()
    cef_zarvel.Shutdown()
    return results


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("host"),
                                 tools=())


def test_each_panel_reaches_its_own_function_first(seen):
    assert seen["a_rename"] == [{"ok": ["panel a", "pCube1"]}]
    assert seen["b_rename"] == [{"ok": ["panel b", "pCube1"]}]


def test_process_wide_functions_fill_in_where_a_panel_has_none(seen):
    assert seen["a_shared"] == [{"ok": "a's own"}]
    assert seen["b_shared"] == [{"ok": "process-wide"}]
    assert seen["a_missing"] == [{"ok": "a only"}]
    assert seen["b_missing"] == [{"error": [
        "ReferenceError",
        "maya.invoke: no host function is exposed as 'only.in.a'"]}]


def test_names_are_listed_per_view_and_for_the_process(seen):
    assert seen["a_names"] == ["only.in.a", "scene.rename", "shared"]
    assert seen["b_names"] == ["scene.rename"]
    assert seen["process_names"] == ["scene.rename", "shared"]
    assert "must be callable" in seen["not_callable"]


def test_a_views_functions_are_released_when_it_closes(seen):
    assert seen["released_with_the_view"]
    assert seen["a_names_after_close"] == []
    assert seen["a_names_after_late_expose"] == []


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
