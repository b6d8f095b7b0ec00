// The browser-process end of the call table (app/common/bridge_protocol.h):
// every page call arrives here on the runtime's UI thread and leaves for the
// host's main thread through the bridge's one queue (host_inbox.h).
#ifndef CEF_ZARVEL_BRIDGE_PAGE_CALLS_H_
#define CEF_ZARVEL_BRIDGE_PAGE_CALLS_H_

#include "include/cef_browser.h"
#include "include/cef_process_message.h"

#include "include/base/cef_ref_counted.h"

class MayaBridgeSignals;
class MayaBridgeSingleton;

namespace zarvel {

class ViewFunctions;

// Runtime UI thread. For a message of the table: decodes it by its row's
// shape, checks that the view (and, for invoke, the asking frame) shows a
// client page, and sends it on: a kMaya row as the |view|'s signal of its
// name, any other as its host action, queued to the host's main thread.
// Returns whether the message is one of the table's (taken even when it
// is dropped); false for any other message. |view_functions| (may be null)
// travels with the call to its host action.
bool ReceivePageCall(MayaBridgeSignals* view,
                     CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefProcessMessage> message,
                     const scoped_refptr<ViewFunctions>& view_functions);
// The same for a view with no functions of its own.
bool ReceivePageCall(MayaBridgeSignals* view,
                     CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefProcessMessage> message);

// Connects each kMaya row's signal of |sender| to the slot of |receiver| of
// the same name, as Qt::AutoConnection would but through the receiver's
// queue: run at once when emitted on the receiver's thread, queued with
// copies of the arguments otherwise. All or nothing: when one connection
// fails, those already made are undone and the result is false.
bool ConnectBridgeCalls(MayaBridgeSignals* sender,
                        MayaBridgeSingleton* receiver);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PAGE_CALLS_H_
