#include "include/wrapper/cef_helpers.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* ThreadName(CefThreadId thread) {
  switch (thread) {
    case TID_UI:
      return "the UI thread";
    case TID_IO:
      return "the IO thread";
    case TID_FILE:
      return "the FILE thread";
    case TID_RENDERER:
      return "the renderer thread";
    default:
      return "another runtime thread";
  }
}

// The runtime thread the caller is on, for the failure message.
const char* CurrentThreadName() {
  const CefThreadId known[] = {TID_UI, TID_IO, TID_FILE, TID_RENDERER};
  for (CefThreadId thread : known) {
    if (CefCurrentlyOn(thread))
      return ThreadName(thread);
  }
  return "a thread the runtime does not run";
}

}  // namespace

namespace cef_layer {

bool RequireThread(CefThreadId thread,
                   const char* check,
                   const char* file,
                   int line) {
  if (CefCurrentlyOn(thread))
    return true;
  std::fprintf(stderr, "%s:%d: %s failed: called on %s, not on %s\n",
               file ? file : "?", line, check ? check : "thread check",
               CurrentThreadName(), ThreadName(thread));
  std::fflush(stderr);
  std::abort();
}

}  // namespace cef_layer
