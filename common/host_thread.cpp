#include "common/host_thread.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace zarvel {

namespace {

// A mutex rather than an atomic id: std::atomic<std::thread::id> is not
// guaranteed to compile everywhere the module builds (MSVC 2015).
struct Binding {
  std::mutex mutex;
  bool bound = false;
  std::thread::id thread;
};

Binding& GetBinding() {
  // Never destroyed: checks may run on runtime threads while the process
  // exits.
  static Binding* binding = new Binding();
  return *binding;
}

std::string CurrentThreadText() {
  std::ostringstream text;
  text << std::this_thread::get_id();
  return text.str();
}

}  // namespace

void BindHostThread() {
  Binding& binding = GetBinding();
  std::lock_guard<std::mutex> lock(binding.mutex);
  binding.bound = true;
  binding.thread = std::this_thread::get_id();
}

bool OnHostThread() {
  Binding& binding = GetBinding();
  std::lock_guard<std::mutex> lock(binding.mutex);
  return !binding.bound || binding.thread == std::this_thread::get_id();
}

void UnbindHostThreadForTesting() {
  Binding& binding = GetBinding();
  std::lock_guard<std::mutex> lock(binding.mutex);
  binding.bound = false;
  binding.thread = std::thread::id();
}

namespace internal {

bool CheckHostThread(const char* file, int line) {
  if (OnHostThread())
    return true;
  std::fprintf(stderr,
               "%s:%d: ZARVEL_DCHECK_HOST_THREAD() failed: called on thread "
               "%s, not on the host's main thread\n",
               file ? file : "?", line, CurrentThreadText().c_str());
  std::fflush(stderr);
  std::abort();
}

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: ZARVEL_DCHECK(%s) failed\n", file ? file : "?",
               line, condition ? condition : "?");
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal
}  // namespace zarvel
