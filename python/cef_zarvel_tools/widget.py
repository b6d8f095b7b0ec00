"""A Qt widget that holds one browser view."""
from __future__ import absolute_import, division, print_function, unicode_literals

import fnmatch
import functools
import logging
import os
import sys
import weakref

from .packer import EXCLUDED_PATTERNS
from .qt import QtCore, QtWidgets, enum_value
from .runtime import ensure_runtime

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover - names for the type comments
    from typing import Any, Callable, Dict, List, Optional, Text, Tuple, Union
    from cef_zarvel import CefZarvelBrowser

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in ["BrowserWidget"]]

_PY2 = sys.version_info[0] == 2

_NATIVE_WINDOW = enum_value(QtCore.Qt, "WidgetAttribute", "WA_NativeWindow")
_WIN_ID_CHANGE = enum_value(QtCore.QEvent, "Type", "WinIdChange")
# Qt 6.6 tells a widget its ratio changed; Qt 5 only tells it the screen did.
_RATIO_EVENTS = tuple(value for value in (
    enum_value(QtCore.QEvent, "Type", "DevicePixelRatioChange"),
    enum_value(QtCore.QEvent, "Type", "ScreenChangeInternal"))
    if value is not None)


def _native_text(text):
    # type: (Any) -> Any
    # Python 2's module takes byte strings only (read as UTF-8).
    if _PY2 and isinstance(text, unicode):  # type: ignore[name-defined]  # noqa: F821
        return text.encode("utf-8")
    return text


# Editors write a file in several steps; one reload after they settle.
_RELOAD_DEBOUNCE_MS = 250

# Re-sets each linked style sheet's href with a fresh query (the scheme
# serves the path without it), so the page fetches the sheet again and
# keeps its state.
_SWAP_STYLE_SHEETS = """(function () {
  var stamp = String(new Date().getTime());
  var links = document.querySelectorAll('link[rel][href]');
  for (var i = 0; i < links.length; i++) {
    var link = links[i];
    if (!/(^|\\s)stylesheet(\\s|$)/i.test(link.getAttribute('rel'))) continue;
    var href = link.getAttribute('href'), hash = '', at = href.indexOf('#');
    if (at >= 0) { hash = href.slice(at); href = href.slice(0, at); }
    href = href.replace(/[?&]zarvel-css=\\d+$/, '');
    link.setAttribute('href', href + (href.indexOf('?') < 0 ? '?' : '&') +
                      'zarvel-css=' + stamp + hash);
  }
})();"""

_PAGE_LOGGER = logging.getLogger("cef_zarvel.page")
_LOG_LEVELS = {"debug": logging.DEBUG, "log": logging.INFO,
               "info": logging.INFO, "warning": logging.WARNING,
               "error": logging.ERROR}


# The view's handlers reach the widget through a weak reference: a handler
# that held the widget would keep it (and so the view) alive.
def _relay_load(widget_ref, kind, url, code):
    # type: (Callable[[], Optional[BrowserWidget]], str, str, int) -> None
    widget = widget_ref()
    if widget is None:
        return
    if kind == "start":
        widget.loadStarted.emit(url)
    elif kind == "end":
        widget.loadFinished.emit(url, code)
    else:
        widget.loadFailed.emit(url, code)


def _relay_title(widget_ref, title):
    # type: (Callable[[], Optional[BrowserWidget]], str) -> None
    widget = widget_ref()
    if widget is not None:
        widget._title = title
        widget.titleChanged.emit(title)


def _relay_dev_tools(widget_ref, is_open):
    # type: (Callable[[], Optional[BrowserWidget]], bool) -> None
    widget = widget_ref()
    if widget is not None:
        widget._on_dev_tools(is_open)


# Docked developer tools take this share of the widget's width, but never
# less than the minimum (when the widget is wide enough for both).
_DEV_TOOLS_SHARE = 0.45
_DEV_TOOLS_MIN_WIDTH = 320

_CONSOLE_SIGNAL = QtCore.SIGNAL(str("consoleMessage(QString,QString,QString,int)"))
_TOOLS_LOGGER = logging.getLogger("cef_zarvel_tools")


def _relay_console(widget_ref, level, message, source, line):
    # type: (Callable[[], Optional[BrowserWidget]], str, str, str, int) -> None
    # To the signal's receivers when there are any; otherwise to the logger,
    # as a view without a console handler does (never both: one message,
    # printed once).
    widget = widget_ref()
    if widget is not None and widget.receivers(_CONSOLE_SIGNAL) > 0:
        widget.consoleMessage.emit(level, message, source, line)
        return
    _PAGE_LOGGER.log(_LOG_LEVELS.get(level, logging.INFO), "%s (%s:%d)",
                     message, source, line,
                     extra={"page_level": level, "page_source": source,
                            "page_line": line})


def _path_instead_of_url(url):
    # type: (Any) -> Optional[str]
    """A hint when ``url`` is a path of this machine rather than a URL, else
    None: the view would show only an error page."""
    fspath = getattr(os, "fspath", None)
    if fspath is not None and hasattr(url, "__fspath__"):
        url = fspath(url)
    if isinstance(url, bytes):
        try:
            url = url.decode("utf-8")
        except UnicodeDecodeError:
            return None
    if not url or "://" in url or url.startswith(("data:", "about:")) or \
            not os.path.exists(url):
        return None
    if url.endswith(".zarvel"):
        how = "cef_zarvel_tools.archive_url(%r)" % (url,)
    else:
        how = ("cef_zarvel_tools.archive_url(archive, member) after packing "
               "its folder (python -m cef_zarvel_tools pack), or "
               "cef_zarvel_tools.internal_url(relative_path) with "
               "CEF_ZARVEL_INTERNAL naming its folder")
    return ("%r is a file path, not a URL: make a client URL with %s "
            "(see cef_zarvel_tools.urls)" % (url, how))


def _checked_url(url):
    # type: (Text) -> Text
    hint = _path_instead_of_url(url)
    if hint is not None:
        raise ValueError(hint)
    return url


def _close_held(held, *unused):
    # type: (Dict[str, CefZarvelBrowser], *Any) -> None
    # Runs from the widget's destroyed signal: it must not touch the widget.
    view = held.pop("view", None)
    if view is not None:
        view.Close()


class BrowserWidget(QtWidgets.QWidget):  # type: ignore[misc]  # Any without PySide2 stubs
    """A widget showing ``url`` in a browser view.

    The widget has a native window of its own, and the view is created as
    its child the first time the widget is shown (starting the runtime with
    :func:`cef_zarvel_tools.ensure_runtime` defaults if nothing started it
    yet). The view then fills the widget: it follows every resize, in device
    pixels, and changes of the screen's device pixel ratio. When the widget
    is destroyed (deleted by Qt or by its parent, or freed by Python), the
    view is closed. Should Qt give the widget a new native window (for
    instance when it is moved to another parent), the view is closed and a
    new one is created at ``url``.

    ``url`` is any URL the runtime loads, typically one built with
    :func:`cef_zarvel_tools.archive_url` or
    :func:`cef_zarvel_tools.internal_url`.

    The methods forward to the view (see ``cef_zarvel.CefZarvelBrowser``)
    and do nothing while there is no view yet, except
    :meth:`set_startup_code`, which is kept and registered once the view
    exists.

    ``watch``, a folder, turns on live reload for authors: the view reloads
    once files under the folder stopped changing for a moment (files
    written, added, removed or renamed; folders starting with "." are not
    watched). Serve the folder through the internal route while developing
    (``CEF_ZARVEL_INTERNAL`` naming it and ``url`` built with
    :func:`cef_zarvel_tools.internal_url`), and pack it when done.

    Signals, on the host's main thread, for the view's main frame:
    ``loadStarted(url)``, ``loadFinished(url, http_status)`` (404 for a
    missing archive member), ``loadFailed(url, error_code)`` (a load that
    failed before showing anything; a negative network error), and
    ``consoleMessage(level, message, source, line)`` for the page's console
    (``level``: "debug", "log", "info", "warning" or "error"). While
    ``consoleMessage`` has no receiver, console messages go to the logger
    ``cef_zarvel.page`` instead, as they do for a view without a widget;
    once something is connected, they go to the signal only.

    ``titleChanged(title)`` follows the page's title (also :meth:`title`),
    and ``devToolsToggled(open)`` tells when the developer tools opened or
    closed.

    Naming: methods and properties follow Python's snake_case
    (``load_url``, ``title``, ``show_dev_tools``), because they are called
    from Python code; signals keep Qt's camelCase (``loadFinished``,
    ``titleChanged``), the names QWebEngineView gives the same signals, so
    code written against either reads the same.

    The widget owns its view's load, console, title and developer-tools
    handlers (that is how the signals get their events): connect to the
    signals rather than calling ``view().SetLoadHandler`` and the like,
    which would replace them and silence the signals.

    When the view cannot be created (the runtime does not start, for
    instance), the widget shows the reason in place of the page, logs it
    as an error to the logger ``cef_zarvel_tools`` and returns it from
    :meth:`error`.

    Raises ``RuntimeError`` when no ``QApplication`` exists yet (create it
    first), and ``ValueError`` when ``url`` is a file path of this machine
    rather than a URL (build one with :mod:`cef_zarvel_tools.urls`).
    """

    loadStarted = QtCore.Signal(str)
    loadFinished = QtCore.Signal(str, int)
    loadFailed = QtCore.Signal(str, int)
    consoleMessage = QtCore.Signal(str, str, str, int)
    titleChanged = QtCore.Signal(str)
    devToolsToggled = QtCore.Signal(bool)

    def __init__(self, url, parent=None, watch=None):
        # type: (Text, Optional[QtWidgets.QWidget], Optional[Union[Text, os.PathLike[str]]]) -> None
        # Qt aborts the whole process for a widget made before the
        # application; a Python error says what to do instead.
        if QtWidgets.QApplication.instance() is None:
            raise RuntimeError(
                "BrowserWidget: create the QApplication first "
                "(app = QApplication([]) before any widget; inside Maya it "
                "exists already)")
        url = _checked_url(url)
        super(BrowserWidget, self).__init__(parent)
        self._url = url
        self._error = None  # type: Optional[Text]
        self._error_label = None  # type: Optional[QtWidgets.QLabel]
        self._window = None  # type: Optional[int]  # the native window the view lives in
        self._closed = False
        self._shown = False
        self._creating = False
        self._last_size = None  # type: Optional[Tuple[int, int, bool]]
        self._startup_code = None  # type: Optional[Text]
        self._panel_functions = {}  # type: Dict[Text, Callable[..., Any]]
        self._title = ""  # type: Text
        # "docking" from show_dev_tools() until they open, then "docked";
        # "window" for a window of their own; None when closed.
        self._dev_tools = None  # type: Optional[str]
        self._screen_source = None  # type: Any
        # Shared with the destroyed handler, which must not hold the widget.
        self._held = {}  # type: Dict[str, CefZarvelBrowser]
        self.setAttribute(_NATIVE_WINDOW)
        self.destroyed.connect(functools.partial(_close_held, self._held))
        self._watch_root = None  # type: Any  # the folder (str) while watching
        if watch is not None:
            self._start_watching(watch)

    def url(self):
        # type: () -> Text
        """The URL the view was (or will be) created with."""
        return self._url

    def error(self):
        # type: () -> Optional[Text]
        """Why the view could not be created (the text shown in the
        widget), or None."""
        return self._error

    def title(self):
        # type: () -> Text
        """The page's title ("" before it has one)."""
        return self._title

    def view(self):
        # type: () -> Optional[CefZarvelBrowser]
        """The ``cef_zarvel.CefZarvelBrowser``, or None before the first
        show and after :meth:`close_view`."""
        return self._held.get("view")

    # -- forwarding -------------------------------------------------------

    def reload(self):
        # type: () -> None
        """Reload the page."""
        view = self.view()
        if view is not None:
            view.Reload()

    def load_url(self, url):
        # type: (Text) -> None
        """Load ``url`` in the view's main frame; queued until the view
        exists. Raises ``ValueError`` for a file path (see the class)."""
        url = _checked_url(url)
        self._url = url
        view = self.view()
        if view is not None:
            view.LoadURL(_native_text(url))

    def execute_javascript(self, code):
        # type: (Text) -> None
        """Run ``code`` in the page's main frame (up to its first NUL)."""
        view = self.view()
        if view is not None:
            view.ExecuteJavascript(_native_text(code))

    def show_dev_tools(self, docked=True):
        # type: (bool) -> None
        """Open the developer tools beside the page: docked in this widget,
        at its right (the page narrows to make room), or with
        ``docked=False`` in a window of their own owned by this widget's
        top-level window. They close with the view, or with
        :meth:`close_dev_tools`. Nothing before the view exists."""
        view = self.view()
        if view is None:
            return
        if not docked:
            # Open already, the runtime brings them forward.
            view.ShowDevTools(int(self.window().winId()))
        elif self._dev_tools is None:
            self._dev_tools = "docking"
            self._last_size = None
            self._sync_geometry()

    def close_dev_tools(self):
        # type: () -> None
        """Close the developer tools, docked or not."""
        view = self.view()
        if view is not None:
            view.CloseDevTools()

    def dev_tools_open(self):
        # type: () -> bool
        """Whether the developer tools are open (or opening)."""
        return self._dev_tools is not None

    def set_startup_code(self, code):
        # type: (Optional[Text]) -> None
        """JavaScript to run at every page load start; None removes it."""
        self._startup_code = code
        view = self.view()
        if view is None:
            return
        if code is None:
            view.UnregisterStartupCode()
        else:
            view.RegisterStartupCode(_native_text(code))

    @staticmethod
    def expose(name, function):
        # type: (Text, Callable[..., Any]) -> None
        """Let pages call ``function`` as ``maya.invoke(name, ...args)``; its
        result (as JSON) resolves the page's promise. Names belong to the
        process, not to one widget: see ``cef_zarvel.Expose``."""
        import cef_zarvel
        cef_zarvel.Expose(_native_text(name), function)

    def panel_expose(self, name, function):
        # type: (Text, Callable[..., Any]) -> None
        """Like :meth:`expose`, for this panel only: its pages find
        ``function`` before a process-wide one of the same name, and other
        panels do not see it. Kept across the views the widget makes;
        released with them."""
        if not callable(function):
            raise TypeError("BrowserWidget.panel_expose: the function must "
                            "be callable")
        self._panel_functions[name] = function
        view = self.view()
        if view is not None:
            view.Expose(_native_text(name), function)

    def panel_unexpose(self, name):
        # type: (Text) -> None
        """Forget this panel's function ``name``; an unknown name is
        ignored."""
        self._panel_functions.pop(name, None)
        view = self.view()
        if view is not None:
            view.Unexpose(_native_text(name))

    def panel_exposed_names(self):
        # type: () -> List[Text]
        """This panel's own names, sorted."""
        return sorted(self._panel_functions)

    # Not "emit": PySide2's signals call their object's emit().
    def emit_event(self, event, payload=None):
        # type: (Text, Any) -> None
        """Send ``payload`` (anything Python's ``json`` can write) to the
        page's ``maya.on(event, ...)`` handlers."""
        view = self.view()
        if view is None:
            return
        try:
            view.Emit(_native_text(event), payload)
        except (TypeError, ValueError) as error:
            # The same type, with the event named: the caller may send many.
            raise type(error)("emit_event(%r): the payload cannot be sent as "
                              "JSON: %s" % (event, error))

    def close_view(self):
        # type: () -> None
        """Close the view now; the widget stays, empty. Showing it again
        does not bring the view back."""
        self._closed = True
        self._window = None
        _close_held(self._held)

    # -- Qt events --------------------------------------------------------

    def showEvent(self, event):
        # type: (Any) -> None
        super(BrowserWidget, self).showEvent(event)
        self._shown = True
        if self.view() is None and not self._closed:
            self._create_view()

    def resizeEvent(self, event):
        # type: (Any) -> None
        super(BrowserWidget, self).resizeEvent(event)
        if self._error_label is not None:
            self._error_label.setGeometry(self.rect())
        self._sync_geometry()

    def event(self, event):
        # type: (Any) -> bool
        handled = super(BrowserWidget, self).event(event)  # type: bool
        kind = event.type()
        if kind == _WIN_ID_CHANGE:
            self._on_new_native_window()
        elif kind in _RATIO_EVENTS:
            self._sync_geometry()
        return handled

    # -- the view ---------------------------------------------------------

    def _create_view(self):
        # type: () -> None
        # Runs from showEvent, where Qt would only print an exception and
        # leave the widget blank: show and log the reason instead.
        try:
            self._start_view()
        except Exception as error:  # noqa: BLE001 - any reason is shown
            self._show_error("%s: %s" % (type(error).__name__, error))

    def _show_error(self, text):
        # type: (Text) -> None
        self._error = text
        _TOOLS_LOGGER.error("BrowserWidget could not show %s: %s",
                            self._url, text)
        if self._error_label is None:
            self._error_label = QtWidgets.QLabel(self)
            self._error_label.setWordWrap(True)
            self._error_label.setTextInteractionFlags(
                enum_value(QtCore.Qt, "TextInteractionFlag",
                           "TextSelectableByMouse"))
        self._error_label.setText("The panel could not be shown.\n\n" + text)
        self._error_label.setGeometry(self.rect())
        self._error_label.show()

    def _start_view(self):
        # type: () -> None
        import cef_zarvel
        ensure_runtime()
        self._creating = True
        try:
            self._window = int(self.winId())
        finally:
            self._creating = False
        self._last_size = None
        view = cef_zarvel.CreateBrowserSync(self._window,
                                            _native_text(self._url))
        self._held["view"] = view
        me = weakref.ref(self)
        view.SetLoadHandler(functools.partial(_relay_load, me))
        view.SetConsoleHandler(functools.partial(_relay_console, me))
        view.SetTitleHandler(functools.partial(_relay_title, me))
        view.SetDevToolsHandler(functools.partial(_relay_dev_tools, me))
        if self._startup_code is not None:
            view.RegisterStartupCode(_native_text(self._startup_code))
        for name, function in self._panel_functions.items():
            view.Expose(_native_text(name), function)
        self._sync_geometry()

    def _on_new_native_window(self):
        # type: () -> None
        current = int(self.internalWinId() or 0)
        if current == self._window or self._closed or self._creating:
            return
        # The view is a child of the old native window, which is gone.
        _close_held(self._held)
        self._window = None
        self._dev_tools = None
        if current and self._shown and self.isVisible():
            self._create_view()

    # -- live reload ------------------------------------------------------

    def _start_watching(self, folder):
        # type: (Union[Text, os.PathLike[str]]) -> None
        fspath = getattr(os, "fspath", None)
        if fspath is not None:
            folder = fspath(folder)
        if not os.path.isdir(folder):
            raise ValueError("watch: %r is not a folder" % (folder,))
        self._watch_root = os.path.abspath(folder)
        self._watcher = QtCore.QFileSystemWatcher(self)
        self._reload_timer = QtCore.QTimer(self)
        self._reload_timer.setSingleShot(True)
        self._reload_timer.setInterval(_RELOAD_DEBOUNCE_MS)
        self._reload_timer.timeout.connect(self._on_settled)
        self._watcher.directoryChanged.connect(self._on_folder_changed)
        self._watcher.fileChanged.connect(self._on_file_changed)
        self._watch_tree()
        self._saved = self._tree_state()

    def _tree_state(self):
        # type: () -> Dict[str, Tuple[float, int, int]]
        # What each file looked like: files the packer leaves out (editor
        # backups, swap files) never reach the page and do not count.
        state = {}
        for root, folders, files in os.walk(self._watch_root):
            folders[:] = [name for name in folders if not name.startswith(".")]
            for name in files:
                if any(fnmatch.fnmatchcase(name, pattern)
                       for pattern in EXCLUDED_PATTERNS):
                    continue
                path = os.path.join(root, name)
                try:
                    info = os.stat(path)
                except OSError:
                    continue
                state[path] = (info.st_mtime, info.st_size, info.st_ino)
        return state

    def _on_settled(self):
        # type: () -> None
        before, self._saved = self._saved, self._tree_state()
        changed = [path for path in set(before) | set(self._saved)
                   if before.get(path) != self._saved.get(path)]
        if changed and all(path in before and path in self._saved and
                           path.lower().endswith(".css") for path in changed):
            self.execute_javascript(_SWAP_STYLE_SHEETS)
        else:
            self.reload()

    def _watch_tree(self):
        # type: () -> None
        wanted = set()
        for root, folders, files in os.walk(self._watch_root):
            folders[:] = [name for name in folders if not name.startswith(".")]
            wanted.add(root)
            wanted.update(os.path.join(root, name) for name in files)
        watched = set(self._watcher.files()) | set(self._watcher.directories())
        gone = [path for path in watched if path not in wanted]
        new = [path for path in wanted if path not in watched]
        if gone:
            self._watcher.removePaths(gone)
        if new:
            self._watcher.addPaths(new)

    def _on_folder_changed(self, *unused):
        # type: (*Any) -> None
        self._watch_tree()
        self._reload_timer.start()

    def _on_file_changed(self, path):
        # type: (str) -> None
        # A file replaced by a rename (as many editors save) leaves the
        # watcher: watch the new one.
        if os.path.exists(path) and path not in self._watcher.files():
            self._watcher.addPath(path)
        self._reload_timer.start()

    def _follow_screen(self):
        # type: () -> None
        top = self.window().windowHandle()
        if top is None or top is self._screen_source:
            return
        self._screen_source = top
        top.screenChanged.connect(self._on_screen_changed)

    def _on_screen_changed(self, *unused):
        # type: (*Any) -> None
        self._sync_geometry()

    def _sync_geometry(self):
        # type: () -> None
        view = self.view()
        if view is None:
            return
        # The top-level window may have changed with a new parent.
        self._follow_screen()
        ratio = self.devicePixelRatioF()
        width = int(round(self.width() * ratio))
        height = int(round(self.height() * ratio))
        docked = self._dev_tools in ("docking", "docked")
        if (width, height, docked) == self._last_size:
            return
        self._last_size = (width, height, docked)
        if not docked:
            view.Resize(0, 0, width, height)
            return
        tools = max(int(width * _DEV_TOOLS_SHARE),
                    min(_DEV_TOOLS_MIN_WIDTH, width // 2))
        view.Resize(0, 0, width - tools, height)
        view.DockDevTools(width - tools, 0, tools, height)

    def _on_dev_tools(self, is_open):
        # type: (bool) -> None
        if is_open:
            if self._dev_tools is None:
                self._dev_tools = "window"  # opened through the view itself
            elif self._dev_tools == "docking":
                self._dev_tools = "docked"
                # Placed again: the widget may have changed meanwhile.
                self._last_size = None
        else:
            self._dev_tools = None
        self._sync_geometry()
        self.devToolsToggled.emit(bool(is_open))
