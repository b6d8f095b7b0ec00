#include "src/runtime/host_check.h"

namespace cef_layer {

std::string HostEventLoopProblem() {
  if (!cef_layer_host_event_loop_problem)
    return std::string();
  const char* problem = cef_layer_host_event_loop_problem();
  return problem ? std::string(problem) : std::string();
}

}  // namespace cef_layer
