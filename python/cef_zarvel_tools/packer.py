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

import argparse
import fnmatch
import io
import os
import stat
import sys
import tempfile
import zipfile

from .urls import ARCHIVE_SUFFIX

# Native str names: Python 2 refuses unicode ones in "import *".
__all__ = [str(name) for name in [
    "PackError", "collect", "refusals", "pack", "check", "main", "FIXED_DATE",
    "FIXED_MODE", "EXCLUDED_PATTERNS"]]

_PY2 = sys.version_info[0] == 2

# Earliest date a ZIP header can hold; every entry gets it.
FIXED_DATE = (1980, 1, 1, 0, 0, 0)
# rw-r--r-- regular file, recorded as made on Unix.
FIXED_MODE = 0o100644
# Dot-files and dot-folders, and editor backups, are left out by default.
EXCLUDED_PATTERNS = (".*", "*~", "*.swp", "#*#")


class PackError(Exception):
    """A source folder or archive the packer will not write."""


# Python 2 off Windows names files with bytes, which the locale may not
# decode (LANG=C is ASCII): walk and open with bytes there and decode names
# as UTF-8 only for the archive and messages. Windows and Python 3 use text.
_BYTE_PATHS = _PY2 and os.name != "nt"


def _text(name):
    if isinstance(name, bytes):
        if _PY2:
            return name.decode(sys.getfilesystemencoding() or "utf-8")
        return os.fsdecode(name)
    return name


def _path(path):
    """``path`` as the file system calls take it."""
    if not _BYTE_PATHS:
        return _text(path)
    if isinstance(path, bytes):
        return path
    try:
        return path.encode(sys.getfilesystemencoding() or "utf-8")
    except UnicodeError:
        return path.encode("utf-8")


def _shown(path):
    """A path for messages: text, whatever it was given as."""
    if isinstance(path, bytes):
        try:
            return _text(path)
        except UnicodeError:
            return path.decode("utf-8", "replace")
    return path


def _escape_bytes(error):
    # Python 2's counterpart of "surrogateescape": each undecodable byte
    # becomes a lone surrogate, which refusals() reports as not UTF-8.
    bad = error.object[error.start:error.end]
    return "".join(unichr(0xDC00 + ord(b)) for b in bad), error.end  # noqa: F821


if _BYTE_PATHS:
    import codecs
    codecs.register_error(str("cef_zarvel_escape"), _escape_bytes)


def _member_name(relative):
    """The archive name of a relative file path."""
    if _BYTE_PATHS:
        return relative.decode("utf-8", "cef_zarvel_escape")
    return relative.replace(os.sep, "/")


def _has_lone_surrogate(name):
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
    return any(fnmatch.fnmatchcase(name, pattern)
               for pattern in EXCLUDED_PATTERNS)


def collect(source, include_all=False, skip=()):
    """The files to pack: a sorted list of ``(name in archive, file path)``
    and the number of entries left out.

    Walks ``source`` (symbolic links to folders are not followed); with
    ``include_all`` false, dot-files, dot-folders and editor backups
    (``*~``, ``*.swp``, ``.#*``, ``#*#``) are left out. Paths in ``skip``
    (the archive being written) are always left out.
    """
    source = _path(source)
    if not os.path.isdir(source):
        raise PackError("%s: not a folder" % _shown(source))
    skip = set(os.path.realpath(_path(path)) for path in skip)
    found = []
    skipped = 0
    for folder, folders, files in os.walk(source):
        if not include_all:
            kept = [name for name in folders if not _excluded(name)]
            skipped += len(folders) - len(kept)
            folders[:] = kept
        folders.sort()
        for name in files:
            path = os.path.join(folder, name)
            if (not include_all and _excluded(name)) or \
                    os.path.realpath(path) in skip:
                skipped += 1
                continue
            if not os.path.isfile(path):
                skipped += 1  # sockets, fifos, dangling links
                continue
            found.append((_member_name(os.path.relpath(path, source)), path))
    found.sort()
    return found, skipped


def _dots_and_blanks(piece):
    return piece.strip(". ") == ""


def refusals(names):
    """Why each name could never be served, as a list of messages (empty
    when all can): NUL characters, backslashes, ``..`` and other pieces made
    only of dots and blanks, names that are not UTF-8, and names that differ
    only in case (both are named)."""
    problems = []
    seen = {}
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
    info = zipfile.ZipInfo(name, date_time=FIXED_DATE)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3
    info.external_attr = FIXED_MODE << 16
    return info


def _replace(source, target):
    if hasattr(os, "replace"):
        os.replace(source, target)
    else:  # pragma: no cover - Python 2
        if os.name == "nt" and os.path.exists(target):
            os.remove(target)
        os.rename(source, target)


def pack(source, archive, include_all=False):
    """Write the files under ``source`` into the tool archive ``archive``.

    The archive depends only on the files' names and contents: entries are
    sorted by name, every entry gets the same date (1980-01-01) and mode
    (0644) and is deflated; folders get no entries of their own. The archive
    is written to a temporary file beside it and moved into place, so an
    existing archive is replaced only by a complete one.

    Returns ``(files, bytes of content, entries left out, names of empty
    files)``; empty files are packed but never served. Raises
    :class:`PackError` when the archive's name does not end in ``.zarvel``,
    the folder holds no file to pack, a name could never be served (see
    :func:`refusals`), or a file cannot be read.
    """
    archive = _path(archive)
    if not _shown(os.path.basename(archive)).endswith(ARCHIVE_SUFFIX):
        raise PackError("%s: the scheme serves only archives whose name ends "
                        "in %s" % (_shown(archive), ARCHIVE_SUFFIX))
    files, skipped = collect(source, include_all, skip=[archive])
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
    empty = []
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
                    if not data:
                        empty.append(name)
                    out.writestr(_entry(name), data)
        os.chmod(temporary, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP |
                 stat.S_IROTH)
        _replace(temporary, archive)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
    return len(files), total, skipped, empty


# Stored and deflated: all the runtime's ZIP reader opens.
_OPENABLE_METHODS = (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED)


def _raw_name(info):
    """The entry's name as the bytes stored in the archive."""
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.filename.encode("cp437")


def check(archive):
    """What a page can reach in ``archive``.

    Returns ``(reachable, unreachable, folders)``: ``reachable`` lists
    ``(name, size)`` of the entries the scheme serves, ``unreachable`` lists
    ``(name, reason)`` of the file entries it never serves, ``folders`` the
    folder entries (never served, and never needed). Raises
    :class:`PackError` when the file is missing or no ZIP archive.
    """
    archive = _path(archive)
    try:
        zipped = zipfile.ZipFile(archive)
    except (IOError, OSError) as error:
        raise PackError("%s: cannot be read (%s)" % (_shown(archive), error))
    except zipfile.BadZipfile:
        raise PackError("%s: not a ZIP archive" % _shown(archive))
    reachable, unreachable, folders = [], [], []
    first_of = {}
    blocked_by = None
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


def _say(text, stream):
    if _PY2 and isinstance(text, unicode):  # noqa: F821
        # A Python 2 pipe has no encoding: write UTF-8 bytes.
        text = text.encode(getattr(stream, "encoding", None) or "utf-8",
                           "replace")
    stream.write(text + ("\n" if not _PY2 else b"\n"))


def _print_check(archive, out):
    reachable, unreachable, folders = check(archive)
    _say("%s: %d reachable, %d unreachable, %d folder entries"
         % (_shown(archive), len(reachable), len(unreachable), len(folders)), out)
    for name, size in reachable:
        _say("  ok    %s (%d bytes)" % (name, size), out)
    for name, reason in unreachable:
        _say("  NOT   %s: %s" % (name, reason), out)
    return 1 if unreachable else 0


def main(argv=None, out=None, err=None):
    """The command line: ``pack SRC_FOLDER OUT.zarvel [--all]`` and
    ``check ARCHIVE.zarvel``. Returns the exit status: 0 on success, 1 when
    the packer refused or ``check`` found unreachable entries, 2 for usage
    errors."""
    out = out or sys.stdout
    err = err or sys.stderr
    parser = argparse.ArgumentParser(
        prog="python -m cef_zarvel_tools",
        description="Build and inspect cef_zarvel tool archives.")
    commands = parser.add_subparsers(dest="command")
    pack_parser = commands.add_parser(
        "pack", help="pack a folder into a deterministic tool archive")
    pack_parser.add_argument("source", metavar="SRC_FOLDER")
    pack_parser.add_argument("archive", metavar="OUT.zarvel")
    pack_parser.add_argument(
        "--all", action="store_true", dest="include_all",
        help="also pack dot-files and editor backups")
    check_parser = commands.add_parser(
        "check", help="list what a page can reach in a tool archive")
    check_parser.add_argument("archive", metavar="ARCHIVE.zarvel")
    options = parser.parse_args(argv)
    if options.command is None:
        parser.print_usage(err)
        return 2
    try:
        if options.command == "pack":
            files, total, skipped, empty = pack(
                options.source, options.archive, options.include_all)
            if empty:
                _say("warning: empty files are never served: %s"
                     % ", ".join(empty), err)
            _say("packed %d file%s (%d bytes) from %s into %s; left out %d"
                 % (files, "" if files == 1 else "s", total,
                    _shown(options.source), _shown(options.archive), skipped),
                 out)
            return 0
        return _print_check(options.archive, out)
    except PackError as error:
        _say("error: %s" % error, err)
        return 1
