"""The Qt binding the host uses: PySide2 (Maya 2018, Debian 12) or PySide6.

A binding already imported wins, so the package never loads a second Qt into
the host's process; otherwise ``CEF_ZARVEL_QT`` ("PySide2" or "PySide6")
chooses, otherwise PySide2 is tried first, then PySide6.
"""
from __future__ import absolute_import, division, print_function, unicode_literals

import importlib
import os
import sys

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from types import ModuleType
    from typing import Any, List, Optional, Tuple

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in ["BINDING", "QtCore", "QtGui", "QtWidgets",
                                  "enum_value"]]

_KNOWN = ("PySide2", "PySide6")


def _choose():
    # type: () -> List[str]
    loaded = [name for name in _KNOWN if name + ".QtCore" in sys.modules]
    if loaded:
        return loaded
    wanted = os.environ.get("CEF_ZARVEL_QT")
    if wanted:
        if wanted not in _KNOWN:
            raise ImportError("CEF_ZARVEL_QT=%s: expected one of %s"
                              % (wanted, ", ".join(_KNOWN)))
        return [wanted]
    return list(_KNOWN)


def _load():
    # type: () -> Tuple[str, ModuleType, ModuleType, ModuleType]
    errors = []
    for name in _choose():
        try:
            core = importlib.import_module(name + ".QtCore")
            gui = importlib.import_module(name + ".QtGui")
            widgets = importlib.import_module(name + ".QtWidgets")
        except ImportError as error:
            errors.append("%s: %s" % (name, error))
            continue
        return str(name), core, gui, widgets
    raise ImportError("cef_zarvel_tools needs PySide2 or PySide6 (%s)"
                      % "; ".join(errors))


if TYPE_CHECKING:  # pragma: no cover
    # Type checkers see PySide2 (typed as far as stubs for it are installed;
    # without them, Any): the calls are the same in PySide6.
    from PySide2 import QtCore as QtCore, QtGui as QtGui, QtWidgets as QtWidgets
    BINDING = str("PySide2")
else:
    BINDING, QtCore, QtGui, QtWidgets = _load()


def enum_value(scope, group, name):
    # type: (Any, str, str) -> Optional[Any]
    """``scope.name`` in PySide2's flat spelling, or ``scope.group.name`` in
    PySide6's scoped one; None when this Qt has neither."""
    value = getattr(scope, name, None)
    if value is None:
        value = getattr(getattr(scope, group, None), name, None)
    return value
