"""maya.invoke, host events and maya.ready on the real page engine, driven
from Python in a host process with a Qt application on its main thread (as
in test_browser_end_to_end.py). Pages report what they saw through
maya.call_python_callback, as JSON text, so the reports do not depend on
the calls under test."""
import json
import os
import sys
import threading
import time
import zipfile

import pytest

import host_process

# Values sent by the page to "echo" and expected back unchanged.
ROUND_TRIP = [
    0, -1, 2147483648, 9007199254740991, 1.5, -0.25, 0.1, 1e300, -2.5e-300,
    "", "h\u00e9llo \u2713 \U0001d11e \"quoted\" \\ back", [], {}, None, True,
    False, [1, [2, [3, [4]]]], {"a": [1, {"b": None}], "\u00fc": "\u00f1"},
]
BIG = 2 ** 70 + 1  # beyond 2^53: the page gets the nearest double

PAGE_HEAD = """<!doctype html><html><head><meta charset="utf-8"><script>
var CB = %(cb)d, WHO = %(who)s;
function report(key, value) {
  maya.call_python_callback(CB, [WHO, key, JSON.stringify(value)]);
}
function settled(promise) {
  return promise.then(function(v) { return {ok: v}; },
                      function(e) { return {error: [e.name, e.message,
                                                    e instanceof Error]}; });
}
window.addEventListener('mayaready', function() {
  report('mayaready', document.readyState); });
maya.ready.then(function() { report('ready', true); });
</script></head><body>"""


def host_main(workdir):
    import cef_zarvel
    import qt_host

    qt = qt_host.QtHost()
    main_thread = threading.get_ident()
    results = {}
    reports = []  # [who, key, value]

    def on_report(who, key, text):
        reports.append([who, key, json.loads(text)])
    cb = cef_zarvel.RegisterPyCallback(on_report)

    received = []
    threads = set()

    def echo(*args):
        threads.add(threading.get_ident())
        tagged = (len(args) == 1 and isinstance(args[0], str) and
                  args[0].startswith(("main ", "frame ", "landing ")))
        if not tagged:  # the frames' own calls interleave with the table
            received.append([type(a).__name__ for a in args])
        return args[0] if len(args) == 1 else list(args)

    class PanelError(Exception):
        pass

    def fail(kind):
        if kind == "value":
            raise ValueError("bad value \u00fc")
        raise PanelError("custom text")

    slow_calls = []

    def slow(i):
        slow_calls.append(i)
        # Long enough for the page to have left before the next call.
        time.sleep(0.5)
        return i

    cef_zarvel.Expose("echo", echo)
    cef_zarvel.Expose("fail", fail)
    cef_zarvel.Expose("big", lambda: BIG)
    cef_zarvel.Expose("nan", lambda: float("nan"))
    cef_zarvel.Expose("opaque", lambda: object())
    cef_zarvel.Expose("huge", lambda: "x" * (64 * 1024 * 1024))
    cef_zarvel.Expose("drop_b", lambda: cef_zarvel.Unexpose("b"))
    cef_zarvel.Expose("b", lambda: "b ran")
    cef_zarvel.Expose("slow", slow)
    cef_zarvel.Expose("replaced", lambda: 1)
    cef_zarvel.Expose("replaced", lambda: 2)
    cef_zarvel.Unexpose("never exposed")  # no error

    def head(who):
        return PAGE_HEAD % {"cb": cb, "who": json.dumps(who)}

    archive = os.path.join(workdir, "tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", head("main") + """
<iframe src="frame.html"></iframe>
<script>
var VALUES = %(values)s;
maya.on('tick', function(p) { throw new Error('first handler throws'); });
var unsubscribe = maya.on('tick', function(p) { report('gone', p); });
maya.on('tick', function(p, name) { report('tick', [p, name]); });
unsubscribe();
(async function() {
  var table = [];
  for (var i = 0; i < VALUES.length; ++i)
    table.push(await settled(maya.invoke('echo', VALUES[i])));
  report('table', table);
  report('several', await settled(maya.invoke('echo', 1, 'two', [3])));
  report('big', await settled(maya.invoke('big')));
  report('fail_value', await settled(maya.invoke('fail', 'value')));
  report('fail_custom', await settled(maya.invoke('fail', 'custom')));
  report('unknown', await settled(maya.invoke('nope')));
  report('nan', await settled(maya.invoke('nan')));
  report('opaque', await settled(maya.invoke('opaque')));
  report('huge', await settled(maya.invoke('huge')));
  report('big_args', await settled(maya.invoke('echo',
                                               'x'.repeat(64 * 1024 * 1024))));
  report('bigint_args', await settled(maya.invoke('echo', BigInt(1))));
  report('replaced', await settled(maya.invoke('replaced')));
  var pair = [settled(maya.invoke('drop_b')), settled(maya.invoke('b'))];
  report('unexposed_pending', [await pair[0], await pair[1]]);
  var mine = [];
  for (var k = 0; k < 50; ++k) mine.push(maya.invoke('echo', 'main ' + k));
  report('mine', await Promise.all(mine));
  report('done', true);
})();
</script></body></html>""" % {"values": json.dumps(ROUND_TRIP)})
        z.writestr("frame.html", head("frame") + """<script>
maya.on('tick', function(p) { report('tick', [p]); });
(async function() {
  var mine = [];
  for (var k = 0; k < 50; ++k) mine.push(maya.invoke('echo', 'frame ' + k));
  report('mine', await Promise.all(mine));
})();
</script></body></html>""")
        z.writestr("leave.html", head("leave") + """<script>
for (var i = 0; i < 20; ++i)
  maya.invoke('slow', i).then(function(v) { report('late', v); });
setTimeout(function() { location.href = 'landing.html'; }, 0);
</script></body></html>""")
        z.writestr("landing.html", head("landing") + """<script>
report('hash', decodeURIComponent(location.hash.slice(1)));
maya.invoke('echo', 'landing works').then(function(v) { report('echo', v); });
</script></body></html>""")
    with open(os.path.join(workdir, "foreign.html"), "w") as f:
        f.write("""<!doctype html><html><body><script>
var seen = {invoke: typeof maya.invoke, ready: typeof maya.ready.then};
try { maya.on('tick', function() {}); seen.on = 'subscribed'; }
catch (e) { seen.on = e.message; }
maya.invoke('echo', 1).then(function(v) { seen.result = v; },
                            function(e) { seen.error = e.message; })
  .then(function() { console.log('foreign ' + JSON.stringify(seen)); });
</script></body></html>""")

    def reported(who, key):
        return [r[2] for r in reports if r[0] == who and r[1] == key]

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    base = "client://zarvel/" + archive
    view = cef_zarvel.CreateBrowserSync(qt.window(400, 300),
                                        base + "/index.html")
    results["done"] = qt.pump_until(
        lambda: reported("main", "done") and reported("frame", "mine"), 60)
    for key in ("table", "several", "big", "fail_value", "fail_custom",
                "unknown", "nan", "opaque", "huge", "big_args", "bigint_args",
                "replaced", "unexposed_pending", "mine", "ready", "mayaready"):
        results["main_" + key] = reported("main", key)
    for key in ("mine", "ready", "mayaready"):
        results["frame_" + key] = reported("frame", key)
    results["received"] = received[:len(ROUND_TRIP) + 1]
    results["threads"] = [t == main_thread for t in threads]

    for n in range(5):
        view.Emit("tick", {"n": n, "f": 0.5})
    qt.pump_until(lambda: len(reported("frame", "tick")) >= 5 and
                  len(reported("main", "tick")) >= 5, 20)
    qt.pump_until(lambda: False, 0.3)
    results["main_tick"] = reported("main", "tick")
    results["frame_tick"] = reported("frame", "tick")
    results["gone"] = reported("main", "gone")
    errors = []
    for bad in (float("nan"), object(), {1j: 2}):
        try:
            view.Emit("tick", bad)
        except (TypeError, ValueError) as error:
            errors.append(type(error).__name__)
    results["emit_errors"] = errors

    # A page that leaves with calls pending.
    leaving = cef_zarvel.CreateBrowserSync(qt.window(200, 100),
                                           base + "/leave.html")
    qt.pump_until(lambda: reported("landing", "echo"), 30)
    qt.pump_until(lambda: False, 0.5)
    results["slow_calls"] = len(slow_calls)
    results["late"] = reported("leave", "late")
    results["landing_after_leave"] = reported("landing", "echo")

    # A page that is not a client page.
    # It may not navigate to a client page, so it reports on its console.
    reports_before = len(reports)
    console = []
    foreign = cef_zarvel.CreateBrowserSync(
        qt.window(200, 100), "file://" + os.path.join(workdir, "foreign.html"))
    foreign.SetConsoleHandler(
        lambda level, message, source, line: console.append(message))
    qt.pump_until(lambda: any(m.startswith("foreign ") for m in console))
    results["foreign"] = [json.loads(m[len("foreign "):]) for m in console
                          if m.startswith("foreign ")]
    results["foreign_reports"] = reports[reports_before:]
    cef_zarvel.Shutdown()
    return results


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("host"),
                                 tools=())


def test_every_call_finished(seen):
    assert seen["done"]


def test_values_round_trip_as_json_does(seen):
    assert seen["main_table"] == [[{"ok": v} for v in ROUND_TRIP]]
    # Python got Python's own json values.
    kinds = {int: "int", float: "float", str: "str", list: "list",
             dict: "dict", bool: "bool", type(None): "NoneType"}
    assert seen["received"][:len(ROUND_TRIP)] == [
        [kinds[type(v)]] for v in ROUND_TRIP]
    assert seen["main_several"] == [{"ok": [1, "two", [3]]}]


def test_host_functions_run_on_the_main_thread(seen):
    assert seen["threads"] == [True]


def test_integers_beyond_2_53_arrive_as_the_nearest_double(seen):
    assert seen["main_big"] == [{"ok": float(BIG)}]


@pytest.mark.parametrize("key, name, message", [
    ("fail_value", "ValueError", "bad value \u00fc"),
    ("fail_custom", "PanelError", "custom text"),
    ("unknown", "ReferenceError",
     "maya.invoke: no host function is exposed as 'nope'"),
])
def test_exceptions_and_unknown_names_reject_with_type_and_text(
        seen, key, name, message):
    assert seen["main_" + key] == [{"error": [name, message, True]}]


@pytest.mark.parametrize("key, name, fragment", [
    ("nan", "ValueError", "Out of range float values"),
    ("opaque", "TypeError", "not JSON serializable"),
    ("huge", "ValueError", "larger than 64 MiB"),
])
def test_results_that_cannot_travel_reject(seen, key, name, fragment):
    [outcome] = seen["main_" + key]
    error_name, text, is_error = outcome["error"]
    assert (error_name, is_error) == (name, True)
    assert text.startswith("maya.invoke: the result of '%s' cannot be sent "
                           "as JSON: " % key)
    assert fragment in text


def test_arguments_that_cannot_travel_reject_in_the_page(seen):
    assert seen["main_big_args"] == [{"error": [
        "Error", "maya.invoke: the arguments' JSON text is larger than 64 MiB",
        True]}]
    [bigint] = seen["main_bigint_args"]
    assert bigint["error"][0] == "TypeError"


def test_expose_replaces_and_unexpose_reaches_a_pending_call(seen):
    assert seen["main_replaced"] == [{"ok": 2}]
    assert seen["main_unexposed_pending"] == [[
        {"ok": None},
        {"error": ["ReferenceError",
                   "maya.invoke: no host function is exposed as 'b'", True]}]]


def test_answers_reach_the_asking_frame_only(seen):
    assert seen["main_mine"] == [["main %d" % k for k in range(50)]]
    assert seen["frame_mine"] == [["frame %d" % k for k in range(50)]]


def test_ready_and_the_mayaready_event_come_once_per_frame(seen):
    for who in ("main", "frame"):
        assert seen[who + "_ready"] == [True]
        assert seen[who + "_mayaready"] == ["interactive"]


def test_events_reach_every_subscribed_frame_in_order(seen):
    ticks = [{"n": n, "f": 0.5} for n in range(5)]
    assert seen["main_tick"] == [[t, "tick"] for t in ticks]
    assert seen["frame_tick"] == [[t] for t in ticks]
    assert seen["gone"] == []


def test_emit_raises_for_what_json_refuses(seen):
    assert seen["emit_errors"] == ["ValueError", "TypeError", "TypeError"]


def test_a_page_that_leaves_gets_no_late_answers(seen):
    # The page left at once: the calls still queued behind the first (which
    # keeps the host busy while the page leaves) are dropped unrun, and
    # nothing settles on the page that left.
    assert seen["slow_calls"] < 20
    assert seen["late"] == []
    assert seen["landing_after_leave"] == ["landing works"]


def test_a_page_that_is_no_client_page_gets_no_working_invoke(seen):
    assert seen["foreign"] == [{
        "invoke": "function", "ready": "function",
        "on": "maya.on is only available to client pages",
        "error": "maya.invoke is only available to client pages"}]
    assert seen["foreign_reports"] == []


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
