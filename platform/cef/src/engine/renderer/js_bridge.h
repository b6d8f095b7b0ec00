// Values between JavaScriptCore and the layer's CefV8Value objects, and the
// installation of the registered V8 extensions into a frame's script
// context. Web process main thread only.
#ifndef CEF_LAYER_SRC_ENGINE_RENDERER_JS_BRIDGE_H_
#define CEF_LAYER_SRC_ENGINE_RENDERER_JS_BRIDGE_H_

#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"

namespace cef_layer {
namespace engine {

// A copy of |value| as a CefV8Value of the current context: numbers are
// classified as the engine does (so IsInt holds for integral values),
// arrays and plain objects are copied with their enumerable properties
// (shared and cyclic references kept as such), dates become dates and
// functions stay callable.
CefRefPtr<CefV8Value> JscToV8(JSCValue* value);

// A JavaScript value in |context| for |value|; new reference.
JSCValue* V8ToJsc(JSCContext* context, CefRefPtr<CefV8Value> value);

// Takes and clears the pending exception of |context| as a CefV8Exception;
// null when none is pending.
CefRefPtr<CefV8Exception> TakeException(JSCContext* context);

// Gives |v8_context| an Eval() that runs in |context|.
void AttachEvaluator(CefRefPtr<CefV8Context> v8_context, JSCContext* context);

// Installs every registered extension in |context| (a frame's new document)
// with its native functions bound to the extension's handler, called with
// |v8_context| entered. |global_context| is the same document through
// JavaScriptCore's C interface, over which native calls convert their
// arguments in one pass; without it they go through GLib.
void InstallExtensions(JSCContext* context,
                       JSGlobalContextRef global_context,
                       CefRefPtr<CefV8Context> v8_context);

// The document of |v8_context| goes away (before the context is released):
// its native dispatcher lets go of the document's values, which would keep
// the document alive, and its native functions answer undefined from then
// on. Calls under way finish first.
void ReleaseExtensions(CefRefPtr<CefV8Context> v8_context);

// The extension's code with each "native function NAME();" declaration
// replaced by a function calling the native dispatcher with the extension's
// index and the declaration's position among the extension's declarations;
// the names, in that order, go to |names| when given. Exposed for tests.
std::string RewriteNativeDeclarations(
    const std::string& code,
    int extension_index,
    std::vector<std::string>* names = nullptr);

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_RENDERER_JS_BRIDGE_H_
