// The host's main thread, and debug checks for code that must run there.
//
// The module's Initialize binds the thread that calls it; until then no
// thread is bound and every thread passes. ZARVEL_DCHECK_HOST_THREAD() and
// ZARVEL_DCHECK(condition) check, in debug builds only (NDEBUG not
// defined), and on failure write "<file>:<line>: <check> failed: ..." to
// stderr and abort. With NDEBUG they generate no code; ZARVEL_DCHECK's
// condition is still compiled (never evaluated), so a release build keeps
// every check well-formed. Each macro expands to one expression, to be
// used as a statement.
#ifndef ZARVEL_COMMON_HOST_THREAD_H_
#define ZARVEL_COMMON_HOST_THREAD_H_

namespace zarvel {

// Binds the calling thread as the host's main thread (replacing any
// earlier binding).
void BindHostThread();

// True when the calling thread is the bound one, or no thread is bound.
bool OnHostThread();

// Forgets the binding, so that every thread passes again.
void UnbindHostThreadForTesting();

namespace internal {

// What a failed ZARVEL_DCHECK_HOST_THREAD() does: true on the host's main
// thread (or before binding); otherwise reports the call site and aborts.
// Compiled in every build type, so tests can reach it.
bool CheckHostThread(const char* file, int line);

// What a failed ZARVEL_DCHECK() does: reports |condition| and the call
// site, then aborts.
[[noreturn]] void CheckFailed(const char* condition,
                              const char* file,
                              int line);

}  // namespace internal
}  // namespace zarvel

#if defined(NDEBUG)
#define ZARVEL_DCHECK_HOST_THREAD() static_cast<void>(0)
// sizeof: compiled, never evaluated.
#define ZARVEL_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#else
#define ZARVEL_DCHECK_HOST_THREAD() \
  static_cast<void>(::zarvel::internal::CheckHostThread(__FILE__, __LINE__))
#define ZARVEL_DCHECK(condition) \
  ((condition)                   \
       ? static_cast<void>(0)    \
       : ::zarvel::internal::CheckFailed(#condition, __FILE__, __LINE__))
#endif

#endif  // ZARVEL_COMMON_HOST_THREAD_H_
