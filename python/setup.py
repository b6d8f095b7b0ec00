"""Installs cef_zarvel_tools into a Python (2.7 or 3), e.g. Maya's:

    mayapy -m pip install path/to/python
    /usr/bin/python3 -m pip install --user python/

The extension module cef_zarvel and its helper are not part of this: copy
them (with cef_zarvel.pyi) beside the runtime's files, see README.md.
"""
from setuptools import setup

setup(
    name="cef_zarvel_tools",
    version="0.1.0",
    description="Qt widget, runtime defaults, URL builders and archive "
                "packer for cef_zarvel tool panels",
    packages=["cef_zarvel_tools"],
    python_requires=">=2.7",
)
