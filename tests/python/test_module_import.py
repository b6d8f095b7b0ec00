import subprocess
import sys

import cef_zarvel


def test_module_imports_from_the_build():
    assert cef_zarvel.__name__ == "cef_zarvel"
    assert cef_zarvel.__file__.endswith("cef_zarvel.so")


def test_import_prints_nothing():
    out = subprocess.run(
        [sys.executable, "-c", "import cef_zarvel"],
        capture_output=True, text=True, check=True)
    assert out.stdout == "" and out.stderr == ""
