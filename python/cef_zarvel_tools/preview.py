"""``python -m cef_zarvel_tools preview FOLDER``: a panel's folder in a
window of its own, served through the internal route and reloaded as files
are saved (style sheets swapped in place), the page's console printed."""
from __future__ import absolute_import, division, print_function, unicode_literals

import os
import signal
import sys

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from typing import IO, Optional, Text

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str("preview")]

_PY2 = sys.version_info[0] == 2
# Spelled out (not _PY2) so that type checkers skip the Python 2 branch.
if sys.version_info[0] == 2:  # pragma: no cover - Python 2: text was encoded
    _NEWLINE = b"\n"
else:
    _NEWLINE = "\n"
# Console messages that arrive just after the last counted load still print.
_QUIT_GRACE_MS = 300


def _say(text, stream):
    # type: (Text, IO[str]) -> None
    if _PY2 and isinstance(text, unicode):  # type: ignore[name-defined]  # noqa: F821
        text = text.encode(getattr(stream, "encoding", None) or "utf-8",
                           "replace")
    stream.write(text + _NEWLINE)
    # A terminal or a pipe sees each line as it happens.
    stream.flush()


def preview(folder, page="index.html", exit_after_loads=None, out=None,
            err=None, dev_tools=False):
    # type: (Text, Text, Optional[int], Optional[IO[str]], Optional[IO[str]], bool) -> int
    """Show ``page`` of ``folder`` in a window until it is closed; return
    the exit status (see :func:`cef_zarvel_tools.__main__.main`).

    ``CEF_ZARVEL_INTERNAL`` is set to the folder, the runtime started with
    :func:`cef_zarvel_tools.ensure_runtime` defaults, and a
    :class:`cef_zarvel_tools.BrowserWidget` watches the folder. Every load
    and console message is written to ``out``, one line each. With
    ``exit_after_loads`` the window closes once that many loads finished
    (successfully or not). ``dev_tools`` opens the developer tools docked
    beside the page once it first loaded.
    """
    out = out or sys.stdout
    err = err or sys.stderr
    printed = out  # type: IO[str]  # (closures do not see the narrowing)
    if not os.path.isdir(folder):
        _say("error: %s: not a folder" % folder, err)
        return 2
    if not os.path.isfile(os.path.join(folder, page)):
        _say("error: %s: no %s in it" % (folder, page), err)
        return 2
    # The runtime refuses to start beside Qt on the GLib dispatcher; Qt
    # reads this when the application is created.
    os.environ.setdefault(str("QT_NO_GLIB"), str("1"))
    os.environ[str("CEF_ZARVEL_INTERNAL")] = str(os.path.abspath(folder))

    from .qt import QtCore, QtWidgets
    from .runtime import ensure_runtime
    from .urls import internal_url
    from .widget import BrowserWidget

    app = QtWidgets.QApplication.instance() or \
        QtWidgets.QApplication([str("cef_zarvel_tools preview")])
    try:
        ensure_runtime()
    except RuntimeError as error:
        _say("error: %s" % error, err)
        return 1
    import cef_zarvel

    url = internal_url(page.replace(os.sep, "/"))
    widget = BrowserWidget(url, watch=folder)
    widget.setWindowTitle("%s - cef_zarvel_tools preview" % folder)
    widget.resize(800, 600)
    state = {"loads": 0, "failed": False}

    def finished(failed):
        # type: (bool) -> None
        state["loads"] += 1
        state["failed"] = state["failed"] or failed
        if exit_after_loads is not None and state["loads"] == exit_after_loads:
            QtCore.QTimer.singleShot(_QUIT_GRACE_MS, app.quit)

    def on_loaded(loaded, status):
        # type: (str, int) -> None
        _say("loaded %s (%d)" % (loaded, status), printed)
        if dev_tools and state["loads"] == 0:
            widget.show_dev_tools()
        finished(status >= 400)

    def on_dev_tools(is_open):
        # type: (bool) -> None
        _say("developer tools %s" % ("open" if is_open else "closed"), printed)

    def on_failed(loaded, code):
        # type: (str, int) -> None
        _say("failed %s (error %d)" % (loaded, code), printed)
        finished(True)

    def on_console(level, message, source, line):
        # type: (str, str, str, int) -> None
        where = " (%s:%d)" % (source, line) if source else ""
        _say("console %s: %s%s" % (level, message, where), printed)

    widget.loadFinished.connect(on_loaded)
    widget.loadFailed.connect(on_failed)
    widget.consoleMessage.connect(on_console)
    widget.devToolsToggled.connect(on_dev_tools)
    # Ctrl-C closes the window; Python sees the signal only while its code
    # runs, so a timer lets it run now and then.
    previous = signal.signal(signal.SIGINT, lambda *unused: app.quit())
    ticker = QtCore.QTimer()
    ticker.timeout.connect(lambda: None)
    ticker.start(200)
    _say("previewing %s at %s (Ctrl-C or close the window to stop)"
         % (folder, url), out)
    widget.show()
    try:
        app.exec_()
    finally:
        signal.signal(signal.SIGINT, previous)
        ticker.stop()
        widget.close_view()
        cef_zarvel.Shutdown()
    return 1 if state["failed"] and exit_after_loads is not None else 0
