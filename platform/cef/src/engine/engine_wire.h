// What the browser process and WebKit's web processes say to each other:
// the names of the WebKit user messages, their GVariant parameter types, and
// the initialisation data handed to the web-process extension. Plain GLib,
// usable on both sides.
#ifndef CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_
#define CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_

#include <glib.h>

#include <string>

#include "include/cef_process_message.h"

namespace cef_layer {
namespace engine {
namespace wire {

// Extension initialisation data: (helper path, helper argv after argv[0],
// serialised OnRenderThreadCreated extra information).
constexpr const char kInitDataType[] = "(sasay)";

// Web page -> view. The page announces itself; the reply carries "(i)", the
// identifier of the browser the page belongs to.
constexpr const char kPageHello[] = "cef-layer.page-hello";
constexpr const char kBrowserIdType[] = "(i)";
// Both directions: one CefProcessMessage in its byte form, "ay".
constexpr const char kProcessMessage[] = "cef-layer.process-message";
// Web page -> view: a frame committed a document.
// (frame id, parent frame id or 0, is main, URL).
constexpr const char kFrameCommitted[] = "cef-layer.frame-committed";
constexpr const char kFrameCommittedType[] = "(ttbs)";
// View -> web page: run script in a frame (frame id, code, script URL, line).
constexpr const char kExecuteJavaScript[] = "cef-layer.execute-javascript";
constexpr const char kExecuteJavaScriptType[] = "(tssi)";

// Keys of the a{sv} the web process attaches to a context menu.
constexpr const char kMenuFrameId[] = "frame-id";          // t
constexpr const char kMenuFrameUrl[] = "frame-url";        // s
constexpr const char kMenuIsMainFrame[] = "is-main-frame";  // b
constexpr const char kMenuSelection[] = "selection";        // s
constexpr const char kMenuEditable[] = "editable";          // b

// A process message as an "ay" variant (floating); null when it cannot be
// serialised.
GVariant* MessageToVariant(CefRefPtr<CefProcessMessage> message);
// The read-only message carried by |bytes| ("ay"); null when malformed.
CefRefPtr<CefProcessMessage> MessageFromVariant(GVariant* bytes);

// Raw bytes to / from an "ay" variant.
GVariant* BytesToVariant(const std::string& bytes);
std::string BytesFromVariant(GVariant* bytes);

}  // namespace wire
}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_
