"""Arrays a page passes to maya.call_python_callback reach the host's
callback as the conversion defines it, on the real page engine, along
every path an array can take there: numbers of every class (only 32-bit
integers are kept), holes, the kinds that are kept and those that are not,
nesting, long runs of numbers that travel in bulk with other kinds among
them, a sparse array of huge length and the element budget. The host runs
as a separate process (this file with --host) and reports what it got."""
import json
import os
import sys
import zipfile

import pytest

import host_process

BUDGET = 1 << 20  # kMaxConvertedElements

# name -> the script expression of the array the page sends
CASES = {
    "classes": "[0, -0, NaN, 1.5, 2147483647, 2147483648, -2147483648,"
               " -2147483649, Infinity, -Infinity, 4294967295, 7]",
    "holes": "[1, , 3, , ]",
    "leading-holes": "[, , 5]",
    "kinds": "[1, 2, 's', true, false, [3, [4, 't']], null, undefined, {},"
             " function () {}, 5]",
    "string-first": "['a', 1, 2, 3]",
    "nested-numbers": "[[1, 2, 3], [4.5, 5], []]",
    "getter": "(function () { var a = [1, 2, 3];"
              " Object.defineProperty(a, 1, {get: function () {"
              " ++getterCalls; return 9; }}); return a; })()",
    "long": "Array.from({length: 200000}, function (_, i) {"
            " return i * 7 - 350000; })",
    "long-with-kinds-inside": "(function () {"
            " var a = Array.from({length: 200000}, function (_, i) {"
            " return i; });"
            " a[150000] = 'x'; a[150001] = 0.5; delete a[150002];"
            " a[150003] = [1, -0]; a[199999] = true; return a; })()",
    "long-fractions-first": "Array.from({length: 150000}, function (_, i) {"
            " return i < 100000 ? i + 0.5 : -i; })",
    "sparse-huge": "(function () { var a = []; a[5000000] = 1;"
                   " return a; })()",
    "over-the-budget": "Array.from({length: %d}, function (_, i) {"
                       " return i; })" % (BUDGET + 5),
}

PAGE = """<!doctype html><html><head><meta charset="utf-8"><script>
var getterCalls = 0;
var cases = %(cases)s;
for (var name in cases)
  maya.call_python_callback(%(cb)d, [name, eval(cases[name])]);
maya.call_python_callback(%(cb)d, ["getter-calls", [getterCalls]]);
maya.call_python_callback(%(cb)d, ["done", []]);
</script></head><body></body></html>"""


def as_lists(value):
    if isinstance(value, tuple):
        return [as_lists(item) for item in value]
    return value


def host_main(workdir):
    import cef_zarvel
    import qt_host

    qt = qt_host.QtHost()
    got = {}
    cb = cef_zarvel.RegisterPyCallback(
        lambda name, value: got.__setitem__(name, as_lists(value)))
    archive = os.path.join(workdir, "arrays.zarvel")
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("index.html", PAGE % {"cases": json.dumps(CASES),
                                         "cb": cb})
    cef_zarvel.Initialize({
        "resources_dir_path": "", "locales_dir_path": "",
        "browser_subprocess_path": os.environ["ZARVEL_SUBPROCESS_PATH"]})
    parent = qt.window(320, 200)
    view = cef_zarvel.CreateBrowserSync(
        parent, "client://zarvel/" + archive + "/index.html")
    qt.pump_until(lambda: "done" in got)
    view.Close()
    cef_zarvel.Shutdown()
    return got


@pytest.fixture(scope="module")
def got(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("arrays"))


def test_only_32_bit_integers_of_the_numbers_are_kept(got):
    assert got["classes"] == [0, None, None, None, 2147483647, None,
                              -2147483648, None, None, None, None, 7]


def test_holes_stay_empty_and_trailing_ones_add_nothing(got):
    assert got["holes"] == [1, None, 3]
    assert got["leading-holes"] == [None, None, 5]


def test_strings_booleans_and_arrays_are_kept_the_rest_left_empty(got):
    assert got["kinds"] == [1, 2, "s", True, False, [3, [4, "t"]], None,
                            None, None, None, 5]
    assert got["string-first"] == ["a", 1, 2, 3]
    assert got["nested-numbers"] == [[1, 2, 3], [None, 5], []]


def test_an_element_getter_runs_once_and_gives_the_element(got):
    assert got["getter"] == [1, 9, 3]
    assert got["getter-calls"] == [1]


def test_long_number_arrays_arrive_whole(got):
    assert got["long"] == [i * 7 - 350000 for i in range(200000)]
    expected = list(range(200000))
    expected[150000:150004] = ["x", None, None, [1]]
    expected[199999] = True
    assert got["long-with-kinds-inside"] == expected
    assert got["long-fractions-first"] == (
        [None] * 100000 + [-i for i in range(100000, 150000)])


def test_a_huge_sparse_array_and_the_element_budget(got):
    # The budget ends the walk long before the sparse array's one element.
    assert got["sparse-huge"] == []
    # The budget counts the two elements of the call's own argument list.
    assert got["over-the-budget"] == list(range(BUDGET - 2))


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
