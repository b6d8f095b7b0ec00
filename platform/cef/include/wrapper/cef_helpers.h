// Thread assertions and thread-bound deletion for callbacks (CEF 3163's
// wrapper helpers).
//
// CEF_REQUIRE_*_THREAD() checks, in debug builds only, that the caller runs
// on the named runtime thread; a failed check names the expected thread and
// the call site on stderr and aborts. With NDEBUG defined the macros expand
// to nothing: no call, no output. Each macro expands to a whole statement.
#ifndef CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
#define CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "include/base/cef_macros.h"
#include "include/cef_base.h"
#include "include/cef_task.h"

namespace cef_layer {

// What a failed CEF_REQUIRE_*_THREAD() does: true when the calling thread
// is |thread|; otherwise writes "<file>:<line>: <check> failed: ..." to
// stderr and aborts. Compiled in every build type, so tests can reach it.
bool RequireThread(CefThreadId thread,
                   const char* check,
                   const char* file,
                   int line);

namespace internal {

// Hands its object back to |destruct| when run on the target thread (the
// traits' own Destruct, so only they need access to the destructor). A
// task that is never run leaks the object rather than deleting it on a
// thread it does not belong to.
template <typename T>
class DeleteTask : public CefTask {
 public:
  DeleteTask(const T* object, void (*destruct)(const T*))
      : object_(object), destruct_(destruct) {}
  void Execute() override {
    const T* object = object_;
    object_ = nullptr;
    if (object)
      destruct_(object);
  }

 private:
  const T* object_;
  void (*destruct_)(const T*);
  IMPLEMENT_REFCOUNTING(DeleteTask);
  DISALLOW_COPY_AND_ASSIGN(DeleteTask);
};

}  // namespace internal
}  // namespace cef_layer

#if defined(NDEBUG)
#define CEF_LAYER_REQUIRE_THREAD(thread, check) static_cast<void>(0);
#else
#define CEF_LAYER_REQUIRE_THREAD(thread, check) \
  static_cast<void>(                            \
      cef_layer::RequireThread(thread, check, __FILE__, __LINE__));
#endif

#define CEF_REQUIRE_UI_THREAD() \
  CEF_LAYER_REQUIRE_THREAD(TID_UI, "CEF_REQUIRE_UI_THREAD()")
#define CEF_REQUIRE_IO_THREAD() \
  CEF_LAYER_REQUIRE_THREAD(TID_IO, "CEF_REQUIRE_IO_THREAD()")
#define CEF_REQUIRE_FILE_THREAD() \
  CEF_LAYER_REQUIRE_THREAD(TID_FILE, "CEF_REQUIRE_FILE_THREAD()")
#define CEF_REQUIRE_RENDERER_THREAD() \
  CEF_LAYER_REQUIRE_THREAD(TID_RENDERER, "CEF_REQUIRE_RENDERER_THREAD()")

// Deletion traits for thread-safe reference counting: the last release
// deletes the object on |thread|, at once when it runs there, otherwise
// from a task posted to it. If |thread| does not run, the object is leaked.
template <CefThreadId thread>
struct CefDeleteOnThread {
  template <typename T>
  static void Destruct(const T* x) {
    if (CefCurrentlyOn(thread)) {
      delete x;
    } else {
      CefPostTask(thread, new cef_layer::internal::DeleteTask<T>(
                              x, &CefDeleteOnThread<thread>::Destruct<T>));
    }
  }
};

struct CefDeleteOnUIThread : public CefDeleteOnThread<TID_UI> {};
struct CefDeleteOnIOThread : public CefDeleteOnThread<TID_IO> {};
struct CefDeleteOnFileThread : public CefDeleteOnThread<TID_FILE> {};
struct CefDeleteOnRendererThread : public CefDeleteOnThread<TID_RENDERER> {};

// An owned copy of |argv| (argc entries plus the closing null), for APIs
// that may rewrite the array they are given.
class CefScopedArgArray {
 public:
  CefScopedArgArray(int argc, char* argv[]) {
    if (argc < 0 || !argv)
      argc = 0;
    values_.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
      values_.push_back(argv[i] ? argv[i] : "");
    array_ = new char*[static_cast<size_t>(argc) + 1];
    for (int i = 0; i < argc; ++i)
      array_[i] = const_cast<char*>(values_[static_cast<size_t>(i)].c_str());
    array_[argc] = nullptr;
  }
  ~CefScopedArgArray() { delete[] array_; }

  char** array() const { return array_; }

 private:
  char** array_;
  // The strings stay here, apart from |array_|, which callers may reorder.
  std::vector<std::string> values_;

  DISALLOW_COPY_AND_ASSIGN(CefScopedArgArray);
};

#endif  // CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
