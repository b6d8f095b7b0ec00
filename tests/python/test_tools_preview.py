"""python -m cef_zarvel_tools preview: a panel's folder in a window, its
console in the terminal, reloaded as files are saved."""
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

import pytest

import host_process

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.join(HERE, "..", "..", "python")
WAIT = 120.0


def page(marker):
    return ("<html><body><script>console.log('page says %s');</script>"
            "</body></html>" % marker)


def preview_command(*args):
    return [sys.executable, "-m", "cef_zarvel_tools", "preview"] + list(args)


def preview_env():
    import cef_zarvel
    return dict(os.environ, QT_NO_GLIB="1",
                ZARVEL_SUBPROCESS_PATH=host_process.subprocess_path(),
                PYTHONPATH=os.pathsep.join(
                    [PACKAGE_DIR, os.path.dirname(cef_zarvel.__file__)]))


def start_reading(stream):
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)
    threading.Thread(target=read, daemon=True).start()
    return lines


def wait_for_line(lines, seen, wanted):
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        try:
            line = lines.get(timeout=1.0)
        except queue.Empty:
            continue
        if line is None:
            return False
        seen.append(line)
        if wanted in line:
            return True
    return False


def test_preview_loads_the_folder_prints_its_console_and_reloads(tmp_path):
    # With --dev-tools, which must not disturb any of it.
    if not os.path.exists(host_process.subprocess_path()):
        pytest.skip("the helper executable is not built")
    pytest.importorskip("PySide2.QtWidgets")
    folder = tmp_path / "my_tool"
    folder.mkdir()
    (folder / "index.html").write_text(page("one"))
    command = preview_command(str(folder), "--exit-after-load", "2",
                              "--dev-tools")
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            pytest.skip("no display and no xvfb-run")
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + command
    process = subprocess.Popen(command, env=preview_env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    try:
        lines, seen = start_reading(process.stdout), []
        assert wait_for_line(lines, seen, "page says one"), seen
        # Docked beside the page after its first load; they stay on reload.
        assert wait_for_line(lines, seen, "developer tools open"), seen
        (folder / "index.html").write_text(page("two"))
        assert wait_for_line(lines, seen, "page says two"), seen
        process.wait(timeout=WAIT)
        while wait_for_line(lines, seen, "\0"):
            pass
    finally:
        if process.poll() is None:
            process.kill()
        errors = process.stderr.read()
    assert process.returncode == 0, errors[-3000:]
    loads = [line for line in seen if line.startswith("loaded ")]
    assert loads == ["loaded client://internal/index.html (200)"] * 2, seen
    consoles = [line for line in seen if line.startswith("console ")]
    assert [line.split(" (")[0] for line in consoles] == [
        "console log: page says one", "console log: page says two"]
    # The first page spoke before the reload.
    second_load = [number for number, line in enumerate(seen)
                   if line.startswith("loaded ")][1]
    assert seen.index(consoles[0]) < second_load


@pytest.mark.parametrize("make,args,message", [
    (False, [], "not a folder"),
    (True, [], "no index.html in it"),
    (True, ["--page", "ui/main.html"], "no ui/main.html in it"),
])
def test_preview_refuses_a_folder_it_cannot_show(tmp_path, make, args,
                                                 message):
    folder = tmp_path / "my_tool"
    if make:
        folder.mkdir()
    done = subprocess.run(preview_command(str(folder), *args),
                          env=dict(os.environ, PYTHONPATH=PACKAGE_DIR),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert message in done.stderr and "Traceback" not in done.stderr
