"""The module's Python surface, checked without starting the runtime."""
import re

import pytest

import cef_zarvel

FUNCTIONS = ["Initialize", "Shutdown", "CreateBrowserSync",
             "RegisterPyCallback", "UnregisterPyCallback"]
METHODS = ["Resize", "Close", "Reload", "ExecuteJavascript", "ShowDevTools",
           "RegisterStartupCode", "UnregisterStartupCode"]
# Added beside the original surface, registered after it.
ADDED_FUNCTIONS = ["Expose", "Unexpose", "ExposedNames", "IsInitialized",
                   "KeepSpareView"]
ADDED_METHODS = ["Emit", "LoadURL", "SetLoadHandler", "SetConsoleHandler",
                 "Expose", "Unexpose", "ExposedNames", "SetTitleHandler",
                 "SetDevToolsHandler", "DockDevTools", "CloseDevTools"]
# Types added after the functions.
ADDED_TYPES = ["Deferred"]


def test_names_are_registered_type_first_then_functions_in_order():
    public = [name for name in vars(cef_zarvel) if not name.startswith("_")]
    assert public == (["CefZarvelBrowser"] + FUNCTIONS + ADDED_FUNCTIONS +
                      ADDED_TYPES)
    methods = [name for name in vars(cef_zarvel.CefZarvelBrowser)
               if not name.startswith("_")]
    assert methods == METHODS + ADDED_METHODS


def test_nothing_has_a_docstring():
    assert cef_zarvel.CefZarvelBrowser.__doc__ is None
    for name in FUNCTIONS + ADDED_FUNCTIONS:
        assert getattr(cef_zarvel, name).__doc__ is None, name
    for name in METHODS + ADDED_METHODS:
        assert getattr(cef_zarvel.CefZarvelBrowser, name).__doc__ is None, name


def test_the_type_cannot_be_instantiated():
    with pytest.raises(RuntimeError, match="cannot be instantiated"):
        cef_zarvel.CefZarvelBrowser()


@pytest.mark.parametrize("call", [
    lambda: cef_zarvel.Initialize(settings={}),
    lambda: cef_zarvel.CreateBrowserSync(parent=0, url="x"),
    lambda: cef_zarvel.CreateBrowserSync(0, address="x"),
    lambda: cef_zarvel.RegisterPyCallback(callable=len),
    lambda: cef_zarvel.UnregisterPyCallback(id=0),
    lambda: cef_zarvel.CefZarvelBrowser.Resize(None, 0, 0, 0, height=1),
    lambda: cef_zarvel.CefZarvelBrowser.ExecuteJavascript(None, code="x"),
    lambda: cef_zarvel.CefZarvelBrowser.LoadURL(None, url="x"),
    lambda: cef_zarvel.CefZarvelBrowser.SetLoadHandler(None, handler=None),
    lambda: cef_zarvel.CefZarvelBrowser.SetConsoleHandler(None, handler=None),
])
def test_keyword_arguments_are_rejected(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value).__name__ == "ArgumentError"


@pytest.mark.parametrize("call", [
    lambda: cef_zarvel.CreateBrowserSync(parent=0, url="x"),
    lambda: cef_zarvel.CreateBrowserSync(0, url=5),
    lambda: cef_zarvel.CreateBrowserSync("0", None),
])
def test_create_browser_errors_name_its_parameters(call):
    # The only function with named parameters: its URL's type was unreadable.
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value).endswith(
        "did not match C++ signature:\n"
        "    CreateBrowserSync(int parent_window, cef_zarvel::str_or_None url)")


@pytest.mark.parametrize("call", [
    lambda: cef_zarvel.CreateBrowserSync(parent_window=0, url="x"),
    lambda: cef_zarvel.CreateBrowserSync(0, url=None),
])
def test_create_browser_takes_its_parameters_by_name(call):
    # Valid arguments reach the function: before Initialize it says so.
    with pytest.raises(RuntimeError, match="call Initialize first"):
        call()


@pytest.mark.parametrize("call", [
    lambda: cef_zarvel.Initialize(),
    lambda: cef_zarvel.Initialize([]),
    lambda: cef_zarvel.Initialize({}, {}),
    lambda: cef_zarvel.Shutdown(1),
    lambda: cef_zarvel.CreateBrowserSync(0),
    lambda: cef_zarvel.CreateBrowserSync("0", "x"),
    lambda: cef_zarvel.CreateBrowserSync(0, 5),
    lambda: cef_zarvel.CreateBrowserSync(1.5, "x"),
    lambda: cef_zarvel.UnregisterPyCallback("0"),
    lambda: cef_zarvel.RegisterPyCallback(),
])
def test_wrong_arguments_raise_the_bindings_error(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value).__name__ == "ArgumentError"


def lacking(error):
    """The keys a KeyError of Initialize names as missing, in its order."""
    message = error.args[0]
    match = re.match(r"cef_zarvel\.Initialize: the settings lack ([a-z_, ]+) \(",
                     message)
    assert match, message
    return match.group(1).split(", ")


@pytest.mark.parametrize("settings,missing", [
    ({}, ["resources_dir_path", "locales_dir_path",
          "browser_subprocess_path"]),
    ({"resources_dir_path": "r"}, ["locales_dir_path",
                                   "browser_subprocess_path"]),
    ({"resources_dir_path": "r", "locales_dir_path": "l"},
     ["browser_subprocess_path"]),
    ({"locales_dir_path": "l", "browser_subprocess_path": "s"},
     ["resources_dir_path"]),
])
def test_missing_keys_raise_one_key_error_naming_them_all(settings, missing):
    with pytest.raises(KeyError) as caught:
        cef_zarvel.Initialize(settings)
    assert lacking(caught.value) == missing
    # It says what each key is for and what fills them in.
    message = caught.value.args[0]
    for what in (".pak files", "helper executable", "ensure_runtime()"):
        assert what in message


class RecordingDict(dict):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.read = []

    def __getitem__(self, key):
        self.read.append(key)
        return super().__getitem__(key)


def test_a_missing_key_is_reported_before_any_value_is_read():
    settings = RecordingDict(resources_dir_path="r", locales_dir_path=b"l")
    with pytest.raises(KeyError) as caught:
        cef_zarvel.Initialize(settings)
    assert lacking(caught.value) == ["browser_subprocess_path"]
    assert settings.read == []


def test_values_are_read_in_order():
    settings = RecordingDict(resources_dir_path="r", locales_dir_path=b"l",
                             browser_subprocess_path=5)
    with pytest.raises(TypeError):
        cef_zarvel.Initialize(settings)
    assert settings.read == ["resources_dir_path", "locales_dir_path",
                             "browser_subprocess_path"]


@pytest.mark.parametrize("bad", [1, None, 2.5, ["a"], bytearray(b"a")])
def test_a_value_that_is_not_text_raises_type_error_and_stops_reading(bad):
    settings = RecordingDict(resources_dir_path="r", locales_dir_path=bad,
                             browser_subprocess_path="s")
    with pytest.raises(TypeError) as caught:
        cef_zarvel.Initialize(settings)
    assert settings.read == ["resources_dir_path", "locales_dir_path"]
    assert str(caught.value) == (
        "cef_zarvel.Initialize: locales_dir_path must be text (a path as "
        "str), not %s" % type(bad).__name__)


def test_the_dictionary_is_only_read():
    settings = {"resources_dir_path": "r", "locales_dir_path": "l"}
    before = dict(settings)
    with pytest.raises(KeyError):
        cef_zarvel.Initialize(settings)
    assert settings == before


def test_create_browser_before_initialize_raises_runtime_error():
    with pytest.raises(RuntimeError, match="Initialize"):
        cef_zarvel.CreateBrowserSync(0, "client://internal/index.html")


@pytest.mark.parametrize("parent", [2147483648, 2 ** 40, -2147483649])
def test_parent_windows_outside_32_bits_overflow(parent):
    with pytest.raises(OverflowError):
        cef_zarvel.CreateBrowserSync(parent, None)


@pytest.mark.parametrize("value", [-1, 2 ** 32, -2 ** 40])
def test_unregister_rejects_ids_outside_unsigned_32_bits(value):
    with pytest.raises(OverflowError):
        cef_zarvel.UnregisterPyCallback(value)


def test_register_accepts_any_object_and_returns_an_id():
    first = cef_zarvel.RegisterPyCallback(42)
    second = cef_zarvel.RegisterPyCallback(None)
    assert type(first) is int and type(second) is int
    assert second == first + 1
    cef_zarvel.UnregisterPyCallback(first)
    cef_zarvel.UnregisterPyCallback(first)  # unknown by now: ignored
    cef_zarvel.UnregisterPyCallback(4294967295)
    assert cef_zarvel.RegisterPyCallback(len) == second + 1


@pytest.mark.parametrize("method,args", [
    ("Resize", (1, 2, 3, 4)), ("Close", ()), ("Reload", ()),
    ("ExecuteJavascript", ("x",)), ("ShowDevTools", (0,)),
    ("RegisterStartupCode", ("x",)), ("UnregisterStartupCode", ()),
    ("LoadURL", ("x",)), ("SetLoadHandler", (len,)),
    ("SetLoadHandler", (None,)), ("SetConsoleHandler", (len,)),
    ("SetConsoleHandler", (None,)),
])
def test_methods_called_with_none_as_receiver_do_nothing(method, args):
    assert getattr(cef_zarvel.CefZarvelBrowser, method)(None, *args) is None


@pytest.mark.parametrize("method", ["SetLoadHandler", "SetConsoleHandler"])
@pytest.mark.parametrize("handler", [5, "print", [len]])
def test_a_handler_that_is_not_callable_is_a_type_error(method, handler):
    with pytest.raises(TypeError, match=method + " takes a callable or None"):
        getattr(cef_zarvel.CefZarvelBrowser, method)(None, handler)


@pytest.mark.parametrize("call", [
    lambda: cef_zarvel.IsInitialized(1),
    lambda: cef_zarvel.CefZarvelBrowser.LoadURL(None),
    lambda: cef_zarvel.CefZarvelBrowser.LoadURL(None, 5),
    lambda: cef_zarvel.CefZarvelBrowser.SetLoadHandler(None),
])
def test_lifecycle_calls_with_wrong_arguments_raise_the_bindings_error(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert type(caught.value).__name__ == "ArgumentError"


def test_is_initialized_is_false_before_initialize():
    assert cef_zarvel.IsInitialized() is False
