// The roles a sub-process started with "--type=" can play. Each returns the
// process exit code.
#ifndef CEF_LAYER_SRC_RUNTIME_PROCESS_ROLES_H_
#define CEF_LAYER_SRC_RUNTIME_PROCESS_ROLES_H_

#include "include/cef_app.h"

namespace cef_layer {

// "renderer": tells the render-process handler OnWebKitInitialized(), then
// waits until the process receives SIGTERM or SIGINT (the browser side
// ends its renderers with SIGTERM) and returns 0. The handlers for those two
// signals are installed before OnWebKitInitialized() runs and the previous
// ones are restored afterwards.
int RunRendererRole(CefRefPtr<CefApp> application);

// Blocks until SIGTERM or SIGINT arrives (either before or during the wait,
// once |PrepareForTerminationSignal| has been called).
void PrepareForTerminationSignal();
void WaitForTerminationSignal();

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_RUNTIME_PROCESS_ROLES_H_
