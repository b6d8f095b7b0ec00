"""Tool archives (``.zarvel``): a deterministic packer and a checker.

What the ``client`` scheme can serve from an archive, and so what both
commands look for:

- it reads every entry of non-zero size; folders and empty files are never
  served;
- it keys entries by their name in lower case (ASCII letters here, the C
  library's lower-casing on Windows), and of names that differ only in case
  the first in the archive wins;
- it reads the archive without a password, and loading stops at the first
  entry it cannot open: an encrypted entry, or one compressed other than
  stored or deflated, and every entry after it are unreachable;
- a request's path has its ``.`` and ``..`` pieces resolved and ``\\`` read
  as ``/`` before the scheme sees it, so names with such pieces can never
  be asked for;
- names are matched as UTF-8.
"""
from __future__ import absolute_import, division, print_function, unicode_literals

import fnmatch
import io
import os
import posixpath
import re
import stat
import sys
import tempfile
import zipfile

if sys.version_info[0] >= 3:
    from html.parser import HTMLParser
    from urllib.parse import unquote as _unquote
else:  # pragma: no cover - Python 2
    from HTMLParser import HTMLParser
    from urllib import unquote as _unquote

from .urls import ARCHIVE_SUFFIX

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from typing import (IO, Any, Dict, Iterable, List, Optional, Sequence,
                        Set, Text, Tuple, Union)
    Path = Union[Text, bytes]
    # (line, reference) found in a member.
    References = List[Tuple[int, Text]]

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in [
    "PackError", "UnusableArchive", "collect", "refusals", "pack", "check",
    "findings", "main", "FIXED_DATE", "FIXED_MODE", "EXCLUDED_PATTERNS"]]

_PY2 = sys.version_info[0] == 2

# Earliest date a ZIP header can hold; every entry gets it.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
# rw-r--r-- regular file, recorded as made on Unix.
FIXED_MODE = 0o100644
# Dot-files and dot-folders, and editor backups, are left out by default.
EXCLUDED_PATTERNS = (".*", "*~", "*.swp", "#*#")


class PackError(Exception):
    """A source folder or archive the packer will not write."""


class UnusableArchive(PackError):
    """An archive ``check`` cannot look into: missing, unreadable, not a
    ZIP archive."""


# Python 2 off Windows names files with bytes, which the locale may not
# decode (LANG=C is ASCII): walk and open with bytes there and decode names
# as UTF-8 only for the archive and messages. Windows and Python 3 use text.
_BYTE_PATHS = _PY2 and os.name != "nt"


def _text(name):
    # type: (Path) -> Text
    if isinstance(name, bytes):
        if _PY2:
            return name.decode(sys.getfilesystemencoding() or "utf-8")
        return os.fsdecode(name)
    return name


def _path(path):
    # type: (Path) -> str
    """``path`` as the file system calls take it."""
    # (Python 3 never gets past this; its type checkers stop here too.)
    if sys.version_info[0] >= 3 or not _BYTE_PATHS:
        return _text(path)
    if isinstance(path, bytes):
        return path
    try:
        return path.encode(sys.getfilesystemencoding() or "utf-8")
    except UnicodeError:
        return path.encode("utf-8")


def _shown(path):
    # type: (Path) -> Text
    """A path for messages: text, whatever it was given as."""
    if isinstance(path, bytes):
        try:
            return _text(path)
        except UnicodeError:
            return path.decode("utf-8", "replace")
    return path


def _escape_bytes(error):
    # type: (Any) -> Tuple[Text, int]
    # Python 2's counterpart of "surrogateescape": each undecodable byte
    # becomes a lone surrogate, which refusals() reports as not UTF-8.
    bad = error.object[error.start:error.end]
    return "".join(unichr(0xDC00 + ord(b)) for b in bad), error.end  # type: ignore[name-defined]  # noqa: F821


if _BYTE_PATHS:
    import codecs
    codecs.register_error(str("cef_zarvel_escape"), _escape_bytes)


def _member_name(relative):
    # type: (str) -> Text
    """The archive name of a relative file path."""
    if sys.version_info[0] == 2 and _BYTE_PATHS:
        return relative.decode("utf-8", "cef_zarvel_escape")
    return relative.replace(os.sep, "/")


def _has_lone_surrogate(name):
    # type: (Text) -> bool
    # Python 2 encodes lone surrogates to UTF-8 without complaint; a
    # narrow build keeps characters above U+FFFF as surrogate pairs.
    index = 0
    while index < len(name):
        code = ord(name[index])
        if 0xD800 <= code <= 0xDBFF and index + 1 < len(name) and \
                0xDC00 <= ord(name[index + 1]) <= 0xDFFF:
            index += 2
            continue
        if 0xD800 <= code <= 0xDFFF:
            return True
        index += 1
    return False


def _excluded(name):
    # type: (Text) -> bool
    return any(fnmatch.fnmatchcase(name, pattern)
               for pattern in EXCLUDED_PATTERNS)


def collect(source, include_all=False, skip=()):
    # type: (Path, bool, Sequence[Path]) -> Tuple[List[Tuple[Text, Path]], List[Tuple[Text, Text]]]
    """The files to pack and those left out: a sorted list of ``(name in
    archive, file path)`` and a sorted list of ``(name, why)``; a left-out
    folder is named once, with a trailing ``/``.

    Walks ``source`` (symbolic links to folders are not followed); with
    ``include_all`` false, dot-files, dot-folders and editor backups
    (``*~``, ``*.swp``, ``.#*``, ``#*#``) are left out. Paths in ``skip``
    (the archive being written) and what is no regular file (sockets,
    fifos, dangling links) are always left out.
    """
    root = _path(source)
    if not os.path.isdir(root):
        raise PackError("%s: not a folder" % _shown(root))
    skipped = set(os.path.realpath(_path(path)) for path in skip)
    found = []  # type: List[Tuple[Text, Path]]
    left_out = []  # type: List[Tuple[Text, Text]]

    def name_of(path):
        # type: (str) -> Text
        return _member_name(os.path.relpath(path, root))

    for folder, folders, files in os.walk(root):
        if not include_all:
            for name in folders:
                if _excluded(name):
                    left_out.append((name_of(os.path.join(folder, name)) + "/",
                                     "dot-folder; --all packs it"))
            folders[:] = [name for name in folders if not _excluded(name)]
        folders.sort()
        for name in files:
            path = os.path.join(folder, name)
            if not include_all and _excluded(name):
                left_out.append((name_of(path), "dot-file or editor backup; "
                                 "--all packs it"))
            elif os.path.realpath(path) in skipped:
                left_out.append((name_of(path), "the archive being written"))
            elif not os.path.isfile(path):
                left_out.append((name_of(path), "not a regular file"))
            else:
                found.append((name_of(path), path))
    found.sort()
    left_out.sort()
    return found, left_out


def _dots_and_blanks(piece):
    # type: (Text) -> bool
    return piece.strip(". ") == ""


def refusals(names):
    # type: (Sequence[Text]) -> List[Text]
    """Why each name could never be served, as a list of messages (empty
    when all can): NUL characters, backslashes, ``..`` and other pieces made
    only of dots and blanks, names that are not UTF-8, and names that differ
    only in case (both are named)."""
    problems = []  # type: List[Text]
    seen = {}  # type: Dict[Text, Text]
    for name in names:
        if "\0" in name:
            problems.append("%r: holds a NUL character" % name)
            continue
        if "\\" in name:
            problems.append("%s: holds a backslash, which URLs read as '/'"
                            % name)
            continue
        bad = [piece for piece in name.split("/") if _dots_and_blanks(piece)]
        if bad:
            problems.append("%s: holds the piece %r (made only of dots and "
                            "blanks)" % (name, bad[0]))
            continue
        try:
            name.encode("utf-8")
            valid = not _has_lone_surrogate(name)
        except UnicodeError:
            valid = False
        if not valid:
            problems.append("%r: is not valid UTF-8" % name)
            continue
        key = name.lower()
        if key in seen:
            problems.append("%s and %s: differ only in case (an archive "
                            "serves one of them)" % (seen[key], name))
        else:
            seen[key] = name
    return problems


def _entry(name):
    # type: (Text) -> zipfile.ZipInfo
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = FIXED_MODE << 16
    return info


def _replace(source, target):
    # type: (str, str) -> None
    if hasattr(os, "replace"):
        os.replace(source, target)
    else:  # pragma: no cover - Python 2
        if os.name == "nt" and os.path.exists(target):
            os.remove(target)
        os.rename(source, target)


def pack(source, archive, include_all=False):
    # type: (Path, Path, bool) -> Tuple[int, int, List[Tuple[Text, Text]]]
    """Write the files under ``source`` into the tool archive ``archive``.

    The archive depends only on the files' names and contents: entries are
    sorted by name, every entry gets the same date (1980-01-01) and mode
    (0644) and is deflated; folders get no entries of their own. The archive
    is written to a temporary file beside it, checked as :func:`findings`
    checks an archive, and moved into place only when nothing was found,
    so an existing archive is replaced only by a complete, clean one.

    Returns ``(files, bytes of content, left out)``, ``left out`` as
    :func:`collect` lists it. Raises :class:`PackError` (and writes
    nothing) when the archive's name does not end in ``.zarvel``, the
    folder holds no file to pack, a name could never be served (see
    :func:`refusals`), a file cannot be read, or :func:`findings` finds
    anything (an empty file, no ``index.html``, a reference that does not
    resolve); the message names every offending file, one per line.
    """
    archive = _path(archive)
    if not _shown(os.path.basename(archive)).endswith(ARCHIVE_SUFFIX):
        raise PackError("%s: the scheme serves only archives whose name ends "
                        "in %s" % (_shown(archive), ARCHIVE_SUFFIX))
    files, left_out = collect(source, include_all, skip=[archive])
    if not files:
        raise PackError("%s: no files to pack" % _shown(source))
    problems = refusals([name for name, _ in files])
    if problems:
        raise PackError("names the scheme could never serve:\n  " +
                        "\n  ".join(problems))

    folder = os.path.dirname(os.path.abspath(archive))
    handle, temporary = tempfile.mkstemp(prefix=str(".pack-"),
                                         suffix=str(".tmp"), dir=folder)
    total = 0
    try:
        with io.open(handle, "wb") as stream:
            with zipfile.ZipFile(stream, "w") as out:
                for name, path in files:
                    try:
                        with io.open(path, "rb") as source_file:
                            data = source_file.read()
                    except (IOError, OSError) as error:
                        raise PackError("%s: cannot be read (%s)"
                                        % (_shown(path), error))
                    total += len(data)
                    out.writestr(_entry(name), data)
        # What check would refuse in the archive, pack refuses to write.
        found = _archive_findings(temporary, left_out)
        if found:
            raise PackError(
                "%s not written: %d problem%s a page would meet:\n  %s"
                % (_shown(archive), len(found), "" if len(found) == 1 else "s",
                   "\n  ".join(_finding_lines(found))))
        os.chmod(temporary, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP |
                 stat.S_IROTH)
        _replace(temporary, archive)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    return len(files), total, left_out


# Stored and deflated: all the runtime's ZIP reader opens.
_OPENABLE_METHODS = (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)


def _raw_name(info):
    # type: (zipfile.ZipInfo) -> bytes
    """The entry's name as the bytes stored in the archive."""
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.filename.encode("cp437")


def check(archive):
    # type: (Path) -> Tuple[List[Tuple[Text, int]], List[Tuple[Text, Text]], List[Text]]
    """What a page can reach in ``archive``.

    Returns ``(reachable, unreachable, folders)``: ``reachable`` lists
    ``(name, size)`` of the entries the scheme serves, ``unreachable`` lists
    ``(name, reason)`` of the file entries it never serves, ``folders`` the
    folder entries (never served, and never needed). Raises
    :class:`UnusableArchive` when the file is missing, unreadable or no ZIP
    archive.
    """
    archive = _path(archive)
    try:
        zipped = zipfile.ZipFile(archive)
    except (IOError, OSError) as error:
        raise UnusableArchive("%s: cannot be read (%s)"
                              % (_shown(archive), error))
    except zipfile.BadZipfile:
        raise UnusableArchive("%s: not a ZIP archive" % _shown(archive))
    reachable = []  # type: List[Tuple[Text, int]]
    unreachable = []  # type: List[Tuple[Text, Text]]
    folders = []  # type: List[Text]
    first_of = {}  # type: Dict[Text, Text]
    blocked_by = None  # type: Optional[Text]
    with zipped:
        for info in zipped.infolist():
            name = info.filename
            if blocked_by is not None:
                unreachable.append((name, "after %s, which the reader "
                                    "cannot open: loading stops there"
                                    % blocked_by))
                continue
            if name.endswith("/") and info.file_size == 0:
                folders.append(name)
                continue
            if info.file_size == 0:
                unreachable.append((name, "empty: entries of size zero are "
                                    "never served"))
                continue
            if info.flag_bits & 0x1:
                blocked_by = name
                unreachable.append((name, "encrypted: read without a "
                                    "password, loading stops here"))
                continue
            if info.compress_type not in _OPENABLE_METHODS:
                blocked_by = name
                unreachable.append((name, "compressed with method %d, which "
                                    "the reader cannot open: loading stops "
                                    "here" % info.compress_type))
                continue
            try:
                text = _raw_name(info).decode("utf-8")
            except UnicodeDecodeError:
                unreachable.append((name, "name is not UTF-8"))
                continue
            pieces = text.replace("\\", "/").split("/")
            if any(piece in (".", "..") for piece in pieces):
                unreachable.append((name, "holds a '.' or '..' piece, which "
                                    "URLs resolve away"))
                continue
            key = text.lower()
            if key in first_of:
                unreachable.append((name, "differs from %s only in case: the "
                                    "first in the archive wins"
                                    % first_of[key]))
                continue
            try:
                zipped.read(info)
            except Exception as error:  # damaged data, bad CRC, unknown method
                unreachable.append((name, "cannot be read (%s)" % error))
                continue
            if "\\" in text:
                unreachable.append((name, "holds a backslash, which URLs read "
                                    "as '/'"))
                continue
            first_of[key] = name
            reachable.append((name, info.file_size))
    return reachable, unreachable, folders



# -- references between members -------------------------------------------

# The page a URL naming only the archive opens.
_INDEX = "index.html"
_HTML_SUFFIXES = (".html", ".htm", ".xhtml")
# "client:", "https:", "data:", "javascript:", "mailto:" ...
_HAS_SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*:")
_CSS_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)
_CSS_REFERENCE = re.compile(
    r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)"""
    r"""|@import\s+(?:"([^"]*)"|'([^']*)')""", re.IGNORECASE)


def _css_references(text, first_line=1):
    # type: (Text, int) -> References
    """``(line, reference)`` for each ``url()`` and ``@import`` of CSS."""
    # Comments blanked, their line breaks kept, so line numbers hold.
    text = _CSS_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    found = []  # type: References
    for match in _CSS_REFERENCE.finditer(text):
        reference = next(group for group in match.groups()
                         if group is not None)
        found.append((first_line + text.count("\n", 0, match.start()),
                      reference))
    return found


class _HtmlReferences(HTMLParser):
    """Collects ``(line, reference)`` from ``src`` and ``href`` attributes,
    ``style`` attributes and ``<style>`` elements."""

    def __init__(self):
        # type: () -> None
        HTMLParser.__init__(self)  # Python 2's is an old-style class
        self.found = []  # type: References
        self._in_style = False

    def handle_starttag(self, tag, attrs):
        # type: (str, List[Tuple[str, Optional[str]]]) -> None
        line = self.getpos()[0]
        for name, value in attrs:
            if value is None:
                continue
            if name in ("src", "href"):
                self.found.append((line, value))
            elif name == "style":
                self.found.extend(_css_references(value, line))
        self._in_style = tag == "style"

    def handle_startendtag(self, tag, attrs):
        # type: (str, List[Tuple[str, Optional[str]]]) -> None
        self.handle_starttag(tag, attrs)
        self._in_style = False

    def handle_endtag(self, tag):
        # type: (str) -> None
        self._in_style = False

    def handle_data(self, data):
        # type: (str) -> None
        if self._in_style:
            self.found.extend(_css_references(data, self.getpos()[0]))


def _references(name, data):
    # type: (Text, bytes) -> References
    """``(line, reference)`` for the local references a member makes."""
    lower = name.lower()
    text = data.decode("utf-8", "replace")
    if lower.endswith(".css"):
        return _css_references(text)
    if lower.endswith(_HTML_SUFFIXES):
        parser = _HtmlReferences()
        parser.feed(text)
        parser.close()
        return parser.found
    return []


def _target(member, reference):
    # type: (Text, Text) -> Optional[Text]
    """The archive name ``reference`` in ``member`` asks for, ``None`` for
    what the archive does not serve (URLs with a scheme, fragments of the
    page itself); raises ``ValueError`` for a path out of the archive."""
    reference = reference.strip()
    if not reference or reference.startswith("#") or \
            _HAS_SCHEME.match(reference) or reference.startswith("//"):
        return None
    path = reference.split("#", 1)[0].split("?", 1)[0].replace("\\", "/")
    if not path:
        return None  # "?x": the member itself
    if sys.version_info[0] == 2:  # pragma: no cover - unquote works on bytes there
        path = _unquote(path.encode("utf-8")).decode("utf-8", "replace")
    else:
        path = _unquote(path)
    if path.startswith("/"):
        raise ValueError("starts at the server's root, outside the archive: "
                         "write it relative to %s" % member)
    target = posixpath.normpath(posixpath.join(posixpath.dirname(member),
                                               path))
    if target == ".." or target.startswith("../"):
        raise ValueError("leads out of the archive")
    return target


def _left_out_why(target, left_out):
    # type: (Text, Iterable[Tuple[Text, Text]]) -> Optional[Text]
    for name, why in left_out:
        if target == name or (name.endswith("/") and target.startswith(name)):
            return why
    return None


def _reference_findings(zipped, reachable, unreachable, left_out):
    # type: (zipfile.ZipFile, List[Tuple[Text, int]], List[Tuple[Text, Text]], Iterable[Tuple[Text, Text]]) -> List[Tuple[Text, Text]]
    served = set(name for name, _ in reachable)
    by_case = dict((name.lower(), name) for name in served)
    never = set(name for name, _ in unreachable)
    found = []  # type: List[Tuple[Text, Text]]
    for member, _ in reachable:
        try:
            references = _references(member, zipped.read(member))
        except Exception as error:  # pragma: no cover - read just before
            found.append((member, "cannot be parsed (%s)" % error))
            continue
        for line, reference in references:
            where = "line %d: '%s'" % (line, reference)
            try:
                target = _target(member, reference)
            except ValueError as error:
                found.append((member, "%s %s" % (where, error)))
                continue
            if target is None or target in served:
                continue
            if target in never:
                why = "%s is in the archive but never served (see its own " \
                      "line)" % target
            elif target.lower() in by_case:
                why = "%s is not in the archive; %s is (names must match " \
                      "case-exactly)" % (target, by_case[target.lower()])
            else:
                why = "%s is not in the archive" % target
                left = _left_out_why(target, left_out)
                if left is not None:
                    why += " (left out: %s)" % left
            found.append((member, "%s: %s" % (where, why)))
    return found


def _archive_findings(archive, left_out=()):
    # type: (Path, Iterable[Tuple[Text, Text]]) -> List[Tuple[Text, Text]]
    reachable, unreachable, _ = check(archive)
    found = list(unreachable)
    if not any(name == _INDEX for name, _ in reachable):
        found.append((_INDEX, "not in the archive: it is the page a URL "
                      "naming only the archive opens (names must match "
                      "case-exactly)"))
    with zipfile.ZipFile(_path(archive)) as zipped:
        found.extend(_reference_findings(zipped, reachable, unreachable,
                                         left_out))
    return found


def findings(archive):
    # type: (Path) -> List[Tuple[Text, Text]]
    """Everything a page would meet in ``archive`` that it should not, as
    ``(name, what)`` in the order found: a name without the ``.zarvel``
    suffix (the scheme never opens such an archive), the file entries
    :func:`check` lists as unreachable (empty ones included), a missing
    ``index.html``, and every local ``src``/``href`` attribute, ``url()``
    and ``@import`` in HTML and CSS members that does not name a served
    member exactly (relative to the member that makes it; URLs with a
    scheme such as ``https:`` or ``data:``, ``//host`` URLs and
    ``#fragments`` are not followed; ``?query`` and ``#fragment`` are
    dropped). An empty list means a clean archive.

    Raises :class:`UnusableArchive` when there is no archive to look into.
    """
    shown = _shown(archive)
    found = []  # type: List[Tuple[Text, Text]]
    if not os.path.basename(shown).endswith(ARCHIVE_SUFFIX):
        found.append((shown, "the scheme serves only archives whose name "
                      "ends in %s" % ARCHIVE_SUFFIX))
    try:
        found.extend(_archive_findings(archive))
    except UnusableArchive as error:
        if found:
            raise UnusableArchive("%s; and %s" % (error, found[0][1]))
        raise
    return found


def _finding_lines(found):
    # type: (Iterable[Tuple[Text, Text]]) -> List[Text]
    return ["%s: %s" % (name, what) for name, what in found]


# -- the command line -------------------------------------------------------

# Spelled out (not _PY2) so that type checkers skip the Python 2 branch.
if sys.version_info[0] == 2:  # pragma: no cover - Python 2: text was encoded
    _NEWLINE = b"\n"
else:
    _NEWLINE = "\n"

# Exit statuses of pack and check.
EXIT_OK = 0
EXIT_FINDINGS = 1  # check found problems; pack refused and wrote nothing
EXIT_UNUSABLE = 2  # usage errors; check: no archive to look into


def _say(text, stream):
    # type: (Text, IO[str]) -> None
    if _PY2 and isinstance(text, unicode):  # type: ignore[name-defined]  # noqa: F821
        # A Python 2 pipe has no encoding: write UTF-8 bytes.
        text = text.encode(getattr(stream, "encoding", None) or "utf-8",
                           "replace")
    stream.write(text + _NEWLINE)


def pack_command(source, archive, include_all, out, err):
    # type: (Path, Path, bool, IO[str], IO[str]) -> int
    """``pack``: the exit status, messages written to ``out`` and ``err``."""
    try:
        files, total, left_out = pack(source, archive, include_all)
    except PackError as error:
        _say("error: %s" % error, err)
        return EXIT_FINDINGS
    for name, why in left_out:
        _say("left out %s: %s" % (name, why), err)
    _say("packed %d file%s (%d bytes) from %s into %s; left out %d"
         % (files, "" if files == 1 else "s", total, _shown(source),
            _shown(archive), len(left_out)), out)
    return EXIT_OK


def check_command(archive, out, err):
    # type: (Path, IO[str], IO[str]) -> int
    """``check``: the exit status, messages written to ``out`` and ``err``."""
    try:
        found = findings(archive)
        reachable, unreachable, folders = check(archive)
    except PackError as error:
        _say("error: %s" % error, err)
        return EXIT_UNUSABLE
    _say("%s: %d reachable, %d unreachable, %d folder entries, %d problem%s"
         % (_shown(archive), len(reachable), len(unreachable), len(folders),
            len(found), "" if len(found) == 1 else "s"), out)
    for name, size in reachable:
        _say("  ok    %s (%d bytes)" % (name, size), out)
    for line in _finding_lines(found):
        _say("  NOT   %s" % line, out)
    return EXIT_FINDINGS if found else EXIT_OK


def main(argv=None, out=None, err=None):
    # type: (Optional[Sequence[str]], Optional[IO[str]], Optional[IO[str]]) -> int
    """The command line, as ``python -m cef_zarvel_tools``: see
    :func:`cef_zarvel_tools.__main__.main`."""
    from .__main__ import main as command_line
    return command_line(argv, out, err)
