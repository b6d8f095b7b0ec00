/*
 * Buffers a response body between the thread that produces it and the one that reads it through a
 * GObject stream. Append and End change the state under one mutex and, if a read is pending,
 * attach an idle source to that read's main context. OnWake there, or StartRead directly, copies
 * bytes out through TakeLocked. What follows from a change, such as finishing the GTask or
 * resuming or cancelling the load, is collected under the lock and carried out after it is
 * released. Process-wide atomics count held bytes, their peak and the live bodies.
 */
#include "src/engine/ui/response_body.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "include/testing/cef_engine_testing.h"

namespace cef_layer {
namespace engine {

namespace {

// What every body holds, for the testing API.
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int> g_bodies{0};

// Adds to the total and raises the peak if needed. A failed exchange reloads |peak|, so the loop
// stops once another thread has stored a value at least as high. With 100 held and a peak of 120,
// adding 50 stores 150.
void AddHeld(int64_t delta) {
  const int64_t now = g_held.fetch_add(delta) + delta;
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// The GInputStream WebKit reads: a thin shell over a ResponseBody.
struct CefLayerBodyStream {
  // Must stay first: GObject casts between the stream and its parent by address.
  GInputStream parent_instance;
  // A pointer to a shared_ptr, because GObject allocates the instance as raw memory and runs no
  // C++ constructor or destructor; BodyStreamFinalize deletes it.
  std::shared_ptr<ResponseBody>* body;
};

struct CefLayerBodyStreamClass {
  GInputStreamClass parent_class;
};

// One read WebKit waits on (UI thread objects, kept under the body's lock).
struct ResponseBody::Read {
  GTask* task = nullptr;             // owned reference
  // The reader's memory, valid only until the task is answered.
  void* buffer = nullptr;
  gsize count = 0;
  GSource* cancel_source = nullptr;  // owned reference, or null
};

// What to do, once the lock is released, to finish a read and steer the
// load.
struct ResponseBody::Outcome {
  GTask* task = nullptr;  // owned reference
  GSource* cancel_source = nullptr;
  gssize bytes = 0;
  // Owned until g_task_return_error takes it; ApplyOutcome frees it when there is no task.
  GError* error = nullptr;
  scoped_refptr<scheme::LoadHandle> resume;
  scoped_refptr<scheme::LoadHandle> cancel;
};

// The one friend of ResponseBody, through which the plain functions of the GObject class reach its
// private reader side.
struct BodyStreamAccess {
  static void StartRead(ResponseBody* body, GTask* task, void* buffer,
                        gsize count) {
    body->StartRead(task, buffer, count);
  }
  static void OnCancelled(ResponseBody* body, GTask* task) {
    body->OnCancelled(task);
  }
  static void Close(ResponseBody* body) { body->Abandon(); }
  static GSourceFunc CancelledSource() {
    return G_SOURCE_FUNC(&ResponseBody::OnCancelledSource);
  }
};

namespace {

G_DEFINE_TYPE(CefLayerBodyStream, cef_layer_body_stream, G_TYPE_INPUT_STREAM)

ResponseBody* BodyOf(gpointer stream) {
  // Needs a stream made by NewStream: |body| is null straight after g_object_new.
  return reinterpret_cast<CefLayerBodyStream*>(stream)->body->get();
}

gssize BodyStreamRead(GInputStream*, void*, gsize, GCancellable*,
                      GError** error) {
  // A blocking read would stall the UI thread that WebKit runs on.
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                      "response bodies are read asynchronously");
  return -1;
}

void BodyStreamReadAsync(GInputStream* stream,
                         void* buffer,
                         gsize count,
                         int priority,
                         GCancellable* cancellable,
                         GAsyncReadyCallback callback,
                         gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_source_tag(task, reinterpret_cast<gpointer>(&BodyStreamReadAsync));
  g_task_set_priority(task, priority);
  BodyStreamAccess::StartRead(BodyOf(stream), task, buffer, count);
  // Drops only the creation reference. A read that has to wait holds its own, and the task in turn
  // keeps the stream, and so the body, alive.
  g_object_unref(task);
}

gssize BodyStreamReadFinish(GInputStream*, GAsyncResult* result,
                            GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean BodyStreamClose(GInputStream* stream, GCancellable*, GError**) {
  BodyStreamAccess::Close(BodyOf(stream));
  return TRUE;
}

// Closing is immediate; GIO would otherwise run it on a worker thread.
void BodyStreamCloseAsync(GInputStream* stream,
                          int priority,
                          GCancellable* cancellable,
                          GAsyncReadyCallback callback,
                          gpointer user_data) {
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  BodyStreamAccess::Close(BodyOf(stream));
  g_task_return_boolean(task, TRUE);
  g_object_unref(task);
}

gboolean BodyStreamCloseFinish(GInputStream*, GAsyncResult* result,
                               GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void BodyStreamFinalize(GObject* object) {
  auto* stream = reinterpret_cast<CefLayerBodyStream*>(object);
  if (stream->body) {
    // The body may have other owners, so deleting the pointer alone would not stop the load.
    // Repeating an earlier close is harmless: nothing is held and load_ is already null.
    BodyStreamAccess::Close(stream->body->get());
    delete stream->body;
    stream->body = nullptr;
  }
  G_OBJECT_CLASS(cef_layer_body_stream_parent_class)->finalize(object);
}

void cef_layer_body_stream_class_init(CefLayerBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = &BodyStreamFinalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = &BodyStreamRead;
  input->read_async = &BodyStreamReadAsync;
  input->read_finish = &BodyStreamReadFinish;
  input->close_fn = &BodyStreamClose;
  input->close_async = &BodyStreamCloseAsync;
  input->close_finish = &BodyStreamCloseFinish;
}

void cef_layer_body_stream_init(CefLayerBodyStream* stream) {
  stream->body = nullptr;
}

}  // namespace

ResponseBody::ResponseBody() {
  ++g_bodies;
}

ResponseBody::~ResponseBody() {
  // A pending read holds the stream, which holds the body: none is left.
  AddHeld(-held_);
  --g_bodies;
}

// The body must already be owned by a shared_ptr, or shared_from_this fails. Streams of one body
// would share its chunks and its single pending read, and closing one abandons the body for all.
GInputStream* ResponseBody::NewStream() {
  auto* stream = static_cast<CefLayerBodyStream*>(
      g_object_new(cef_layer_body_stream_get_type(), nullptr));
  stream->body = new std::shared_ptr<ResponseBody>(shared_from_this());
  return G_INPUT_STREAM(stream);
}

// The handle can come after the first bytes. If these filled the window and were then read down to
// half, TakeLocked had no load to resume, so that is made up for here. Cancel and Resume run
// unlocked because mutex_ is not recursive and a callback into this body would deadlock.
void ResponseBody::SetLoad(scoped_refptr<scheme::LoadHandle> load) {
  scoped_refptr<scheme::LoadHandle> cancel;
  scoped_refptr<scheme::LoadHandle> resume;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
      return;
    if (reader_gone_) {
      cancel = load;
    } else {
      load_ = load;
      if (loader_paused_ && held_ <= kWindow / 2) {
        loader_paused_ = false;
        resume = load;
      }
    }
  }
  if (cancel)
    cancel->Cancel();
  if (resume)
    resume->Resume();
}

void ResponseBody::SetDeclaredLength(int64_t declared) {
  std::lock_guard<std::mutex> lock(mutex_);
  declared_ = declared;
}

// Returns false once the window is full or the body is ended or abandoned. With 64 KiB chunks and
// no reading, the 16th brings held_ to 1048576 and pauses the loader; reading resumes it at 524288
// or less. The chunk that crosses the limit is kept whole, so held_ can exceed kWindow. An empty
// chunk changes nothing.
bool ResponseBody::Append(const char* data, int size) {
  GMainContext* wake = nullptr;
  bool read_on = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reader_gone_ || ended_ || size <= 0)
      return !reader_gone_ && !ended_;
    chunks_.emplace_back(data, static_cast<size_t>(size));
    held_ += size;
    received_ += size;
    AddHeld(size);
    loader_paused_ = held_ >= kWindow;
    read_on = !loader_paused_;
    wake = WakeLocked();
  }
  PostWake(wake);
  return read_on;
}

// Only the first call counts. Bytes still held stay readable, and the failure shows after them.
// With 100 declared and 60 received, a clean end becomes a partial-input error; a declared length
// of 0 or -1 is not checked.
void ResponseBody::End(const std::string& failure) {
  GMainContext* wake = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
      return;
    ended_ = true;
    // From here on TakeLocked has nothing to resume and Abandon nothing to cancel.
    load_ = nullptr;
    failure_ = failure;
    if (failure_.empty() && declared_ > 0 && received_ < declared_) {
      // A body cut short must not pass for a whole one.
      failure_ = "the body ended after " + std::to_string(received_) +
                 " of the " + std::to_string(declared_) + " bytes declared";
      failure_code_ = G_IO_ERROR_PARTIAL_INPUT;
    }
    wake = WakeLocked();
  }
  PostWake(wake);
}

// Returns null when no read waits, since the next StartRead takes the bytes itself, or when a
// wake-up is already under way, so several appends share one. The reference keeps the context
// alive until PostWake has attached its source.
GMainContext* ResponseBody::WakeLocked() {
  if (!read_ || wake_posted_)
    return nullptr;
  wake_posted_ = true;
  return g_main_context_ref(g_task_get_context(read_->task));
}

void ResponseBody::PostWake(GMainContext* context) {
  if (!context)
    return;
  // Attached to the reader's context, not posted as a runtime task: WebKit
  // keeps reading on that context after CefShutdown stops the task queue,
  // and its read must still end.
  GSource* source = g_idle_source_new();
  // An idle source starts at idle priority, where busier sources could hold the read back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source, &ResponseBody::OnWake,
      new std::shared_ptr<ResponseBody>(shared_from_this()),
      [](gpointer data) {
        delete static_cast<std::shared_ptr<ResponseBody>*>(data);
      });
  g_source_attach(source, context);
  g_source_unref(source);
  g_main_context_unref(context);
}

gboolean ResponseBody::OnWake(gpointer data) {
  ResponseBody* body = static_cast<std::shared_ptr<ResponseBody>*>(data)->get();
  Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(body->mutex_);
    // Cleared before the bytes are taken, so that an append after this lock can post again if a
    // read waits then. The read may have been cancelled since the wake-up was posted, hence the
    // check of read_.
    body->wake_posted_ = false;
    if (body->read_ &&
        body->TakeLocked(body->read_->buffer, body->read_->count, &outcome)) {
      outcome.task = body->read_->task;
      outcome.cancel_source = body->read_->cancel_source;
      // Frees only the struct; its task and source references have moved to |outcome|.
      body->read_.reset();
    }
  }
  body->ApplyOutcome(&outcome);
  return G_SOURCE_REMOVE;
}

// Returns false only if nothing is held and the body has not ended. A read may be short and may
// span chunks: with chunks of 10 and 6 bytes and a count of 12, it takes all of the first and 2 of
// the second, leaving front_offset_ at 2 and held_ at 4.
bool ResponseBody::TakeLocked(void* buffer, gsize count, Outcome* outcome) {
  if (held_ > 0) {
    char* out = static_cast<char*>(buffer);
    gsize copied = 0;
    while (copied < count && !chunks_.empty()) {
      const std::string& front = chunks_.front();
      const size_t n =
          std::min<size_t>(count - copied, front.size() - front_offset_);
      std::memcpy(out + copied, front.data() + front_offset_, n);
      copied += n;
      front_offset_ += n;
      if (front_offset_ == front.size()) {
        chunks_.pop_front();
        front_offset_ = 0;
      }
    }
    held_ -= static_cast<int64_t>(copied);
    AddHeld(-static_cast<int64_t>(copied));
    outcome->bytes = static_cast<gssize>(copied);
    if (loader_paused_ && held_ <= kWindow / 2 && load_) {
      loader_paused_ = false;
      outcome->resume = load_;
    }
    return true;
  }
  if (!ended_)
    return false;
  if (failure_.empty()) {
    outcome->bytes = 0;  // the end of the body
  } else {
    // After the headers a failed load can only show as a failed read.
    outcome->error =
        g_error_new_literal(G_IO_ERROR, failure_code_, failure_.c_str());
  }
  return true;
}

// Call without mutex_: answering the task can run the reader's callback, which may start the next
// read and lock again. The cancel source goes first, so it cannot fire for an answered read and
// gives up its own reference to the task.
void ResponseBody::ApplyOutcome(Outcome* outcome) {
  if (outcome->cancel_source) {
    g_source_destroy(outcome->cancel_source);
    g_source_unref(outcome->cancel_source);
  }
  if (outcome->task) {
    if (outcome->error)
      g_task_return_error(outcome->task, outcome->error);
    else
      g_task_return_int(outcome->task, outcome->bytes);
    g_object_unref(outcome->task);
  } else if (outcome->error) {
    g_error_free(outcome->error);
  }
  if (outcome->resume)
    outcome->resume->Resume();
  if (outcome->cancel)
    outcome->cancel->Cancel();
}

// Needs mutex_ held. The total is reduced before held_ is zeroed, so a second call subtracts
// nothing. Swapping with an empty deque gives the memory back.
void ResponseBody::ReleaseLocked() {
  reader_gone_ = true;
  AddHeld(-held_);
  held_ = 0;
  std::deque<std::string>().swap(chunks_);
  front_offset_ = 0;
}

void ResponseBody::StartRead(GTask* task, void* buffer, gsize count) {
  GCancellable* cancellable = g_task_get_cancellable(task);
  if (cancellable && g_cancellable_is_cancelled(cancellable)) {
    // Null because this task never became the pending read; the call just drops the bytes and
    // cancels the load.
    OnCancelled(nullptr);
    g_task_return_error_if_cancelled(task);
    return;
  }
  Outcome outcome;
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reader_gone_) {
      outcome.error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED,
                                          "the response body was closed");
    } else if (!TakeLocked(buffer, count, &outcome)) {
      // Stored under the same lock as the failed take. Were the lock released in between, an
      // append could find no read to wake, and this one would wait with bytes ready.
      read_.reset(new Read());
      read_->task = static_cast<GTask*>(g_object_ref(task));
      read_->buffer = buffer;
      read_->count = count;
      waiting = true;
    }
  }
  if (!waiting) {
    // GTask defers the callback: this read began in this very iteration.
    outcome.task = static_cast<GTask*>(g_object_ref(task));
    ApplyOutcome(&outcome);
    return;
  }
  if (!cancellable)
    return;
  // Where WebKit says the page stopped the load.
  GSource* source = g_cancellable_source_new(cancellable);
  g_task_attach_source(task, source, BodyStreamAccess::CancelledSource());
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock was free while the source was attached, so the read is looked up again; if it is no
  // longer pending, nobody else would release the source.
  if (read_ && read_->task == task) {
    read_->cancel_source = source;
  } else {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

gboolean ResponseBody::OnCancelledSource(GCancellable*, gpointer task) {
  auto* stream = static_cast<CefLayerBodyStream*>(
      g_task_get_source_object(static_cast<GTask*>(task)));
  BodyOf(stream)->OnCancelled(static_cast<GTask*>(task));
  return G_SOURCE_REMOVE;
}

// Answers |task| if it is the pending read; in either case the body is released and its load
// cancelled.
void ResponseBody::OnCancelled(GTask* task) {
  Outcome outcome;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (task && read_ && read_->task == task) {
      outcome.task = read_->task;
      outcome.cancel_source = read_->cancel_source;
      outcome.error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED,
                                          "the load was cancelled");
      read_.reset();
    }
    // The reader gave up: stop the handler and return the memory now.
    ReleaseLocked();
    outcome.cancel = load_;
    load_ = nullptr;
  }
  ApplyOutcome(&outcome);
}

// Leaves a pending read alone. Afterwards Append returns false, which tells the loader to stop,
// and a load handed over late is cancelled by SetLoad unless the body has ended.
void ResponseBody::Abandon() {
  scoped_refptr<scheme::LoadHandle> cancel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked();
    cancel = load_;
    load_ = nullptr;
  }
  if (cancel)
    cancel->Cancel();
}

}  // namespace engine

namespace testing {

// The counters are loaded one after another, so the values may not belong to the same instant
// while bodies are active.
SchemeBodyBytes GetSchemeBodyBytes() {
  SchemeBodyBytes bytes;
  bytes.held = engine::g_held.load();
  bytes.peak = engine::g_peak.load();
  bytes.bodies = engine::g_bodies.load();
  return bytes;
}

void ResetSchemeBodyPeak() {
  // The peak restarts from what is held now, not from zero, as those bytes still count.
  engine::g_peak.store(engine::g_held.load());
}

int64_t SchemeBodyWindow() {
  return engine::ResponseBody::kWindow;
}

}  // namespace testing
}  // namespace cef_layer
