#!/usr/bin/env python3
"""View cycles, run by hand: one host creates a view, waits for its page,
closes it, and does that again; it reports its own resident memory and its
live web processes after every cycle, and the growth per cycle after the
warm-up (least squares over the later cycles).

    /usr/bin/python3 tests/stress/view_cycles.py --cycles 100 [--build build]

Runs under the current DISPLAY, or starts a private Xvfb."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from exit_scenarios import child_processes  # noqa: E402


def rss_kib(pid="self"):
    with open("/proc/%s/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def slope(values):
    n = len(values)
    mean_x = (n - 1) / 2.0
    mean_y = sum(values) / float(n)
    num = sum((i - mean_x) * (v - mean_y) for i, v in enumerate(values))
    den = sum((i - mean_x) ** 2 for i in range(n))
    return num / den if den else 0.0


def host(args):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    sys.path.insert(0, os.path.join(args.build, "python"))
    import cef_zarvel
    import openmaya_journal as journal
    import qt_host

    qt = qt_host.QtHost("view-cycles")
    workdir = tempfile.mkdtemp(prefix="view-cycles-")
    archive = os.path.join(workdir, "tool.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", "<html><body><h1>cycle</h1><script>"
                   "maya.mel('loaded');</script></body></html>")
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.path.join(args.build,
                                                "cef_zarvel_subprocess")})
    parent = qt.window(400, 300)
    url = "client://zarvel/" + archive + "/index.html"
    rows = []
    for cycle in range(args.cycles):
        journal.clear()
        view = cef_zarvel.CreateBrowserSync(parent, url)
        if not qt.pump_until(lambda: "loaded" in
                             [e.text for e in journal.entries()], 30):
            print("cycle %d: the page did not load" % cycle)
            return 1
        view.Close()
        del view
        qt.pump_until(lambda: not qt_host.children(parent), 10)
        # The web process of a closed view may take a moment to go.
        qt.pump_until(lambda: len([p for p in child_processes(os.getpid())
                                   if "WebProces" in p[1]]) == 0, 5)
        web = [p for p in child_processes(os.getpid()) if "WebProces" in p[1]]
        rows.append((rss_kib(), len(web)))
        if cycle % 10 == 9:
            print("cycle %3d: host RSS %d KiB, web processes %d" % (
                cycle + 1, rows[-1][0], rows[-1][1]), flush=True)
    later = [r[0] for r in rows[args.warmup:]]
    print("RSS growth after %d warm-up cycles: %.1f KiB per cycle; "
          "web processes left after the last close: %d" % (
              args.warmup, slope(later), rows[-1][1]))
    cef_zarvel.Shutdown()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--cycles", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=20)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    os.environ.setdefault("QT_NO_GLIB", "1")
    if not os.environ.get("DISPLAY"):
        launcher = os.path.join(HERE, "..", "support", "private_display.sh")
        sys.exit(subprocess.call([launcher, sys.executable] + sys.argv))
    sys.exit(host(args))


if __name__ == "__main__":
    main()
