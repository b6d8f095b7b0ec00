// Test-facing API of our CEF layer (not part of CEF): serve a URL through
// the registered scheme handler factories exactly as the runtime does, and
// block until the load ends.
#ifndef CEF_LAYER_INCLUDE_TESTING_CEF_LAYER_TESTING_H_
#define CEF_LAYER_INCLUDE_TESTING_CEF_LAYER_TESTING_H_

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace cef_layer {
namespace testing {

struct LoadOptions {
  std::string method = "GET";
  // Request headers, e.g. {"Origin", "myapp://host"}.
  std::multimap<std::string, std::string> headers;
  // Sent as one bytes element when not empty.
  std::string post_data;
  // Bytes offered to each ReadResponse call (the runtime reads 32 KiB).
  int read_chunk_size = 32 * 1024;
  // How long LoadURL waits before cancelling the load.
  int timeout_ms = 10000;
  // False: the body is only counted (body_size), not kept.
  bool keep_body = true;
};

enum class LoadOutcome {
  kCompleted,   // the body ended normally
  kRedirected,  // the handler set a redirect URL (not followed)
  kCancelled,   // ProcessRequest false, callback Cancel(), or timeout
  kNoHandler,   // no factory for the URL, or it returned no handler
  kFailed,      // response error set, or a read misreported its size
  kShutDown,    // the runtime stopped during the load
  kNotRunning,  // the runtime was not running; nothing was called
};

struct LoadResult {
  LoadOutcome outcome = LoadOutcome::kNotRunning;
  // True for every outcome other than kCompleted and kRedirected.
  bool cancelled = true;
  bool timed_out = false;
  std::string detail;  // why the load ended, for failure messages

  // From GetResponseHeaders (only when it was called).
  bool got_response = false;
  int status = 0;
  std::string status_text;
  std::string mime_type;
  int error_code = 0;
  std::multimap<std::string, std::string> headers;
  int64_t response_length = 0;
  std::string redirect_url;

  std::string body;
  int64_t body_size = 0;         // bytes of body received, kept or not
  // Bytes of each non-empty read; the first 4096 reads only, as
  // read_response_threads.
  std::vector<int> chunk_sizes;

  // Threads on which the factory and handler were called (default-
  // constructed when the call did not happen).
  std::thread::id create_thread;
  std::thread::id process_request_thread;
  std::thread::id response_headers_thread;
  std::vector<std::thread::id> read_response_threads;
};

// Serves |url| and waits for the end of the load (or the timeout).
LoadResult LoadURL(const std::string& url, const LoadOptions& options);

// True between a successful CefInitialize and CefShutdown.
bool RuntimeRunning();

const char* LoadOutcomeName(LoadOutcome outcome);

}  // namespace testing
}  // namespace cef_layer

#endif  // CEF_LAYER_INCLUDE_TESTING_CEF_LAYER_TESTING_H_
