"""The host side of examples/typed_panel/panel.ts, typed for mypy --strict
with type comments, so the same file runs on Python 2.7. Check it with the
folder holding cef_zarvel.pyi and cef_zarvel_tools on MYPYPATH, and
PySide2's missing stubs ignored (python/pyproject.toml has the override):

    cd python && mypy --strict ../examples/typed_panel/host.py
    MYPYPATH=build/python mypy --strict examples/typed_panel/host.py

main() shows typed_panel.zarvel from the working directory: a page that
loads panel.ts compiled to JavaScript, packed with cef_zarvel_tools pack.
"""
from __future__ import print_function

import os

import cef_zarvel
import cef_zarvel_tools as tools

try:
    from typing import TYPE_CHECKING
except ImportError:  # Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Dict, List, Union

_names = ["pCube1", "pSphere1"]


def rename(old, new):
    # type: (str, str) -> str
    _names[_names.index(old)] = new
    return new


def selection():
    # type: () -> List[str]
    return list(_names)


def ask_name(suggested):
    # type: (str) -> cef_zarvel.Deferred
    # Answered later: here at once; a real host settles it from a dialog.
    answer = cef_zarvel.Deferred()
    if not answer.resolve(suggested + "_named"):
        print("the page asking for a name is gone")
    return answer


def area(width, height):
    # type: (float, float) -> Dict[str, Union[float, str]]
    return {"area": width * height, "unit": "cm2"}


def main():
    # type: () -> int
    os.environ.setdefault("QT_NO_GLIB", "1")
    from PySide2.QtWidgets import QApplication
    app = QApplication([])
    tools.ensure_runtime()
    panel = tools.BrowserWidget(tools.archive_url("typed_panel.zarvel"))
    panel.panel_expose("scene.rename", rename)
    panel.panel_expose("scene.selection", selection)
    panel.panel_expose("ask.name", ask_name)
    cef_zarvel.Expose("area", area)
    panel.loadFinished.connect(
        lambda url, status: panel.emit_event("selection", selection()))
    panel.resize(600, 400)
    panel.show()
    status = app.exec_()  # type: int
    panel.close_view()
    cef_zarvel.Shutdown()
    return status


if __name__ == "__main__":
    raise SystemExit(main())
