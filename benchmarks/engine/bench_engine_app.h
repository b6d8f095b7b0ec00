// The page-engine benchmark's application: native functions
//   benchengine.post(i)  -> process message "m" [i, the renderer's
//                           wall-clock time of the call in microseconds]
//   benchengine.mark()   -> remembers the wall clock for the next send
//   benchengine.send(x)  -> process message "p" [the mark, x]: a string as
//                           is, an array as the page bridge converts it.
#ifndef ZARVEL_BENCHMARKS_ENGINE_BENCH_ENGINE_APP_H_
#define ZARVEL_BENCHMARKS_ENGINE_BENCH_ENGINE_APP_H_

#include "include/cef_app.h"

namespace bench_engine {

constexpr const char kScheme[] = "benchengine";

CefRefPtr<CefApp> CreateApp();

// Microseconds since the epoch (comparable across processes).
double WallMicros();

}  // namespace bench_engine

#endif  // ZARVEL_BENCHMARKS_ENGINE_BENCH_ENGINE_APP_H_
