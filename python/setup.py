"""Installs cef_zarvel_tools into a Python (2.7 or 3), e.g. Maya's:

    mayapy -m pip install --no-build-isolation --no-use-pep517 path/to/python
    /usr/bin/python3 -m pip install --user python/

With setuptools 61 or later the metadata comes from pyproject.toml; older
setuptools (Python 2.7's) get the same from here.

The extension module cef_zarvel and its helper are not part of this: copy
them (with cef_zarvel.pyi) beside the runtime's files, see README.md.
"""
import io
import os
import re

import setuptools

HERE = os.path.dirname(os.path.abspath(__file__))


def _version():
    with io.open(os.path.join(HERE, "cef_zarvel_tools", "__init__.py"),
                 encoding="utf-8") as stream:
        return re.search(r'^__version__ = "([^"]+)"', stream.read(),
                         re.MULTILINE).group(1)


if int(setuptools.__version__.split(".")[0]) >= 61:
    setuptools.setup()
else:  # pragma: no cover - setuptools that cannot read pyproject.toml
    setuptools.setup(
        name="cef_zarvel_tools",
        version=_version(),
        description="Qt widget, runtime defaults, URL builders, archive "
                    "packer and folder preview for cef_zarvel tool panels",
        packages=["cef_zarvel_tools"],
        package_data={"cef_zarvel_tools": ["py.typed"]},
        entry_points={"console_scripts": [
            "cef-zarvel-tools = cef_zarvel_tools.__main__:main"]},
        python_requires=">=2.7",
    )
