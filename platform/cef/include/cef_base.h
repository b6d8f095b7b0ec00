// The counted base of every object handed to the runtime.
#ifndef CEF_INCLUDE_CEF_BASE_H_
#define CEF_INCLUDE_CEF_BASE_H_
#pragma once

#include "include/base/cef_atomic_ref_count.h"
#include "include/base/cef_build.h"
#include "include/base/cef_macros.h"
#include "include/internal/cef_ptr.h"
#include "include/internal/cef_types_wrappers.h"
#if defined(OS_WIN)
#include "include/internal/cef_win.h"
#elif defined(OS_LINUX)
#include "include/internal/cef_linux.h"
#endif

class CefBaseRefCounted {
 public:
  // Adds a reference for every new copy of a pointer to the object.
  virtual void AddRef() const = 0;

  // Drops a reference; returns true when that was the last one, in which
  // case the object has deleted itself.
  virtual bool Release() const = 0;

  virtual bool HasOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() {}
};

class CefBaseScoped {
 public:
  virtual ~CefBaseScoped() {}
};

class CefRefCount {
 public:
  CefRefCount() : ref_count_(0) {}

  void AddRef() const { base::AtomicRefCountInc(&ref_count_); }

  // Returns true when the count reached zero.
  bool Release() const { return !base::AtomicRefCountDec(&ref_count_); }

  bool HasOneRef() const { return base::AtomicRefCountIsOne(&ref_count_); }

 private:
  mutable base::AtomicRefCount ref_count_;
  DISALLOW_COPY_AND_ASSIGN(CefRefCount);
};

// Members declared after this macro are private, and the class is not
// copyable (CefRefCount is not).
#define IMPLEMENT_REFCOUNTING(ClassName)          \
 public:                                          \
  void AddRef() const OVERRIDE {                  \
    ref_count_.AddRef();                          \
  }                                               \
  bool Release() const OVERRIDE {                 \
    if (ref_count_.Release()) {                   \
      delete static_cast<const ClassName*>(this); \
      return true;                                \
    }                                             \
    return false;                                 \
  }                                               \
  bool HasOneRef() const OVERRIDE {               \
    return ref_count_.HasOneRef();                \
  }                                               \
                                                  \
 private:                                         \
  CefRefCount ref_count_

#endif  // CEF_INCLUDE_CEF_BASE_H_
