// Where a console message's level comes from. CEF 3163's
// CefDisplayHandler::OnConsoleMessage carries none: the real runtime gives
// "log" for every message; the Linux page engine tells the level beside the
// call.
#ifndef CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_
#define CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_

#if defined(__has_include)
#if __has_include("include/layer/console_level.h")
#include "include/layer/console_level.h"
#endif
#endif

namespace zarvel {

// Inside OnConsoleMessage: "debug", "log", "info", "warning" or "error".
inline const char* ConsoleMessageLevel() {
#if defined(CEF_LAYER_HAS_CONSOLE_LEVEL)
  const char* level = cef_layer::CurrentConsoleMessageLevel();
  return level ? level : "log";
#else
  return "log";
#endif
}

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_
