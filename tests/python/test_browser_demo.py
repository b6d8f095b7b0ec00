"""The demo host in examples/ (a PySide2 main window with the panel in it) runs
unattended: its panel presses the three buttons, the host answers each, the
panel lists the scene and shows the host's selection, and the host writes a
screenshot of its window."""
import os
import shutil
import struct
import subprocess
import sys

import pytest

import cef_zarvel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_demo_gets_all_three_answers_and_writes_a_screenshot(tmp_path):
    helper = os.environ.get("ZARVEL_SUBPROCESS_PATH", "")
    if not os.path.exists(helper):
        pytest.skip("the helper executable is not built")
    pytest.importorskip("PySide2.QtWidgets")
    shot = tmp_path / "demo.png"
    command = [sys.executable, os.path.join(ROOT, "examples", "demo_host.py"),
               "--screenshot", str(shot), "--seconds", "60"]
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            pytest.skip("no display and no xvfb-run")
        command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + command
    env = dict(os.environ, QT_NO_GLIB="1",
               PYTHONPATH=os.path.dirname(cef_zarvel.__file__))
    done = subprocess.run(command, env=env, capture_output=True, text=True,
                          timeout=180)
    assert done.returncode == 0, done.stdout + done.stderr[-2000:]
    assert "polySphere -name demoSphere;" in done.stdout
    assert "called with (1, 'a', True, (2, (3,)))" in done.stdout
    png = shot.read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    # The panel listed the scene through maya.invoke, heard the host's
    # selection event, and its console reached the host's log area.
    assert "console: log scene: 3 objects, selected: demoSphere" in done.stdout
    # The picture is of the host window (640x500), not of the whole screen.
    assert struct.unpack(">II", png[16:24]) == (640, 500)
