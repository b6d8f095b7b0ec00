"""URLs of the ``client`` scheme.

Two routes serve page content:

- ``client://zarvel/`` + archive path + ``/`` + member: a member of a tool
  archive (a ZIP file whose name ends in ``.zarvel``). The archive path is
  written as the file system spells it, so an absolute POSIX path gives a
  double slash (``client://zarvel//home/me/Tool.zarvel/index.html``) and a
  Windows path keeps its drive (``client://zarvel/C:/Tools/Tool.zarvel/...``).
- ``client://internal/`` + relative path: a file of the folder named by the
  environment variable ``CEF_ZARVEL_INTERNAL``.

The builders percent-encode every byte outside the characters a URL path may
carry literally (RFC 3986: letters, digits, ``-._~!$&'()*+,;=:@``), after
UTF-8 encoding, so the URL parser has nothing left to rewrite.
"""
from __future__ import absolute_import, division, print_function, unicode_literals

import ntpath
import os
import posixpath
import sys

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from typing import Iterable, Optional, Text, Union
    # What the builders take as a path: text, bytes or os.PathLike.
    PathArg = Union[Text, bytes, os.PathLike[str], os.PathLike[bytes]]

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in ["archive_url", "internal_url", "ARCHIVE_SUFFIX"]]

ARCHIVE_SUFFIX = ".zarvel"

_PY2 = sys.version_info[0] == 2
# Spelled out (not _PY2) so that type checkers skip the Python 2 branch.
if sys.version_info[0] == 2:  # pragma: no cover - exercised under Python 2 only
    _text_type = unicode  # noqa: F821
else:
    _text_type = str

_LITERAL = frozenset(bytearray(
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    b"-._~!$&'()*+,;=:@"))


def _fspath(path):
    # type: (object) -> object
    """``path`` itself, or what an ``os.PathLike`` (``pathlib.Path``) names."""
    fspath = getattr(os, "fspath", None)
    if fspath is not None and not isinstance(path, (_text_type, bytes)):
        try:
            return fspath(path)
        except TypeError:
            return path
    return path


def _as_text(path):
    # type: (object) -> Text
    """A path given as bytes, text or ``os.PathLike``, as text (undecodable
    bytes kept)."""
    path = _fspath(path)
    if isinstance(path, _text_type):
        return path
    if isinstance(path, bytes):
        if _PY2:
            try:
                return path.decode(sys.getfilesystemencoding() or "utf-8")
            except UnicodeDecodeError:
                raise ValueError("cannot read the path %r as text" % (path,))
        return os.fsdecode(path)
    raise TypeError("a path must be text, bytes or os.PathLike, not %s"
                    % type(path).__name__)


def _utf8(text):
    # type: (Text) -> bytes
    if _PY2:
        return text.encode("utf-8")
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raise ValueError("cannot encode %r as UTF-8" % (text,))


def _escape_piece(piece):
    # type: (Text) -> str
    """One path piece, percent-encoded (the ``/`` separators stay outside)."""
    out = []
    for byte in bytearray(_utf8(piece)):
        if byte in _LITERAL:
            out.append(chr(byte))
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def _native(text):
    # type: (Text) -> str
    """The module's text type: ``str`` on both interpreters (URLs are ASCII)."""
    return str(text)


def _check_pieces(pieces, what):
    # type: (Iterable[Text], Text) -> None
    for piece in pieces:
        if "\0" in piece:
            raise ValueError("%s holds a NUL character" % what)
        if piece in (".", ".."):
            # The URL parser resolves these before the scheme sees them.
            raise ValueError("%s holds a %r piece, which a URL cannot keep"
                             % (what, piece))


def archive_url(archive_path, member="index.html", windows=None):
    # type: (PathArg, PathArg, Optional[bool]) -> str
    """The ``client://zarvel/`` URL of one member of a tool archive.

    ``archive_path`` is the archive's file path (text, bytes or
    ``os.PathLike`` such as ``pathlib.Path``). A relative
    path is made absolute against the current working directory, and ``.``
    and ``..`` pieces are resolved, so the URL names the same file whatever
    the host's working directory is later. ``member`` is the name inside the
    archive (``/`` separates folders; a ``\\`` is read as ``/``, leading
    slashes are dropped). Member names match without regard to ASCII case.

    ``windows`` picks the path rules: ``None`` for the machine this runs on,
    ``True`` for Windows (drive letters, ``\\`` separators, UNC shares),
    ``False`` for POSIX. A relative path can only be completed with the
    machine's own rules.

    Raises ``ValueError`` for what the scheme could never serve: a file name
    that does not end in ``.zarvel`` (case counts), a folder on the way whose
    name ends in ``.zarvel`` (the first ``.zarvel/`` in a URL divides archive
    from member), an empty member, a member with ``.`` or ``..`` pieces, and
    NUL characters. Raises ``TypeError`` for a path that is neither text,
    bytes nor ``os.PathLike``.

    >>> archive_url("/opt/tools/Rig Tool.zarvel", "ui/main.js", windows=False)
    'client://zarvel//opt/tools/Rig%20Tool.zarvel/ui/main.js'
    >>> archive_url("C:\\\\Tools\\\\Rig.zarvel", windows=True)
    'client://zarvel/C:/Tools/Rig.zarvel/index.html'
    """
    host_rules = windows is None or bool(windows) == (os.name == "nt")
    rules = ntpath if (os.name == "nt" if windows is None else windows) \
        else posixpath
    path = _as_text(archive_path)
    if not path:
        raise ValueError("the archive path is empty")
    if "\0" in path:
        raise ValueError("the archive path holds a NUL character")
    if not rules.isabs(path):
        if not host_rules:
            raise ValueError("a relative path (%r) can only be completed on "
                             "the machine it belongs to" % (path,))
        path = os.path.abspath(path)
    path = rules.normpath(path)
    if rules is ntpath:
        path = path.replace("\\", "/")

    name = path.rsplit("/", 1)[-1]
    if not name.endswith(ARCHIVE_SUFFIX):
        hint = ""
        if host_rules and os.path.isdir(path):
            # The usual slip: the panel's folder instead of its archive.
            hint = ("; %r is a folder: pack it first (python -m "
                    "cef_zarvel_tools pack FOLDER OUT.zarvel), or serve it "
                    "with internal_url() and CEF_ZARVEL_INTERNAL naming it"
                    % (path,))
        raise ValueError("%r: the scheme serves only archives whose name ends "
                         "in %r%s" % (path, ARCHIVE_SUFFIX, hint))
    if path.find(ARCHIVE_SUFFIX + "/") != -1:
        raise ValueError("%r: a folder on the way ends in %r, so a URL would "
                         "divide there" % (path, ARCHIVE_SUFFIX))

    member_text = _as_text(member).replace("\\", "/").lstrip("/")
    if not member_text:
        raise ValueError("the member name is empty")
    member_pieces = member_text.split("/")
    _check_pieces(member_pieces, "the member name %r" % (member_text,))

    archive_part = "/".join(_escape_piece(piece) for piece in path.split("/"))
    member_part = "/".join(_escape_piece(piece) for piece in member_pieces)
    return _native("client://zarvel/" + archive_part + "/" + member_part)


def _is_dots_and_blanks(piece):
    # type: (Text) -> bool
    return piece.strip(". ") == "" and piece.count(".") >= 2


def internal_url(path):
    # type: (PathArg) -> str
    """The ``client://internal/`` URL of a file in the internal folder.

    ``path`` (text, bytes or ``os.PathLike``) is relative to the folder that
    ``CEF_ZARVEL_INTERNAL`` names
    (``/`` or ``\\`` separate folders; empty pieces are dropped, as the
    scheme drops them).

    Raises ``ValueError`` for paths the scheme refuses to serve: an absolute
    path or one with a drive, an empty path, ``.`` or ``..`` pieces, pieces
    made only of dots and blanks (``...``, ``. .``) and NUL characters.

    >>> internal_url("panel/main page.html")
    'client://internal/panel/main%20page.html'
    """
    text = _as_text(path)
    if text.startswith(("/", "\\")) or ntpath.splitdrive(text)[0]:
        raise ValueError("%r: internal paths are relative to the internal "
                         "folder" % (text,))
    pieces = [piece for piece in text.replace("\\", "/").split("/") if piece]
    if not pieces:
        raise ValueError("the internal path is empty")
    _check_pieces(pieces, "the internal path %r" % (text,))
    for piece in pieces:
        if _is_dots_and_blanks(piece):
            raise ValueError("the internal path %r holds a piece made only of "
                             "dots and blanks (%r), which the scheme refuses"
                             % (text, piece))
    return _native("client://internal/" +
                   "/".join(_escape_piece(piece) for piece in pieces))
