"""``python -m cef_zarvel_tools`` (installed: ``cef-zarvel-tools``): pack,
check and preview tool panels. See :func:`main`."""
from __future__ import absolute_import, division, print_function, unicode_literals

import argparse
import sys

from cef_zarvel_tools import __version__
from cef_zarvel_tools.packer import (EXIT_UNUSABLE, check_command,
                                     pack_command)

try:
    from typing import TYPE_CHECKING
except ImportError:  # pragma: no cover - Python 2 has no typing module
    TYPE_CHECKING = False
if TYPE_CHECKING:  # pragma: no cover
    from typing import IO, Optional, Sequence

# Native str: Python 2's argparse and print take byte strings.
__all__ = [str("main")]


def _parser():
    # type: () -> argparse.ArgumentParser
    parser = argparse.ArgumentParser(
        prog="python -m cef_zarvel_tools",
        description="Pack, check and preview cef_zarvel tool panels.",
        epilog="Exit status: 0 success; 1 pack refused (nothing written) or "
               "check found problems, or a previewed load failed; 2 usage "
               "errors, an archive check cannot read, a folder preview "
               "cannot show.")
    parser.add_argument("--version", action="version",
                        version="cef_zarvel_tools " + __version__)
    commands = parser.add_subparsers(dest="command")
    pack_parser = commands.add_parser(
        "pack", help="pack a folder into a deterministic tool archive; "
        "refuses (exit 1, nothing written) what check would report")
    pack_parser.add_argument("source", metavar="SRC_FOLDER")
    pack_parser.add_argument("archive", metavar="OUT.zarvel")
    pack_parser.add_argument(
        "--all", action="store_true", dest="include_all",
        help="also pack dot-files and editor backups")
    check_parser = commands.add_parser(
        "check", help="list what a page can reach in a tool archive and "
        "every problem it would meet (exit 1 when there are any)")
    check_parser.add_argument("archive", metavar="ARCHIVE.zarvel")
    preview_parser = commands.add_parser(
        "preview", help="show a panel's folder in a window, reloading as "
        "files are saved; the page's console goes to the terminal")
    preview_parser.add_argument("folder", metavar="FOLDER")
    preview_parser.add_argument(
        "--page", default="index.html",
        help="the page to open, relative to the folder (default index.html)")
    preview_parser.add_argument(
        "--exit-after-load", type=int, nargs="?", const=1, default=None,
        metavar="N", help="quit once N page loads (default 1) finished, "
        "with exit status 1 if any of them failed")
    preview_parser.add_argument(
        "--dev-tools", action="store_true",
        help="open the developer tools docked beside the page")
    return parser


def main(argv=None, out=None, err=None):
    # type: (Optional[Sequence[str]], Optional[IO[str]], Optional[IO[str]]) -> int
    """The command line; returns the exit status.

    - ``pack SRC_FOLDER OUT.zarvel [--all]``: 0 written; 1 refused, with
      every reason on stderr, one line each, and nothing written.
    - ``check ARCHIVE.zarvel``: 0 clean; 1 problems found, one line each
      naming the member; 2 no archive to look into (missing, unreadable,
      not a ZIP archive).
    - ``preview FOLDER [--page PAGE] [--exit-after-load [N]] [--dev-tools]``:
      0 when the
      window is closed (or after N loads); 1 when a load counted by
      ``--exit-after-load`` failed or the runtime did not start; 2 when
      the folder or page does not exist.
    - usage errors: 2. ``--version`` prints the version.
    """
    out = out or sys.stdout
    err = err or sys.stderr
    parser = _parser()
    options = parser.parse_args(argv)
    if options.command is None:
        parser.print_usage(err)
        return EXIT_UNUSABLE
    if options.command == "pack":
        return pack_command(options.source, options.archive,
                            options.include_all, out, err)
    if options.command == "check":
        return check_command(options.archive, out, err)
    # Qt is loaded only for the window.
    from cef_zarvel_tools.preview import preview
    return preview(options.folder, options.page, options.exit_after_load,
                   out, err, dev_tools=options.dev_tools)


if __name__ == "__main__":
    sys.exit(main())
