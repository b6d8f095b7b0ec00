// maya.invoke and host events on the browser-process side: JSON through
// Python's own json module, the invoke call's admission and host action,
// and the messages that carry answers and events to the renderer.
#ifndef CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_
#define CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_

#include <string>

#include "app/common/bridge_protocol.h"
#include "bridge/host_actions.h"
#include "include/cef_browser.h"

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

// Takes the pending Python exception as the page sees it: its type's name
// and its text (str(exception)), never the traceback. Clears it.
void TakeExceptionText(std::string* name, std::string* message);

// Runtime UI thread: whether an invoke call may reach the host. The asking
// frame and the view's main frame must both show client pages, and the
// arguments fit kMaxJsonPayloadBytes; otherwise the call is answered at
// once with the refusal and the result is false.
bool Admit(const PageCall<InvokeCall>& call);

// Host's main thread: calls the function exposed under the call's name with
// the arguments decoded by Python's json module, and gives the page's
// answer: the result as JSON text, or the exception's type name and text.
// An unknown name, arguments that are not a JSON array and a result that
// cannot be sent as JSON (or is larger than 64 MiB) are errors too. The
// view's own functions (|view|, may be null) come before the process-wide
// ones. Takes the interpreter lock. False, with no answer, when the
// function returned a cef_zarvel.Deferred, which answers later
// (deferred_answer.h), or on Python 3 an awaitable (awaitable_answer.h).
bool AnswerInvoke(const PageCall<InvokeCall>& call,
                  const ViewFunctions* view,
                  InvokeAnswer* answer);

// Sends the answer to one call to the renderer (from any thread: the
// runtime passes it on from its UI thread, after what was sent before).
void SendInvokeAnswer(CefRefPtr<CefBrowser> browser,
                      const InvokeAnswer& answer);

// Sends a host event with its payload's JSON text to every frame of
// |browser| (from any thread, like SendInvokeAnswer).
void SendEvent(CefRefPtr<CefBrowser> browser,
               const std::string& event,
               const std::string& json);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_INVOKE_BRIDGE_H_
