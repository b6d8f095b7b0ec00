"""The tool-archive packer and checker (python -m cef_zarvel_tools)."""
import os
import subprocess
import sys
import zipfile

import pytest

from cef_zarvel_tools import packer

PACKAGE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           "..", "..", "python")


def tool_cli(*args):
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", "cef_zarvel_tools"] +
                          list(args), env=env, capture_output=True, text=True,
                          timeout=60)


def make_tree(root, files):
    for name, data in files.items():
        path = os.path.join(str(root), *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


PANEL = {
    "index.html": b"<html>index</html>",
    "ui/main.js": b"console.log(1);\n" * 100,
    "ui/img/logo.png": bytes(range(256)),
    "\u00e9t\u00e9/caf\u00e9.css": b"body{}",
    ".git/config": b"secret",
    ".hidden.html": b"x",
    "ui/.#main.js": b"lock",
    "ui/main.js~": b"backup",
    "ui/.main.js.swp": b"swap",
    "ui/#main.js#": b"autosave",
}
PACKED = ["index.html", "ui/img/logo.png", "ui/main.js",
          "\u00e9t\u00e9/caf\u00e9.css"]


def test_pack_is_byte_identical_whatever_the_files_times_and_modes(tmp_path):
    make_tree(tmp_path / "a", PANEL)
    make_tree(tmp_path / "b", PANEL)
    # Different times, modes and creation order in the second copy.
    for number, name in enumerate(sorted(PANEL, reverse=True)):
        path = os.path.join(str(tmp_path / "b"), *name.split("/"))
        os.utime(path, (1e9 + number * 7777, 1.5e9 + number * 3333))
        os.chmod(path, 0o600 if number % 2 else 0o755)
    first = tmp_path / "one.zarvel"
    second = tmp_path / "two.zarvel"
    done = tool_cli("pack", str(tmp_path / "a"), str(first))
    assert done.returncode == 0, done.stderr
    assert done.stdout.count("\n") == 1
    assert "packed 4 files" in done.stdout and "left out 6" in done.stdout
    # Every file left out is named, with why.
    left_out = [line for line in done.stderr.splitlines()
                if line.startswith("left out ")]
    assert sorted(line.split(":")[0][len("left out "):] for line in left_out) \
        == sorted([".git/", ".hidden.html", "ui/#main.js#", "ui/.#main.js",
                   "ui/.main.js.swp", "ui/main.js~"])
    assert all("--all packs it" in line for line in left_out)
    assert tool_cli("pack", str(tmp_path / "b"), str(second)).returncode == 0
    assert first.read_bytes() == second.read_bytes()

    with zipfile.ZipFile(str(first)) as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == PACKED
        for info in infos:
            assert info.date_time == packer.FIXED_DATE
            assert info.external_attr >> 16 == packer.FIXED_MODE
            assert info.compress_type == zipfile.ZIP_DEFLATED
            expected = PANEL[info.filename]
            assert z.read(info) == expected


def test_pack_all_keeps_dot_files_and_backups(tmp_path):
    make_tree(tmp_path / "src", PANEL)
    out = tmp_path / "all.zarvel"
    assert tool_cli("pack", "--all", str(tmp_path / "src"),
                    str(out)).returncode == 0
    with zipfile.ZipFile(str(out)) as z:
        assert sorted(z.namelist()) == sorted(PANEL)


@pytest.mark.parametrize("names,named", [
    (["Index.html", "index.html"], ["Index.html", "index.html"]),
    (["ui/Main.js", "UI/main.js"], ["UI/main.js", "ui/Main.js"]),
    (["a/../b.html"], ["a/../b.html"]),
    (["a/./b.html"], ["a/./b.html"]),
    (["a/.../b.html"], ["a/.../b.html"]),
    (["a/. ./b.html"], ["a/. ./b.html"]),
    (["a\\b.html"], ["a\\b.html"]),
    (["a\0b.html"], ["a\\x00b.html"]),
    (["caf\udce9.html"], ["caf\\udce9.html"]),
])
def test_refusals_name_every_offending_name(names, named):
    problems = packer.refusals(names + ["fine.html"])
    assert len(problems) == 1
    for name in named:
        assert name in problems[0]
    assert "fine.html" not in problems[0]


def test_pack_refuses_case_duplicates_and_keeps_the_old_archive(tmp_path):
    make_tree(tmp_path / "src", {"Index.html": b"1", "index.html": b"2",
                                 "ok.js": b"3"})
    out = tmp_path / "tool.zarvel"
    out.write_bytes(b"the previous archive")
    done = tool_cli("pack", str(tmp_path / "src"), str(out))
    assert done.returncode == 1
    assert "Index.html and index.html" in done.stderr
    assert "Traceback" not in done.stderr
    assert out.read_bytes() == b"the previous archive"
    assert sorted(os.listdir(str(tmp_path))) == ["src", "tool.zarvel"]


@pytest.mark.parametrize("files,archive,message", [
    ({"index.html": b"x"}, "tool.zip", "ends in .zarvel"),
    ({".only-hidden": b"x"}, "tool.zarvel", "no files"),
])
def test_pack_refuses_archives_that_would_not_serve(tmp_path, files, archive,
                                                    message):
    make_tree(tmp_path / "src", files)
    done = tool_cli("pack", str(tmp_path / "src"), str(tmp_path / archive))
    assert done.returncode == 1
    assert message in done.stderr
    assert not (tmp_path / archive).exists()


def test_pack_writes_no_entry_for_itself_inside_the_source(tmp_path):
    make_tree(tmp_path, {"index.html": b"x"})
    out = tmp_path / "self.zarvel"
    assert tool_cli("pack", str(tmp_path), str(out)).returncode == 0
    assert tool_cli("pack", str(tmp_path), str(out)).returncode == 0
    with zipfile.ZipFile(str(out)) as z:
        assert z.namelist() == ["index.html"]


def test_an_empty_file_is_refused_and_the_old_archive_kept(tmp_path):
    # check reports an empty member, so pack does not write one.
    make_tree(tmp_path / "src", {"index.html": b"x", "blank.css": b""})
    out = tmp_path / "t.zarvel"
    out.write_bytes(b"the previous archive")
    done = tool_cli("pack", str(tmp_path / "src"), str(out))
    assert done.returncode == 1
    assert "  blank.css: empty" in done.stderr.splitlines()[1]
    assert out.read_bytes() == b"the previous archive"
    assert sorted(os.listdir(str(tmp_path))) == ["src", "t.zarvel"]


def write_raw_archive(path, entries):
    """entries: (name, data, encrypted). Encrypted entries are only marked so
    in the central directory, which is what readers consult first. A name
    ending in ".bz2" is compressed with bzip2."""
    with zipfile.ZipFile(str(path), "w") as z:
        for name, data, _ in entries:
            info = zipfile.ZipInfo(name)
            if name.endswith(".bz2"):
                info.compress_type = zipfile.ZIP_BZIP2
            z.writestr(info, data)
        for info, (_, _, encrypted) in zip(z.filelist, entries):
            if encrypted:
                info.flag_bits |= 0x1


def test_check_stops_at_an_entry_the_reader_cannot_open(tmp_path):
    archive = tmp_path / "bzip.zarvel"
    write_raw_archive(archive, [("index.html", b"x", 0),
                                ("data.bz2", b"y" * 100, 0),
                                ("late.html", b"z", 0)])
    reachable, unreachable, _ = packer.check(str(archive))
    assert reachable == [("index.html", 1)]
    reasons = dict(unreachable)
    assert "method 12" in reasons["data.bz2"]
    assert "data.bz2" in reasons["late.html"]


def test_check_lists_what_a_page_reaches_and_flags_the_rest(tmp_path):
    archive = tmp_path / "mixed.zarvel"
    write_raw_archive(archive, [
        ("ui/", b"", 0),
        ("index.html", b"<html></html>", 0),
        ("empty.css", b"", 0),
        ("Main.js", b"first", 0),
        ("main.js", b"second", 0),
        ("a/../b.html", b"x", 0),
        ("secret.js", b"hidden", 1),
        ("after.html", b"late", 0),
    ])
    reachable, unreachable, folders = packer.check(str(archive))
    assert reachable == [("index.html", 13), ("Main.js", 5)]
    assert folders == ["ui/"]
    reasons = dict(unreachable)
    assert sorted(reasons) == ["a/../b.html", "after.html", "empty.css",
                               "main.js", "secret.js"]
    assert "size zero" in reasons["empty.css"]
    assert "Main.js" in reasons["main.js"] and "first" in reasons["main.js"]
    assert "'..'" in reasons["a/../b.html"]
    assert "encrypted" in reasons["secret.js"]
    assert "secret.js" in reasons["after.html"]

    done = tool_cli("check", str(archive))
    assert done.returncode == 1
    assert "2 reachable, 5 unreachable" in done.stdout
    assert "  ok    index.html (13 bytes)" in done.stdout


def test_check_of_a_packed_panel_finds_everything_reachable(tmp_path):
    make_tree(tmp_path / "src", PANEL)
    out = tmp_path / "panel.zarvel"
    assert tool_cli("pack", str(tmp_path / "src"), str(out)).returncode == 0
    done = tool_cli("check", str(out))
    assert done.returncode == 0, done.stdout
    assert "4 reachable, 0 unreachable" in done.stdout


@pytest.mark.parametrize("content,message", [
    (None, "cannot be read"),
    (b"not a zip at all", "not a ZIP archive"),
])
def test_check_reports_unreadable_archives_without_a_traceback(tmp_path,
                                                               content,
                                                               message):
    archive = tmp_path / "broken.zarvel"
    if content is not None:
        archive.write_bytes(content)
    done = tool_cli("check", str(archive))
    assert done.returncode == 2
    assert message in done.stderr and "Traceback" not in done.stderr


@pytest.mark.parametrize("exists,code,messages", [
    (True, 1, ["ends in .zarvel"]),
    (False, 2, ["cannot be read", "ends in .zarvel"]),
])
def test_check_says_when_the_name_lacks_the_suffix(tmp_path, exists, code,
                                                   messages):
    archive = tmp_path / "tool.zip"
    if exists:
        write_raw_archive(archive, [("index.html", b"<html></html>", 0)])
    done = tool_cli("check", str(archive))
    assert done.returncode == code
    said = done.stdout if exists else done.stderr
    for message in messages:
        assert message in said
    if exists:
        assert "  NOT   %s: " % archive in said


# (files, findings as (member, part of the message)); no findings: clean.
CASES = {
    "relative references with query and fragment": ({
        "index.html": b'<link rel="stylesheet" href="ui/a.css?v=1#x">'
                      b'<a href="ui/page.html#part">p</a>',
        "ui/a.css": b"body { background: url('../img/b.png') }",
        "ui/page.html": b'<script src="../app.js"></script>',
        "app.js": b"1", "img/b.png": b"p"}, []),
    "what the archive does not serve": ({
        "index.html": b'<a href="#top">t</a><img src="data:image/png;base64,A">'
                      b'<script src="https://cdn.example/x.js"></script>'
                      b'<a href="//host/x">h</a><a href="mailto:a@b">m</a>'
                      b'<a href="javascript:void 0">j</a><a href="?q">q</a>'},
        []),
    "escaped names and comments": ({
        "index.html": b'<img src="my%20pic.png">',
        "my pic.png": b"p", "a.css": b"/* url(gone.png) */ a { }"}, []),
    "a missing script": ({
        "index.html": b'<html>\n<script src="app.js"></script>'},
        [("index.html", "line 2: 'app.js': app.js is not in the archive")]),
    "case that differs": ({
        "index.html": b'<img src="Logo.png">', "logo.png": b"p"},
        [("index.html", "Logo.png is not in the archive; logo.png is")]),
    "relative to the referencing member": ({
        "index.html": b"x", "ui/page.html": b'<script src="app.js"></script>',
        "app.js": b"1"},
        [("ui/page.html", "ui/app.js is not in the archive")]),
    "url() and @import in CSS": ({
        "index.html": b"x",
        "ui/a.css": b'@import "b.css";\n.x { background: url(gone.png) }'},
        [("ui/a.css", "line 1: 'b.css': ui/b.css is not"),
         ("ui/a.css", "line 2: 'gone.png': ui/gone.png is not")]),
    "style attributes and elements": ({
        "index.html": b'<div style="background: url(a.png)"></div>'
                      b"<style>p { background: url('b.png') }</style>"},
        [("index.html", "a.png is not in the archive"),
         ("index.html", "b.png is not in the archive")]),
    "paths out of the archive": ({
        "index.html": b'<script src="../x.js"></script>'
                      b'<script src="/y.js"></script>'},
        [("index.html", "'../x.js' leads out of the archive"),
         ("index.html", "'/y.js' starts at the server's root")]),
    "no index page": ({"main.html": b"x"},
                      [("index.html", "not in the archive")]),
    "an empty member": ({"index.html": b"x", "blank.css": b""},
                        [("blank.css", "empty")]),
    "a reference to an empty member": ({
        "index.html": b'<link rel="stylesheet" href="blank.css">',
        "blank.css": b""},
        [("blank.css", "empty"),
         ("index.html", "blank.css is in the archive but never served")]),
}


def finding_lines(text, prefix):
    return [line[len(prefix):] for line in text.splitlines()
            if line.startswith(prefix)]


def assert_findings(lines, expected):
    assert len(lines) == len(expected), lines
    for member, part in expected:
        assert any(line.startswith(member + ": ") and part in line
                   for line in lines), (member, part, lines)


@pytest.mark.parametrize("case", sorted(CASES))
def test_check_reports_each_problem_on_a_line_naming_the_member(tmp_path,
                                                                case):
    files, expected = CASES[case]
    archive = tmp_path / "tool.zarvel"
    write_raw_archive(archive, [(name, data, 0)
                                for name, data in sorted(files.items())])
    done = tool_cli("check", str(archive))
    assert done.returncode == (1 if expected else 0), done.stdout
    assert_findings(finding_lines(done.stdout, "  NOT   "), expected)


@pytest.mark.parametrize("case", sorted(CASES))
def test_pack_refuses_what_check_reports(tmp_path, case):
    files, expected = CASES[case]
    make_tree(tmp_path / "src", files)
    archive = tmp_path / "tool.zarvel"
    done = tool_cli("pack", str(tmp_path / "src"), str(archive))
    if not expected:
        assert done.returncode == 0, done.stderr
        assert tool_cli("check", str(archive)).returncode == 0
        return
    assert done.returncode == 1
    assert_findings(finding_lines(done.stderr, "  "), expected)
    assert sorted(os.listdir(str(tmp_path))) == ["src"]


def test_a_reference_to_a_left_out_file_says_why(tmp_path):
    make_tree(tmp_path / "src", {
        "index.html": b'<script src=".config/settings.js"></script>',
        ".config/settings.js": b"1"})
    done = tool_cli("pack", str(tmp_path / "src"), str(tmp_path / "t.zarvel"))
    assert done.returncode == 1
    assert "(left out: dot-folder; --all packs it)" in done.stderr
    done = tool_cli("pack", "--all", str(tmp_path / "src"),
                    str(tmp_path / "t.zarvel"))
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("args,code,stream,text", [
    (["--version"], 0, "stdout", "cef_zarvel_tools "),
    ([], 2, "stderr", "usage:"),
    (["pack"], 2, "stderr", "usage:"),
    (["--help"], 0, "stdout", "Exit status:"),
])
def test_the_command_line_exit_statuses(args, code, stream, text):
    done = tool_cli(*args)
    assert done.returncode == code
    assert text in getattr(done, stream)
