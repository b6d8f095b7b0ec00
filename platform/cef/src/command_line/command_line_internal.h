// The process-wide command line as the layer's runtime sets it up. Not part
// of the CEF interface.
#ifndef CEF_LAYER_SRC_COMMAND_LINE_COMMAND_LINE_INTERNAL_H_
#define CEF_LAYER_SRC_COMMAND_LINE_COMMAND_LINE_INTERNAL_H_

#include "include/cef_command_line.h"

namespace cef_layer {

// Sets the global command line from main()'s arguments (argv[0] is the
// program). Handles already returned by CefCommandLine::GetGlobalCommandLine
// see the new contents. Without this call the global command line is read
// from /proc/self/cmdline on first use (empty where that is unavailable).
void InitGlobalCommandLine(int argc, const char* const* argv);

// A writable handle on the global command line, for the runtime to pass to
// CefApp::OnBeforeCommandLineProcessing; its changes are seen through
// GetGlobalCommandLine(), which stays read-only.
CefRefPtr<CefCommandLine> GetWritableGlobalCommandLine();

// Forgets the global command line, so that the next use starts afresh.
void ResetGlobalCommandLineForTesting();

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_COMMAND_LINE_COMMAND_LINE_INTERNAL_H_
