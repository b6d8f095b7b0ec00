"""Answers from coroutines, on the real page engine: an exposed function that
is an `async def` (or returns another awaitable) answers maya.invoke when it
finishes. One that never suspends answers at once without any event loop;
one that suspends runs as a task of the asyncio loop running on the host's
main thread, with Qt's events handled inside it (as qasync does); without a
running loop (one merely set does not count) it rejects, clearly or with
asyncio's own error, and is closed; a page that leaves cancels its task.
Python 3 only; the host part is awaitable_answers_host.py.
"""
import os
import sys

import pytest

import host_process

pytestmark = pytest.mark.skipif(sys.version_info[0] < 3,
                                reason="coroutines need Python 3")

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                    "awaitable_answers_host.py")


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(HOST, tmp_path_factory.mktemp("host"),
                                 tools=())


def test_a_coroutine_that_never_suspends_answers_without_a_loop(seen):
    assert seen["no_loop_done"]
    assert seen["at_once"] == [{"ok": 42}]
    assert seen["raises_at_once"] == [{"error": ["PanelError",
                                                 "no such node"]}]


@pytest.mark.parametrize("key, fragments", [
    # Suspends on something that needs no loop: nothing would resume it.
    ("needs_loop", ["maya.invoke: 'needs_loop' suspended",
                    "no asyncio event loop is running",
                    "cef_zarvel.Deferred"]),
    # asyncio.sleep asks for the running loop: asyncio's own error.
    ("sleeps", ["no running event loop"]),
])
def test_without_a_running_loop_a_waiting_coroutine_rejects_and_is_closed(
        seen, key, fragments):
    [answer] = seen[key]
    name, message = answer["error"]
    assert name == "RuntimeError"
    assert message.startswith(fragments[0])
    for fragment in fragments[1:]:
        assert fragment in message
    assert seen[key + "_state"] == "CORO_CLOSED"
    assert seen[key + "_finally"] is True


def test_a_suspended_coroutine_is_answered_from_the_loop(seen):
    assert seen["panel_done"]
    assert seen["meanwhile"] == [{"ok": 4}]
    assert seen["slow"] == [{"ok": {"tag": "a"}}]
    assert seen["order"] == ["slow started", "double answered",
                             "slow finished"]


def test_an_exception_after_suspending_rejects(seen):
    assert seen["raises_late"] == [{"error": ["PanelError", "no such node"]}]


def test_any_awaitable_answers(seen):
    assert seen["future"] == [{"ok": "from a future"}]


def test_a_result_json_refuses_rejects_as_a_plain_functions_does(seen):
    [answer] = seen["bad_value"]
    name, message = answer["error"]
    assert name == "ValueError"
    assert message.startswith(
        "maya.invoke: the result of 'nan' cannot be sent as JSON:")


def test_a_loop_running_qt_inside_answers_too(seen):
    assert seen["inside"] == [{"ok": {"tag": "b"}}]


def test_a_page_that_leaves_cancels_its_task(seen):
    assert seen["held"] == "cancelled"
    assert seen["late"] == []
    assert seen["pending_tasks"] == 0


def test_no_coroutine_is_left_unawaited(seen):
    assert seen["warnings"] == []
