// The renderer role inside one of WebKit's web processes. The extension
// module (webext/) hands the process's WebKit extension object to the
// helper's copy of this layer, then runs the helper's main(); its
// CefExecuteProcess finds the attachment and connects the application's
// render-process handler, the registered V8 extensions and process messages
// to WebKit's pages and frames.
#ifndef CEF_LAYER_SRC_ENGINE_RENDERER_WEB_PROCESS_H_
#define CEF_LAYER_SRC_ENGINE_RENDERER_WEB_PROCESS_H_

#include "include/cef_app.h"

namespace cef_layer {
namespace engine {

// True once the extension module has attached this process.
bool WebProcessAttached();

// The renderer role in an attached web process: OnRenderThreadCreated and
// OnWebKitInitialized, then hooks into WebKit's pages and frames. Returns
// 0 at once; the web process's own loop runs everything afterwards.
int RunWebProcessRenderer(CefRefPtr<CefApp> application);

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_RENDERER_WEB_PROCESS_H_
