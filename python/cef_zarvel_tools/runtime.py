"""Starting the browser runtime once, with defaults that fit the usual layout
(the helper executable and the runtime's resources beside the module)."""
from __future__ import absolute_import, division, print_function, unicode_literals

import os
import sys

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from types import ModuleType
    from typing import Any, Dict, List

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in ["ensure_runtime", "default_settings",
                                  "HELPER_VARIABLE"]]

# Where a host (or a test run) may point at the helper executable.
HELPER_VARIABLE = "ZARVEL_SUBPROCESS_PATH"

_PY2 = sys.version_info[0] == 2
_started = [False]


def _module():
    # type: () -> ModuleType
    import cef_zarvel
    return cef_zarvel


def _helper_name():
    # type: () -> str
    # Native str: joined with the byte string paths of Python 2.
    return str("cef_zarvel_subprocess.exe") if os.name == "nt" else \
        str("cef_zarvel_subprocess")


def _helper_candidates(module_dir):
    # type: (str) -> List[str]
    candidates = []
    configured = os.environ.get(HELPER_VARIABLE)
    if configured:
        candidates.append(configured)
    # Installed: beside the module. Build tree: the module sits in
    # build/python, the helper in build/.
    candidates.append(os.path.join(module_dir, _helper_name()))
    candidates.append(os.path.join(os.path.dirname(module_dir), _helper_name()))
    return candidates


def default_settings():
    # type: () -> Dict[str, Any]
    """The ``Initialize`` dictionary that :func:`ensure_runtime` starts from.

    - ``browser_subprocess_path``: the path in the environment variable
      ``ZARVEL_SUBPROCESS_PATH`` if set, else ``cef_zarvel_subprocess``
      (``.exe`` on Windows) beside the module, else one folder up (the
      build tree's layout). Raises ``RuntimeError`` naming every place
      looked at when none exists.
    - ``resources_dir_path``: the module's folder when it holds the
      runtime's ``cef.pak``, else empty (the runtime's default).
    - ``locales_dir_path``: the ``locales`` folder beside the module when it
      exists, else empty.

    The values are native ``str``, as ``Initialize`` takes them: on Python
    2 byte strings holding UTF-8.
    """
    return _settings(find_helper=True)


def _settings(find_helper):
    # type: (bool) -> Dict[str, Any]
    module_file = _module().__file__
    assert module_file is not None  # an extension module has its file
    module_dir = os.path.dirname(os.path.abspath(module_file))
    helper = ""
    if find_helper:
        candidates = _helper_candidates(module_dir)
        found = [c for c in candidates if os.path.isfile(c)]
        if not found:
            raise RuntimeError(
                "cef_zarvel_tools: no helper executable found (looked at %s); "
                "pass browser_subprocess_path=... or set %s"
                % (", ".join(candidates), HELPER_VARIABLE))
        helper = os.path.abspath(found[0])
    resources = module_dir if os.path.isfile(
        os.path.join(module_dir, str("cef.pak"))) else ""
    locales = os.path.join(module_dir, str("locales"))
    return {
        str("resources_dir_path"): _native_path(resources),
        str("locales_dir_path"): _native_path(
            locales if os.path.isdir(locales) else ""),
        str("browser_subprocess_path"): _native_path(helper),
    }


def _native_path(path):
    # type: (str) -> Any
    # Python 2 gives paths as byte strings in the file system's encoding
    # (mbcs on Windows); the module reads byte strings as UTF-8.
    if _PY2 and isinstance(path, bytes):
        try:
            path = path.decode(sys.getfilesystemencoding() or "utf-8")
        except UnicodeError:
            return path
    return _native_text(path)


def _native_text(value):
    # type: (Any) -> Any
    # Python 2's module takes byte strings only (read as UTF-8).
    if _PY2 and isinstance(value, unicode):  # type: ignore[name-defined]  # noqa: F821
        return value.encode("utf-8")
    return value


def _native_setting(value):
    # type: (Any) -> Any
    # A pathlib.Path (any os.PathLike) as the text Initialize takes.
    fspath = getattr(os, "fspath", None)
    if fspath is not None and hasattr(value, "__fspath__"):
        value = fspath(value)
        if isinstance(value, bytes):
            value = os.fsdecode(value)
    return _native_text(value)


def _qt_uses_glib_dispatcher():
    # type: () -> bool
    """True when a Qt application already runs on GLib's dispatcher, beside
    which the runtime refuses to start. Looks only at bindings already
    imported: this never imports Qt itself."""
    for name in ("PySide2.QtCore", "PySide6.QtCore"):
        qtcore = sys.modules.get(name)
        if qtcore is None or qtcore.QCoreApplication.instance() is None:
            continue
        dispatcher = qtcore.QAbstractEventDispatcher.instance()
        # Qt GUI applications use subclasses (QPAEventDispatcherGlib, ...).
        if dispatcher is not None and \
                dispatcher.inherits("QEventDispatcherGlib"):
            return True
    return False


def ensure_runtime(spare_view=True, **overrides):
    # type: (bool, **Any) -> bool
    """Start the browser runtime unless it already runs; return whether this
    call started it.

    With ``spare_view`` (the default) a view is kept ready for the next
    panel once the first one has loaded (``cef_zarvel.KeepSpareView``): a
    new panel then shows in tens of milliseconds rather than hundreds, for
    one idle renderer process.

    The settings are :func:`default_settings` updated with ``overrides``
    (any ``Initialize`` key, for instance ``browser_subprocess_path=...`` or
    ``disable_web_security=True``; paths may be text or ``os.PathLike``). When the runtime is already running,
    whoever started it, nothing happens and ``False`` is returned; the
    overrides are then not applied.

    Raises ``RuntimeError`` when the runtime was shut down in this process
    (it starts once per process), when it does not start (the message says
    why when it can tell, e.g. a Qt application on the GLib dispatcher:
    set ``QT_NO_GLIB=1`` before the application is created), or when no
    helper executable is found.
    """
    cef_zarvel = _module()
    is_initialized = getattr(cef_zarvel, "IsInitialized", None)
    if is_initialized is not None and is_initialized():
        return False
    if _started[0]:
        # It started in this process: Initialize only says whether it still
        # runs ("already running") or was shut down; no helper is needed.
        settings = {"resources_dir_path": "", "locales_dir_path": "",
                    "browser_subprocess_path": ""}
    else:
        settings = _settings(
            find_helper="browser_subprocess_path" not in overrides)
        settings.update(overrides)
    for key in ("resources_dir_path", "locales_dir_path",
                "browser_subprocess_path"):
        settings[key] = _native_setting(settings[key])
    try:
        cef_zarvel.Initialize(settings)
    except RuntimeError as error:
        if "already running" in str(error):
            _started[0] = True
            return False
        # The module names the dispatcher itself; older builds do not.
        if "QT_NO_GLIB" not in str(error) and _qt_uses_glib_dispatcher():
            raise RuntimeError(
                "%s: the Qt application uses the GLib event dispatcher; set "
                "QT_NO_GLIB=1 in the environment before it is created" % error)
        raise
    _started[0] = True
    keep_spare_view = getattr(cef_zarvel, "KeepSpareView", None)
    if keep_spare_view is not None:
        keep_spare_view(bool(spare_view))
    return True
