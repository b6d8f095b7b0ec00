// The page-engine tests' helper executable: the test application's start-up
// path, the same shape as the project's own helper. WebKit's web processes
// load it through the layer's extension module and run this main().
#include "include/cef_app.h"
#include "support/engine_app.h"

int main(int argc, char* argv[]) {
  CefMainArgs main_args(argc, argv);
  CefRefPtr<CefApp> app = engine_test::CreateApp();
  return CefExecuteProcess(main_args, app, nullptr);
}
