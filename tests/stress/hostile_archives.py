#!/usr/bin/env python3
"""Hostile archives, run by hand: a Python host with a Qt main thread serves
tool archives written to hurt it, and a page measures what it gets.

    /usr/bin/python3 tests/stress/hostile_archives.py [--build build]
        [--compare other/build] [--rounds 1] [--scenario NAME ...]

Scenarios (each in a host process of its own, so a crash is a result):
- tiny_claim: a ZIP64 member of a few bytes that claims 1 TiB; the page
  fetches it and then a neighbour member.
- stream_600m / stream_2500m: a member that inflates to 600 MiB / 2.5 GiB
  (zeros); the page fetches it while it asks for a small member every 50 ms,
  reads the first 600 MiB whole (or 256 MiB of the larger one and then
  aborts), and sends a probe after the abort. The host samples its own
  resident memory every 50 ms, and once more 10 s after the abort.
- big_directory: an archive whose central directory is about 116 MB
  (800,000 one-byte members); the page fetches one member; the host's
  memory is read after the request and 10 s later.
- encrypted_neighbours: an encrypted member followed by plain ones.
- environment_flood: a host thread adds and removes variables through the
  C library's setenv/unsetenv (past the interpreter) without pause while the
  page asks for a file of the internal folder for 10 s; every answer must
  be the file.
- stale_invokes: a page queues 100,000 maya.invoke calls to a host function
  that works for 50 us each, then navigates; the next page's first call is
  timed from its load start, and the calls that ran are counted.

With --compare the two builds run alternately, round by round, and the
table gives each figure for both. Runs under the current DISPLAY, or starts
a private Xvfb."""
import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024

SCENARIOS = ["tiny_claim", "stream_600m", "stream_2500m", "big_directory",
             "encrypted_neighbours", "environment_flood", "stale_invokes"]

# --- archives ----------------------------------------------------------------


def zip64_member_claiming(name, content, claimed):
    """Local header, data, directory record and ZIP64 ends for one deflated
    member whose uncompressed size is claimed to be |claimed|."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    data = compressor.compress(content) + compressor.flush()
    crc = zlib.crc32(content) & 0xffffffff
    local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, crc,
                        0xffffffff, 0xffffffff, len(name), 20)
    local += name + struct.pack("<HHQQ", 1, 16, claimed, len(data))
    record = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 45, 45, 0, 8, 0,
                         0x21, crc, 0xffffffff, 0xffffffff, len(name), 28, 0,
                         0, 0, 0, 0xffffffff)
    record += name + struct.pack("<HHQQQ", 1, 24, claimed, len(data), 0)
    body = local + data
    end64 = len(body) + len(record)
    tail = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, 1, 1,
                       len(record), len(body))
    tail += struct.pack("<IIQI", 0x07064b50, 0, end64, 1)
    tail += struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xffff, 0xffff,
                        0xffffffff, 0xffffffff, 0)
    return body + record + tail


def write_tiny_claim(path):
    bytes_ = zip64_member_claiming(b"big.bin", b"hostile", 1 << 40)
    with open(path, "wb") as f:
        f.write(bytes_)
    return len(bytes_)


def write_bomb(path, size):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("small.txt", "small member")
        with z.open("big.bin", "w", force_zip64=True) as member:
            chunk = b"\0" * (8 * MIB)
            left = size
            while left:
                piece = min(left, len(chunk))
                member.write(chunk[:piece])
                left -= piece


def write_big_directory(path, count):
    """|count| stored one-byte members with 100-byte names, written as raw
    records (zipfile takes minutes for this many)."""
    locals_, records = [], []
    offset = 0
    crc = zlib.crc32(b"x") & 0xffffffff
    for i in range(count):
        name = ("m/%08d-" % i).encode() + b"n" * 89
        local = struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, 0, 0, 0x21,
                            crc, 1, 1, len(name), 0) + name + b"x"
        records.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20,
                                   0, 0, 0, 0x21, crc, 1, 1, len(name), 0, 0,
                                   0, 0, 0, offset) + name)
        locals_.append(local)
        offset += len(local)
    directory = b"".join(records)
    end64 = offset + len(directory)
    tail = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count,
                       count, len(directory), offset)
    tail += struct.pack("<IIQI", 0x07064b50, 0, end64, 1)
    tail += struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xffff, 0xffff,
                        0xffffffff, 0xffffffff, 0)
    with open(path, "wb") as f:
        f.write(b"".join(locals_))
        f.write(directory)
        f.write(tail)
    return len(directory)


def write_encrypted_neighbours(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("before.txt", "before")
        z.writestr("locked.txt", "locked")
        z.writestr("after.txt", "after")
    # Flag the middle member as encrypted, in its local header and record.
    data = bytearray(open(path, "rb").read())
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        while at >= 0:
            name_at = at + (30 if flag_at == 6 else 46)
            if data[name_at:name_at + 10] == b"locked.txt":
                data[at + flag_at] |= 1
            at = data.find(signature, at + 1)
    open(path, "wb").write(bytes(data))


def prepare(workdir, scenarios):
    made = {}
    made["tiny_claim"] = write_tiny_claim(os.path.join(workdir, "tiny.zarvel"))
    if "stream_600m" in scenarios:
        write_bomb(os.path.join(workdir, "b600.zarvel"), 600 * MIB)
    if "stream_2500m" in scenarios:
        write_bomb(os.path.join(workdir, "b2500.zarvel"), 2500 * MIB)
    if "big_directory" in scenarios:
        made["big_directory"] = write_big_directory(
            os.path.join(workdir, "dir.zarvel"), 800000)
    write_encrypted_neighbours(os.path.join(workdir, "enc.zarvel"))
    return made

# --- pages -------------------------------------------------------------------


PAGE_HEAD = """<html><body><script>
const t0 = performance.now();
const ms = () => performance.now() - t0;
async function timed(url) {
  const start = ms();
  try {
    const r = await fetch(url, {cache: 'no-store'});
    const text = await r.text();
    return {status: r.status, ms: ms() - start, bytes: text.length, text: text.slice(0, 40)};
  } catch (e) {
    return {error: String(e), ms: ms() - start};
  }
}
function report(result) { maya.invoke('report', result); }
"""

PAGES = {
    "tiny_claim": """
(async () => {
  const big = await timed('big.bin');
  const other = await timed('missing.txt');
  report({big, other});
})();
""",
    "stream": """
const small = [];
let running = true;
async function smallLoop() {
  while (running) {
    small.push(await timed('small.txt'));
    await new Promise(r => setTimeout(r, 50));
  }
}
(async () => {
  smallLoop();
  const controller = new AbortController();
  const start = ms();
  let headers = null, first = null, got = 0, ended = null, error = null;
  try {
    const r = await fetch('big.bin', {cache: 'no-store', signal: controller.signal});
    headers = ms() - start;
    const reader = r.body.getReader();
    for (;;) {
      const {done, value} = await reader.read();
      if (done) { ended = ms() - start; break; }
      if (first === null) first = ms() - start;
      got += value.length;
      if (got >= LIMIT) { controller.abort(); break; }
    }
  } catch (e) { error = String(e); }
  const aborted_at = ms();
  await new Promise(r => setTimeout(r, 2000));
  running = false;
  const probe = await timed('small.txt');
  report({headers, first, got, ended, error, small, probe, aborted_at});
})();
""",
    "big_directory": """
(async () => {
  const first = await timed('m/00000001-' + 'n'.repeat(89));
  const second = await timed('m/00799999-' + 'n'.repeat(89));
  report({first, second});
})();
""",
    "environment_flood": """
(async () => {
  const results = {ok: 0, other: 0, errors: 0};
  const end = performance.now() + 10000;
  while (performance.now() < end) {
    try {
      // Double quotes: the page's fetch('...') calls are rewritten to the archive.
      const r = await fetch("client://internal/file.txt", {cache: 'no-store'});
      const text = await r.text();
      if (r.status === 200 && text === 'internal file') results.ok++;
      else results.other++;
    } catch (e) { results.errors++; }
  }
  report(results);
})();
""",
    "encrypted_neighbours": """
(async () => {
  report({before: await timed('before.txt'), locked: await timed('locked.txt'),
          after: await timed('after.txt')});
})();
""",
}


# A second view, with a web process of its own, asks for a small member
# every 50 ms for as long as the first view streams: what other panels see.
NEIGHBOUR = """<html><body><script>
const BASE = %s;
const small = [];
window.stop_loop = false;
(async () => {
  while (!window.stop_loop) {
    const start = performance.now();
    try {
      const r = await fetch(BASE + 'small.txt', {cache: 'no-store'});
      await r.text();
      small.push({status: r.status, ms: performance.now() - start});
    } catch (e) { small.push({error: String(e), ms: performance.now() - start}); }
    await new Promise(r => setTimeout(r, 50));
  }
  maya.invoke('neighbour', small);
})();
</script></body></html>"""

STALE_FIRST = """<html><body><script>
for (let i = 0; i < 100000; i++) maya.invoke('work', i);
location.href = 'client://internal/second.html';
</script></body></html>"""

STALE_SECOND = """<html><body><script>
const start = performance.now();
maya.invoke('first').then(() =>
    maya.invoke('report', {first_wait_ms: performance.now() - start}));
</script></body></html>"""


def page_for(scenario):
    if scenario.startswith("stream"):
        limit = 600 * MIB if scenario == "stream_600m" else 256 * MIB
        body = PAGES["stream"].replace("LIMIT", str(limit))
    else:
        body = PAGES[scenario]
    return PAGE_HEAD + body + "</script></body></html>"


ARCHIVES = {"tiny_claim": "tiny.zarvel", "stream_600m": "b600.zarvel",
            "stream_2500m": "b2500.zarvel", "big_directory": "dir.zarvel",
            "encrypted_neighbours": "enc.zarvel",
            "environment_flood": "tiny.zarvel",
            "stale_invokes": "tiny.zarvel"}

# --- the host ------------------------------------------------------------------


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def host(args):
    sys.path.insert(0, os.path.join(HERE, "..", "python"))
    sys.path.insert(0, os.path.join(args.build, "python"))
    import cef_zarvel
    import qt_host
    from PySide2.QtCore import QTimer

    qt = qt_host.QtHost("hostile-archives")
    archive = os.path.join(args.workdir, ARCHIVES[args.host])
    # The page comes from the internal folder (the hostile archive need not
    # hold it) and fetches the archive's members by their full URLs.
    page_dir = tempfile.mkdtemp(prefix="hostile-page-")
    base = "client://zarvel/" + archive + "/"
    if args.host == "stale_invokes":
        for name, text in (("index.html", STALE_FIRST),
                           ("second.html", STALE_SECOND)):
            with open(os.path.join(page_dir, name), "w") as f:
                f.write(text)
    else:
        with open(os.path.join(page_dir, "neighbour.html"), "w") as f:
            f.write(NEIGHBOUR % json.dumps(base))
        with open(os.path.join(page_dir, "index.html"), "w") as f:
            f.write(page_for(args.host).replace("timed('", "timed(BASE + '")
                    .replace("fetch('", "fetch(BASE + '")
                    .replace("const t0", "const BASE = %s;\nconst t0"
                             % json.dumps(base)))
    os.environ["CEF_ZARVEL_INTERNAL"] = page_dir
    samples = []
    timer = QTimer()
    timer.timeout.connect(lambda: samples.append((time.monotonic(), rss_kib())))
    timer.start(50)
    reported = []
    cef_zarvel.Expose("report", lambda result: reported.append(
        (time.monotonic(), result)) or True)
    stale = {"work": 0}

    def work(i):
        stale["work"] += 1
        end = time.perf_counter() + 50e-6
        while time.perf_counter() < end:
            pass

    cef_zarvel.Expose("work", work)
    cef_zarvel.Expose("first", lambda: True)
    neighbour = []
    cef_zarvel.Expose("neighbour", lambda small: neighbour.append(small))
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.path.join(args.build,
                                                "cef_zarvel_subprocess")})
    parent = qt.window(400, 300)
    start_rss = rss_kib()
    flooding = []
    if args.host == "environment_flood":
        with open(os.path.join(page_dir, "file.txt"), "w") as f:
            f.write("internal file")
        import ctypes
        import threading
        libc = ctypes.CDLL(None)
        names = [("ZARVEL_FLOOD_%d" % i).encode() for i in range(64)]

        def flood():
            count = 0
            while not reported:
                for name in names:
                    libc.setenv(name, b"x" * (count % 50), 1)
                for name in names:
                    libc.unsetenv(name)
                count += 2 * len(names)
            flooding.append(count)

        threading.Thread(target=flood).start()
    other = None
    if args.host.startswith("stream"):
        other = cef_zarvel.CreateBrowserSync(qt.window(200, 100),
                                             "client://internal/neighbour.html")
        qt.pump_until(lambda: False, 2)
    view = cef_zarvel.CreateBrowserSync(parent, "client://internal/index.html")
    ok = qt.pump_until(lambda: reported, 600)
    result = reported[0][1] if ok else {"timeout": True}
    if other is not None:
        other.ExecuteJavascript("window.stop_loop = true;")
        qt.pump_until(lambda: neighbour, 60)
        result["neighbour"] = neighbour[0] if neighbour else []
        other.Close()
        del other
    if args.host == "stale_invokes" and ok:
        result["work_ran"] = stale["work"]
    if args.host == "environment_flood":
        qt.pump_until(lambda: flooding, 10)
        result["changes"] = flooding[0] if flooding else None
    result["start_rss_mib"] = start_rss / 1024.0
    result["peak_rss_mib"] = max(s[1] for s in samples) / 1024.0
    result["after_rss_mib"] = rss_kib() / 1024.0
    qt.pump_until(lambda: False, 10)
    result["later_rss_mib"] = rss_kib() / 1024.0
    view.Close()
    del view
    cef_zarvel.Shutdown()
    print(json.dumps(result), flush=True)
    return 0

# --- the runner -----------------------------------------------------------------


def run_one(build, scenario, workdir):
    command = [sys.executable, os.path.abspath(__file__), "--host", scenario,
               "--workdir", workdir, "--build", build]
    done = subprocess.run(command, capture_output=True, text=True,
                          timeout=900)
    if done.returncode != 0:
        signal_name = ("signal %d" % -done.returncode if done.returncode < 0
                       else "exit %d" % done.returncode)
        return {"crashed": signal_name,
                "stderr": done.stderr.strip().splitlines()[-3:]}
    return json.loads(done.stdout.strip().splitlines()[-1])


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2


def summary(scenario, result):
    if "crashed" in result:
        return "CRASHED (%s) %s" % (result["crashed"], result.get("stderr"))
    if result.get("timeout"):
        return "no report within 600 s"
    memory = "host RSS start %.0f, peak %.0f, after %.0f, 10 s later %.0f MiB" % (
        result["start_rss_mib"], result["peak_rss_mib"],
        result["after_rss_mib"], result["later_rss_mib"])
    if scenario == "environment_flood":
        return ("internal file served %d times, %d other answers, %d failed "
                "fetches, while the environment changed %s times; %s" % (
                    result["ok"], result["other"], result["errors"],
                    result["changes"], memory))
    if scenario == "stale_invokes":
        return ("calls of the page that left that ran: %d of 100000; the next "
                "page's first call was answered %.0f ms after its script started; %s" % (
                    result["work_ran"], result["first_wait_ms"], memory))
    if scenario.startswith("stream"):
        small = [s["ms"] for s in result["small"] if "ms" in s]
        bad = [s for s in result["small"] if s.get("status") != 200]
        probe = result["probe"]
        other = [s["ms"] for s in result.get("neighbour", []) if "ms" in s]
        return ("headers %s ms, first byte %s ms, %d MiB read%s%s; small "
                "fetches while streaming, same page: n=%d median %.1f ms max "
                "%.1f ms, %d failed; another view: n=%d median %.1f ms max "
                "%.1f ms; probe after %s: %s ms status %s; %s" % (
                    _ms(result["headers"]), _ms(result["first"]),
                    result["got"] // MIB,
                    ", ended at %s ms" % _ms(result["ended"])
                    if result["ended"] else "",
                    ", error %s" % result["error"] if result["error"] else "",
                    len(small), median(small) or 0, max(small or [0]),
                    len(bad), len(other), median(other) or 0,
                    max(other or [0]),
                    "abort" if not result["ended"] else "end",
                    _ms(probe.get("ms")), probe.get("status"), memory))
    fetched = {k: v for k, v in result.items() if isinstance(v, dict)}
    return "; ".join("%s: status %s in %s ms" % (k, v.get("status", v.get("error")),
                                                  _ms(v.get("ms")))
                     for k, v in sorted(fetched.items())) + "; " + memory


def _ms(value):
    return "%.0f" % value if isinstance(value, (int, float)) else str(value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--compare", help="a second build, run alternately")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--scenario", action="append", choices=SCENARIOS)
    parser.add_argument("--host", help=argparse.SUPPRESS)
    parser.add_argument("--workdir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    os.environ.setdefault("QT_NO_GLIB", "1")
    if args.host:
        sys.exit(host(args))
    if not os.environ.get("DISPLAY"):
        launcher = os.path.join(HERE, "..", "support", "private_display.sh")
        sys.exit(subprocess.call([launcher, sys.executable] + sys.argv))
    builds = [args.build] + ([os.path.abspath(args.compare)]
                             if args.compare else [])
    workdir = tempfile.mkdtemp(prefix="hostile-archives-")
    scenarios = args.scenario or SCENARIOS
    made = prepare(workdir, scenarios)
    print("tiny claim archive: %d bytes; big directory: %.0f MB" % (
        made["tiny_claim"], made.get("big_directory", 0) / 1e6), flush=True)
    for round_ in range(args.rounds):
        for scenario in scenarios:
            for build in builds:
                result = run_one(build, scenario, workdir)
                print("round %d %-22s %s\n    %s" % (
                    round_ + 1, scenario, build, summary(scenario, result)),
                    flush=True)
    subprocess.call(["rm", "-rf", workdir])


if __name__ == "__main__":
    main()
