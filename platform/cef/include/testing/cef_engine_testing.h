// Test-facing view of the page engine (not part of CEF): what the engine
// shows on the screen, read back from the toolkit itself, and the response
// bytes it holds.
#ifndef CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_
#define CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_

#include <cstdint>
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

// Response bytes the engine holds between scheme handlers and WebKit,
// summed over all responses. Any thread.
struct SchemeBodyBytes {
  int64_t held = 0;  // now
  int64_t peak = 0;  // the most since the last ResetSchemeBodyPeak()
  int bodies = 0;    // response bodies alive
};
SchemeBodyBytes GetSchemeBodyBytes();
void ResetSchemeBodyPeak();

// Unread bytes of one response at which its handler stops being read.
int64_t SchemeBodyWindow();

}  // namespace testing
}  // namespace cef_layer

#endif  // CEF_LAYER_INCLUDE_TESTING_CEF_ENGINE_TESTING_H_
