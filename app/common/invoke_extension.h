// The "v8/maya_invoke" script extension, registered after "v8/maya": it adds
// to the same |maya| object the calls that answer and the host's events:
//   maya.invoke(name, ...args) -> Promise of the host function's result
//   maya.on(event, handler)    -> a function that unsubscribes
//   maya.off(event, handler)
//   maya.ready                 -> a Promise
// On client pages, at the document's DOMContentLoaded, maya.ready resolves
// and a "mayaready" Event is dispatched on window.
// Its native functions are served by InvokeHandler (app/renderer).
#ifndef ZARVEL_APP_COMMON_INVOKE_EXTENSION_H_
#define ZARVEL_APP_COMMON_INVOKE_EXTENSION_H_

namespace zarvel {

extern const char kInvokeExtensionName[];
extern const char kInvokeExtensionCode[];

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_INVOKE_EXTENSION_H_
