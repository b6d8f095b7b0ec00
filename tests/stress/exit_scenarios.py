#!/usr/bin/env python3
"""Exit stress, run by hand: a Python host with a Qt main thread opens views
and leaves in every way a host can (with or without Shutdown, during a page
load, during a message flood, with developer tools open, through sys.exit,
the end of the script or os._exit). Each run must end with the host's own
exit status, no signal, no hang, and no WebKit process left behind.

    /usr/bin/python3 tests/stress/exit_scenarios.py --runs 200 [--load] \
        [--scenario NAME ...] [--build build]

Runs under the current DISPLAY, or starts a private Xvfb. With --load two
busy loops keep both cores loaded while the scenarios run."""
import argparse
import concurrent.futures
import os
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name -> (exit status the host must end with, description)
SCENARIOS = {
    "exit_while_starting": (0, "create a view and leave at once, no Shutdown"),
    "shutdown_view_open": (0, "Shutdown with a loaded view still open"),
    "shutdown_view_closed": (0, "Close, then Shutdown"),
    "shutdown_view_freed": (0, "free the browser object, then Shutdown"),
    "no_shutdown": (0, "a loaded view, end of script without Shutdown"),
    "no_shutdown_windows_gone": (
        0, "host windows destroyed first, then leave without Shutdown"),
    "exit_during_load": (0, "leave while a large page is loading"),
    "exit_during_flood": (0, "leave while the page floods the host"),
    "devtools_open": (0, "developer tools open, no Shutdown"),
    "devtools_open_shutdown": (0, "developer tools open, Shutdown"),
    "sys_exit_status": (7, "sys.exit(7) with a view open, no Shutdown"),
    "os_exit_after_shutdown": (5, "Shutdown, then os._exit(5)"),
    "shutdown_ends_web_processes": (
        0, "after Shutdown the host, still running, has no WebKit child"),
    "spare_view_no_shutdown": (
        0, "a spare view kept beside a loaded one, no Shutdown"),
    "spare_view_shutdown": (
        0, "a spare view kept, Shutdown: no WebKit child left after it"),
    "devtools_docked_shutdown": (0, "developer tools docked, Shutdown"),
    "spare_view_shutdown_at_once": (
        0, "a spare view kept, a view created, Shutdown at once: no WebKit "
        "child left"),
}


def child_processes(pid):
    """(pid, name) of the live processes whose parent is |pid|."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[1]) == pid:
            found.append((int(name), stat[stat.index("(") + 1:stat.rindex(")")]))
    return found


def shut_down_leaving_no_child(cef_zarvel):
    """Shutdown, then 0 once the host has no child process left (9 when
    one stays for 10 s)."""
    cef_zarvel.Shutdown()
    end = time.monotonic() + 10
    while child_processes(os.getpid()) and time.monotonic() < end:
        time.sleep(0.05)
    left = child_processes(os.getpid())
    if left:
        print("left after Shutdown: %s" % left)
        return 9
    return 0


def host(scenario, workdir, subprocess_path):
    """One host process: runs |scenario| and leaves as it says."""
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    import cef_zarvel
    import qt_host

    qt = qt_host.QtHost("exit-stress")
    archive = os.path.join(workdir, "tool.zarvel")
    import openmaya_journal as journal

    def loaded(timeout=20):
        return qt.pump_until(
            lambda: "loaded" in [e.text for e in journal.entries()], timeout)

    cef_zarvel.Initialize({"resources_dir_path": "", "locales_dir_path": "",
                           "browser_subprocess_path": subprocess_path})
    got = []
    cef_zarvel.RegisterPyCallback(lambda *a: got.append(a))
    base = "client://zarvel/" + archive + "/"
    parent = qt.window(400, 300)

    if scenario == "spare_view_shutdown_at_once":
        # The view's creation queues the next spare behind Shutdown's close.
        cef_zarvel.KeepSpareView(True)
        cef_zarvel.CreateBrowserSync(parent, base + "index.html")
        return shut_down_leaving_no_child(cef_zarvel)
    if scenario == "exit_while_starting":
        cef_zarvel.CreateBrowserSync(parent, base + "index.html")
        sys.exit(0)
    if scenario == "exit_during_load":
        view = cef_zarvel.CreateBrowserSync(parent, base + "big.html")
        qt.pump_until(lambda: False, 0.05)
        sys.exit(0)
    if scenario == "exit_during_flood":
        view = cef_zarvel.CreateBrowserSync(parent, base + "flood.html")
        qt.pump_until(lambda: len(got) > 1000, 20)
        return 0

    if scenario.startswith("spare_view"):
        cef_zarvel.KeepSpareView(True)
    view = cef_zarvel.CreateBrowserSync(parent, base + "index.html")
    loaded()
    if scenario == "shutdown_view_open":
        cef_zarvel.Shutdown()
    elif scenario == "shutdown_view_closed":
        view.Close()
        qt.pump_until(lambda: False, 0.3)
        cef_zarvel.Shutdown()
    elif scenario == "shutdown_view_freed":
        del view
        cef_zarvel.Shutdown()
    elif scenario == "no_shutdown":
        pass
    elif scenario == "no_shutdown_windows_gone":
        for widget in qt._windows:
            widget.destroy()
        qt.pump_until(lambda: False, 0.2)
    elif scenario in ("devtools_open", "devtools_open_shutdown"):
        view.ShowDevTools(0)
        qt.pump_until(lambda: False, 1.0)
        if scenario == "devtools_open_shutdown":
            cef_zarvel.Shutdown()
    elif scenario == "devtools_docked_shutdown":
        view.Resize(0, 0, 200, 300)
        view.DockDevTools(200, 0, 200, 300)
        qt.pump_until(lambda: False, 1.0)
        cef_zarvel.Shutdown()
    elif scenario == "spare_view_no_shutdown":
        # The spare that follows the view is being made or ready.
        qt.pump_until(lambda: len(child_processes(os.getpid())) > 2, 10)
    elif scenario == "sys_exit_status":
        sys.exit(7)
    elif scenario == "os_exit_after_shutdown":
        cef_zarvel.Shutdown()
        os._exit(5)
    elif scenario in ("shutdown_ends_web_processes", "spare_view_shutdown"):
        if scenario == "spare_view_shutdown":
            qt.pump_until(lambda: len(child_processes(os.getpid())) > 2, 10)
        if not child_processes(os.getpid()):
            print("no WebKit process before Shutdown")
            return 8
        return shut_down_leaving_no_child(cef_zarvel)
    return 0


def write_archive(workdir):
    with zipfile.ZipFile(os.path.join(workdir, "tool.zarvel"), "w") as z:
        z.writestr("index.html", "<html><body>index<script>"
                   "maya.mel('loaded');</script></body></html>")
        z.writestr("big.html", "<html><body>" + "<p>row</p>" * 200000 +
                   "</body></html>")
        z.writestr("flood.html", "<html><body><script>"
                   "maya.mel('loaded');"
                   "function flood(){for(var i=0;i<2000;i++)"
                   "maya.call_python_callback(0,[i,'x']);"
                   "setTimeout(flood,0);} flood();</script></body></html>")


def marked_processes(marker):
    """Pids of live processes whose environment carries |marker|."""
    found = []
    needle = ("ZARVEL_EXIT_STRESS=" + marker).encode()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def run_one(scenario, args, workdir, index):
    marker = "%d-%s-%d" % (os.getpid(), scenario, index)
    env = dict(os.environ, ZARVEL_EXIT_STRESS=marker, QT_NO_GLIB="1",
               PYTHONPATH=os.path.join(args.build, "python"))
    started = time.monotonic()
    proc = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "--host", scenario,
         "--workdir", workdir, "--build", args.build],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        start_new_session=True)
    try:
        output, _ = proc.communicate(timeout=args.timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        output, _ = proc.communicate()
        status = "hang"
    elapsed = time.monotonic() - started
    # Children may take a moment to see their parent go.
    deadline = time.monotonic() + args.grace
    left = marked_processes(marker)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = marked_processes(marker)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return status, left, elapsed, output.decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host")
    parser.add_argument("--workdir")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--scenario", action="append")
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--grace", type=float, default=3.0)
    parser.add_argument("--log", default="exit_stress_failures.log")
    parser.add_argument("--jobs", type=int, default=1,
                        help="hosts running at the same time")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)

    if args.host:
        sys.path.insert(0, os.path.join(args.build, "python"))
        sys.exit(host(args.host, args.workdir,
                      os.path.join(args.build, "cef_zarvel_subprocess")))

    xvfb = None
    if not os.environ.get("DISPLAY"):
        display = ":%d" % (200 + os.getpid() % 500)
        # -noreset: hosts come and go, and a server that resets whenever
        # the last one leaves refuses the next one while it does.
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp",
                                 "-noreset"],
                                stderr=subprocess.DEVNULL)
        os.environ["DISPLAY"] = display
        time.sleep(1.0)
    load = []
    if args.load:
        load = [subprocess.Popen(["yes"], stdout=subprocess.DEVNULL)
                for _ in range(2)]
    names = args.scenario or sorted(SCENARIOS)
    workdir = tempfile.mkdtemp(prefix="exit-stress-")
    write_archive(workdir)
    failures = 0
    try:
        with open(args.log, "w") as log:
            for name in names:
                expected = SCENARIOS[name][0]
                counts = {"ok": 0, "status": 0, "signal": 0, "hang": 0,
                          "leftover": 0}
                times = []
                with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                    results = list(pool.map(
                        lambda i: run_one(name, args, workdir, i),
                        range(args.runs)))
                for i, (status, left, elapsed, output) in enumerate(results):
                    times.append(elapsed)
                    bad = []
                    if status == "hang":
                        counts["hang"] += 1
                        bad.append("hang")
                    elif status < 0:
                        counts["signal"] += 1
                        bad.append("signal %d" % -status)
                    elif status != expected:
                        counts["status"] += 1
                        bad.append("status %d" % status)
                    if left:
                        counts["leftover"] += 1
                        bad.append("left %s" % left)
                    if bad:
                        failures += 1
                        log.write("== %s run %d: %s\n%s\n" % (
                            name, i, ", ".join(bad), output[-4000:]))
                        log.flush()
                    else:
                        counts["ok"] += 1
                times.sort()
                print("%-26s runs %d ok %d status %d signal %d hang %d "
                      "leftover %d  median %.2fs max %.2fs" % (
                          name, args.runs, counts["ok"], counts["status"],
                          counts["signal"], counts["hang"], counts["leftover"],
                          times[len(times) // 2], times[-1]), flush=True)
    finally:
        for p in load:
            p.kill()
        if xvfb:
            xvfb.kill()
    print("%d passed, %d failed" % (
        len(names) * args.runs - failures, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
