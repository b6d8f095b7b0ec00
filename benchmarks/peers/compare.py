#!/usr/bin/env python3
"""Side by side, in one run: ours (the built cef_zarvel module) beside
QtWebEngine + QWebChannel (PySide2) and the floor (a bare WebKitGTK web
extension, benchmarks/engine/floor_webext.c, in a PyGObject host whose
engine is set up as our layer sets up its own: a fresh data folder, the
document-viewer cache model, WEBKIT_DISABLE_COMPOSITING_MODE=1 unless the
environment says otherwise). A benchmark, run by hand; not a test.

Build once (the module, its helper, and the floor's extension):

    cmake -S . -B build -DZARVEL_BUILD_BENCHMARKS=ON
    cmake --build build -j2 --target zarvel_demo bench_floor_webext

Run (one command line; QtWebEngine wants a display and, as root, no
sandbox, which the runner sets for its own host process):

    QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 \\
        benchmarks/peers/compare.py [--build build] [--reps 3] \\
        [--hosts ours,qtwe,floor] [--calls 100000] [--trips 2000] \\
        [--json results.json]

Needs the Debian packages python3-pyside2.qtwebenginewidgets,
python3-pyside2.qtwebchannel, python3-pyside2.qtwebenginecore (QtWE) and
python3-gi with gir1.2-webkit2-4.1 (the floor's host).

Each repetition runs every host once, each in a fresh process, the order
rotated from one repetition to the next; every host runs every workload, its
handlers in Python:

  1. flood: N page->host messages sent in one tight loop; messages/s at the
     host from the first to the last received (loss and order checked);
  2. one 1 MiB string page->host: ms from the page's send to the host's
     handler holding it;
  3. one array of 100,000 numbers page->host: the same, and how long the
     page's thread was blocked in the send call;
  4. sequential round trips page->host->page (the page awaits each answer):
     the interval between two consecutive calls arriving at the host (answer
     out, page resumes, next call in), p50 and p99;
  5. engine start (runtime start or first view creation, whichever comes
     first) -> the first view's load finished;
  6. second view created -> its load finished;
  7. a panel of one page + 200 assets (benchmarks/panel_load.py's panel),
     loaded into an existing view: ours from a 1,000-entry .zarvel archive
     through the client scheme, QtWE and the floor from the same files on
     disk through file://; load request -> load finished, every asset
     checked;
  8. memory with 5 views open: Pss (/proc/PID/smaps_rollup) summed over the
     host process and all its descendants (the engines' processes).

Payload times (2, 3) compare the page's wall clock
(performance.timeOrigin + performance.now(), taken just before the send)
with the host's time.time() on arrival; the page clock's resolution is
measured in each page and printed (WebKit's is 1 ms, so ours' and the
floor's figures there carry up to 1 ms of quantization; each figure is the
median of several transfers). Prints a markdown table of medians over the
repetitions with the ratios ours/QtWE and ours/floor, and the load average.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCHMARKS = os.path.dirname(HERE)
sys.path.insert(0, BENCHMARKS)
sys.path.insert(0, os.path.join(BENCHMARKS, "engine"))
import panel_load  # noqa: E402  the panel of workload 7
from bench_host_flood import percentile  # noqa: E402

HOSTS = ("ours", "qtwe", "floor")
HOST_NAMES = {"ours": "ours", "qtwe": "QtWE", "floor": "floor"}
STRING_LENGTH = 1 << 20
NUMBERS = 100000
PAYLOAD_TRIALS = 7

# The page every host runs; |B| is the host's adapter (below).
RIG_PAGE = """<!doctype html><html><head><meta charset="utf-8"><style>
body { font-family: sans-serif; background: #f4f1e8; margin: 24px; }
h1 { color: #1d4e89; }
.box { width: 220px; height: 90px; background: #e07a1f; border-radius: 12px;
       color: white; font-size: 22px; display: flex; align-items: center;
       justify-content: center; }
</style></head><body><h1>peer benchmark</h1><div class="box">%(name)s</div>
<script>
%(adapter)s
function now() { return performance.timeOrigin + performance.now(); }
function flood(n) { for (var i = 0; i < n; ++i) B.post(i); }
var payloads = {};
function make(kind) {
  if (kind === 'string') {
    var s = '', piece = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+/';
    while (s.length < %(string_length)d) s += piece;
    return s.substring(0, %(string_length)d);
  }
  var numbers = new Array(%(numbers)d);
  for (var i = 0; i < numbers.length; ++i) numbers[i] = i * 7 - 350000;
  return numbers;
}
function payload(kind) {
  var p = payloads[kind] || (payloads[kind] = make(kind));
  var t0 = now();
  B.send(p);
  var t1 = now();
  B.stamp(JSON.stringify({t0: t0, t1: t1}));
}
async function trips(n) {
  var start = performance.now();
  for (var i = 0; i < n; ++i) {
    var got = await B.call(i);
    if (got !== i) { B.stamp(JSON.stringify({error: 'wrong answer ' + got})); return; }
  }
  B.stamp(JSON.stringify({trips: n, ms: performance.now() - start}));
}
function resolution() {  // the smallest step of the page's clock, ms
  var best = 1e9;
  for (var k = 0; k < 20; ++k) {
    var a = performance.now(), b;
    while ((b = performance.now()) === a) {}
    best = Math.min(best, b - a);
  }
  return best;
}
B.ready(function() {
  B.stamp(JSON.stringify({ready: true, resolution: resolution()}));
});
</script></body></html>"""

# Each host's natural channel for each kind of call.
ADAPTERS = {
    "ours": """var B = {
  post: function(i) { maya.call_python_callback(%(post)d, [i]); },
  send: function(x) { maya.call_python_callback(%(payload)d, [x]); },
  stamp: function(s) { maya.call_python_callback(%(stamp)d, [s]); },
  call: function(i) { return maya.invoke('ping', i); },
  ready: function(f) { if (maya.ready) maya.ready.then(f); else f(); }
};""",
    "qtwe": """var H = null;
var B = {
  post: function(i) { H.post(i); },
  send: function(x) { if (typeof x === 'string') H.sendString(x); else H.sendList(x); },
  stamp: function(s) { H.stamp(s); },
  call: function(i) { return new Promise(function(r) { H.ping(i, r); }); },
  ready: function(f) {
    new QWebChannel(qt.webChannelTransport, function(c) { H = c.objects.host; f(); });
  }
};""",
    "floor": """var B = {
  post: function(i) { floor.post(i); },
  send: function(x) { floor.send(x); },
  stamp: function(s) { floor.send(s); },  // the host tells them apart by order
  call: function(i) { return new Promise(function(r) { floor.call(i, r); }); },
  ready: function(f) { f(); }
};""",
}

CHANNELS = {
    "flood": ("maya.call_python_callback", "QWebChannel slot post(int)",
              "floor.post: user message"),
    "string": ("maya.call_python_callback", "QWebChannel slot sendString(str)",
               "floor.send: user message (string)"),
    "numbers": ("maya.call_python_callback", "QWebChannel slot sendList(QVariantList)",
                "floor.send: user message (JSON text, json.loads in the handler)"),
    "trips": ("maya.invoke (Python function's return)", "QWebChannel slot ping(int) -> int, callback",
              "floor.call: user message + reply"),
    "start": ("ensure_runtime + CreateBrowserSync, SetLoadHandler 'end'",
              "QWebEngineView() + load, loadFinished",
              "WebKitWebContext + WebKitWebView, load-changed FINISHED"),
    "view": ("CreateBrowserSync, SetLoadHandler 'end'",
             "QWebEngineView() + load, loadFinished",
             "WebKitWebView, load-changed FINISHED"),
    "panel": ("client://zarvel/ archive, 1,000 entries", "file://", "file://"),
}


def rig_page(host, **ids):
    return RIG_PAGE % {"name": HOST_NAMES[host],
                       "adapter": ADAPTERS[host] % ids,
                       "string_length": STRING_LENGTH, "numbers": NUMBERS}


def pss_of_tree(root):
    """(MB of Pss summed over |root| and its descendants, process count,
    {command name: MB})."""
    parent = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        parent[int(entry)] = int(text[text.rfind(")") + 2:].split()[1])
    tree = []
    for pid in parent:
        p = pid
        while p > 1 and p != root:
            p = parent.get(p, 0)
        if p == root and pid != root:
            tree.append(pid)
    total, by_name = 0, {}
    for pid in [root] + tree:
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        kib = int(line.split()[1])
                        total += kib
                        name = "host" if pid == root else name
                        by_name[name] = by_name.get(name, 0) + kib / 1024.0
        except OSError:
            pass
    return total / 1024.0, 1 + len(tree), by_name


class Sink(object):
    """What the page sent, fed by each host's handlers on its main thread."""

    def __init__(self):
        self.wake = lambda: None
        self.expected = 0
        self.count = self.bad = 0
        self.first = self.last = 0.0
        self.payload_at = None
        self.payload_ok = False
        self.expect_payload = False
        self.stamps = []
        self.pings = []
        self.panel = None

    def post(self, i):
        now = time.perf_counter()
        if self.count == 0:
            self.first = now
        if i != self.count:
            self.bad += 1
        self.count += 1
        self.last = now
        if self.count >= self.expected:
            self.wake()

    def payload(self, value):
        self.payload_at = time.time()
        self.expect_payload = False
        if isinstance(value, str):
            self.payload_ok = len(value) == STRING_LENGTH
        else:
            self.payload_ok = (len(value) == NUMBERS and
                               value[0] == -350000 and
                               value[-1] == (NUMBERS - 1) * 7 - 350000)

    def stamp(self, text):
        self.stamps.append(json.loads(text))
        self.wake()

    def ping(self, i):
        self.pings.append(time.perf_counter())
        return i


# ---------------------------------------------------------------- hosts
class QtLoop(object):
    """Waiting on Qt's event loop (ours and QtWE)."""

    def __init__(self, sink):
        from PySide2.QtCore import QEventLoop, QTimer
        self.loop = QEventLoop()
        sink.wake = self.loop.quit
        self.ticker = QTimer()
        self.ticker.setInterval(100)
        self.ticker.timeout.connect(self.loop.quit)
        self.ticker.start()

    def spin(self, condition, timeout):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise SystemExit("timed out")
            self.loop.exec_()

    def idle(self, seconds):
        end = time.monotonic() + seconds
        self.spin(lambda: time.monotonic() >= end, seconds + 5)


class Ours(QtLoop):
    """The built cef_zarvel module, through its public API."""

    def __init__(self, sink, workdir, build):
        sys.path.insert(0, os.path.join(build, "python"))
        os.environ.setdefault("QT_NO_GLIB", "1")
        from PySide2.QtWidgets import QApplication, QWidget
        self.app = QApplication(["compare-ours"])
        self.QWidget = QWidget
        QtLoop.__init__(self, sink)
        import cef_zarvel
        import cef_zarvel_tools
        self.cef_zarvel, self.tools = cef_zarvel, cef_zarvel_tools

        def on_panel(*values):  # the panel page's own report, id 0
            sink.panel = list(values)
            sink.wake()
        ids = {}
        ids["panel"] = cef_zarvel.RegisterPyCallback(on_panel)
        ids["post"] = cef_zarvel.RegisterPyCallback(sink.post)
        ids["payload"] = cef_zarvel.RegisterPyCallback(sink.payload)
        ids["stamp"] = cef_zarvel.RegisterPyCallback(sink.stamp)
        if ids["panel"] != 0:
            raise SystemExit("the panel's callback is not id 0")
        cef_zarvel.Expose("ping", sink.ping)
        archive = os.path.join(workdir, "rig.zarvel")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("index.html", rig_page("ours", **ids))
        self.rig_url = cef_zarvel_tools.archive_url(archive)
        self.panel_url = cef_zarvel_tools.archive_url(
            os.path.join(workdir, "panel.zarvel"))
        self.stamp_id = ids["stamp"]
        self.sink = sink
        self.windows = []

    def _window(self):
        widget = self.QWidget()
        widget.resize(800, 600)
        widget.show()
        self.app.processEvents()
        self.windows.append(widget)
        return widget

    def first_view(self, url):
        widget = self._window()  # the host's window exists before
        start = time.perf_counter()
        self.tools.ensure_runtime()
        return start, self._create(widget, url)

    def new_view(self, url):
        widget = self._window()
        start = time.perf_counter()
        return start, self._create(widget, url)

    def _create(self, widget, url):
        view = self.cef_zarvel.CreateBrowserSync(int(widget.winId()), url)
        record = {"view": view, "loads": 0, "at": 0.0}

        def on_load(kind, url, code):
            if kind == "end":
                record["at"] = time.perf_counter()
                record["loads"] += 1
                self.sink.wake()
        view.SetLoadHandler(on_load)
        return record

    def load(self, record, url):
        record["view"].LoadURL(url)

    def run(self, record, code):
        record["view"].ExecuteJavascript(code)

    def query(self, record, expression):
        del self.sink.stamps[:]
        self.run(record, "maya.call_python_callback(%d, [JSON.stringify(%s)])"
                 % (self.stamp_id, expression))
        self.spin(lambda: self.sink.stamps, 30)
        return self.sink.stamps.pop()

    def finish(self):
        for record in getattr(self, "records", []):
            record["view"].Close()
        self.cef_zarvel.Shutdown()


class QtWebEngine(QtLoop):
    """PySide2's QtWebEngine with QWebChannel."""

    def __init__(self, sink, workdir, build):
        from PySide2.QtCore import (QCoreApplication, QFile, QIODevice, QObject,
                                    Qt, QUrl, Slot)
        QCoreApplication.setAttribute(Qt.AA_ShareOpenGLContexts)
        from PySide2.QtWebEngineWidgets import QWebEngineScript, QWebEngineView
        from PySide2.QtWebChannel import QWebChannel
        from PySide2.QtWidgets import QApplication
        self.app = QApplication(["compare-qtwe"])
        QtLoop.__init__(self, sink)
        self.QUrl, self.QWebEngineView = QUrl, QWebEngineView
        self.QWebChannel, self.QWebEngineScript = QWebChannel, QWebEngineScript
        source = QFile(":/qtwebchannel/qwebchannel.js")
        if not source.open(QIODevice.ReadOnly):
            raise SystemExit("no qwebchannel.js in Qt's resources")
        self.channel_js = bytes(source.readAll()).decode()

        class Bridge(QObject):
            @Slot(int)
            def post(self, i):
                sink.post(i)

            @Slot(str)
            def sendString(self, text):
                sink.payload(text)

            @Slot("QVariantList")
            def sendList(self, values):
                sink.payload(values)

            @Slot(str)
            def stamp(self, text):
                sink.stamp(text)

            @Slot(int, result=int)
            def ping(self, i):
                return sink.ping(i)
        self.Bridge = Bridge
        os.makedirs(os.path.join(workdir, "qtwe"))
        rig = os.path.join(workdir, "qtwe", "index.html")
        with open(rig, "w") as f:
            f.write(rig_page("qtwe"))
        self.rig_url = QUrl.fromLocalFile(rig).toString()
        self.panel_url = QUrl.fromLocalFile(os.path.join(
            workdir, "internal", "panel", "index.html")).toString()
        self.sink = sink

    def first_view(self, url):
        start = time.perf_counter()  # the first view starts the engine
        return start, self._create(url)

    def new_view(self, url):
        start = time.perf_counter()
        return start, self._create(url)

    def _create(self, url):
        view = self.QWebEngineView()
        page = view.page()
        script = self.QWebEngineScript()
        script.setSourceCode(self.channel_js)
        script.setInjectionPoint(self.QWebEngineScript.DocumentCreation)
        script.setWorldId(self.QWebEngineScript.MainWorld)
        page.scripts().insert(script)
        bridge = self.Bridge()
        channel = self.QWebChannel(page)
        channel.registerObject("host", bridge)
        page.setWebChannel(channel)
        record = {"view": view, "bridge": bridge, "channel": channel,
                  "loads": 0, "at": 0.0}

        def finished(ok):
            record["at"] = time.perf_counter()
            record["loads"] += 1
            self.sink.wake()
        view.loadFinished.connect(finished)
        view.resize(800, 600)
        view.show()
        view.load(self.QUrl(url))
        return record

    def load(self, record, url):
        record["view"].load(self.QUrl(url))

    def run(self, record, code):
        record["view"].page().runJavaScript(code)

    def query(self, record, expression):
        got = []

        def answer(value):
            got.append(value)
            self.sink.wake()
        record["view"].page().runJavaScript(
            "JSON.stringify(%s)" % expression,
            self.QWebEngineScript.MainWorld, answer)
        self.spin(lambda: got, 30)
        return json.loads(got[0]) if got[0] else None

    def finish(self):
        import shiboken2
        for record in getattr(self, "records", []):
            shiboken2.delete(record["view"])  # pages before their profile
        self.app.processEvents()


class Floor(object):
    """A bare WebKitGTK view per page in a PyGObject host; its web extension
    (floor_webext.c) sends one user message per call."""

    def __init__(self, sink, workdir, build):
        # Software rendering, as our layer sets it before its engine starts
        # (platform/cef/src/runtime/runtime.cc), unless already set.
        os.environ.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
        import gi
        gi.require_version("Gtk", "3.0")
        gi.require_version("WebKit2", "4.1")
        from gi.repository import GLib, Gtk, WebKit2
        self.GLib, self.Gtk, self.WebKit2 = GLib, Gtk, WebKit2
        self.extensions = os.path.join(build, "bench_floor_webext")
        if not os.path.exists(os.path.join(self.extensions,
                                           "libbench_floor_webext.so")):
            raise SystemExit("no %s/libbench_floor_webext.so: build the target "
                             "bench_floor_webext" % self.extensions)
        os.makedirs(os.path.join(workdir, "floor"))
        rig = os.path.join(workdir, "floor", "index.html")
        with open(rig, "w") as f:
            f.write(rig_page("floor"))
        self.rig_url = GLib.filename_to_uri(rig, None)
        self.panel_url = GLib.filename_to_uri(os.path.join(
            workdir, "internal", "panel", "index.html"), None)
        self.data = os.path.join(workdir, "floor-data")
        self.sink = sink
        self.context = None
        # spin() iterates GLib's loop itself and looks after each event.

    def spin(self, condition, timeout):
        deadline = time.monotonic() + timeout
        context = self.GLib.MainContext.default()
        while not condition():
            if time.monotonic() > deadline:
                raise SystemExit("timed out")
            context.iteration(True)

    def idle(self, seconds):
        end = time.monotonic() + seconds
        self.spin(lambda: time.monotonic() >= end, seconds + 5)

    def first_view(self, url):
        self.GLib.timeout_add(100, lambda: True)  # spin() looks now and then
        start = time.perf_counter()
        # As our layer sets up its context (platform/cef/src/engine/ui/
        # engine_setup.cc): a fresh data folder, the document-viewer cache
        # model.
        data = self.WebKit2.WebsiteDataManager(base_data_directory=self.data,
                                               base_cache_directory=self.data)
        self.context = self.WebKit2.WebContext.new_with_website_data_manager(
            data)
        self.context.set_cache_model(self.WebKit2.CacheModel.DOCUMENT_VIEWER)
        self.context.set_web_extensions_directory(self.extensions)
        return start, self._create(url)

    def new_view(self, url):
        start = time.perf_counter()
        return start, self._create(url)

    def _on_message(self, view, message):
        name = message.get_name()
        if name == "floor.m":
            self.sink.post(message.get_parameters().unpack()[0])
        elif name == "floor.p":
            _, is_string, text = message.get_parameters().unpack()
            if self.sink.expect_payload:
                self.sink.payload(text if is_string else json.loads(text))
            else:
                self.sink.stamp(text)
        elif name == "floor.c":
            i = message.get_parameters().unpack()[0]
            message.send_reply(self.WebKit2.UserMessage.new(
                "floor.r", self.GLib.Variant("(i)", (self.sink.ping(i),))))
        else:
            return False
        return True

    def _create(self, url):
        WebKit2 = self.WebKit2
        view = WebKit2.WebView(web_context=self.context)
        window = self.Gtk.Window()
        window.set_default_size(800, 600)
        window.add(view)
        window.show_all()
        record = {"view": view, "window": window, "loads": 0, "at": 0.0}

        def changed(view, event):
            if event == WebKit2.LoadEvent.FINISHED:
                record["at"] = time.perf_counter()
                record["loads"] += 1
        view.connect("load-changed", changed)
        view.connect("user-message-received", self._on_message)
        view.load_uri(url)
        return record

    def load(self, record, url):
        record["view"].load_uri(url)

    def run(self, record, code):
        record["view"].evaluate_javascript(code, -1, None, None, None, None,
                                           None)

    def query(self, record, expression):
        got = []

        def answer(view, result, data):
            got.append(view.evaluate_javascript_finish(result).to_string())
        record["view"].evaluate_javascript(
            "JSON.stringify(%s)" % expression, -1, None, None, None, answer,
            None)
        self.spin(lambda: got, 30)
        return json.loads(got[0]) if got[0] not in (None, "undefined") else None

    def finish(self):
        for record in getattr(self, "records", []):
            record["window"].destroy()
        self.idle(0.5)  # the web processes leave the data folder


HOST_CLASSES = {"ours": Ours, "qtwe": QtWebEngine, "floor": Floor}


def run_host(name, build, calls, trips_count, timeout):
    """One host process: every workload once; one JSON line of figures."""
    sink = Sink()
    workdir = tempfile.mkdtemp(prefix="compare-%s-" % name)
    panel_load.write_sources(workdir)  # panel.zarvel and internal/panel/
    host = HOST_CLASSES[name](sink, workdir, build)
    figures = {"host": name, "pid": os.getpid()}
    notes = []

    def wait_load(record, before):
        host.spin(lambda: record["loads"] > before, timeout)
        return record["at"]

    def wait_stamp(test):
        def found():
            return any(test(s) for s in sink.stamps)
        host.spin(found, timeout)
        stamp = [s for s in sink.stamps if test(s)][0]
        sink.stamps.remove(stamp)
        return stamp

    # 5. engine start -> the first view's load finished.
    start, first = host.first_view(host.rig_url)
    figures["start_ms"] = (wait_load(first, 0) - start) * 1000
    ready = wait_stamp(lambda s: "ready" in s)
    figures["clock_resolution_ms"] = ready["resolution"]
    # 6. a second view.
    start, second = host.new_view(host.rig_url)
    figures["second_view_ms"] = (wait_load(second, 0) - start) * 1000
    wait_stamp(lambda s: "ready" in s)
    records = [first, second]
    host.records = records
    host.idle(0.3)

    def attempt(label, workload):
        """Runs one workload; one that fails leaves its figures n/a."""
        try:
            workload()
        except (Exception, SystemExit) as error:
            notes.append("%s: n/a, %s: %s" % (label, type(error).__name__,
                                              error))

    def flood():  # 1. (a warm-up of a tenth first)
        for n in (max(1, calls // 10), calls):
            sink.count = sink.bad = 0
            sink.expected = n
            host.run(first, "flood(%d)" % n)
            host.spin(lambda: sink.count >= n, timeout)
            host.idle(0.2)
        sink.expected = 1 << 62
        if sink.count != calls or sink.bad:
            raise ValueError("%d of %d, %d out of order" % (
                sink.count, calls, sink.bad))
        figures["flood_per_s"] = calls / (sink.last - sink.first)

    def payloads():  # 2, 3. a warm-up each (it builds them), alternating
        samples = {"string": [], "numbers": [], "numbers_blocked": [],
                   "string_blocked": []}
        for trial in range(-1, PAYLOAD_TRIALS):
            for kind in ("string", "numbers"):
                sink.payload_at = None
                sink.expect_payload = True
                host.run(first, "payload('%s')" % kind)
                stamp = wait_stamp(lambda s: "t0" in s)
                if sink.payload_at is None or not sink.payload_ok:
                    raise ValueError("%s not delivered whole" % kind)
                if trial >= 0:
                    samples[kind].append(sink.payload_at * 1000 - stamp["t0"])
                    samples[kind + "_blocked"].append(stamp["t1"] - stamp["t0"])
                host.idle(0.05)
        for key, values in samples.items():
            figures[key + "_ms"] = statistics.median(values)
        figures["numbers_blocked_mean_ms"] = statistics.mean(
            samples["numbers_blocked"])

    def round_trips():  # 4. (a warm-up of a tenth first)
        for n in (max(2, trips_count // 10), trips_count):
            del sink.pings[:]
            host.run(first, "trips(%d)" % n)
            result = wait_stamp(lambda s: "trips" in s or "error" in s)
            if "error" in result or len(sink.pings) != n:
                raise ValueError("%s, %d calls" % (result, len(sink.pings)))
        intervals = [(b - a) * 1000 for a, b in zip(sink.pings, sink.pings[1:])]
        figures["rt_p50_ms"] = percentile(intervals, 0.5)
        figures["rt_p99_ms"] = percentile(intervals, 0.99)
        figures["rt_page_mean_ms"] = result["ms"] / trips_count

    def panel():  # 7. into the second view
        before = second["loads"]
        start = time.perf_counter()
        host.load(second, host.panel_url)
        finished = wait_load(second, before)
        arrived = host.query(second, "window.__panel")
        expected = [panel_load.SCRIPTS, panel_load.STYLES, panel_load.IMAGES]
        if arrived != expected:
            raise ValueError("scripts, styles, images = %s, not %s at load "
                             "finished" % (arrived, expected))
        figures["panel_ms"] = (finished - start) * 1000

    attempt("1. flood", flood)
    attempt("2, 3. payloads", payloads)
    attempt("4. round trips", round_trips)
    host.idle(0.2)
    attempt("7. panel", panel)

    # 8. memory: three more views, five in all.
    for _ in range(3):
        _, record = host.new_view(host.rig_url)
        wait_load(record, 0)
        records.append(record)
    host.idle(2.0)
    (figures["pss_mb"], figures["processes"],
     figures["pss_by_process"]) = pss_of_tree(os.getpid())
    figures["notes"] = notes
    print("RESULT " + json.dumps(figures))
    sys.stdout.flush()
    host.finish()
    shutil.rmtree(workdir, ignore_errors=True)


ROWS = [
    # key, workload, unit, higher is better
    ("flood_per_s", "1. flood, %(calls)s messages page->host", "msg/s", "flood"),
    ("string_ms", "2. 1 MiB string page->host", "ms", "string"),
    ("numbers_ms", "3. 100,000-number array page->host", "ms", "numbers"),
    ("numbers_blocked_ms", "3. ... page thread blocked in the send (median)", "ms", "numbers"),
    ("numbers_blocked_mean_ms", "3. ... page thread blocked in the send (mean)", "ms", "numbers"),
    ("rt_p50_ms", "4. round trip p50, %(trips)s sequential", "ms", "trips"),
    ("rt_p99_ms", "4. round trip p99, %(trips)s sequential", "ms", "trips"),
    ("rt_page_mean_ms", "(4. round trip mean, page's clock over all trips)", "ms", "trips"),
    ("start_ms", "5. engine start -> first load finished", "ms", "start"),
    ("second_view_ms", "6. second view -> load finished", "ms", "view"),
    ("panel_ms", "7. panel, 1 page + 200 assets", "ms", "panel"),
    ("pss_mb", "8. memory, 5 views: Pss host + engine processes", "MB", None),
    ("processes", "8. ... processes counted (host included)", "", None),
    ("string_blocked_ms", "(2. page thread blocked sending the string)", "ms", "string"),
    ("clock_resolution_ms", "(page clock resolution)", "ms", None),
]


NO_RATIO = ("processes", "clock_resolution_ms")


def fmt(value):
    if value is None:
        return "n/a"
    if isinstance(value, int):
        return "{:,}".format(value)
    if abs(value) >= 1000:
        return "{:,.0f}".format(value)
    if abs(value) >= 10:
        return "%.1f" % value
    return "%.3f" % value


def ratio(a, b):
    if a is None or b is None or b == 0:
        return "n/a"
    return "%.2f" % (a / b)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--hosts", default=",".join(HOSTS))
    parser.add_argument("--calls", type=int, default=100000)
    parser.add_argument("--trips", type=int, default=2000)
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--json", help="also write every figure here")
    parser.add_argument("--host", help=argparse.SUPPRESS)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    if options.host:
        run_host(options.host, build, options.calls, options.trips,
                 options.timeout)
        return 0
    hosts = [h for h in options.hosts.split(",") if h]
    load_before = open("/proc/loadavg").read().split()[:3]
    started = time.time()
    results = {h: [] for h in hosts}
    failures = {h: [] for h in hosts}
    for rep in range(options.reps):
        order = hosts[rep % len(hosts):] + hosts[:rep % len(hosts)]
        for name in order:
            env = dict(os.environ)
            env.setdefault("QT_NO_GLIB", "1")
            if name == "qtwe":
                flags = env.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
                if os.geteuid() == 0 and "--no-sandbox" not in flags:
                    env["QTWEBENGINE_CHROMIUM_FLAGS"] = (flags + " --no-sandbox").strip()
            command = [sys.executable, os.path.abspath(__file__), "--host", name,
                       "--build", build, "--calls", str(options.calls),
                       "--trips", str(options.trips),
                       "--timeout", str(options.timeout)]
            try:
                done = subprocess.run(command, env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE,
                                      universal_newlines=True,
                                      timeout=options.timeout * 4)
                out, err, code = done.stdout, done.stderr, done.returncode
            except subprocess.TimeoutExpired as e:
                out, err, code = e.stdout or "", e.stderr or "", "timeout"
                out = out.decode() if isinstance(out, bytes) else out
                err = err.decode() if isinstance(err, bytes) else err
            rows = [json.loads(line[7:]) for line in out.splitlines()
                    if line.startswith("RESULT ")]
            if not rows:
                failures[name].append("rep %d: exit %s: %s" % (
                    rep, code, err.strip()[-1500:]))
                print("rep %d %-5s FAILED (exit %s)\n%s" % (
                    rep, name, code, err.strip()[-1500:]))
                sys.stdout.flush()
                continue
            row = rows[0]
            if code != 0:
                row["notes"].append("exit status %s after the figures" % code)
            results[name].append(row)
            print("rep %d %-5s %s" % (rep, name, " ".join(
                "%s=%s" % (k, fmt(row[k]) if isinstance(row[k], (int, float))
                           or row[k] is None else row[k])
                for k in sorted(row)
                if k not in ("host", "pid", "pss_by_process"))))
            sys.stdout.flush()
    load_after = open("/proc/loadavg").read().split()[:3]

    def median(name, key):
        values = [r[key] for r in results.get(name, []) if r.get(key) is not None]
        return statistics.median(values) if values else None

    names = {"calls": "{:,}".format(options.calls),
             "trips": "{:,}".format(options.trips)}
    print()
    print("Medians over %d repetitions (each host in a fresh process per "
          "repetition, order rotated); %s; load average %s before, %s after "
          "(%d s)." % (options.reps, ", ".join(
              "%s %d runs" % (HOST_NAMES[h], len(results[h])) for h in hosts),
              " ".join(load_before), " ".join(load_after),
              time.time() - started))
    print()
    print("| workload | unit | ours | QtWE | floor | ours/QtWE | ours/floor | "
          "ours' channel |")
    print("|---|---|---:|---:|---:|---:|---:|---|")
    for key, label, unit, channel in ROWS:
        ours, qtwe, floor = (median(h, key) for h in HOSTS)
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label % names, unit, fmt(ours), fmt(qtwe), fmt(floor),
            "" if key in NO_RATIO else ratio(ours, qtwe),
            "" if key in NO_RATIO else ratio(ours, floor),
            CHANNELS[channel][0] if channel else ""))
    print()
    print("Ratios are ours / peer of the figures as printed: above 1 is better "
          "for msg/s, worse for ms and MB.")
    print("Channels: QtWE: %s. Floor: %s." % (
        "; ".join("%s %s" % (k, v[1]) for k, v in CHANNELS.items()),
        "; ".join("%s %s" % (k, v[2]) for k, v in CHANNELS.items())))
    print("Pss by process, MB (last repetition): " + "; ".join(
        "%s: %s" % (HOST_NAMES[h], ", ".join(
            "%s %.0f" % item for item in sorted(
                results[h][-1]["pss_by_process"].items(),
                key=lambda item: -item[1])))
        for h in hosts if results[h]))
    for name in hosts:
        for row in results[name]:
            for note in row.get("notes", []):
                print("note (%s): %s" % (HOST_NAMES[name], note))
        for failure in failures[name]:
            print("failed (%s): %s" % (HOST_NAMES[name], failure))
    if options.json:
        with open(options.json, "w") as f:
            json.dump({"results": results, "failures": failures,
                       "load_before": load_before, "load_after": load_after},
                      f, indent=1)
    return 0 if all(results[h] for h in hosts) else 1


if __name__ == "__main__":
    sys.exit(main())
