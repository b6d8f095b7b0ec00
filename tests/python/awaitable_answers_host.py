"""The host part of test_awaitable_answers_end_to_end.py (Python 3 only: it
is kept apart so that the test file itself still reads on Python 2.7). Run
as `awaitable_answers_host.py --host WORKDIR`; prints its findings as JSON.

Three stages, one view each: no asyncio loop running (one is set for the
thread, which does not count); then a loop that runs Qt's pumping inside
it, as qasync does, for a panel of calls and for a page that leaves while
a call is pending."""
import asyncio
import gc
import inspect
import json
import os
import sys
import warnings
import zipfile

import page_reports

NO_LOOP = """<script>
(async function() {
  report('at_once', await settled(maya.invoke('double', 21)));
  report('raises_at_once', await settled(maya.invoke('raises', false)));
  report('needs_loop', await settled(maya.invoke('needs_loop')));
  report('sleeps', await settled(maya.invoke('sleeps')));
  report('done', true);
})();
</script></body></html>"""

PANEL = """<script>
(async function() {
  var slow = settled(maya.invoke('slow', 'a'));
  report('meanwhile', await settled(maya.invoke('double', 2)));
  report('slow', await slow);
  report('raises_late', await settled(maya.invoke('raises', true)));
  report('future', await settled(maya.invoke('future')));
  report('bad_value', await settled(maya.invoke('nan')));
  report('done', true);
})();
</script></body></html>"""

LEAVER = """<script>
(async function() {
  report('inside', await settled(maya.invoke('slow', 'b')));
  maya.invoke('held').then(function(v) { report('late', v); },
                           function(e) { report('late', [e.name]); });
  setTimeout(function() { location.href = 'landing.html'; }, 200);
})();
</script></body></html>"""


def host_main(workdir):
    import cef_zarvel
    import qt_host

    warnings.simplefilter("always")
    caught = warnings.catch_warnings(record=True)
    seen_warnings = caught.__enter__()

    qt = qt_host.QtHost()
    results = {}
    reported = page_reports.Reports(cef_zarvel)
    state = {"order": []}

    archive = os.path.join(workdir, "awaitable.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        for name, who, body in (("no_loop.html", "no_loop", NO_LOOP),
                                ("panel.html", "panel", PANEL),
                                ("leave.html", "leave", LEAVER)):
            z.writestr(name, reported.head(who) + body)
        z.writestr("landing.html", reported.head("landing") +
                   "<script>report('here', true);</script></body></html>")

    class PanelError(Exception):
        pass

    async def double(x):
        state["order"].append("double answered")
        return x * 2

    async def raises(late):
        if late:
            await asyncio.sleep(0.05)
        raise PanelError("no such node")

    async def slow(tag):
        state["order"].append("slow started")
        await asyncio.sleep(0.3)
        state["order"].append("slow finished")
        return {"tag": tag}

    class Suspend(object):
        # Suspends without asking asyncio for a loop.
        def __await__(self):
            yield

    async def wait_for(key, awaitable):
        try:
            await awaitable
        finally:
            state[key + "_finally"] = True

    def needs_loop():
        # Not itself a coroutine function: it returns one.
        state["needs_loop"] = wait_for("needs_loop", Suspend())
        return state["needs_loop"]

    def sleeps():
        state["sleeps"] = wait_for("sleeps", asyncio.sleep(60))
        return state["sleeps"]

    def future():
        answer = asyncio.get_event_loop().create_future()
        asyncio.get_event_loop().call_later(0.05, answer.set_result,
                                            "from a future")
        return answer

    async def nan():
        await asyncio.sleep(0)
        return float("nan")

    async def held():
        state["held"] = "waiting"
        try:
            await asyncio.sleep(60)
        except asyncio.CancelledError:
            state["held"] = "cancelled"
            raise

    for function in (double, raises, slow, needs_loop, sleeps, future, nan,
                     held):
        cef_zarvel.Expose(function.__name__, function)

    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    base = "client://zarvel/" + archive

    # 1. No loop running, Qt's events only; a loop merely set for the
    # thread changes nothing.
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/no_loop.html")
    results["no_loop_done"] = qt.pump_until(
        lambda: reported("no_loop", "done"), 60)
    for key in ("at_once", "raises_at_once", "needs_loop", "sleeps"):
        results[key] = reported("no_loop", key)
        if key in state:
            results[key + "_state"] = inspect.getcoroutinestate(
                state.pop(key))
            results[key + "_finally"] = state.get(key + "_finally", False)

    # Qt's events handled inside the running loop (as with qasync).
    async def pump_inside(condition, timeout):
        end = loop.time() + timeout
        while loop.time() < end and not condition():
            qt.app.processEvents()
            await asyncio.sleep(0.02)
        return bool(condition())

    # 2. A panel of calls, answered from the running loop.
    state["order"] = []
    cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/panel.html")
    results["panel_done"] = loop.run_until_complete(pump_inside(
        lambda: reported("panel", "done"), 60))
    for key in ("meanwhile", "slow", "raises_late", "future", "bad_value"):
        results[key] = reported("panel", key)
    results["order"] = list(state["order"])

    # 3. A page that leaves while a call is pending.
    cef_zarvel.CreateBrowserSync(qt.window(300, 200), base + "/leave.html")
    loop.run_until_complete(pump_inside(
        lambda: reported("landing", "here") and state.get("held") ==
        "cancelled", 30))
    results["inside"] = reported("leave", "inside")
    results["held"] = state.get("held")
    loop.run_until_complete(pump_inside(lambda: False, 0.3))
    results["late"] = reported("leave", "late") + reported("landing", "late")
    results["pending_tasks"] = len(asyncio.all_tasks(loop))

    cef_zarvel.Shutdown()
    loop.close()
    gc.collect()
    caught.__exit__(None, None, None)
    results["warnings"] = [str(w.message) for w in seen_warnings
                           if issubclass(w.category, RuntimeWarning)]
    return results


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
