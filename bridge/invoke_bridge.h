// maya.invoke and host events on the browser-process side: JSON through
// Python's own json module, the exposed-function registry's host action,
// and the messages that carry answers and events to the renderer.
#ifndef CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_
#define CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_

#include <string>

#include "include/cef_browser.h"
#include "include/cef_values.h"

class MayaBridgeSignals;

// Python's object type, declared exactly as Python.h declares it.
struct _object;
typedef struct _object PyObject;

namespace zarvel {

// JSON text (UTF-8, ASCII-only: other characters as \u escapes) of |value|,
// as json.dumps(value, allow_nan=False, separators=(",", ":")) gives it.
// False with a Python exception set when json refuses the value (TypeError,
// ValueError for NaN and the infinities) or the text is larger than
// kMaxJsonPayloadBytes (ValueError). The caller holds the interpreter lock.
bool JsonFromPython(PyObject* value, std::string* json);

// A new reference to json.loads(|json|), or null with an exception set.
// The caller holds the interpreter lock.
PyObject* PythonFromJson(const std::string& json);

// Takes the pending Python exception as the page sees it: its type's name
// and its text (str(exception)), never the traceback. Clears it.
void TakeExceptionText(std::string* name, std::string* message);

// Reads a "MayaInvoke" message's arguments (app/common/bridge_protocol.h)
// and emits execute_maya_invoke on |sender|. The asking frame (by the id
// in the message) and the browser's main frame must both show client
// pages; otherwise the call is answered at once with a refusal and nothing
// is emitted. False when the list does not have the shape's layout.
bool EmitInvoke(MayaBridgeSignals* sender,
                CefRefPtr<CefBrowser> browser,
                CefRefPtr<CefListValue> arguments);

// Sends the answer to one call to the renderer (from any thread: the
// runtime passes it on from its UI thread, after what was sent before). |ok|:
// |text| is the result's JSON; otherwise |text| is the error's message and
// |error_name| its name.
void SendInvokeAnswer(CefRefPtr<CefBrowser> browser,
                      int64 frame_id,
                      int request_id,
                      bool ok,
                      const std::string& text,
                      const std::string& error_name);

// Sends a host event with its payload's JSON text to every frame of
// |browser| (from any thread, like SendInvokeAnswer).
void SendEvent(CefRefPtr<CefBrowser> browser,
               const std::string& event,
               const std::string& json);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_
