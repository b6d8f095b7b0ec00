// Waiting for, and cleaning up after, child processes that tests start.
#ifndef ZARVEL_TESTS_SUPPORT_CHILD_PROCESS_H_
#define ZARVEL_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

namespace test_support {

// What WaitForExit returns for a child it had to kill: no exit status can
// look like it.
constexpr int kKilledAfterTimeout = -1000;

// Waits (bounded, 60 s) for |pid| to end; returns its exit code, 128+signal,
// or kKilledAfterTimeout.
int WaitForExit(pid_t pid);

// True once process |pid| catches |signal| (its handler is installed).
bool Catches(pid_t pid, int signal);

// Kills and reaps a child that a failed assertion left running.
struct ChildGuard {
  explicit ChildGuard(pid_t pid) : pid(pid) {}
  ~ChildGuard();
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  pid_t pid;
};

}  // namespace test_support

#endif  // ZARVEL_TESTS_SUPPORT_CHILD_PROCESS_H_
