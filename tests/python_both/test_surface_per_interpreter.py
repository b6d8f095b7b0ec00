"""Where the module's surface depends on the interpreter, checked under the
one the build uses, without starting the runtime: which text types the
bindings take, integers and their range, the order in which Initialize
reads its keys, ids and references of the callback registry, and a method
called with None as its receiver."""
import gc
import sys
import unittest

import cef_zarvel

PY2 = sys.version_info[0] == 2
if PY2:
    BYTE_TEXT, OTHER_TEXT = b"x", u"x"  # str taken, unicode refused
    LONG = long  # noqa: F821
else:
    BYTE_TEXT, OTHER_TEXT = b"x", "x"  # both taken
    LONG = int

Browser = cef_zarvel.CefZarvelBrowser
# The methods as the type stores them, reachable under both interpreters.
STORED = Browser.__dict__


def is_argument_error(error):
    return isinstance(error, TypeError) and \
        type(error).__name__ == "ArgumentError"


class Text(unittest.TestCase):
    # (method, arguments after the text)
    TEXT_METHODS = [("ExecuteJavascript", ()), ("RegisterStartupCode", ()),
                    ("LoadURL", ())]

    def test_byte_strings_are_text(self):
        for name, rest in self.TEXT_METHODS:
            self.assertIsNone(STORED[name](None, BYTE_TEXT, *rest), name)

    def test_unicode_is_refused_under_python_2_only(self):
        for name, rest in self.TEXT_METHODS:
            if PY2:
                with self.assertRaises(TypeError) as caught:
                    STORED[name](None, OTHER_TEXT, *rest)
                self.assertTrue(is_argument_error(caught.exception), name)
                # The bindings' message lists the accepted signature.
                self.assertIn("did not match C++ signature",
                              str(caught.exception))
            else:
                self.assertIsNone(STORED[name](None, OTHER_TEXT, *rest))

    def test_initialize_refuses_unicode_values_under_python_2(self):
        settings = {"resources_dir_path": BYTE_TEXT,
                    "locales_dir_path": OTHER_TEXT,
                    "browser_subprocess_path": 5}
        # Python 3 takes str and stops at the number; Python 2 stops at the
        # unicode value. Neither starts anything.
        with self.assertRaises(TypeError):
            cef_zarvel.Initialize(settings)
        self.assertFalse(cef_zarvel.IsInitialized())


class Integers(unittest.TestCase):
    def test_int_and_long_are_integers_in_range(self):
        self.assertIsNone(cef_zarvel.UnregisterPyCallback(LONG(4294967295)))
        self.assertIsNone(cef_zarvel.UnregisterPyCallback(7))
        self.assertIsNone(STORED["Resize"](None, LONG(1), 2, LONG(3), 4))

    def test_out_of_range_is_overflow_for_int_and_long(self):
        cases = [
            (cef_zarvel.UnregisterPyCallback, (-1,)),
            (cef_zarvel.UnregisterPyCallback, (LONG(2) ** 32,)),
            (cef_zarvel.CreateBrowserSync, (LONG(2) ** 31, None)),
            (cef_zarvel.CreateBrowserSync, (-2 ** 31 - 1, None)),
            (STORED["Resize"], (None, 0, 0, 0, 2 ** 31)),
        ]
        for function, args in cases:
            with self.assertRaises(OverflowError, msg=repr(args)):
                function(*args)


class Initialize(unittest.TestCase):
    class Recording(dict):
        def __init__(self, *args, **kwargs):
            dict.__init__(self, *args, **kwargs)
            self.read = []

        def __getitem__(self, key):
            self.read.append(key)
            return dict.__getitem__(self, key)

    def test_one_key_error_names_every_missing_key(self):
        cases = [
            ({}, "resources_dir_path, locales_dir_path, "
                 "browser_subprocess_path"),
            ({"resources_dir_path": b"r"},
             "locales_dir_path, browser_subprocess_path"),
            ({"resources_dir_path": b"r", "locales_dir_path": b"l"},
             "browser_subprocess_path"),
            ({"locales_dir_path": b"l", "browser_subprocess_path": b"s"},
             "resources_dir_path"),
        ]
        for settings, missing in cases:
            recording = self.Recording(settings)
            with self.assertRaises(KeyError) as caught:
                cef_zarvel.Initialize(recording)
            self.assertTrue(caught.exception.args[0].startswith(
                "cef_zarvel.Initialize: the settings lack %s (" % missing),
                caught.exception.args)
            self.assertEqual(recording.read, [])
        self.assertFalse(cef_zarvel.IsInitialized())


class Registry(unittest.TestCase):
    def test_ids_count_up_as_int_and_hold_one_reference(self):
        class Target(object):
            pass
        target = Target()
        before = sys.getrefcount(target)
        first = cef_zarvel.RegisterPyCallback(target)
        second = cef_zarvel.RegisterPyCallback(target)
        self.assertIs(type(first), int)
        self.assertEqual(second, first + 1)
        self.assertEqual(sys.getrefcount(target), before + 2)
        cef_zarvel.UnregisterPyCallback(first)
        cef_zarvel.UnregisterPyCallback(LONG(second))
        gc.collect()
        self.assertEqual(sys.getrefcount(target), before)
        # Ids are never given again.
        self.assertEqual(cef_zarvel.RegisterPyCallback(None), second + 1)


class NoneReceiver(unittest.TestCase):
    CALLS = [("Resize", (1, 2, 3, 4)), ("Close", ()), ("Reload", ()),
             ("ExecuteJavascript", (b"x",)), ("ShowDevTools", (0,)),
             ("RegisterStartupCode", (b"x",)), ("UnregisterStartupCode", ()),
             ("LoadURL", (b"x",)), ("SetLoadHandler", (None,)),
             ("SetConsoleHandler", (None,))]

    def test_a_method_reached_with_none_does_nothing(self):
        for name, args in self.CALLS:
            self.assertIsNone(STORED[name](None, *args), name)

    def test_through_the_type(self):
        for name, args in self.CALLS:
            method = getattr(Browser, name)
            if PY2:
                # An unbound method checks its receiver before the module
                # sees the call.
                with self.assertRaises(TypeError) as caught:
                    method(None, *args)
                self.assertIn("unbound method", str(caught.exception))
                self.assertFalse(is_argument_error(caught.exception))
            else:
                self.assertIsNone(method(None, *args), name)


if __name__ == "__main__":
    unittest.main()
