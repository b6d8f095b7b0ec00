// CefExecuteProcess: the sub-process entry point.
#include <string>

#include "include/cef_app.h"
#include "src/runtime/process_roles.h"
#include "src/runtime/process_setup.h"

int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info) {
  const std::string process_type = cef_layer::ProcessTypeFromArgs(args);
  // The browser process itself: nothing to do here.
  if (process_type.empty())
    return -1;

  cef_layer::ApplyProcessPolicy(args, process_type, application);
  if (process_type == "renderer")
    return cef_layer::RunRendererRole(application);
  // "gpu-process", "utility" and unknown roles have no work in this layer.
  return 0;
}
