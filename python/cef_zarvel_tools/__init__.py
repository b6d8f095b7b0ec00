"""Tools for hosts and authors of cef_zarvel tool panels.

- :func:`archive_url`, :func:`internal_url`: URLs of the ``client`` scheme
  for any path (:mod:`cef_zarvel_tools.urls`).
- :func:`ensure_runtime`: start the browser runtime once, with defaults for
  its three paths (:mod:`cef_zarvel_tools.runtime`).
- :class:`BrowserWidget`: a Qt widget (PySide2 or PySide6) holding one
  browser view (:mod:`cef_zarvel_tools.widget`). It is imported on first
  use, so the URL builders and the packer work without Qt.
- ``python -m cef_zarvel_tools pack|check|preview``: build and inspect tool
  archives (:mod:`cef_zarvel_tools.packer`), show a panel's folder with
  live reload (:mod:`cef_zarvel_tools.preview`).

The extension module ``cef_zarvel`` itself carries no docstrings; its
reference is docs/python-api.md and the stub ``cef_zarvel.pyi``.
"""
from __future__ import absolute_import, division, print_function, unicode_literals

import sys

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from typing import Any

# Read by setup.py and pyproject.toml as well: keep it a plain literal.
__version__ = "0.2.0"

from .runtime import ensure_runtime as ensure_runtime
from .urls import archive_url as archive_url, internal_url as internal_url

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in ["archive_url", "internal_url",
                                  "ensure_runtime", "BrowserWidget"]]

if TYPE_CHECKING:  # pragma: no cover
    # Type checkers see the widget's class (its module loads Qt).
    from .widget import BrowserWidget as BrowserWidget
elif sys.version_info >= (3, 7):
    def __getattr__(name):
        # type: (str) -> Any
        # Qt is loaded only when the widget is asked for.
        if name == "BrowserWidget":
            from .widget import BrowserWidget
            return BrowserWidget
        raise AttributeError("module %r has no attribute %r" % (__name__, name))
else:  # pragma: no cover - Python 2 and early 3 have no module __getattr__
    try:
        from .widget import BrowserWidget  # noqa: F401
    except ImportError:  # no Qt binding: everything else still works
        __all__.remove(str("BrowserWidget"))
