// What runs on the host's main thread for the page calls that are not
// slots of MayaBridgeSingleton: one function per such row of the call table
// (app/common/bridge_protocol.h), declared here from the table and defined
// beside the registry or feature it serves.
#ifndef CEF_ZARVEL_BRIDGE_HOST_ACTIONS_H_
#define CEF_ZARVEL_BRIDGE_HOST_ACTIONS_H_

#include "app/common/bridge_protocol.h"
#include "bridge/frame_documents.h"
#include "include/base/cef_ref_counted.h"
#include "include/cef_browser.h"

namespace zarvel {

class ViewFunctions;  // view_functions.h, which users that copy a call include

// One call as its host action gets it: the page's arguments, the view that
// sent them, and the document that spoke for the call when it reached the
// browser process (the asking frame's where the message names one, else
// the main frame's), so that an action may drop calls of a page that is
// gone, and the functions the view exposed of its own.
template <typename Shape>
struct PageCall {
  Shape arguments;
  CefRefPtr<CefBrowser> browser;
  int64 frame_id = 0;
  FrameDocuments::Mark document;
  scoped_refptr<ViewFunctions> view_functions;
};

namespace host_actions {

#define ZARVEL_HOST_ACTION_kMaya(Shape, host_action)
#define ZARVEL_HOST_ACTION_kInvoke(Shape, host_action) \
  void host_action(const PageCall<Shape>& call);
#define ZARVEL_HOST_ACTION_kCalls(Shape, host_action) \
  ZARVEL_HOST_ACTION_kInvoke(Shape, host_action)
#define ZARVEL_HOST_ACTION_ROW(js_name, message, Shape, extension, \
                               interpreter, host_action)           \
  ZARVEL_HOST_ACTION_##extension(Shape, host_action)

// The host's main thread, with the interpreter lock held when the row
// needs the interpreter.
ZARVEL_BRIDGE_CALLS(ZARVEL_HOST_ACTION_ROW)

#undef ZARVEL_HOST_ACTION_ROW
#undef ZARVEL_HOST_ACTION_kCalls
#undef ZARVEL_HOST_ACTION_kInvoke
#undef ZARVEL_HOST_ACTION_kMaya

}  // namespace host_actions
}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_HOST_ACTIONS_H_
