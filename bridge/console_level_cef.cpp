// The real CEF 3163 reports no level: every message is a "log".
#include "bridge/console_level.h"

namespace zarvel {

const char* ConsoleMessageLevel() {
  return "log";
}

}  // namespace zarvel
