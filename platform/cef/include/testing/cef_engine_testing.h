// Test-facing view of the page engine (not part of CEF): what the engine
// shows on the screen, read back from the toolkit itself.
#ifndef CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_
#define CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_

#include <string>
#include <vector>

namespace cef_layer {
namespace testing {

struct ShownMenuItem {
  std::string label;  // as displayed (mnemonic marks removed)
  bool separator = false;
  bool sensitive = false;
  // Screen (root window) rectangle of the item.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The items of the popup menus the engine has on the screen now, top to
// bottom; empty when none is shown or the runtime does not run. Call from
// any thread but the UI thread (it waits for the UI thread).
std::vector<ShownMenuItem> ShownContextMenuItems();

}  // namespace testing
}  // namespace cef_layer

#endif  // CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_
