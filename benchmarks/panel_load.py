#!/usr/bin/env python3
"""Panel-load benchmark, run by hand: a tool panel of one HTML page and 200
assets (JS, CSS, PNG of about 2 KB each) served from a tool archive of 1,000
entries and from the internal folder, timed from CreateBrowserSync to the
page's load event (which the page reports through maya.call_python_callback).
Each load also checks that every asset arrived, so a fast broken load cannot
pass for a fast one.

    QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \
        benchmarks/panel_load.py [--build build] [--rounds 10] [--timeout 120]

The two sources alternate in one host process, so machine noise hits both;
the first archive load (which reads the archive's directory) is reported
apart from the later ones."""
import argparse
import os
import random
import statistics
import struct
import sys
import tempfile
import time
import zipfile
import zlib

SCRIPTS, STYLES, IMAGES = 70, 65, 65
ENTRIES = 1000


def png(seed, size=22):
    """A noisy RGB PNG of about 2 KB (noise does not compress)."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(size * 3))
                    for _ in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(
            ">I", zlib.crc32(body) & 0xffffffff)
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def padding(seed, length=1900):
    rng = random.Random(seed)
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789 ")
                   for _ in range(length))


def panel_files():
    """name -> bytes of the panel: index.html and its 200 assets."""
    files = {}
    head, body = [], []
    for i in range(SCRIPTS):
        files["js/module%03d.js" % i] = (
            "window.__scripts = (window.__scripts || 0) + 1;\n/* %s */\n"
            % padding(i)).encode()
        body.append('<script src="js/module%03d.js"></script>' % i)
    for i in range(STYLES):
        files["css/style%03d.css" % i] = (
            ".c%03d { margin: %dpx; }\n/* %s */\n"
            % (i, i % 7, padding(1000 + i))).encode()
        head.append('<link rel="stylesheet" href="css/style%03d.css">' % i)
    for i in range(IMAGES):
        files["img/icon%03d.png" % i] = png(i)
        body.append('<img src="img/icon%03d.png">' % i)
    files["index.html"] = ("""<!doctype html><html><head><meta charset="utf-8">
%s</head><body><h1>Panel</h1>
%s
<script>
window.addEventListener("load", function () {
  var images = 0;
  for (var i = 0; i < document.images.length; ++i)
    if (document.images[i].naturalWidth > 0) ++images;
  // Read by hosts without maya too (benchmarks/peers/compare.py).
  window.__panel = [window.__scripts || 0, document.styleSheets.length, images];
  if (window.maya) maya.call_python_callback(0, window.__panel);
});
</script></body></html>""" % ("\n".join(head), "\n".join(body))).encode()
    return files


def write_sources(workdir):
    files = panel_files()
    internal = os.path.join(workdir, "internal")
    for name, data in files.items():
        path = os.path.join(internal, "panel", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    archive = os.path.join(workdir, "panel.zarvel")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sorted(files.items()):
            z.writestr(name, data)
        for i in range(ENTRIES - len(files)):  # the rest of the tool
            z.writestr("lib/part%04d.js" % i, padding(5000 + i, 1000))
    return archive, internal


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=120.0)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))

    workdir = tempfile.mkdtemp(prefix="panel-load-")
    archive, internal = write_sources(workdir)
    # Set before the runtime's threads exist.
    os.environ["CEF_ZARVEL_INTERNAL"] = internal
    os.environ.setdefault("QT_NO_GLIB", "1")

    from PySide2.QtWidgets import QApplication, QWidget
    import cef_zarvel

    app = QApplication(["panel-load"])
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.path.join(build, "cef_zarvel_subprocess")})
    results = []
    cef_zarvel.RegisterPyCallback(lambda *values: results.append(
        (time.perf_counter(), values)))

    windows = []

    def load(url):
        widget = QWidget()
        widget.resize(800, 600)
        widget.show()
        app.processEvents()
        del results[:]
        started = time.perf_counter()
        view = cef_zarvel.CreateBrowserSync(int(widget.winId()), url)
        end = started + args.timeout
        while not results and time.perf_counter() < end:
            app.processEvents()
            time.sleep(0.001)
        view.Close()
        # Host windows stay: a build before the exit work ended the process
        # on an X error when a parent went away under its view.
        windows.append(widget)
        app.processEvents()
        if not results:
            raise SystemExit("no load event within %ss: %s" % (args.timeout, url))
        finished, values = results[0]
        arrived = tuple(values[0]) if values and isinstance(
            values[0], (list, tuple)) else values
        if tuple(arrived) != (SCRIPTS, STYLES, IMAGES):
            raise SystemExit("incomplete load of %s: scripts, styles, images = "
                             "%s" % (url, arrived))
        return finished - started

    urls = {
        "archive": "client://zarvel/" + archive + "/index.html",
        "internal": "client://internal/panel/index.html",
    }
    times = {"archive": [], "internal": []}
    first = load(urls["archive"])
    for _ in range(args.rounds):
        for source in ("internal", "archive"):
            times[source].append(load(urls[source]))
    cef_zarvel.Shutdown()

    def ms(value):
        return "%.0f ms" % (value * 1000)
    print("panel: 1 page + %d assets; archive of %d entries"
          % (SCRIPTS + STYLES + IMAGES, ENTRIES))
    print("first archive load (reads the directory): %s" % ms(first))
    for source in ("archive", "internal"):
        values = times[source]
        print("%-8s median %s  min %s  max %s  (%d loads)" % (
            source, ms(statistics.median(values)), ms(min(values)),
            ms(max(values)), len(values)))
    print("archive / internal (medians): %.2fx" % (
        statistics.median(times["archive"]) /
        statistics.median(times["internal"])))


if __name__ == "__main__":
    main()
