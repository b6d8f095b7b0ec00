// The checks as a build with NDEBUG compiles them, whatever this build's
// type: for test_host_thread.cpp, which compiles them as debug builds do.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "common/host_thread.h"

#include <thread>

namespace release_checks {

int DcheckEvaluations() {
  int evaluations = 0;
  ZARVEL_DCHECK(++evaluations == 0);
  return evaluations;
}

void HostThreadCheckOnOtherThread() {
  std::thread other([] { ZARVEL_DCHECK_HOST_THREAD(); });
  other.join();
}

}  // namespace release_checks
