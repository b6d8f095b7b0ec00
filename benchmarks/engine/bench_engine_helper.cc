// The benchmark's helper executable (loaded into WebKit's web processes).
#include "bench_engine_app.h"

int main(int argc, char* argv[]) {
  CefMainArgs main_args(argc, argv);
  return CefExecuteProcess(main_args, bench_engine::CreateApp(), nullptr);
}
