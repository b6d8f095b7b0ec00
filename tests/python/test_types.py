"""Types for panel authors: mypy --strict over cef_zarvel_tools and a typed
host that calls it and the module's stub cef_zarvel.pyi; tsc over a typed
panel and over calls that docs/maya.d.ts must refuse.

mypy (Debian: mypy) and tsc (Debian: node-typescript) are required, not
optional: scripts/install-deps.sh installs both, so a missing one fails."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PYTHON_DIR = os.path.join(ROOT, "python")
CASES = os.path.join(ROOT, "tests", "types")
TYPED_PANEL = os.path.join(ROOT, "examples", "typed_panel")
MAYA_D_TS = os.path.join(ROOT, "docs", "maya.d.ts")
TSC_OPTIONS = ["--strict", "--noEmit", "--pretty", "false",
               "--target", "es2017", "--lib", "es2017,dom"]


def mypy_command():
    if importlib.util.find_spec("mypy") is not None:
        return [sys.executable, "-m", "mypy"]
    found = shutil.which("mypy")
    if found is None:
        pytest.fail("mypy is not installed (apt-get install mypy; "
                    "scripts/install-deps.sh installs it)")
    return [found]


def tsc_command():
    found = shutil.which("tsc")
    if found is None:
        pytest.fail("tsc is not installed (apt-get install node-typescript; "
                    "scripts/install-deps.sh installs it)")
    return [found]


def run_mypy(tmp_path, *targets):
    """mypy --strict from python/ with its pyproject.toml (the PySide2
    override), so the stub cef_zarvel.pyi and the package are the source
    tree's."""
    done = subprocess.run(
        mypy_command() + ["--strict", "--config-file", "pyproject.toml",
                          "--cache-dir", str(tmp_path / "mypy_cache"),
                          "--no-error-summary", "--show-error-codes"] +
        list(targets),
        cwd=PYTHON_DIR, capture_output=True, text=True, timeout=600,
        env=dict(os.environ, MYPYPATH=""))
    return done.returncode, done.stdout + done.stderr


def run_tsc(*arguments):
    done = subprocess.run(tsc_command() + list(arguments), cwd=ROOT,
                          capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout + done.stderr


def test_the_package_is_clean_under_mypy_strict(tmp_path):
    status, output = run_mypy(tmp_path, "-p", "cef_zarvel_tools")
    assert status == 0 and output.strip() == "", output


def test_a_typed_host_passes_mypy_strict(tmp_path):
    status, output = run_mypy(tmp_path,
                              os.path.join(TYPED_PANEL, "host.py"))
    assert status == 0 and output.strip() == "", output


def test_mypy_rejects_each_marked_line_and_nothing_else(tmp_path):
    path = os.path.join(CASES, "host_rejected.py")
    expected = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            match = re.search(r"# expect: ([a-z-]+)$", line.rstrip())
            if match:
                expected[number] = match.group(1)
    assert len(expected) >= 5, expected
    status, output = run_mypy(tmp_path, path)
    assert status == 1, output
    reported = {}
    for line in output.splitlines():
        match = re.match(r".*host_rejected\.py:(\d+): error: .*\[([a-z-]+)\]$",
                         line)
        assert match, line
        reported[int(match.group(1))] = match.group(2)
    assert reported == expected, output


def test_the_typed_panel_compiles():
    status, output = run_tsc("-p", os.path.join(TYPED_PANEL,
                                                "tsconfig.json"))
    assert status == 0 and output.strip() == "", output
    # The same with the options the refusal cases below use.
    status, output = run_tsc(*(TSC_OPTIONS + [
        MAYA_D_TS, os.path.join(TYPED_PANEL, "panel.ts")]))
    assert status == 0 and output.strip() == "", output


FAIL_CASES = sorted(name for name in os.listdir(CASES)
                    if name.startswith("fail_") and name.endswith(".ts"))


def test_there_are_refusal_cases():
    assert len(FAIL_CASES) >= 4, FAIL_CASES


@pytest.mark.parametrize("name", FAIL_CASES)
def test_tsc_refuses(name):
    path = os.path.join(CASES, name)
    with open(path) as f:
        first = f.readline()
    match = re.match(r"// expect: (TS\d+)", first)
    assert match, "%s: the first line names the expected error" % name
    status, output = run_tsc(*(TSC_OPTIONS + [MAYA_D_TS, path]))
    assert status != 0, output
    codes = re.findall(r"error (TS\d+):", output)
    # Exactly the expected error, in the case itself (never in maya.d.ts).
    assert codes == [match.group(1)], output
    assert output.startswith(os.path.relpath(path, ROOT)), output
