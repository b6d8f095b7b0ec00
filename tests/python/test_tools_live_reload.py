"""Live reload of BrowserWidget(watch=...) on the real page engine: a saved
style sheet is swapped into the page, which keeps its state; any other
change reloads the page. The host runs as a separate process (this file
with --host) and reports what it saw; the page reports through maya.mel."""
import json
import os
import sys

import pytest

import host_process

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE_DIR = os.path.join(HERE, "..", "..", "python")

PAGE = ("<html><head><link rel='stylesheet' href='style.css'></head><body>"
        "<script>var kept = String(Math.random()).slice(2);"
        "maya.mel('loaded ' + kept);</script></body></html>")


def style(color):
    return "body { color: rgb(%s); }\n" % color


def host_main(workdir):
    import openmaya_journal as journal

    import qt_host
    from cef_zarvel_tools import BrowserWidget, ensure_runtime, internal_url

    qt = qt_host.QtHost()
    folder = os.path.join(workdir, "panel")
    os.makedirs(folder)
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(PAGE)
    with open(os.path.join(folder, "style.css"), "w") as f:
        f.write(style("1, 2, 3"))
    os.environ["CEF_ZARVEL_INTERNAL"] = folder
    ensure_runtime()
    heard = []  # every journal line, in order

    def take():
        heard.extend(entry.text for entry in journal.entries())
        journal.clear()

    def loads():
        take()
        return [text for text in heard if text.startswith("loaded ")]

    def state():
        """'<kept> <body color>' as the page reports it."""
        journal.clear()
        widget.execute_javascript(
            "maya.mel('state ' + kept + ' ' + "
            "getComputedStyle(document.body).color);")
        said = []

        def answered():
            said.extend(entry.text for entry in journal.entries()
                        if entry.text.startswith("state "))
            journal.clear()
            return said
        qt.pump_until(answered, 10.0)
        return said[0][len("state "):] if said else None

    def state_until(color):
        reported = [None]

        def shows():
            reported[0] = state()
            return reported[0] is not None and reported[0].endswith(color)
        qt.pump_until(shows, 30.0)
        return reported[0]

    widget = BrowserWidget(internal_url("index.html"), watch=folder)
    widget.resize(200, 100)
    widget.show()
    qt.pump_until(lambda: loads())
    results = {"first": state_until("rgb(1, 2, 3)")}

    # Saved in place, as most editors do.
    with open(os.path.join(folder, "style.css"), "w") as f:
        f.write(style("4, 5, 6"))
    results["written"] = state_until("rgb(4, 5, 6)")
    # Saved by writing a new file and renaming it over the old one.
    with open(os.path.join(folder, "style.css.new"), "w") as f:
        f.write(style("7, 8, 9"))
    os.replace(os.path.join(folder, "style.css.new"),
               os.path.join(folder, "style.css"))
    results["renamed"] = state_until("rgb(7, 8, 9)")
    results["loads_after_css"] = loads()

    # A style sheet saved together with the page: the page reloads.
    with open(os.path.join(folder, "style.css"), "w") as f:
        f.write(style("10, 11, 12"))
    with open(os.path.join(folder, "index.html"), "w") as f:
        f.write(PAGE + "\n")
    qt.pump_until(lambda: len(loads()) > 1)
    results["with_the_page"] = state_until("rgb(10, 11, 12)")
    results["loads"] = loads()
    widget.close_view()
    import cef_zarvel
    cef_zarvel.Shutdown()
    return results


@pytest.fixture(scope="module")
def seen(tmp_path_factory):
    return host_process.run_host(__file__, tmp_path_factory.mktemp("reload"),
                                 tools=(), pythonpath=[PACKAGE_DIR])


def test_a_saved_style_sheet_is_swapped_in_and_the_page_keeps_its_state(
        seen):
    kept = seen["loads_after_css"][0][len("loaded "):]
    assert seen["first"] == kept + " rgb(1, 2, 3)"
    # The new style applies, the page's variable survives, no load happened.
    assert seen["written"] == kept + " rgb(4, 5, 6)"
    assert seen["renamed"] == kept + " rgb(7, 8, 9)"
    assert len(seen["loads_after_css"]) == 1


def test_other_changes_still_reload_the_page(seen):
    assert len(seen["loads"]) == 2
    kept_after = seen["loads"][1][len("loaded "):]
    assert kept_after != seen["loads"][0][len("loaded "):]
    assert seen["with_the_page"] == kept_after + " rgb(10, 11, 12)"


if __name__ == "__main__" and sys.argv[1:2] == ["--host"]:
    print(json.dumps(host_main(sys.argv[2])))
