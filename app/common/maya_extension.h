// The "v8/maya" script extension: the global object |maya| with one wrapper
// per call of bridge_protocol.h (mel(text), python(text),
// call_python_callback(callback_id, args)) around a native function of the
// same name.
#ifndef ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
#define ZARVEL_APP_COMMON_MAYA_EXTENSION_H_

namespace zarvel {

extern const char kMayaExtensionName[];

// One line, written from the call table at compile time (414 characters
// for the three calls). Each wrapper passes on exactly its own
// parameters, so extra page arguments are dropped and missing ones arrive
// as undefined.
extern const char kMayaExtensionCode[];

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
