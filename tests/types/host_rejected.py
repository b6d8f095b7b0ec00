"""Calls mypy --strict must reject, each marked with the error code it must
report (tests/python/test_types.py); everything unmarked must pass."""
import cef_zarvel
import cef_zarvel_tools as tools
from cef_zarvel_tools.runtime import default_settings

view = cef_zarvel.CreateBrowserSync(0, None)
view.Resize(0, 0, 640)  # expect: call-arg
view.LoadURL(tools.archive_url("/tools/Rig.zarvel"))


def on_load(kind, url):
    # type: (str, str) -> None
    print(kind, url)


view.SetLoadHandler(on_load)  # expect: arg-type
cef_zarvel.Expose("scene.rename", "not a function")  # expect: arg-type
answer = cef_zarvel.Deferred()
settled = answer.resolve({"name": "pCube1"}) + 1
label = "settled: " + answer.settled  # expect: operator
cef_zarvel.Initialize(default_settings())
tools.internal_url(42)  # expect: arg-type
count = len(cef_zarvel.ExposedNames()) + view.ExposedNames()  # expect: operator
