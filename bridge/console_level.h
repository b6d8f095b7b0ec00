// Where a console message's level comes from. CEF 3163's
// CefDisplayHandler::OnConsoleMessage carries none: the real runtime gives
// "log" for every message; the Linux page engine tells the level beside the
// call. The build picks the definition (console_level_cef.cpp or
// console_level_layer.cpp), so no code here asks which runtime it has.
#ifndef CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_
#define CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_

namespace zarvel {

// Inside OnConsoleMessage: "debug", "log", "info", "warning" or "error".
const char* ConsoleMessageLevel();

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_CONSOLE_LEVEL_H_
