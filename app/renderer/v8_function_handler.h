// The native side of the "v8/maya" extension in a renderer process: turns
// page calls of mel, python and call_python_callback into messages to the
// browser process.
#ifndef ZARVEL_APP_RENDERER_V8_FUNCTION_HANDLER_H_
#define ZARVEL_APP_RENDERER_V8_FUNCTION_HANDLER_H_

#include "app/cef_zarvel_app.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"

namespace zarvel {

// Deepest array nesting that ConvertV8ArrayToList follows; the outermost
// array is level 1. An inner array one level deeper is skipped.
const int kMaxArrayNesting = 64;

// Most elements that one ConvertV8ArrayToList call reads, counted over all
// levels. Without it an array shared along every level ([s, s] with
// s = [t, t] ...) makes the work grow exponentially with the depth.
// Elements past the budget are skipped.
const int kMaxConvertedElements = 1 << 20;

// True when |value| is a number that is a 32-bit signed integer. The real
// engine reports IsInt() also for 2^31..2^32-1 (and gives their bits from
// GetIntValue()), so the value itself is checked as well.
bool IsInt32Number(const CefRefPtr<CefV8Value>& value);

}  // namespace zarvel

// One instance per renderer process, shared by every page. Execute sends a
// message and returns true only when
//   - both the current and the entered script context belong to frames
//     showing pages of a privileged route (schemes/client_routes.h), so
//     neither another page nor a foreign frame that reaches into a tool
//     page can drive the host,
//   - the current context has a browser,
//   - the name is a call's JavaScript name and the arguments have its shape
//     (app/common/bridge_protocol.h):
//       mel(string)                  -> "ExecuteMayaMel"
//       python(string)               -> "ExecuteMayaPython"
//       call_python_callback(int32 id, array)
//                                    -> "ExecuteCallPythonCallback",
//   - and the call is no larger than kMaxPageMessageBytes (refused before its
// message is made). Otherwise it sends nothing and returns false. It never
// sets |retval| or |exception|: the page always sees undefined and nothing
// is thrown.
class V8FunctionHandler : public CefV8Handler {
 public:
  // Keeps |app| alive for as long as the handler lives.
  explicit V8FunctionHandler(CefRefPtr<CefZarvelApp> app);

  // Renderer thread.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 protected:
  ~V8FunctionHandler() override;

 private:
  CefRefPtr<CefZarvelApp> app_;
  // The URL last found to be a tool page's; renderer thread only.
  CefString client_url_;

  IMPLEMENT_REFCOUNTING(V8FunctionHandler);
  DISALLOW_COPY_AND_ASSIGN(V8FunctionHandler);
};

// Fills |target| (new and empty) from the script array |source|, element by
// element at the same index: strings, 32-bit signed integers, booleans and
// inner arrays (as lists, converted the same way). Anything else is skipped
// and leaves its index empty; so is an inner array nested deeper than
// kMaxArrayNesting or one that contains itself (directly or through its
// descendants). Once kMaxConvertedElements elements have been read in all,
// the rest are skipped as well. Does nothing when either argument is null or
// |source| is not an array.
void ConvertV8ArrayToList(CefRefPtr<CefV8Value> source,
                          CefRefPtr<CefListValue>& target);

namespace zarvel {

// UTF-8 bytes of |text|, counted without converting it. An unpaired
// surrogate counts 3 bytes, as its replacement character does.
size_t Utf8Length(const CefString& text);

// ConvertV8ArrayToList that also counts the message's size as
// kMaxPageMessageBytes does; returns false, with |target| partly filled,
// as soon as the count passes |max_bytes|.
bool ConvertV8ArrayToListWithin(CefRefPtr<CefV8Value> source,
                                CefRefPtr<CefListValue>& target,
                                size_t max_bytes);

}  // namespace zarvel

#endif  // ZARVEL_APP_RENDERER_V8_FUNCTION_HANDLER_H_
