"""Expose, Unexpose and Emit as Python sees them, without starting the
runtime: argument checks and what Python's json module refuses."""
import pytest

import cef_zarvel


def test_expose_takes_callables_only():
    for function in (len, lambda: 1, type("Callable", (), {"__call__":
                                                           lambda self: 1})()):
        cef_zarvel.Expose("name", function)
    for not_callable in (None, 1, "text", [len]):
        with pytest.raises(TypeError, match="must be callable"):
            cef_zarvel.Expose("name", not_callable)


def test_unexpose_of_an_unknown_name_does_nothing():
    cef_zarvel.Unexpose("never exposed")
    cef_zarvel.Expose("once", len)
    cef_zarvel.Unexpose("once")
    cef_zarvel.Unexpose("once")


def test_expose_keeps_the_function_and_unexpose_lets_it_go():
    import gc
    import weakref

    class Function:
        def __call__(self):
            return 1
    function = Function()
    ref = weakref.ref(function)
    cef_zarvel.Expose("kept", function)
    del function
    gc.collect()
    assert ref() is not None
    cef_zarvel.Unexpose("kept")
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("payload, error", [
    (float("nan"), ValueError),
    ([1, float("inf")], ValueError),
    (object(), TypeError),
    ({(1, 2): 3}, TypeError),
    ("x" * (64 * 1024 * 1024), ValueError),  # 64 MiB + 2 quotes of JSON
])
def test_emit_raises_what_json_refuses_before_anything_is_sent(payload, error):
    # Through the type with no receiver: the payload is checked first.
    with pytest.raises(error):
        cef_zarvel.CefZarvelBrowser.Emit(None, "event", payload)


def test_emit_with_a_payload_json_takes_does_nothing_without_a_view():
    cef_zarvel.CefZarvelBrowser.Emit(None, "event", {"a": [1, 2.5, None]})
