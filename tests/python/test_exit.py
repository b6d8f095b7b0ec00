"""A host leaves in the ways hosts do (with or without Shutdown, while the
engine is starting, with its windows already gone, through sys.exit or
os._exit): it must end with its own exit status, by no signal, within the
time limit, and leave no WebKit process behind. Each scenario runs once
here; tests/stress/exit_scenarios.py runs them many times under load."""
import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "stress"))
import exit_scenarios  # noqa: E402

BUILD_DIR = os.path.abspath(os.environ.get(
    "ZARVEL_BINARY_DIR",
    os.path.join(os.path.dirname(__file__), "..", "..", "build")))


class Options:
    build = BUILD_DIR
    timeout = 60.0
    grace = 5.0


@pytest.fixture(scope="module")
def workdir():
    folder = tempfile.mkdtemp(prefix="exit-test-")
    exit_scenarios.write_archive(folder)
    return folder


@pytest.mark.parametrize("scenario", [
    "exit_while_starting",
    "no_shutdown",
    "no_shutdown_windows_gone",
    "shutdown_view_open",
    "devtools_open",
    "sys_exit_status",
    "os_exit_after_shutdown",
    "shutdown_ends_web_processes",
])
def test_host_exits_cleanly(scenario, workdir):
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs an X display")
    expected = exit_scenarios.SCENARIOS[scenario][0]
    status, left, _, output = exit_scenarios.run_one(
        scenario, Options, workdir, 0)
    assert status == expected, output
    assert not left, "WebKit processes left behind: %s\n%s" % (left, output)
