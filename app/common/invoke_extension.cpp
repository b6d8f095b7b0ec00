#include "app/common/invoke_extension.h"

namespace zarvel {

const char kInvokeExtensionName[] = "v8/maya_invoke";

// Arguments leave as JSON.stringify([...args]) and results arrive as JSON
// text, so values follow the JSON rules on both sides (undefined and
// functions in arrays become null, NaN and Infinity become null, integers
// beyond 2^53 lose precision in the page). The native functions:
//   invoke(name, json, settle)  sends the call; settle(ok, text, error_name)
//                               is called once with the answer
//   listen(dispatch)            dispatch(event, json) gets every host event
//   available()                 true on client pages
// invoke and listen throw on other pages, so there maya.invoke rejects and
// maya.on throws.
const char kInvokeExtensionCode[] =
    "(function() {"
    "  if (typeof maya !== 'object' || !maya) return;"
    "  native function invoke();"
    "  native function listen();"
    "  native function available();"
    "  var handlers = Object.create(null);"
    "  var listening = false;"
    "  function report(error) {"
    "    setTimeout(function() { throw error; }, 0);"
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
    "  function off(event, handler) {"
    "    var list = handlers[String(event)];"
    "    if (!list) return;"
    "    var at = list.indexOf(handler);"
    "    if (at >= 0) list.splice(at, 1);"
    "  }"
    "  maya.invoke = function(name) {"
    "    var args = Array.prototype.slice.call(arguments, 1);"
    "    return new Promise(function(resolve, reject) {"
    "      invoke(String(name), JSON.stringify(args),"
    "             function(ok, text, errorName) {"
    "        if (!ok) {"
    "          var error = new Error(text);"
    "          error.name = errorName;"
    "          reject(error);"
    "          return;"
    "        }"
    "        try { resolve(JSON.parse(text)); } catch (e) { reject(e); }"
    "      });"
    "    });"
    "  };"
    "  maya.on = function(event, handler) {"
    "    if (typeof handler !== 'function')"
    "      throw new TypeError('maya.on: the handler must be a function');"
    "    event = String(event);"
    "    if (!listening) { listen(dispatch); listening = true; }"
    "    var list = handlers[event] || (handlers[event] = []);"
    "    if (list.indexOf(handler) < 0) list.push(handler);"
    "    return function() { off(event, handler); };"
    "  };"
    "  maya.off = off;"
    "  if (!available()) {"
    "    maya.ready = new Promise(function() {});"
    "    return;"
    "  }"
    "  maya.ready = Promise.resolve();"
    "  function announce() {"
    "    window.dispatchEvent(new Event('mayaready'));"
    "  }"
    "  if (document.readyState === 'loading')"
    "    document.addEventListener('DOMContentLoaded', announce);"
    "  else"
    "    setTimeout(announce, 0);"
    "})();";

}  // namespace zarvel
