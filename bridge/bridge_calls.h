// The browser-process side of the page bridge's call table
// (app/common/bridge_protocol.h). A row's host action names a signal of
// MayaBridgeSignals and the slot of MayaBridgeSingleton of the same name;
// their parameters are fixed by the row's shape (text: QString; callback id
// and array: int, CefListValueWrapper), and a row whose signal or slot does
// not fit its shape does not compile.
#ifndef CEF_ZARVEL_BRIDGE_BRIDGE_CALLS_H_
#define CEF_ZARVEL_BRIDGE_BRIDGE_CALLS_H_

#include "app/common/bridge_protocol.h"
#include "include/cef_values.h"

class MayaBridgeSignals;
class MayaBridgeSingleton;

namespace zarvel {

// Connects each call's signal of |sender| to its slot of |receiver| through
// the receiver's inbox (host_inbox.h): queued when emitted on another
// thread, run at once when emitted on the receiver's. All or nothing: when
// one connection fails, those already made are undone and the result is
// false.
bool ConnectBridgeCalls(MayaBridgeSignals* sender,
                        MayaBridgeSingleton* receiver);

// Reads |arguments| (a message's argument list) by |call|'s shape and emits
// the call's signal on |sender|. Text ends at its first NUL; the callback's
// list is a deep copy, so it outlives the message. False, with nothing
// emitted, when the list does not have the shape's layout.
bool EmitBridgeCall(MayaBridgeSignals* sender,
                    const BridgeCall& call,
                    CefRefPtr<CefListValue> arguments);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_BRIDGE_CALLS_H_
