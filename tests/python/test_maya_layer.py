"""The OpenMaya stand-in's MEL journal, seen from Python (openmaya_journal)."""
import os
import threading

import pytest

import openmaya_journal as journal


@pytest.fixture(autouse=True)
def empty_journal():
    journal.clear()
    journal.clear_failures()
    yield
    journal.clear_failures()
    journal.clear()


def test_module_loads_from_the_build_python_dir():
    assert os.path.basename(journal.__file__) == "openmaya_journal.so"
    assert os.path.basename(os.path.dirname(journal.__file__)) == "python"
    assert journal.entries() == []


def test_entries_record_text_flags_and_thread():
    calls = [("polySphere", False, False), ("select -cl", True, False),
             ("undoInfo -st true", False, True), ("print \"both\"", True, True)]
    for text, display, undo in calls:
        assert journal.execute_command(text, display=display, undo=undo) is True
    assert journal.execute_command("plain") is True

    entries = journal.entries()
    assert [tuple(e)[:3] for e in entries] == calls + [("plain", False, False)]
    for entry in entries:
        text, display, undo, thread = entry  # unpacks as four
        assert thread == threading.get_ident()
        assert entry.thread == thread and entry.text == text
        assert entry.failed is False

    journal.clear()
    assert journal.entries() == []


def test_text_beyond_the_basic_plane_is_intact():
    text = "print(\"\u65e5\u672c \U0001F600 \U00010348\");"
    journal.execute_command(text)
    assert journal.entries()[0].text == text


def test_thread_ident_and_order_per_thread():
    per_thread = 100
    idents = {}

    def issue(name):
        idents[name] = threading.get_ident()
        for i in range(per_thread):
            journal.execute_command(f"{name} {i}")

    threads = [threading.Thread(target=issue, args=(f"t{n}",)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    entries = journal.entries()
    assert len(entries) == 4 * per_thread
    seen = {name: [] for name in idents}
    for entry in entries:
        name, index = entry.text.split()
        assert entry.thread == idents[name]
        seen[name].append(int(index))
    assert all(indexes == list(range(per_thread)) for indexes in seen.values())


def test_failure_switches():
    journal.fail_next(2)
    journal.fail_command("deleteUI zarvelPanel")
    results = [journal.execute_command(text) for text in
               ["a", "b", "c", "deleteUI zarvelPanel", "deleteUI zarvelPanel "]]
    assert results == [False, False, True, False, True]
    assert [e.failed for e in journal.entries()] == [True, True, False, True, False]

    journal.clear_failures()
    assert journal.execute_command("deleteUI zarvelPanel") is True


def test_wait_for_commands_from_another_thread():
    assert journal.wait_for(0, timeout=0) is True
    assert journal.wait_for(1, timeout=0) is False
    producer = threading.Thread(
        target=lambda: [journal.execute_command("late") for _ in range(3)])
    producer.start()
    assert journal.wait_for(3, timeout=60) is True
    producer.join()
    assert len(journal.entries()) == 3


@pytest.mark.parametrize("call, error", [
    (lambda: journal.fail_next(-1), ValueError),
    (lambda: journal.fail_next("2"), TypeError),
    (lambda: journal.fail_command(None), TypeError),
    (lambda: journal.wait_for(-1), ValueError),
    (lambda: journal.wait_for(1, timeout=-0.5), ValueError),
    (lambda: journal.wait_for(1, timeout=float("nan")), ValueError),
    (lambda: journal.execute_command(b"bytes"), TypeError),
    (lambda: journal.execute_command("nul\0inside"), ValueError),
])
def test_bad_arguments_raise(call, error):
    with pytest.raises(error):
        call()
    assert journal.entries() == []
