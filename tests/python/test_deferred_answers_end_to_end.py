"""Answers that come later, on the real page engine: an exposed function
returns a cef_zarvel.Deferred and the host settles it afterwards, from its
main thread; a page that leaves cancels what it waited for, and a Deferred
dropped unsettled rejects. The pages report through
maya.call_python_callback, as JSON text."""
import json
import os
import sys
import zipfile

import pytest

import host_process
import page_reports

PANEL = """<script>
(async function() {
  var slow = settled(maya.invoke('later', 'a'));
  report('meanwhile', await settled(maya.invoke('now')));
  report('later', await slow);
  report('rejected', await settled(maya.invoke('refuse', 'exception')));
  report('rejected_text', await settled(maya.invoke('refuse', 'text')));
  report('early', await settled(maya.invoke('early')));
  report('dropped', await settled(maya.invoke('dropped')));
  report('done', true);
})();
</script></body></html>"""

LEAVER = """<script>
maya.invoke('held').then(function(v) { report('late', v); });
setTimeout(function() { location.href = 'landing.html'; }, 200);
</script></body></html>"""


def host_main(workdir):
    import cef_zarvel
    import qt_host
    from PySide2 import QtCore

    qt = qt_host.QtHost()
    results = {}
    reported = page_reports.Reports(cef_zarvel)

    archive = os.path.join(workdir, "deferred.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("panel.html", reported.head("panel") + PANEL)
        z.writestr("leave.html", reported.head("leave") + LEAVER)
        z.writestr("landing.html", reported.head("landing") +
                   "<script>report('here', true);</script></body></html>")

    pending = {}
    order = []

    def later(tag):
        deferred = cef_zarvel.Deferred()
        pending["later"] = deferred
        order.append("later returned")

        def finish():
            order.append("later resolved")
            results["bad_value"] = None
            try:
                deferred.resolve(float("nan"))
            except ValueError as error:
                results["bad_value"] = type(error).__name__
            results["settled_after_bad_value"] = deferred.settled
            results["first_resolve"] = deferred.resolve({"tag": tag})
            results["second_resolve"] = deferred.resolve("again")
        QtCore.QTimer.singleShot(300, finish)
        return deferred

    def now():
        order.append("now answered")
        return "now"

    class PanelError(Exception):
        pass

    def refuse(kind):
        deferred = cef_zarvel.Deferred()
        error = PanelError("no such node") if kind == "exception" else "plain text"
        QtCore.QTimer.singleShot(50, lambda: deferred.reject(error))
        pending[kind] = deferred
        return deferred

    def early():
        deferred = cef_zarvel.Deferred()
        deferred.resolve("given before it was returned")
        return deferred

    def held():
        deferred = cef_zarvel.Deferred()
        pending["held"] = deferred
        return deferred

    cef_zarvel.Expose("later", later)
    cef_zarvel.Expose("now", now)
    cef_zarvel.Expose("refuse", refuse)
    cef_zarvel.Expose("early", early)
    cef_zarvel.Expose("dropped", lambda: cef_zarvel.Deferred())
    cef_zarvel.Expose("held", held)

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    base = "client://zarvel/" + archive
    cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/panel.html")
    results["done"] = qt.pump_until(lambda: reported("panel", "done"), 60)
    for key in ("meanwhile", "later", "rejected", "rejected_text", "early",
                "dropped"):
        results[key] = reported("panel", key)
    results["order"] = order

    cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/leave.html")
    qt.pump_until(lambda: reported("landing", "here") and "held" in pending,
                  30)
    qt.pump_until(lambda: False, 0.3)
    held_answer = pending["held"]
    results["cancelled"] = held_answer.cancelled
    results["resolve_after_leaving"] = held_answer.resolve("too late")
    qt.pump_until(lambda: False, 0.3)
    results["late"] = reported("leave", "late") + reported("landing", "late")
    cef_zarvel.Shutdown()
    return results


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("host"),
                                 tools=())


def test_a_deferred_answer_comes_later_without_holding_up_other_calls(seen):
    assert seen["done"]
    assert seen["meanwhile"] == [{"ok": "now"}]
    assert seen["later"] == [{"ok": {"tag": "a"}}]
    assert seen["order"] == ["later returned", "now answered",
                             "later resolved"]


def test_a_value_json_refuses_raises_and_leaves_the_answer_open(seen):
    assert seen["bad_value"] == "ValueError"
    assert seen["settled_after_bad_value"] is False
    assert seen["first_resolve"] is True
    assert seen["second_resolve"] is False


def test_rejections_carry_the_exceptions_type_and_text(seen):
    assert seen["rejected"] == [{"error": ["PanelError", "no such node"]}]
    assert seen["rejected_text"] == [{"error": ["Error", "plain text"]}]


def test_an_answer_given_before_returning_is_sent(seen):
    assert seen["early"] == [{"ok": "given before it was returned"}]


def test_a_deferred_dropped_unsettled_rejects(seen):
    assert seen["dropped"] == [{"error": [
        "Error", "maya.invoke: the host dropped its deferred answer"]}]


def test_a_page_that_leaves_cancels_its_deferred_answers(seen):
    assert seen["cancelled"] is True
    assert seen["resolve_after_leaving"] is False
    assert seen["late"] == []


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
