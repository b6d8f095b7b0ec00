// Asks the host application (through an optional hook) whether its event
// loop would fight the runtime's UI thread over GLib's default context.
#ifndef CEF_LAYER_SRC_RUNTIME_HOST_CHECK_H_
#define CEF_LAYER_SRC_RUNTIME_HOST_CHECK_H_

#include <string>

// Defined (strongly) only in binaries that link cef_layer_qt, so that
// cef_layer itself never needs Qt. Returns null when all is well, or a
// message saying what to change.
extern "C" __attribute__((weak)) const char*
cef_layer_host_event_loop_problem();

namespace cef_layer {

// Empty when there is no problem (or no hook is linked in).
std::string HostEventLoopProblem();

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_RUNTIME_HOST_CHECK_H_
