// What every process does with the application object before its role
// starts: build the process command line, let the application adjust it,
// and let it register custom schemes.
#ifndef CEF_LAYER_SRC_RUNTIME_PROCESS_SETUP_H_
#define CEF_LAYER_SRC_RUNTIME_PROCESS_SETUP_H_

#include <string>

#include "include/cef_app.h"

namespace cef_layer {

// The value of the "--type=" switch in |args|, or empty.
std::string ProcessTypeFromArgs(const CefMainArgs& args);

// Creates the command line from |args|, calls
// OnBeforeCommandLineProcessing(|process_type|, command line) and makes the
// result the process's global command line, then calls
// OnRegisterCustomSchemes once. |application| may be null.
void ApplyProcessPolicy(const CefMainArgs& args,
                        const CefString& process_type,
                        CefRefPtr<CefApp> application);

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_RUNTIME_PROCESS_SETUP_H_
