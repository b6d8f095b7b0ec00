// The Linux CEF layer tells the level for the length of OnConsoleMessage.
#include "bridge/console_level.h"

#include "include/layer/console_level.h"

namespace zarvel {

const char* ConsoleMessageLevel() {
  const char* level = cef_layer::CurrentConsoleMessageLevel();
  return level ? level : "log";
}

}  // namespace zarvel
