// The page bridge's protocol, shared by the renderer and the browser
// process: one table of the calls a page makes to the host, and each
// message's layout, written and read by one pair of functions.
//
// A row of ZARVEL_BRIDGE_CALLS is one function of the page's |maya| object:
//   - js_name: maya.<js_name>, and the native function of that name that
//     the extension's wrapper calls;
//   - message: the renderer-to-browser process message it becomes;
//   - Shape: the struct its arguments travel in (below); it fixes the
//     wrapper's parameters, what the renderer accepts and the message's
//     layout;
//   - extension: which script extension defines it:
//       kMaya   the fixed "v8/maya" text; the view announces the call as
//               the MayaBridgeSignals signal named host_action, and the
//               MayaBridgeSingleton slot of that name runs it;
//       kInvoke the hand-written "v8/maya_invoke" text (promises);
//       kCalls  "v8/maya_calls", generated from these rows like the
//               first one (new calls go here, so the fixed text stays);
//   - interpreter: whether its host action calls into Python, so the host
//     holds the interpreter lock for it;
//   - host_action: what runs on the host's main thread. For kMaya rows the
//     slot named above; for the others the function of that name in
//     namespace zarvel::host_actions (bridge/host_actions.h), which the
//     table declares.
// Adding a call: one row here, its host action, its documentation.
#ifndef ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_
#define ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_

#include <cstddef>
#include <string>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

// ZARVEL_BRIDGE_CALLS(ROW) expands
// ROW(js_name, message, Shape, extension, interpreter, host_action)
// once per call; within one extension, in the order of its wrappers.
#define ZARVEL_BRIDGE_CALLS(ROW)                                             \
  ROW(mel, "ExecuteMayaMel", TextCall, kMaya, kNotNeeded, execute_maya_mel) \
  ROW(python, "ExecuteMayaPython", TextCall, kMaya, kNotNeeded,              \
      execute_maya_python)                                                   \
  ROW(call_python_callback, "ExecuteCallPythonCallback", CallbackCall,       \
      kMaya, kNeeded, execute_python_callback)                               \
  ROW(invoke, "MayaInvoke", InvokeCall, kInvoke, kNeeded, execute_maya_invoke)

// The generated wrappers' parameter list for each shape, as the page sees
// it. The invoke shape has no generated wrapper.
#define ZARVEL_BRIDGE_PARAMETERS_TextCall "text"
#define ZARVEL_BRIDGE_PARAMETERS_CallbackCall "callback_id, args"

namespace zarvel {

enum class BridgeExtension { kMaya, kInvoke, kCalls };

// OpenMaya's command calls take the interpreter lock themselves.
enum class BridgeInterpreter { kNotNeeded, kNeeded };

// The shapes. Each is written into a message's argument list by Encode and
// read back by Decode, which returns false, with |call| unspecified, when
// the list does not have the layout.

// Page: (text), a string; further arguments are dropped by the wrapper.
// Message: index 0, the string.
struct TextCall {
  CefString text;
};

// Page: (callback_id, args), a 32-bit signed integer and an array.
// Message: index 0, the integer; index 1, the array as a list
// (ConvertV8ArrayToList). Decode gives a deep copy of the list, so it
// outlives the message and may be read on another thread.
struct CallbackCall {
  CallbackCall() : callback_id(0) {}
  int callback_id;
  CefRefPtr<CefListValue> arguments;
};

// Page: maya.invoke(name, ...args). Message: index 0, the request id (a
// 32-bit integer, unique in the renderer process); index 1, the name;
// index 2, the arguments as JSON text (an array); index 3, the asking
// frame's id (a double: CEF lists have no 64-bit integers, and frame ids
// stay far below 2^53).
struct InvokeCall {
  InvokeCall() : request_id(0), frame_id(0) {}
  int request_id;
  std::string name;  // UTF-8
  std::string json;  // UTF-8
  int64 frame_id;
};

// Browser to renderer: the answer to one maya.invoke. Index 0, the request
// id; index 1, the asking frame's id (double); index 2, true for a result,
// false for an error; index 3, the result as JSON text, or the error's
// message; index 4, the error's name (empty for a result).
struct InvokeAnswer {
  InvokeAnswer() : request_id(0), frame_id(0), ok(false) {}
  int request_id;
  int64 frame_id;
  bool ok;
  std::string text;
  std::string error_name;
};

// Browser to renderer: a host event. Index 0, the event's name; index 1,
// its payload as JSON text.
struct HostEvent {
  std::string name;
  std::string json;
};

void Encode(const TextCall& call, CefRefPtr<CefListValue> list);
void Encode(const CallbackCall& call, CefRefPtr<CefListValue> list);
void Encode(const InvokeCall& call, CefRefPtr<CefListValue> list);
void Encode(const InvokeAnswer& answer, CefRefPtr<CefListValue> list);
void Encode(const HostEvent& event, CefRefPtr<CefListValue> list);

bool Decode(CefRefPtr<CefListValue> list, TextCall* call);
bool Decode(CefRefPtr<CefListValue> list, CallbackCall* call);
bool Decode(CefRefPtr<CefListValue> list, InvokeCall* call);
bool Decode(CefRefPtr<CefListValue> list, InvokeAnswer* answer);
bool Decode(CefRefPtr<CefListValue> list, HostEvent* event);

// A new message named |name| carrying |value|.
template <typename Shape>
CefRefPtr<CefProcessMessage> MakeMessage(const char* name,
                                         const Shape& value) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  Encode(value, message->GetArgumentList());
  return message;
}

// One row, as data.
struct BridgeCall {
  const char* js_name;
  const char* message;
  const char* shape;  // the struct's name: "TextCall", ...
  BridgeExtension extension;
  BridgeInterpreter interpreter;
  const char* host_action;
};

// Every row, in table order.
extern const BridgeCall kBridgeCalls[];
extern const size_t kBridgeCallCount;

// The row whose JavaScript name, or whose message name, is exactly |name|
// (case-sensitive, byte for byte); null when there is none.
const BridgeCall* FindBridgeCallByJsName(const std::string& name);
const BridgeCall* FindBridgeCallByMessage(const std::string& name);

// True when |name| is exactly |ascii| (ASCII), compared unit by unit: the
// names of calls and messages are looked up on every call, without
// converting them first.
bool NameIs(const CefString& name, const char* ascii);

// The browser-to-renderer messages' names.
extern const char kInvokeAnswerMessage[];
extern const char kHostEventMessage[];

// Largest JSON text of one invoke's arguments, one result or one event's
// payload, in UTF-8 bytes (64 MiB). Larger ones are refused where they are
// made: the arguments in the renderer, results and payloads in the host.
const size_t kMaxJsonPayloadBytes = 64u * 1024u * 1024u;

// Largest message one call of a generated wrapper may send (64 MiB): the
// text's UTF-8 bytes, or for a callback the UTF-8 bytes of its strings plus
// 8 per other element. A larger call is refused in the renderer, before
// its message is made: nothing reaches the host.
const size_t kMaxPageMessageBytes = 64u * 1024u * 1024u;

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_
