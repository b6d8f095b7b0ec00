"""The package as pip builds and installs it from python/: its version,
its console command and its type marker."""
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

import cef_zarvel_tools

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                      "python")


def pip(*args):
    return subprocess.run([sys.executable, "-m", "pip"] + list(args) +
                          ["--no-build-isolation", "--no-deps", "--no-index",
                           "--quiet"], capture_output=True, text=True,
                          timeout=300)


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    # A copy: building writes build/ and *.egg-info beside the sources.
    pytest.importorskip("setuptools")
    copy = str(tmp_path_factory.mktemp("src") / "python")
    shutil.copytree(SOURCE, copy, ignore=shutil.ignore_patterns(
        "__pycache__", "*.pyc", "build", "*.egg-info"))
    return copy


def test_the_wheel_carries_the_version_the_command_and_py_typed(
        source, tmp_path):
    pytest.importorskip("wheel")
    done = pip("wheel", "-w", str(tmp_path), source)
    assert done.returncode == 0, done.stderr
    (wheel,) = [name for name in os.listdir(str(tmp_path))
                if name.endswith(".whl")]
    assert wheel.startswith("cef_zarvel_tools-%s-"
                            % cef_zarvel_tools.__version__)
    with zipfile.ZipFile(str(tmp_path / wheel)) as packed:
        names = packed.namelist()
        assert "cef_zarvel_tools/py.typed" in names
        assert "cef_zarvel_tools/preview.py" in names
        (entry_points,) = [name for name in names
                           if name.endswith(".dist-info/entry_points.txt")]
        assert "cef-zarvel-tools = cef_zarvel_tools.__main__:main" in \
            packed.read(entry_points).decode()


def test_the_installed_command_runs(source, tmp_path):
    target = tmp_path / "site"
    done = pip("install", "--target", str(target), source)
    assert done.returncode == 0, done.stderr
    command = str(target / "bin" / "cef-zarvel-tools")
    done = subprocess.run([command, "--version"],
                          env=dict(os.environ, PYTHONPATH=str(target)),
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == \
        "cef_zarvel_tools " + cef_zarvel_tools.__version__
