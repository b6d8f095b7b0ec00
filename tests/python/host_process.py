"""Runs the host part of an end-to-end test (its own file with --host) in a
process of its own, as a host application would run, under xvfb-run when no
display is set, and returns what it reported: the JSON on its last line.
Skips when what the host needs is missing here."""
import json
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def subprocess_path():
    """The helper executable the runtime starts for its child processes."""
    return os.environ.get("ZARVEL_SUBPROCESS_PATH") or os.path.join(
        os.environ.get("ZARVEL_BINARY_DIR", ""), "cef_zarvel_subprocess")


def run_host(test_file, workdir, args=(), tools=("xwininfo",),
             screen="1024x768x24", env=None, pythonpath=(), timeout=300):
    import cef_zarvel
    helper = subprocess_path()
    if not os.path.exists(helper):
        pytest.skip("the helper executable is not built")
    pytest.importorskip("PySide2.QtWidgets")
    for tool in tools:
        if not shutil.which(tool):
            pytest.skip("%s reads the windows from outside" % tool)
    command = [sys.executable, os.path.abspath(test_file), "--host",
               str(workdir)] + list(args)
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            pytest.skip("no display and no xvfb-run")
        command = ["xvfb-run", "-a", "-s", "-screen 0 " + screen] + command
    environment = dict(os.environ, QT_NO_GLIB="1",
                       ZARVEL_SUBPROCESS_PATH=helper,
                       PYTHONPATH=os.pathsep.join(
                           list(pythonpath) +
                           [HERE, os.path.dirname(cef_zarvel.__file__)]))
    environment.update(env or {})
    done = subprocess.run(command, env=environment, capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    return json.loads(done.stdout.strip().splitlines()[-1])
