#!/usr/bin/env python3
"""maya.invoke benchmark, run by hand, on the built module and helper:

  - sequential round trips, page -> Python host -> page, 2,000 per run,
    each timed in the host with time.perf_counter() as the interval between
    two consecutive calls arriving there (answer out, page runs, next call
    in: one whole cycle; the page's performance.now() ticks only in whole
    milliseconds here):
      raw:    maya.call_python_callback(id, [i]) answered by the host with
              view.ExecuteJavascript("rt(i)") (what a panel had to write
              before maya.invoke);
      invoke: await maya.invoke("ping", i), the host function returning i;
    p50 and p99 of each, and their ratio invoke/raw;
  - 10,000 concurrent maya.invoke calls: all started at once, each checked
    to resolve with its own argument, in the order the host answered (the
    order they were sent), none lost; wall time.

    QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \
        benchmarks/engine/bench_invoke.py [--build build] [--rounds 3] \
        [--trips 2000] [--concurrent 10000]

The two kinds alternate in one host process (which starts first changes
every round) after a warm-up round of a tenth of the size, so machine noise
hits both; the figures are medians over the rounds."""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time
import zipfile

PAGE = """<!doctype html><html><body><script>
var CB = %(cb)d;
function report(value) { maya.call_python_callback(CB, [JSON.stringify(value)]); }
var raw = null;
function rt(i) {  // the raw answer, run by the host's ExecuteJavascript
  raw.times.push(performance.now() - raw.start);
  if (i >= raw.trips) { report({kind: 'raw', times: raw.times}); return; }
  raw.start = performance.now();
  maya.call_python_callback(CB, [String(i + 1)]);
}
function runRaw(trips) {
  raw = {trips: trips, times: [], start: performance.now()};
  maya.call_python_callback(CB, ['1']);
}
async function runInvoke(trips) {
  var times = [];
  for (var i = 1; i <= trips; ++i) {
    var start = performance.now();
    var got = await maya.invoke('ping', i);
    times.push(performance.now() - start);
    if (got !== i) { report({kind: 'invoke', error: 'wrong answer ' + got}); return; }
  }
  report({kind: 'invoke', times: times});
}
async function runConcurrent(count) {
  var order = [], calls = [];
  var start = performance.now();
  for (var i = 0; i < count; ++i) {
    calls.push(maya.invoke('ping', i).then(function(v) { order.push(v); return v; }));
  }
  var values = await Promise.all(calls);
  var ms = performance.now() - start;
  var whole = values.length === count && order.length === count;
  var inOrder = true;
  for (var k = 0; k < count; ++k) {
    if (values[k] !== k) whole = false;
    if (order[k] !== k) inOrder = false;
  }
  report({kind: 'concurrent', ms: ms, whole: whole, in_order: inOrder});
}
report({kind: 'loaded'});
</script></body></html>"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--trips", type=int, default=2000)
    parser.add_argument("--concurrent", type=int, default=10000)
    parser.add_argument("--timeout", type=float, default=300)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "..", "tests", "python"))
    os.environ.setdefault("QT_NO_GLIB", "1")
    import cef_zarvel
    import qt_host

    from PySide2.QtCore import QEventLoop, QTimer

    qt = qt_host.QtHost("bench_invoke")
    messages = []
    view = None
    # The host's own event loop runs while waiting (no polling), so the
    # bridge's queued calls run as soon as they arrive.
    loop = QEventLoop()

    stamps = []

    def on_call(text):
        stamps.append(time.perf_counter())
        if text.startswith("{"):
            messages.append(json.loads(text))
            loop.quit()
        else:  # a raw round trip: answer by running script in the page
            view.ExecuteJavascript("rt(%s)" % int(text))
    cb = cef_zarvel.RegisterPyCallback(on_call)
    def ping(i):
        stamps.append(time.perf_counter())
        return i
    cef_zarvel.Expose("ping", ping)

    workdir = tempfile.mkdtemp(prefix="bench_invoke_")
    archive = os.path.join(workdir, "bench.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", PAGE % {"cb": cb})
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.path.join(build,
                                                "cef_zarvel_subprocess")})
    view = cef_zarvel.CreateBrowserSync(qt.window(300, 200),
                                        "client://zarvel/%s/index.html" % archive)

    def wait(kind):
        deadline = time.monotonic() + options.timeout
        while True:
            found = [m for m in messages if m.get("kind") == kind]
            if found:
                messages[:] = [m for m in messages if m.get("kind") != kind]
                return found[0]
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit("timed out waiting for " + kind)
            QTimer.singleShot(int(left * 1000) + 1, loop.quit)
            loop.exec_()

    wait("loaded")
    figures = {"raw_p50": [], "raw_p99": [], "invoke_p50": [],
               "invoke_p99": [], "concurrent_ms": [], "p50_ratio": [],
               "p99_ratio": []}
    all_ok = True
    for round_index in range(-1, options.rounds):
        trips = options.trips if round_index >= 0 else max(1, options.trips // 10)
        count = (options.concurrent if round_index >= 0
                 else max(1, options.concurrent // 10))
        measured = {}
        kinds = ["raw", "invoke"] if round_index % 2 == 0 else ["invoke", "raw"]
        for kind in kinds:
            del stamps[:]
            view.ExecuteJavascript("run%s(%d)" % (kind.capitalize(), trips))
            result = wait(kind)
            # One stamp per call, then the report's own (raw only).
            calls = stamps[:trips]
            if "error" in result or len(result["times"]) != trips or \
                    len(calls) != trips:
                print("FAILED:", kind, result.get("error"))
                all_ok = False
                continue
            measured[kind] = [(b - a) * 1000.0
                              for a, b in zip(calls, calls[1:])]
        view.ExecuteJavascript("runConcurrent(%d)" % count)
        concurrent = wait("concurrent")
        if not (concurrent["whole"] and concurrent["in_order"]):
            print("FAILED: concurrent", concurrent)
            all_ok = False
        if round_index < 0 or len(measured) != 2:
            continue
        for kind in ("raw", "invoke"):
            figures[kind + "_p50"].append(percentile(measured[kind], 0.5))
            figures[kind + "_p99"].append(percentile(measured[kind], 0.99))
        figures["p50_ratio"].append(figures["invoke_p50"][-1] /
                                    figures["raw_p50"][-1])
        figures["p99_ratio"].append(figures["invoke_p99"][-1] /
                                    figures["raw_p99"][-1])
        figures["concurrent_ms"].append(concurrent["ms"])
        print("round %d: raw p50 %.3f p99 %.3f ms | invoke p50 %.3f p99 %.3f ms"
              " | ratio p50 %.2f p99 %.2f | %d concurrent %.0f ms %s" % (
                  round_index, figures["raw_p50"][-1], figures["raw_p99"][-1],
                  figures["invoke_p50"][-1], figures["invoke_p99"][-1],
                  figures["p50_ratio"][-1], figures["p99_ratio"][-1], count,
                  concurrent["ms"],
                  "whole, in order" if concurrent["whole"] and
                  concurrent["in_order"] else "LOST OR OUT OF ORDER"))
        sys.stdout.flush()
    print("medians over %d rounds of %d sequential trips each:" % (
        options.rounds, options.trips))
    for key in ("raw_p50", "raw_p99", "invoke_p50", "invoke_p99",
                "p50_ratio", "p99_ratio", "concurrent_ms"):
        if figures[key]:
            print("  %-14s %.3f" % (key, statistics.median(figures[key])))
    print("  every run checked:", "all whole and in order" if all_ok
          else "FAILURES above")
    cef_zarvel.Shutdown()
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
