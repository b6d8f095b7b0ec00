// cef_layer::testing: a blocking front end on the resource loader.
#include "include/testing/cef_layer_testing.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "include/cef_request.h"
#include "include/cef_task.h"
#include "src/runtime/runtime.h"
#include "src/scheme/resource_loader.h"

namespace cef_layer {
namespace testing {

namespace {

LoadOutcome ToOutcome(scheme::LoadEnd end) {
  switch (end) {
    case scheme::LoadEnd::kCompleted:
      return LoadOutcome::kCompleted;
    case scheme::LoadEnd::kRedirected:
      return LoadOutcome::kRedirected;
    case scheme::LoadEnd::kCancelled:
      return LoadOutcome::kCancelled;
    case scheme::LoadEnd::kNoHandler:
      return LoadOutcome::kNoHandler;
    case scheme::LoadEnd::kFailed:
      return LoadOutcome::kFailed;
    case scheme::LoadEnd::kShutDown:
      return LoadOutcome::kShutDown;
  }
  return LoadOutcome::kFailed;
}

// Filled on the IO thread, read by the waiting caller once |done| is set.
struct PendingLoad {
  std::mutex mutex;
  LoadResult result;
  std::promise<void> done;
};

}  // namespace

LoadResult LoadURL(const std::string& url, const LoadOptions& options) {
  if (CefCurrentlyOn(TID_IO)) {
    // Waiting here would stop the very thread that serves the load.
    LoadResult result;
    result.outcome = LoadOutcome::kFailed;
    result.detail = "LoadURL cannot be called on the IO thread";
    return result;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  CefRequest::HeaderMap headers;
  for (const auto& header : options.headers)
    headers.emplace(header.first, header.second);
  CefRefPtr<CefPostData> post_data;
  if (!options.post_data.empty()) {
    post_data = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(options.post_data.size(), options.post_data.data());
    post_data->AddElement(element);
  }
  request->Set(url, options.method, post_data, headers);

  auto pending = std::make_shared<PendingLoad>();
  std::future<void> done = pending->done.get_future();
  scheme::LoadCallbacks callbacks;
  callbacks.on_response = [pending](CefRefPtr<CefResponse> response,
                                    int64 response_length,
                                    const std::string& redirect_url) {
    std::lock_guard<std::mutex> lock(pending->mutex);
    LoadResult& result = pending->result;
    result.got_response = true;
    result.status = response->GetStatus();
    result.status_text = response->GetStatusText().ToString();
    result.mime_type = response->GetMimeType().ToString();
    result.error_code = response->GetError();
    CefResponse::HeaderMap map;
    response->GetHeaderMap(map);
    for (const auto& header : map)
      result.headers.emplace(header.first.ToString(), header.second.ToString());
    result.response_length = response_length;
    result.redirect_url = redirect_url;
  };
  const bool keep_body = options.keep_body;
  callbacks.on_data = [pending, keep_body](const char* data, int size) {
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->result.body_size += size;
    if (keep_body)
      pending->result.body.append(data, static_cast<size_t>(size));
    return true;
  };
  callbacks.on_complete = [pending](scheme::LoadEnd end,
                                    const std::string& detail,
                                    const scheme::LoadTrace& trace) {
    {
      std::lock_guard<std::mutex> lock(pending->mutex);
      LoadResult& result = pending->result;
      result.outcome = ToOutcome(end);
      result.detail = detail;
      result.chunk_sizes = trace.chunk_sizes;
      result.create_thread = trace.create_thread;
      result.process_request_thread = trace.process_request_thread;
      result.response_headers_thread = trace.response_headers_thread;
      result.read_response_threads = trace.read_response_threads;
    }
    pending->done.set_value();
  };

  scoped_refptr<scheme::LoadHandle> handle = scheme::StartLoad(
      request, nullptr, nullptr, options.read_chunk_size, std::move(callbacks));
  if (!handle) {
    LoadResult result;
    result.outcome = LoadOutcome::kNotRunning;
    result.detail = "the runtime is not running";
    return result;
  }
  bool timed_out = false;
  if (done.wait_for(std::chrono::milliseconds(options.timeout_ms)) !=
      std::future_status::ready) {
    timed_out = true;
    handle->Cancel();
    // The cancel ends the load on the IO thread; wait for that so the
    // handler is not touched after we return. Bounded in case the runtime
    // is stuck.
    done.wait_for(std::chrono::seconds(10));
  }
  std::lock_guard<std::mutex> lock(pending->mutex);
  LoadResult result = pending->result;
  if (timed_out) {
    result.timed_out = true;
    result.outcome = LoadOutcome::kCancelled;
    result.detail = "timed out after " + std::to_string(options.timeout_ms) +
                    " ms; " + result.detail;
  }
  result.cancelled = result.outcome != LoadOutcome::kCompleted &&
                     result.outcome != LoadOutcome::kRedirected;
  return result;
}

bool RuntimeRunning() {
  return runtime::IsRunning();
}

const char* LoadOutcomeName(LoadOutcome outcome) {
  switch (outcome) {
    case LoadOutcome::kCompleted:
      return "completed";
    case LoadOutcome::kRedirected:
      return "redirected";
    case LoadOutcome::kCancelled:
      return "cancelled";
    case LoadOutcome::kNoHandler:
      return "no handler";
    case LoadOutcome::kFailed:
      return "failed";
    case LoadOutcome::kShutDown:
      return "shut down";
    case LoadOutcome::kNotRunning:
      return "not running";
  }
  return "unknown";
}

}  // namespace testing
}  // namespace cef_layer
