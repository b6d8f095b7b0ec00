"""URL builders of cef_zarvel_tools: the exact URLs for each path shape, and
the paths they refuse because the scheme could never serve them."""
import os

import pytest

from cef_zarvel_tools import archive_url, internal_url


@pytest.mark.parametrize("path,member,windows,url", [
    # POSIX absolute: the path's own slash follows the route's.
    ("/opt/tools/Rig.zarvel", "index.html", False,
     "client://zarvel//opt/tools/Rig.zarvel/index.html"),
    ("/opt/tools/Rig.zarvel", "ui/main.js", False,
     "client://zarvel//opt/tools/Rig.zarvel/ui/main.js"),
    ("/opt/a/../tools/./Rig.zarvel", "index.html", False,
     "client://zarvel//opt/tools/Rig.zarvel/index.html"),
    ("/opt/my tools/Rig Tool.zarvel", "a b.html", False,
     "client://zarvel//opt/my%20tools/Rig%20Tool.zarvel/a%20b.html"),
    ("/opt/\u00e9t\u00e9/\u5de5\u5177.zarvel", "\u00fc.html", False,
     "client://zarvel//opt/%C3%A9t%C3%A9/%E5%B7%A5%E5%85%B7.zarvel/%C3%BC.html"),
    ("/opt/100%/#1?.zarvel", "x.html", False,
     "client://zarvel//opt/100%25/%231%3F.zarvel/x.html"),
    ("/opt/a\\b/Rig.zarvel", "index.html", False,
     "client://zarvel//opt/a%5Cb/Rig.zarvel/index.html"),
    ("/opt/keep-._~!$&'()*+,;=:@/Rig.zarvel", "index.html", False,
     "client://zarvel//opt/keep-._~!$&'()*+,;=:@/Rig.zarvel/index.html"),
    (b"/opt/raw\xff/Rig.zarvel", "index.html", False,
     "client://zarvel//opt/raw%FF/Rig.zarvel/index.html"),
    # Members: "\" and leading slashes are the caller's slip, not a name.
    ("/opt/Rig.zarvel", "/ui\\main.js", False,
     "client://zarvel//opt/Rig.zarvel/ui/main.js"),
    # Windows: drive letters, backslashes, UNC shares.
    ("C:\\Studio\\Rig.zarvel", "ui/main.js", True,
     "client://zarvel/C:/Studio/Rig.zarvel/ui/main.js"),
    ("c:/Program Files/Studio/Rig.zarvel", "index.html", True,
     "client://zarvel/c:/Program%20Files/Studio/Rig.zarvel/index.html"),
    ("D:\\\u00dcbung\\..\\Werkzeug.zarvel", "index.html", True,
     "client://zarvel/D:/Werkzeug.zarvel/index.html"),
    ("\\\\server\\share\\Rig.zarvel", "index.html", True,
     "client://zarvel///server/share/Rig.zarvel/index.html"),
])
def test_archive_urls(path, member, windows, url):
    built = archive_url(path, member, windows=windows)
    assert built == url
    assert type(built) is str


def test_relative_paths_are_completed_against_the_working_directory(tmp_path,
                                                                    monkeypatch):
    monkeypatch.chdir(tmp_path)
    expected = "client://zarvel/" + str(tmp_path) + "/sub/Rig.zarvel/index.html"
    assert archive_url("sub/Rig.zarvel") == expected
    assert archive_url("other/../sub/Rig.zarvel") == expected


@pytest.mark.parametrize("path,member,windows,message", [
    ("/opt/Rig.zip", "index.html", False, "end"),
    ("/opt/Rig.ZARVEL", "index.html", False, "end"),
    ("/opt/old.zarvel/Rig.zarvel", "index.html", False, "divide"),
    ("/opt/Rig.zarvel", "", False, "empty"),
    ("/opt/Rig.zarvel", "/", False, "empty"),
    ("/opt/Rig.zarvel", "ui/../x.html", False, "'..'"),
    ("/opt/Rig.zarvel", "./x.html", False, "'.'"),
    ("/opt/R\0ig.zarvel", "index.html", False, "NUL"),
    ("/opt/Rig.zarvel", "a\0.html", False, "NUL"),
    ("", "index.html", False, "empty"),
    ("Studio\\Rig.zarvel", "index.html", os.name != "nt", "relative"),
])
def test_archive_urls_refuse_what_cannot_be_served(path, member, windows,
                                                   message):
    with pytest.raises(ValueError, match=message):
        archive_url(path, member, windows=windows)


def test_archive_url_given_a_folder_says_to_pack_it(tmp_path):
    folder = tmp_path / "my_tool"
    folder.mkdir()
    with pytest.raises(ValueError) as caught:
        archive_url(str(folder))
    message = str(caught.value)
    assert message.startswith("%r: the scheme serves only archives whose "
                              "name ends in '.zarvel'; " % str(folder))
    assert "is a folder: pack it first (python -m cef_zarvel_tools pack" \
        in message
    assert "internal_url()" in message


@pytest.mark.parametrize("build,path,expected", [
    (archive_url, "/opt/my tools/Rig.zarvel",
     "client://zarvel//opt/my%20tools/Rig.zarvel/index.html"),
    (internal_url, "panel/main page.html",
     "client://internal/panel/main%20page.html"),
])
def test_pathlib_paths_give_the_same_urls_as_text(build, path, expected):
    import pathlib
    assert build(pathlib.PurePosixPath(path)) == expected
    assert build(path) == expected


def test_archive_url_refuses_what_is_not_a_path():
    with pytest.raises(TypeError):
        archive_url(42)


@pytest.mark.parametrize("path,url", [
    ("panel/main.html", "client://internal/panel/main.html"),
    ("panel//main.html/", "client://internal/panel/main.html"),
    ("panel\\img\\logo.png", "client://internal/panel/img/logo.png"),
    ("my panel/\u00e9.html", "client://internal/my%20panel/%C3%A9.html"),
    ("a...b/c..", "client://internal/a...b/c.."),
])
def test_internal_urls(path, url):
    assert internal_url(path) == url


@pytest.mark.parametrize("path", [
    "", "/", "/etc/passwd", "\\x.html", "C:/x.html", "c:x.html",
    "//server/share/x.html", "../x.html", "a/../x.html", "a/./x.html",
    "a/.../x.html", "a/. ./x.html", "a/.. /x.html", "a\0b",
])
def test_internal_urls_refuse_paths_the_scheme_refuses(path):
    with pytest.raises(ValueError):
        internal_url(path)
