// Not part of CEF. CEF 3163's CefDisplayHandler::OnConsoleMessage carries no
// level; the page engine knows it, and tells it here for the length of the
// call. The system reaches it through a seam of its own, only in its layer
// build.
#ifndef CEF_LAYER_INCLUDE_LAYER_CONSOLE_LEVEL_H_
#define CEF_LAYER_INCLUDE_LAYER_CONSOLE_LEVEL_H_

namespace cef_layer {

// Inside CefDisplayHandler::OnConsoleMessage, on the UI thread: the level of
// the message being reported, one of "debug", "log", "info", "warning",
// "error". Null anywhere else.
const char* CurrentConsoleMessageLevel();

}  // namespace cef_layer

#endif  // CEF_LAYER_INCLUDE_LAYER_CONSOLE_LEVEL_H_
