#include "app/common/maya_extension.h"

#include "app/common/bridge_protocol.h"

namespace zarvel {

const char kMayaExtensionName[] = "v8/maya";

// clang-format off
// One wrapper per row of the call table. The blank runs are part of the
// code the runtime receives and must stay exactly as they are.
#define ZARVEL_MAYA_WRAPPER(js_name, message_name, shape, host_action) \
  "    maya." #js_name " = function(" ZARVEL_BRIDGE_PARAMETERS_##shape  \
  ") {"                                                              \
  "        native function " #js_name "();"                          \
  "        return " #js_name "(" ZARVEL_BRIDGE_PARAMETERS_##shape ");"  \
  "    };"

const char kMayaExtensionCode[] =
    "var maya;if (!maya)"
    "    maya = {};(function() {"
    ZARVEL_BRIDGE_CALLS(ZARVEL_MAYA_WRAPPER)
    "})();;";

// clang-format on
#undef ZARVEL_MAYA_WRAPPER

}  // namespace zarvel
