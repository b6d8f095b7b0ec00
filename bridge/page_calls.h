// The browser-process end of the call table (app/common/bridge_protocol.h):
// every page call arrives here on the runtime's UI thread and leaves for the
// host's main thread through the bridge's one queue (host_inbox.h).
#ifndef CEF_ZARVEL_BRIDGE_PAGE_CALLS_H_
#define CEF_ZARVEL_BRIDGE_PAGE_CALLS_H_

#include "include/cef_browser.h"
#include "include/cef_process_message.h"

class MayaBridgeSignals;
class MayaBridgeSingleton;

namespace zarvel {

// Runtime UI thread. For a message of the table: decodes it by its row's
// shape, checks that the view (and, for invoke, the asking frame) shows a
// client page, and sends it on: a kMaya row as the |view|'s signal of its
// name, any other as its host action, queued to the host's main thread.
// Returns whether the message is one of the table's (taken even when it
// is dropped); false for any other message.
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
