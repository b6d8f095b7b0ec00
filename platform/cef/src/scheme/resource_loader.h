// Serves one request through the registered scheme handler factories, on
// the IO thread, in the order the real runtime calls a resource handler:
// factory Create, ProcessRequest, (Continue) GetResponseHeaders, then
// ReadResponse until it returns false. A page engine and the testing API
// both start loads here.
#ifndef CEF_LAYER_SRC_SCHEME_RESOURCE_LOADER_H_
#define CEF_LAYER_SRC_SCHEME_RESOURCE_LOADER_H_

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "include/base/cef_ref_counted.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

namespace cef_layer {
namespace scheme {

// Chromium's loaders read resource bodies through 32 KiB buffers.
const int kDefaultReadChunkSize = 32 * 1024;

enum class LoadEnd {
  kCompleted,   // the body ended (ReadResponse false, or length reached)
  kRedirected,  // GetResponseHeaders set a redirect URL; no body read
  kCancelled,   // ProcessRequest false, callback Cancel(), or Cancel()
  kNoHandler,   // no factory for the URL, or the factory returned null
  kFailed,      // the handler set a response error or misreported a read
  kShutDown,    // the runtime stopped before the load ended
};

const char* LoadEndName(LoadEnd end);

// Reads a LoadTrace records; later ones are not, so that the trace of an
// endless body stays small.
const size_t kMaxTracedReads = 4096;

// Where and how the handler was called; for tests and diagnostics.
struct LoadTrace {
  std::thread::id create_thread;
  std::thread::id process_request_thread;
  std::thread::id response_headers_thread;
  std::vector<std::thread::id> read_response_threads;
  std::vector<int> chunk_sizes;  // bytes delivered by each non-empty read
};

// All called on the IO thread. |on_response| comes at most once, before any
// data; |on_complete| exactly once for every started load (on the IO
// thread as it stops, or, for a load whose first task was still queued
// then, on the thread that releases that task in CefShutdown).
// |on_data| returns whether the loader may read on: false pauses the load
// (no ReadResponse) until LoadHandle::Resume(), so a slow consumer bounds
// what it holds. |response_length| is the handler's claim, unchecked.
struct LoadCallbacks {
  std::function<void(CefRefPtr<CefResponse> response,
                     int64 response_length,
                     const std::string& redirect_url)>
      on_response;
  std::function<bool(const char* data, int size)> on_data;
  std::function<
      void(LoadEnd end, const std::string& detail, const LoadTrace& trace)>
      on_complete;
};

// A started load; Cancel() and Resume() may be called from any thread, any
// number of times. Either does nothing to a load that has ended.
class LoadHandle : public base::RefCountedThreadSafe<LoadHandle> {
 public:
  virtual void Cancel() = 0;
  // Lets a load that |on_data| paused read on; does nothing to a load that
  // is not paused when the IO thread gets to it.
  virtual void Resume() = 0;

 protected:
  friend class base::RefCountedThreadSafe<LoadHandle>;
  virtual ~LoadHandle() {}
};

// Starts serving |request| (its URL picks the factory). |browser| and
// |frame| are passed to the factory and may be null. |read_chunk_size|
// of 0 or less means kDefaultReadChunkSize. Returns null (and calls
// nothing) when the runtime does not run. The request is marked read-only
// while the runtime uses it, as the real runtime does.
scoped_refptr<LoadHandle> StartLoad(CefRefPtr<CefRequest> request,
                                    CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    int read_chunk_size,
                                    LoadCallbacks callbacks);

// Ends every load still running with LoadEnd::kShutDown (handlers get
// Cancel()). Runs on the IO thread when it stops.
void AbortAllLoadsOnIoThread();

}  // namespace scheme
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_SCHEME_RESOURCE_LOADER_H_
