// Atomic reference counts for CefRefCount and base::RefCountedThreadSafe.
#ifndef CEF_INCLUDE_BASE_CEF_ATOMIC_REF_COUNT_H_
#define CEF_INCLUDE_BASE_CEF_ATOMIC_REF_COUNT_H_
#pragma once

#include <atomic>

#include "include/base/cef_basictypes.h"

namespace base {

typedef std::atomic<int32> AtomicRefCount;

inline void AtomicRefCountIncN(AtomicRefCount* ptr, int32 increment) {
  ptr->fetch_add(increment, std::memory_order_relaxed);
}

// Returns false when the count became zero; the acquire-release order makes
// every write of other owners visible to the one that deletes.
inline bool AtomicRefCountDecN(AtomicRefCount* ptr, int32 decrement) {
  return ptr->fetch_sub(decrement, std::memory_order_acq_rel) != decrement;
}

inline void AtomicRefCountInc(AtomicRefCount* ptr) {
  AtomicRefCountIncN(ptr, 1);
}

inline bool AtomicRefCountDec(AtomicRefCount* ptr) {
  return AtomicRefCountDecN(ptr, 1);
}

inline bool AtomicRefCountIsOne(AtomicRefCount* ptr) {
  return ptr->load(std::memory_order_acquire) == 1;
}

inline bool AtomicRefCountIsZero(AtomicRefCount* ptr) {
  return ptr->load(std::memory_order_acquire) == 0;
}

}  // namespace base

#endif  // CEF_INCLUDE_BASE_CEF_ATOMIC_REF_COUNT_H_
