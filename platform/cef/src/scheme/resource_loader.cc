#include "src/scheme/resource_loader.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "include/cef_callback.h"
#include "include/cef_resource_handler.h"
#include "include/cef_scheme.h"
#include "src/request/request_impl.h"
#include "src/runtime/runtime.h"
#include "src/scheme/factory_registry.h"
#include "src/url/url_internal.h"

namespace cef_layer {
namespace scheme {

namespace {

class LoadJob;

// Loads started and not yet ended, so that a stopping runtime can end them
// all, including those whose first task never ran.
std::mutex g_active_mutex;

std::set<LoadJob*>& ActiveJobs() {
  static auto* jobs = new std::set<LoadJob*>();
  return *jobs;
}

void Register(LoadJob* job) {
  std::lock_guard<std::mutex> lock(g_active_mutex);
  ActiveJobs().insert(job);
}

void Unregister(LoadJob* job) {
  std::lock_guard<std::mutex> lock(g_active_mutex);
  ActiveJobs().erase(job);
}

// The callback handed to ProcessRequest and ReadResponse. Whatever thread
// calls it, the job hears of it later, in a task on the IO thread, so a
// Continue() made inside ProcessRequest is still asynchronous.
class JobCallback : public CefCallback {
 public:
  explicit JobCallback(scoped_refptr<LoadJob> job) : job_(std::move(job)) {}
  void Continue() override;
  void Cancel() override;

 private:
  scoped_refptr<LoadJob> job_;
  IMPLEMENT_REFCOUNTING(JobCallback);
};

class LoadJob : public LoadHandle {
 public:
  LoadJob(CefRefPtr<CefRequest> request,
          CefRefPtr<CefBrowser> browser,
          CefRefPtr<CefFrame> frame,
          int read_chunk_size,
          LoadCallbacks callbacks)
      : request_(std::move(request)),
        browser_(std::move(browser)),
        frame_(std::move(frame)),
        chunk_size_(read_chunk_size > 0 ? read_chunk_size
                                        : kDefaultReadChunkSize),
        callbacks_(std::move(callbacks)) {}

  ~LoadJob() override {
    // Only a load dropped unstarted by a stopping runtime gets here
    // unfinished; its consumer still hears that it ended.
    if (state_ != State::kDone) {
      Unregister(this);
      if (callbacks_.on_complete)
        callbacks_.on_complete(LoadEnd::kShutDown, "the runtime stopped",
                               trace_);
    }
  }

  void Cancel() override {
    scoped_refptr<LoadJob> self(this);
    runtime::PostFunction(
        TID_IO,
        [self]() { self->Abort(LoadEnd::kCancelled, "load cancelled"); }, 0);
  }

  void Resume() override {
    scoped_refptr<LoadJob> self(this);
    runtime::PostFunction(
        TID_IO, [self]() { self->OnResume(); }, 0);
  }

  // --- everything below runs on the IO thread ---

  void Start() {
    if (state_ == State::kDone)
      return;  // cancelled before it started
    std::string scheme;
    const std::string url = request_->GetURL().ToString();
    CefRefPtr<CefSchemeHandlerFactory> factory = FindFactory(url, &scheme);
    if (!factory) {
      Finish(LoadEnd::kNoHandler, "no scheme handler factory for " + url);
      return;
    }
    trace_.create_thread = std::this_thread::get_id();
    handler_ = factory->Create(browser_, frame_, scheme, request_);
    factory = nullptr;
    if (!handler_) {
      Finish(LoadEnd::kNoHandler, "the factory returned no handler for " + url);
      return;
    }
    callback_ = new JobCallback(this);
    state_ = State::kWaitingForHeaders;
    trace_.process_request_thread = std::this_thread::get_id();
    if (!handler_->ProcessRequest(request_, callback_))
      Abort(LoadEnd::kCancelled, "ProcessRequest returned false");
  }

  void OnContinue() {
    if (state_ == State::kWaitingForHeaders) {
      SendHeaders();
    } else if (state_ == State::kWaitingForData) {
      state_ = State::kReading;
      Read();
    }
    // Otherwise a stray Continue(): nothing is waiting for it.
  }

  void OnResume() {
    if (state_ != State::kPaused)
      return;
    state_ = State::kReading;
    Read();
  }

  // Forgets a load that never started, without telling its consumer.
  void Discard() {
    state_ = State::kDone;
    callbacks_ = LoadCallbacks();
    Unregister(this);
  }

  void Abort(LoadEnd end, const std::string& detail) {
    if (state_ == State::kDone)
      return;
    if (handler_)
      handler_->Cancel();
    Finish(end, detail);
  }

 private:
  enum class State {
    kStarting,
    kWaitingForHeaders,  // ProcessRequest returned true; awaiting Continue()
    kReading,            // a read is due (posted or running)
    kWaitingForData,     // ReadResponse had nothing yet; awaiting Continue()
    kPaused,             // the consumer holds enough; awaiting Resume()
    kDone,
  };

  void SendHeaders() {
    CefRefPtr<ResponseImpl> response = new ResponseImpl();
    // As the real runtime: no body unless the handler says so, and "OK"
    // unless it sets another status text.
    response->SetStatusText("OK");
    int64 response_length = 0;
    CefString redirect_url;
    trace_.response_headers_thread = std::this_thread::get_id();
    handler_->GetResponseHeaders(response.get(), response_length, redirect_url);
    if (state_ == State::kDone)
      return;
    response->SetReadOnly(true);
    const std::string redirect = redirect_url.ToString();
    if (callbacks_.on_response)
      callbacks_.on_response(response.get(), response_length, redirect);
    if (!redirect.empty()) {
      Finish(LoadEnd::kRedirected, "redirected to " + redirect);
      return;
    }
    if (response->GetError() != ERR_NONE) {
      Abort(LoadEnd::kFailed, "the handler set response error " +
                                  std::to_string(response->GetError()));
      return;
    }
    remaining_ = response_length < 0 ? -1 : response_length;
    if (remaining_ == 0) {
      Finish(LoadEnd::kCompleted, "no body");
      return;
    }
    state_ = State::kReading;
    Read();
  }

  void Read() {
    int to_read = chunk_size_;
    if (remaining_ > 0 && remaining_ < to_read)
      to_read = static_cast<int>(remaining_);
    buffer_.resize(static_cast<size_t>(to_read));
    int bytes_read = 0;
    if (trace_.read_response_threads.size() < kMaxTracedReads)
      trace_.read_response_threads.push_back(std::this_thread::get_id());
    const bool more =
        handler_->ReadResponse(buffer_.data(), to_read, bytes_read, callback_);
    if (state_ != State::kReading)
      return;
    if (!more) {
      Finish(LoadEnd::kCompleted, "ReadResponse returned false");
      return;
    }
    if (bytes_read < 0 || bytes_read > to_read) {
      Abort(LoadEnd::kFailed, "ReadResponse reported " +
                                  std::to_string(bytes_read) + " bytes for a " +
                                  std::to_string(to_read) + "-byte buffer");
      return;
    }
    if (bytes_read == 0) {
      // Not ready: the handler calls Continue() when it has data.
      state_ = State::kWaitingForData;
      return;
    }
    if (trace_.chunk_sizes.size() < kMaxTracedReads)
      trace_.chunk_sizes.push_back(bytes_read);
    const bool read_on =
        !callbacks_.on_data || callbacks_.on_data(buffer_.data(), bytes_read);
    if (state_ != State::kReading)
      return;
    if (remaining_ > 0) {
      remaining_ -= bytes_read;
      if (remaining_ == 0) {
        Finish(LoadEnd::kCompleted, "response length reached");
        return;
      }
    }
    if (!read_on) {
      state_ = State::kPaused;
      return;
    }
    // The next read is a new task so other IO work (and shut-down) can
    // interleave with a long body.
    scoped_refptr<LoadJob> self(this);
    if (!runtime::PostFunction(
            TID_IO, [self]() { self->ReadPosted(); }, 0))
      Abort(LoadEnd::kShutDown, "the runtime stopped");
  }

  void ReadPosted() {
    if (state_ == State::kReading)
      Read();
  }

  void Finish(LoadEnd end, const std::string& detail) {
    state_ = State::kDone;
    // Released here, on the IO thread. Dropping the callback breaks the
    // job -> callback -> job cycle.
    handler_ = nullptr;
    callback_ = nullptr;
    browser_ = nullptr;
    frame_ = nullptr;
    std::vector<char>().swap(buffer_);
    LoadCallbacks callbacks = std::move(callbacks_);
    callbacks_ = LoadCallbacks();
    Unregister(this);
    if (callbacks.on_complete)
      callbacks.on_complete(end, detail, trace_);
  }

  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  const int chunk_size_;
  LoadCallbacks callbacks_;
  State state_ = State::kStarting;
  CefRefPtr<CefResourceHandler> handler_;
  CefRefPtr<CefCallback> callback_;
  int64 remaining_ = -1;
  std::vector<char> buffer_;
  LoadTrace trace_;
};

void JobCallback::Continue() {
  scoped_refptr<LoadJob> job = job_;
  runtime::PostFunction(
      TID_IO, [job]() { job->OnContinue(); }, 0);
}

void JobCallback::Cancel() {
  scoped_refptr<LoadJob> job = job_;
  runtime::PostFunction(
      TID_IO,
      [job]() { job->Abort(LoadEnd::kCancelled, "the handler cancelled"); }, 0);
}

}  // namespace

const char* LoadEndName(LoadEnd end) {
  switch (end) {
    case LoadEnd::kCompleted:
      return "completed";
    case LoadEnd::kRedirected:
      return "redirected";
    case LoadEnd::kCancelled:
      return "cancelled";
    case LoadEnd::kNoHandler:
      return "no handler";
    case LoadEnd::kFailed:
      return "failed";
    case LoadEnd::kShutDown:
      return "shut down";
  }
  return "unknown";
}

scoped_refptr<LoadHandle> StartLoad(CefRefPtr<CefRequest> request,
                                    CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    int read_chunk_size,
                                    LoadCallbacks callbacks) {
  if (!request)
    return nullptr;
  // Handlers see the canonical URL, as from the real runtime.
  ParsedUrl parsed;
  if (!request->IsReadOnly() &&
      ParseUrl(request->GetURL().ToString(), &parsed)) {
    request->SetURL(parsed.spec);
  }
  if (auto* impl = dynamic_cast<RequestImpl*>(request.get())) {
    if (impl->GetIdentifier() == 0)
      impl->SetIdentifier(RequestImpl::NextIdentifier());
    impl->SetReadOnly(true);
  }
  scoped_refptr<LoadJob> job(new LoadJob(
      request, browser, frame, read_chunk_size, std::move(callbacks)));
  // Registered before its first task is posted: if the post succeeds, the
  // IO thread's exit (which comes after) sees the job.
  Register(job.get());
  if (!runtime::PostFunction(
          TID_IO, [job]() { job->Start(); }, 0)) {
    job->Discard();
    return nullptr;
  }
  return job;
}

void AbortAllLoadsOnIoThread() {
  std::vector<scoped_refptr<LoadJob>> jobs;
  {
    std::lock_guard<std::mutex> lock(g_active_mutex);
    jobs.assign(ActiveJobs().begin(), ActiveJobs().end());
  }
  for (auto& job : jobs)
    job->Abort(LoadEnd::kShutDown, "the runtime stopped");
}

}  // namespace scheme
}  // namespace cef_layer
