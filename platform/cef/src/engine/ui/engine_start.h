// The runtime's hand-over to the page engine when it starts.
#ifndef CEF_LAYER_SRC_ENGINE_UI_ENGINE_START_H_
#define CEF_LAYER_SRC_ENGINE_UI_ENGINE_START_H_

namespace cef_layer {
namespace engine {

// Starts GTK and the WebKit context on the UI thread, as far as the display
// allows (a failure is kept and reported when a browser is created).
void StartEngineOnUiThread();

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_UI_ENGINE_START_H_
