// The page-engine benchmark's application: one native function,
// benchengine.post(i), that sends process message "m" with [i, the
// renderer's wall-clock time of the call in microseconds].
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
