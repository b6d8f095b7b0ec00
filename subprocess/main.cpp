// Entry point of the helper executable that the runtime starts for its
// renderer, GPU and utility processes. Windows builds it as a GUI program
// (no console) entered through the narrow WinMain; Linux through main.
#include "include/cef_app.h"
#include "subprocess/helper_process.h"

#if defined(OS_WIN)
#include <windows.h>

// The runtime reads the process command line itself, so only the instance
// handle is used.
int APIENTRY WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  CefMainArgs main_args(instance);
  return zarvel::RunHelperProcess(main_args);
}
#else
int main(int argc, char* argv[]) {
  CefMainArgs main_args(argc, argv);
  return zarvel::RunHelperProcess(main_args);
}
#endif
