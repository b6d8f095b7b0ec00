#!/usr/bin/env python3
"""Host responsiveness under a page's flood, run by hand on a built module:

  - callbacks: the page sends N maya.call_python_callback(id, [i]) calls as
    fast as it can (a few thousand per turn of its own loop); the host's
    callable checks that they arrive whole and in order, and with
    --work-us W spends W microseconds on each (a handler that does some
    work: the host then falls behind the page, and the backlog grows);
  - python:    N maya.python('') calls, then one callback marks the end;
  - console:   N console.log(i) messages to a console handler.

While a flood is delivered, a 5 ms QTimer on the host's main thread stands
in for the host's own work (input, painting): each firing's lateness is the
interval since the previous one less 5 ms. Reported per flood: calls/s,
lateness p50 / p99 / max, the host's RSS growth. With --compare OLD_BUILD the
same floods run against a second build in the same run, alternating, so the
machine's noise hits both:

    QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \\
        benchmarks/engine/bench_host_flood.py --build build \\
        [--compare other/build] [--calls 200000] [--rounds 3] \\
        [--kinds callbacks,python,console] [--work-us 0]

Each build runs in a process of its own (a host can load one module)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

PAGE = """<!doctype html><html><body><script>
var CB = %(cb)d, END = %(end)d;
function pump(n, chunk, send, done) {
  var i = 0;
  function turn() {
    var stop = Math.min(n, i + chunk);
    for (; i < stop; ++i) send(i);
    if (i < n) setTimeout(turn, 0); else done();
  }
  turn();
}
function flood(kind, n) {
  var send = {
    callbacks: function(i) { maya.call_python_callback(CB, [i]); },
    python: function(i) { maya.python(''); },
    console: function(i) { console.log(String(i)); }
  }[kind];
  pump(n, 2000, send, function() { maya.call_python_callback(END, [kind]); });
}
maya.call_python_callback(END, ['loaded']);
</script></body></html>"""

KINDS = ("callbacks", "python", "console")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def host(build, calls, kinds, work_us):
    """One host process: runs each flood once, prints one JSON line each."""
    sys.path.insert(0, os.path.join(build, "python"))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "..", "tests", "python"))
    import cef_zarvel
    import qt_host
    from PySide2.QtCore import QElapsedTimer, QEventLoop, QTimer

    qt = qt_host.QtHost("bench_host_flood")
    loop = QEventLoop()
    state = {"next": 0, "bad": 0, "ended": None, "console": 0}

    work = work_us / 1e6

    def on_call(i):
        if work:
            until = time.perf_counter() + work
            while time.perf_counter() < until:
                pass
        if i != state["next"]:
            state["bad"] += 1
        state["next"] = i + 1

    def on_end(kind):
        state["ended"] = kind
        loop.quit()

    def on_console(level, message, source, line):
        state["console"] += 1

    cb = cef_zarvel.RegisterPyCallback(on_call)
    end = cef_zarvel.RegisterPyCallback(on_end)
    workdir = tempfile.mkdtemp(prefix="bench_host_flood_")
    archive = os.path.join(workdir, "flood.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", PAGE % {"cb": cb, "end": end})
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.path.join(build, "cef_zarvel_subprocess")})
    view = cef_zarvel.CreateBrowserSync(qt.window(300, 200),
                                        "client://zarvel/%s/index.html" % archive)
    if hasattr(view, "SetConsoleHandler"):
        view.SetConsoleHandler(on_console)

    def wait_end(kind, timeout=600):
        deadline = time.monotonic() + timeout
        while state["ended"] != kind:
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit("timed out waiting for " + kind)
            QTimer.singleShot(int(left * 1000) + 1, loop.quit)
            loop.exec_()

    wait_end("loaded")
    for kind in kinds:
        if kind == "console" and not hasattr(view, "SetConsoleHandler"):
            continue
        state.update(next=0, bad=0, ended=None, console=0)
        late = []
        clock = QElapsedTimer()
        clock.start()
        last = [clock.nsecsElapsed()]

        def tick():
            now = clock.nsecsElapsed()
            late.append(max(0.0, (now - last[0]) / 1e6 - 5.0))
            last[0] = now
        timer = QTimer()
        timer.setInterval(5)
        timer.timeout.connect(tick)
        rss_before = rss_kib()
        start = time.perf_counter()
        timer.start()
        view.ExecuteJavascript("flood('%s', %d)" % (kind, calls))
        wait_end(kind)
        seconds = time.perf_counter() - start
        timer.stop()
        delivered = {"callbacks": state["next"], "python": calls,
                     "console": state["console"]}[kind]
        print(json.dumps({
            "kind": kind, "calls": calls, "seconds": seconds,
            "per_s": calls / seconds, "delivered": delivered,
            "out_of_order": state["bad"],
            "late_p50": percentile(late, 0.5) if late else 0.0,
            "late_p99": percentile(late, 0.99) if late else 0.0,
            "late_max": max(late) if late else 0.0,
            "ticks": len(late), "rss_growth_kib": rss_kib() - rss_before}))
        sys.stdout.flush()
    cef_zarvel.Shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--compare", help="a second build, run alternately")
    parser.add_argument("--calls", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--work-us", type=float, default=0.0)
    parser.add_argument("--host", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    kinds = options.kinds.split(",")
    if options.host:
        host(os.path.abspath(options.build), options.calls, kinds,
             options.work_us)
        return
    os.environ.setdefault("QT_NO_GLIB", "1")
    builds = [("this", os.path.abspath(options.build))]
    if options.compare:
        builds.append(("compare", os.path.abspath(options.compare)))
    results = {}
    for round_index in range(options.rounds):
        order = builds if round_index % 2 == 0 else builds[::-1]
        for name, build in order:
            done = subprocess.run(
                [sys.executable, os.path.abspath(__file__), "--host",
                 "--build", build, "--calls", str(options.calls),
                 "--kinds", options.kinds, "--work-us", str(options.work_us)],
                capture_output=True, text=True, timeout=3600)
            rows = [json.loads(line) for line in done.stdout.splitlines()
                    if line.startswith("{")]
            if done.returncode != 0 or not rows:
                print("FAILED (%s): %s" % (name, done.stderr[-2000:]))
                continue
            for row in rows:
                results.setdefault((name, row["kind"]), []).append(row)
                print("round %d %-8s %-9s %8.0f calls/s  late p50 %5.1f p99 "
                      "%6.1f max %7.1f ms  delivered %d/%d out of order %d  "
                      "RSS %+d KiB" % (
                          round_index, name, row["kind"], row["per_s"],
                          row["late_p50"], row["late_p99"], row["late_max"],
                          row["delivered"], row["calls"], row["out_of_order"],
                          row["rss_growth_kib"]))
                sys.stdout.flush()
    print("medians over %d rounds:" % options.rounds)
    for kind in kinds:
        line = {}
        for name, _ in builds:
            rows = results.get((name, kind), [])
            if not rows:
                continue
            line[name] = {key: statistics.median(r[key] for r in rows)
                          for key in ("per_s", "late_p50", "late_p99",
                                      "late_max")}
            print("  %-9s %-8s %8.0f calls/s  late p50 %5.1f p99 %6.1f "
                  "max %7.1f ms" % (kind, name, line[name]["per_s"],
                                    line[name]["late_p50"],
                                    line[name]["late_p99"],
                                    line[name]["late_max"]))
        if len(line) == 2:
            print("  %-9s ratio this/compare: calls/s %.2f, late p99 %.3g, "
                  "max %.3g" % (
                      kind, line["this"]["per_s"] / line["compare"]["per_s"],
                      line["this"]["late_p99"] / max(line["compare"]["late_p99"], 1e-9),
                      line["this"]["late_max"] / max(line["compare"]["late_max"], 1e-9)))


if __name__ == "__main__":
    main()
