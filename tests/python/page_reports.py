"""Pages that report to the test's host: a page's report(key, value) sends
[who, key, JSON text] through maya.call_python_callback; settled(promise)
turns a maya.invoke promise into {ok: value} or {error: [name, message]}."""
import json

HEAD = """<!doctype html><html><head><meta charset="utf-8"><script>
var CB = %(cb)d, WHO = %(who)s;
function report(key, value) {
  maya.call_python_callback(CB, [WHO, key, JSON.stringify(value)]);
}
function settled(promise) {
  return promise.then(function(v) { return {ok: v}; },
                      function(e) { return {error: [e.name, e.message]}; });
}
</script></head><body>"""


class Reports(object):
    """What the pages reported, with the callback they report through."""

    def __init__(self, cef_zarvel):
        self._reports = []
        self.cb = cef_zarvel.RegisterPyCallback(self._on_report)

    def _on_report(self, who, key, text):
        self._reports.append([who, key, json.loads(text)])

    def head(self, who):
        """The start of a page that reports as |who|."""
        return HEAD % {"cb": self.cb, "who": json.dumps(who)}

    def __call__(self, who, key):
        """The values |who| reported under |key|, in order."""
        return [r[2] for r in self._reports if r[0] == who and r[1] == key]
