/*
 * Builds the script text of two extensions at compile time by expanding the call table into
 * adjacent string literals, which the compiler joins. The table is expanded once per extension,
 * and token pasting picks a wrapper or nothing for a row. A third expansion counts the kCalls
 * rows, which tells the application whether the second text is worth registering.
 */
#include "app/common/maya_extension.h"

#include "app/common/bridge_protocol.h"

namespace zarvel {

const char kMayaExtensionName[] = "v8/maya";
const char kCallsExtensionName[] = "v8/maya_calls";

// clang-format off
// One wrapper per row of |extension|; rows of the others give nothing. The
// blank runs are part of the code the runtime receives and must stay
// exactly as they are.
#define ZARVEL_WRAPPER(js_name, shape)                                     \
  "    maya." #js_name " = function(" ZARVEL_BRIDGE_PARAMETERS_##shape      \
  ") {"                                                                  \
  "        native function " #js_name "();"                              \
  "        return " #js_name "(" ZARVEL_BRIDGE_PARAMETERS_##shape ");"      \
  "    };"
// The first name is the extension being built, the second the row's own. A new BridgeExtension
// value needs a macro here for both texts, even an empty one, or the pasted name stays undefined.
#define ZARVEL_WRAPPER_IN_kMaya_kMaya(js_name, shape) ZARVEL_WRAPPER(js_name, shape)
#define ZARVEL_WRAPPER_IN_kMaya_kInvoke(js_name, shape)
#define ZARVEL_WRAPPER_IN_kMaya_kCalls(js_name, shape)
#define ZARVEL_WRAPPER_IN_kCalls_kMaya(js_name, shape)
#define ZARVEL_WRAPPER_IN_kCalls_kInvoke(js_name, shape)
#define ZARVEL_WRAPPER_IN_kCalls_kCalls(js_name, shape) ZARVEL_WRAPPER(js_name, shape)
#define ZARVEL_MAYA_ROW(js_name, message, shape, extension, interpreter, \
                        host_action)                                     \
  ZARVEL_WRAPPER_IN_kMaya_##extension(js_name, shape)
#define ZARVEL_CALLS_ROW(js_name, message, shape, extension, interpreter, \
                         host_action)                                     \
  ZARVEL_WRAPPER_IN_kCalls_##extension(js_name, shape)

const char kMayaExtensionCode[] =
    "var maya;if (!maya)"
    "    maya = {};(function() {"
    ZARVEL_BRIDGE_CALLS(ZARVEL_MAYA_ROW)
    "})();;";

const char kCallsExtensionCode[] =
    "var maya;if (!maya)"
    "    maya = {};(function() {"
    ZARVEL_BRIDGE_CALLS(ZARVEL_CALLS_ROW)
    "})();;";
// clang-format on

#define ZARVEL_COUNT_CALLS_ROW(js_name, message, shape, extension, \
                               interpreter, host_action)           \
  +(BridgeExtension::extension == BridgeExtension::kCalls ? 1 : 0)
// Each row adds 1 or 0 to the leading 0: four rows outside kCalls give 0, hence false.
const bool kHasCallsExtension = (0 ZARVEL_BRIDGE_CALLS(ZARVEL_COUNT_CALLS_ROW)) > 0;

#undef ZARVEL_COUNT_CALLS_ROW
#undef ZARVEL_CALLS_ROW
#undef ZARVEL_MAYA_ROW
#undef ZARVEL_WRAPPER_IN_kMaya_kMaya
#undef ZARVEL_WRAPPER_IN_kMaya_kInvoke
#undef ZARVEL_WRAPPER_IN_kMaya_kCalls
#undef ZARVEL_WRAPPER_IN_kCalls_kMaya
#undef ZARVEL_WRAPPER_IN_kCalls_kInvoke
#undef ZARVEL_WRAPPER_IN_kCalls_kCalls
#undef ZARVEL_WRAPPER

}  // namespace zarvel
