// The "v8/maya" script extension: the global object |maya| with the
// wrappers mel(text), python(text) and call_python_callback(callback_id,
// args) around native functions of the same names.
#ifndef ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
#define ZARVEL_APP_COMMON_MAYA_EXTENSION_H_

namespace zarvel {

extern const char kMayaExtensionName[];

// One line of 414 characters. Each wrapper passes on exactly its own
// parameters, so extra page arguments are dropped and missing ones arrive
// as undefined.
extern const char kMayaExtensionCode[];

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_MAYA_EXTENSION_H_
