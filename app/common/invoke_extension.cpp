#include "app/common/invoke_extension.h"

namespace zarvel {

const char kInvokeExtensionName[] = "v8/maya_invoke";

// Arguments leave as JSON.stringify([...args]) and results arrive as JSON
// text, so values follow the JSON rules on both sides (undefined and
// functions in arrays become null, NaN and Infinity become null, integers
// beyond 2^53 lose precision in the page). The native functions:
//   attach(settle, dispatch, caller)
//                             once per context, before the first call:
//                             settle(id, ok, text, error_name) answers a
//                             call, dispatch(event, json) gives an event;
//                             |caller| names the function in a refusal
//   invoke(name, json)        sends the call; returns its request id
//   listen()                  events start to arrive
//   available()               true on client pages
// Readiness is decided at DOMContentLoaded, when the document's own script
// runs (while the extension itself is being installed, the runtime may not
// yet tell which frame and page the context belongs to).
// attach, invoke and listen throw on other pages, so there maya.invoke
// rejects and maya.on throws.
const char kInvokeExtensionCode[] =
    "(function() {"
    "  if (typeof maya !== 'object' || !maya) return;"
    "  native function attach();"
    "  native function invoke();"
    "  native function listen();"
    "  native function available();"
    "  var handlers = Object.create(null);"
    "  var pending = new Map();"
    "  var attached = false, listening = false;"
    "  function report(error) {"
    "    setTimeout(function() { throw error; }, 0);"
    "  }"
    "  function settle(id, ok, text, errorName) {"
    "    var call = pending.get(id);"
    "    if (!call) return;"
    "    pending.delete(id);"
    "    if (!ok) {"
    "      var error = new Error(text);"
    "      error.name = errorName;"
    "      call[1](error);"
    "      return;"
    "    }"
    "    var value;"
    "    try { value = JSON.parse(text); } catch (e) { call[1](e); return; }"
    "    call[0](value);"
    "  }"
    "  function dispatch(event, json) {"
    "    var list = handlers[event];"
    "    if (!list || !list.length) return;"
    "    list = list.slice();"
    "    var payload;"
    "    try { payload = JSON.parse(json); } catch (e) { report(e); return; }"
    "    for (var i = 0; i < list.length; ++i) {"
    "      try { list[i].call(undefined, payload, event); }"
    "      catch (e) { report(e); }"
    "    }"
    "  }"
    "  function ensureAttached(caller) {"
    "    if (!attached) { attach(settle, dispatch, caller); attached = true; }"
    "  }"
    "  function off(event, handler) {"
    "    var list = handlers[String(event)];"
    "    if (!list) return;"
    "    var at = list.indexOf(handler);"
    "    if (at >= 0) list.splice(at, 1);"
    "  }"
    "  maya.invoke = function(name) {"
    "    var args = Array.prototype.slice.call(arguments, 1);"
    "    return new Promise(function(resolve, reject) {"
    "      ensureAttached('maya.invoke');"
    "      var id = invoke(String(name), JSON.stringify(args));"
    "      pending.set(id, [resolve, reject]);"
    "    });"
    "  };"
    "  maya.on = function(event, handler) {"
    "    if (typeof handler !== 'function')"
    "      throw new TypeError('maya.on: the handler must be a function');"
    "    event = String(event);"
    "    if (!listening) {"
    "      ensureAttached('maya.on');"
    "      listen();"
    "      listening = true;"
    "    }"
    "    var list = handlers[event] || (handlers[event] = []);"
    "    if (list.indexOf(handler) < 0) list.push(handler);"
    "    return function() { off(event, handler); };"
    "  };"
    "  maya.off = off;"
    "  var resolveReady;"
    "  maya.ready = new Promise(function(resolve) { resolveReady = resolve; });"
    "  function announce() {"
    "    if (!available()) return;"
    "    resolveReady();"
    "    window.dispatchEvent(new Event('mayaready'));"
    "  }"
    "  if (document.readyState === 'loading')"
    "    document.addEventListener('DOMContentLoaded', announce);"
    "  else"
    "    setTimeout(announce, 0);"
    "})();";

}  // namespace zarvel
