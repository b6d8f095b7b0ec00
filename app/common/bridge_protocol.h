// The page bridge's calls, in one table. Each row is one function of the
// page's |maya| object:
//   - its JavaScript name (maya.<name>, and the native function of the same
//     name that the extension's wrapper calls),
//   - the name of the renderer-to-browser process message it becomes,
//   - the shape of its arguments, which fixes the wrapper's parameters, what
//     the renderer accepts and how the message's argument list is laid out,
//   - its host action: the signal of MayaBridgeSignals that the browser
//     process emits for it, connected to the slot of MayaBridgeSingleton of
//     the same name, which runs on the host's main thread.
// The extension text (maya_extension.cpp), the renderer's V8FunctionHandler,
// the client handler and the bridge's connections are all built from this
// table; a new call is one row here plus its signal and slot (README,
// "Adding a maya call").
#ifndef ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_
#define ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_

#include <string>

// ZARVEL_BRIDGE_CALLS(ROW) expands ROW(js_name, message, shape, host_action)
// once per call, in the order of the extension's wrappers.
#define ZARVEL_BRIDGE_CALLS(ROW)                                              \
  ROW(mel, "ExecuteMayaMel", kText, execute_maya_mel)                         \
  ROW(python, "ExecuteMayaPython", kText, execute_maya_python)                \
  ROW(call_python_callback, "ExecuteCallPythonCallback", kCallbackIdAndArray, \
      execute_python_callback)

// The calls that answer, ROW(js_name, message, shape, host_action) like
// above. They belong to the second extension (invoke_extension.cpp), so
// the first extension's text does not change; their results and the host's
// events go back as browser-to-renderer messages (below).
#define ZARVEL_BRIDGE_ANSWERED_CALLS(ROW) \
  ROW(invoke, "MayaInvoke", kRequestIdNameAndJson, execute_maya_invoke)

// The wrapper's parameter list for each shape, as the page sees it.
#define ZARVEL_BRIDGE_PARAMETERS_kText "text"
#define ZARVEL_BRIDGE_PARAMETERS_kCallbackIdAndArray "callback_id, args"

namespace zarvel {

// How a call's arguments travel.
enum class BridgeShape {
  // Page: (text), a string, nothing else (further page arguments are
  // dropped by the wrapper). Message: index 0, the string unchanged.
  kText,
  // Page: (callback_id, args), a 32-bit signed integer and an array.
  // Message: index 0, the integer; index 1, the array converted by
  // ConvertV8ArrayToList.
  kCallbackIdAndArray,
  // Page: maya.invoke(name, ...args) (the second extension). Message:
  // index 0, the request id (a 32-bit integer, unique in the renderer
  // process); index 1, the name; index 2, the arguments as JSON text (an
  // array); index 3, the asking frame's id (a double: CEF lists have no
  // 64-bit integers, and frame ids stay far below 2^53).
  kRequestIdNameAndJson,
};

struct BridgeCall {
  const char* js_name;
  const char* message;
  BridgeShape shape;
  const char* host_action;
};

// The rows of ZARVEL_BRIDGE_CALLS, in order.
extern const BridgeCall kBridgeCalls[];
extern const size_t kBridgeCallCount;

// The row whose JavaScript name, or whose message name, is exactly |name|
// (case-sensitive, byte for byte); null when there is none.
const BridgeCall* FindBridgeCallByJsName(const std::string& name);
const BridgeCall* FindBridgeCallByMessage(const std::string& name);

// The one answered call (maya.invoke), kept out of kBridgeCalls so that the
// first extension and its table-driven tests see only their own rows.
extern const BridgeCall kInvokeCall;

// Browser-to-renderer messages.
// The answer to one maya.invoke: index 0, the request id; index 1, the
// asking frame's id (double); index 2, true for a result, false for an
// error; index 3, the result as JSON text, or the error's message; index 4,
// the error's name (empty for a result).
extern const char kInvokeResultMessage[];
// A host event: index 0, the event name; index 1, the payload as JSON text.
extern const char kEmitMessage[];

// Largest JSON text of one invoke's arguments, one result or one event's
// payload, in UTF-8 bytes (64 MiB). Larger ones are refused where they are
// made: the arguments in the renderer, results and payloads in the host.
const size_t kMaxJsonPayloadBytes = 64u * 1024u * 1024u;

// Largest message one mel, python or call_python_callback call may send
// (64 MiB): the text's UTF-8 bytes, or for a callback the UTF-8 bytes of its
// strings plus 8 per other element. A larger call is refused in the
// renderer, before its message is made: nothing reaches the host.
const size_t kMaxPageMessageBytes = 64u * 1024u * 1024u;

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_BRIDGE_PROTOCOL_H_
