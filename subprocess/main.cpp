// Entry point of the helper executable that the browser runtime starts for
// its renderer, GPU and utility processes.
#include "include/cef_app.h"

int main(int argc, char* argv[]) {
  CefMainArgs main_args(argc, argv);
  // Runs the role named by "--type=" and returns its exit code.
  return CefExecuteProcess(main_args, nullptr, nullptr);
}
