/*
 * Waits for children with a deadline, reads caught signals from /proc, and kills leftovers.
 * WaitForExit and the guard both reap, so a guard may outlive a wait on the same pid.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

int WaitForExit(pid_t pid) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kKilledAfterTimeout;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 7, "SigCgt:") == 0) {
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      // Signal 1 is bit 0, so SIGTERM (15) is bit 14 and a mask of 4000 hex gives true.
      return (mask >> (signal - 1)) & 1;
    }
  }
  return false;
}

ChildGuard::~ChildGuard() {
  // Zero means still running; an already reaped child gives -1 and is left alone.
  if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace test_support
