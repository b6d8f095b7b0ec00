#include "app/common/maya_extension.h"

namespace zarvel {

const char kMayaExtensionName[] = "v8/maya";

// Written as one literal per statement; the blank runs are part of the
// code the runtime receives and must stay exactly as they are.
const char kMayaExtensionCode[] =
    "var maya;if (!maya)"
    "    maya = {};(function() {"
    "    maya.mel = function(text) {"
    "        native function mel();"
    "        return mel(text);"
    "    };"
    "    maya.python = function(text) {"
    "        native function python();"
    "        return python(text);"
    "    };"
    "    maya.call_python_callback = function(callback_id, args) {"
    "        native function call_python_callback();"
    "        return call_python_callback(callback_id, args);"
    "    };})();;";

}  // namespace zarvel
