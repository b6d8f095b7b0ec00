// The script extensions generated from the call table (bridge_protocol.h).
#ifndef ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
#define ZARVEL_APP_COMMON_MAYA_EXTENSION_H_

namespace zarvel {

// "v8/maya": the global object |maya| with one wrapper per kMaya row
// (mel(text), python(text), call_python_callback(callback_id, args))
// around a native function of the same name. One line, 414 characters for
// the three calls, and fixed: pages and their hosts rely on it as it is.
// Each wrapper passes on exactly its own parameters, so extra page
// arguments are dropped and missing ones arrive as undefined.
extern const char kMayaExtensionName[];
extern const char kMayaExtensionCode[];

// "v8/maya_calls": the wrappers of the kCalls rows, written like the first
// ones and added to the same object. Registered only when the table has
// such rows (kHasCallsExtension).
extern const char kCallsExtensionName[];
extern const char kCallsExtensionCode[];
extern const bool kHasCallsExtension;

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
