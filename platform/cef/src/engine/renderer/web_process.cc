#include "src/engine/renderer/web_process.h"

#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_task.h"
#include "include/testing/cef_v8_testing.h"
#include "src/engine/engine_wire.h"
#include "src/engine/page_channel.h"
#include "src/engine/renderer/js_bridge.h"
#include "src/runtime/runtime.h"
#include "src/values/values_internal.h"

namespace cef_layer {
namespace engine {

namespace {

// Filled in two steps: attaching sets extension and init_data, and RunWebProcessRenderer sets the
// rest.
struct WebProcessState {
  WebKitWebExtension* extension = nullptr;
  // Held by a reference taken on attaching, because it is read later, when the renderer role
  // starts.
  GVariant* init_data = nullptr;
  bool started = false;
  CefRefPtr<CefApp> application;
  CefRefPtr<CefRenderProcessHandler> handler;
  std::thread::id main_thread;
};

WebProcessState& State() {
  // Lives as long as the web process.
  static auto* state = new WebProcessState;
  return *state;
}

// Until RunWebProcessRenderer stores the id, main_thread is a default thread id, which equals no
// running thread, so this returns false everywhere.
bool OnMainThread() {
  return std::this_thread::get_id() == State().main_thread;
}

// Runs |function| on the web process's main thread (WebKit's own loop
// iterates GLib's default context there).
void PostToMain(std::function<void()> function, int64 delay_ms = 0) {
  // The source owns this copy. GLib calls destroy when the source goes, whether or not it ran, so
  // run must not delete it.
  auto* heap = new std::function<void()>(std::move(function));
  auto run = [](gpointer data) -> gboolean {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  };
  auto destroy = [](gpointer data) {
    delete static_cast<std::function<void()>*>(data);
  };
  // A delay of zero or less becomes an idle source, which runs in a later pass of the loop and not
  // inside this call.
  GSource* source = delay_ms > 0
                        ? g_timeout_source_new(static_cast<guint>(delay_ms))
                        : g_idle_source_new();
  // Idle sources start at a lower priority than ordinary events. Raising them to the default keeps
  // a busy loop from starving posted tasks, and ready sources of equal priority are dispatched in
  // the order they were attached.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run, heap, destroy);
  g_source_attach(source, g_main_context_default());
  // The main context holds its own reference after the attach, so dropping ours leaves the source
  // to be freed once it is removed.
  g_source_unref(source);
}

class MainThreadTask : public CefTask {
 public:
  explicit MainThreadTask(CefRefPtr<CefTask> task) : task_(task) {}
  void Execute() override { task_->Execute(); }

 private:
  CefRefPtr<CefTask> task_;
  IMPLEMENT_REFCOUNTING(MainThreadTask);
};

// The renderer's main thread, as a task runner for script contexts.
class MainThreadTaskRunner : public CefTaskRunner {
 public:
  // Each script context gets a runner of its own, but all of them post to the same thread, so any
  // two count as the same.
  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    return dynamic_cast<MainThreadTaskRunner*>(that.get()) != nullptr;
  }
  bool BelongsToCurrentThread() override { return OnMainThread(); }
  bool BelongsToThread(CefThreadId thread_id) override {
    return thread_id == TID_RENDERER;
  }
  bool PostTask(CefRefPtr<CefTask> task) override {
    return PostDelayedTask(task, 0);
  }
  // The task goes through the main loop even when posted from the main thread, so it does not run
  // before this returns. The lambda's reference keeps it alive until then.
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) override {
    if (!task)
      return false;
    PostToMain([task]() { task->Execute(); }, delay_ms);
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(MainThreadTaskRunner);
};

class RendererBrowser;

class RendererFrame : public CefFrame {
 public:
  RendererFrame(CefRefPtr<RendererBrowser> browser, WebKitFrame* frame)
      : browser_(browser),
        frame_(frame),
        id_(static_cast<int64>(webkit_frame_get_id(frame))),
        is_main_(webkit_frame_is_main_frame(frame)) {
    const char* uri = webkit_frame_get_uri(frame);
    url_ = uri ? uri : "";
  }

  // The frame committed a new document whose script context is |context|.
  void ReplaceDocument(JSCContext* context);
  // The WebKit frame went away.
  void Detach();
  JSCContext* js_context() const { return js_context_; }

  bool IsValid() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_ != nullptr;
  }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override {}
  void GetText(CefRefPtr<CefStringVisitor> visitor) override {}
  void LoadRequest(CefRefPtr<CefRequest> request) override {
    if (request)
      LoadURL(request->GetURL());
  }
  void LoadURL(const CefString& url) override {
    // Navigation from the renderer goes through the document itself.
    gchar* quoted = g_strescape(url.ToString().c_str(), nullptr);
    ExecuteJavaScript(std::string("window.location.href=\"") + quoted + "\";",
                      "", 1);
    g_free(quoted);
  }
  void LoadString(const CefString& string_val, const CefString& url) override {}
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
  }
  CefRefPtr<CefBrowser> GetBrowser() override;
  // Null on other threads, since context_ has no lock, and also null before the first document and
  // after Detach().
  CefRefPtr<CefV8Context> GetV8Context() override {
    return OnMainThread() ? context_ : nullptr;
  }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {}

 private:
  // Detach() leaves js_context_ in place, so the last document's reference is given back here.
  ~RendererFrame() override {
    if (js_context_)
      g_object_unref(js_context_);
  }

  std::mutex mutex_;
  CefRefPtr<RendererBrowser> browser_;
  WebKitFrame* frame_;  // not owned; null once gone
  const int64 id_;
  const bool is_main_;
  CefString url_;  // converted once: handlers ask for it on every call
  // Main thread only.
  JSCContext* js_context_ = nullptr;
  CefRefPtr<CefV8Context> context_;

  IMPLEMENT_REFCOUNTING(RendererFrame);
};

class RendererBrowser : public CefBrowser {
 public:
  explicit RendererBrowser(WebKitWebPage* page) : page_(page) {}

  WebKitWebPage* page() const { return page_; }
  void SetIdentifier(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
  }
  // Our frame object for |frame|, created on first sight.
  CefRefPtr<RendererFrame> FrameFor(WebKitFrame* frame);
  CefRefPtr<RendererFrame> FrameForContext(JSCContext* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : frames_) {
      if (entry.second->js_context() == context)
        return entry.second;
    }
    return nullptr;
  }
  CefRefPtr<RendererFrame> FindFrame(int64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second;
  }
  void ForgetFrame(int64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.erase(id);
    if (id == main_frame_id_)
      main_frame_id_ = 0;
  }
  // The page went away: drop every frame (and with it the cycles).
  void Detach() {
    std::map<int64, CefRefPtr<RendererFrame>> frames;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      page_ = nullptr;
      frames.swap(frames_);
    }
    for (auto& entry : frames)
      entry.second->Detach();
    if (channel_)
      channel_->Close();
    channel_ = nullptr;
  }

  // Main thread. The view's channel, once the hello's reply brought it;
  // null or closed before and after.
  PageChannel* channel() const {
    return channel_ && channel_->open() ? channel_.get() : nullptr;
  }
  void set_channel(std::shared_ptr<PageChannel> channel) {
    if (channel_)
      channel_->Close();
    channel_ = std::move(channel);
  }
  // Main thread. The pause sent when the channel opened or a frame
  // committed a document, whose resume waits for the page's next message
  // (0: none waits).
  uint32_t pending_resume() const { return pending_resume_; }
  void set_pending_resume(uint32_t number) { pending_resume_ = number; }

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override { Script("history.back();"); }
  bool CanGoForward() override { return false; }
  void GoForward() override { Script("history.forward();"); }
  bool IsLoading() override { return false; }
  void Reload() override { Script("location.reload();"); }
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override { Script("window.stop();"); }
  int GetIdentifier() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
  }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return GetMainFrame() != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = frames_.find(main_frame_id_);
    return it == frames_.end() ? nullptr : it->second;
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    return FindFrame(identifier);
  }
  // Frame names are not tracked, so the empty name, meaning the main frame, is the one that
  // resolves.
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    return name.empty() ? GetMainFrame() : nullptr;
  }
  size_t GetFrameCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    std::lock_guard<std::mutex> lock(mutex_);
    identifiers.clear();
    for (auto& entry : frames_)
      identifiers.push_back(entry.first);
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // One empty string per frame, which keeps the count in step with GetFrameCount().
    names.assign(frames_.size(), CefString());
  }
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  void Script(const char* code) {
    if (CefRefPtr<CefFrame> frame = GetMainFrame())
      frame->ExecuteJavaScript(code, "", 1);
  }

  std::mutex mutex_;
  WebKitWebPage* page_;  // not owned; null once gone
  int id_ = 0;
  int64 main_frame_id_ = 0;
  std::map<int64, CefRefPtr<RendererFrame>> frames_;
  std::shared_ptr<PageChannel> channel_;  // main thread
  uint32_t pending_resume_ = 0;          // main thread

  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// GLib keeps the pointer and not a copy of the string, so the key must be a literal that lives as
// long as the process.
GQuark BrowserQuark() {
  return g_quark_from_static_string("cef-layer-renderer-browser");
}
GQuark FrameQuark() {
  return g_quark_from_static_string("cef-layer-renderer-frame");
}

void RendererFrame::ReplaceDocument(JSCContext* context) {
  CefRefPtr<CefRenderProcessHandler> handler = State().handler;
  CefRefPtr<RendererBrowser> browser = browser_;
  if (context_) {
    if (handler)
      handler->OnContextReleased(browser.get(), this, context_);
    ReleaseExtensions(context_);
    testing::ReleaseContext(context_);
    context_ = nullptr;
  }
  if (js_context_)
    g_object_unref(js_context_);
  js_context_ = context;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* uri = frame_ ? webkit_frame_get_uri(frame_) : nullptr;
    url_ = uri ? uri : "";
  }
  if (!context)
    return;
  context_ =
      testing::CreateContext(browser.get(), this, new MainThreadTaskRunner());
  AttachEvaluator(context_, context);
  JSGlobalContextRef global_context = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The C interface's view of the same document (deprecated in the
    // GLib interface, still the way to reach it from a web extension).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (frame_) {
      global_context = webkit_frame_get_javascript_context_for_script_world(
          frame_, webkit_script_world_get_default());
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  InstallExtensions(context, global_context, context_);
  if (handler)
    handler->OnContextCreated(browser.get(), this, context_);
}

void RendererFrame::Detach() {
  if (OnMainThread() && context_) {
    if (State().handler)
      State().handler->OnContextReleased(browser_.get(), this, context_);
    ReleaseExtensions(context_);
    testing::ReleaseContext(context_);
    context_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  frame_ = nullptr;
}

// On the main thread the script has finished when this returns; from other threads it is queued.
// The closure owns copies of the strings and a reference to the frame, because the caller's may be
// gone by then.
void RendererFrame::ExecuteJavaScript(const CefString& code,
                                      const CefString& script_url,
                                      int start_line) {
  CefRefPtr<RendererFrame> self(this);
  const std::string source = code.ToString();
  const std::string url = script_url.ToString();
  auto run = [self, source, url, start_line]() {
    JSCContext* context = self->js_context_;
    // Checked when the script runs and not when it was asked for, since a queued script may find
    // the frame gone or no document committed yet.
    if (!context || !self->IsValid())
      return;
    JSCValue* result = jsc_context_evaluate_with_source_uri(
        context, source.c_str(), static_cast<gssize>(source.size()),
        url.c_str(), start_line > 0 ? start_line : 1);
    if (result)
      g_object_unref(result);
    // Taking the exception also clears it, so the check after a later script does not report this
    // one again.
    if (CefRefPtr<CefV8Exception> error = TakeException(context)) {
      std::fprintf(stderr, "cef_layer renderer: %s (%s:%d)\n",
                   error->GetMessage().ToString().c_str(), url.c_str(),
                   error->GetLineNumber());
    }
  };
  if (OnMainThread())
    run();
  else
    PostToMain(run);
}

CefRefPtr<CefFrame> RendererFrame::GetParent() {
  // WebKit does not name a frame's parent; sub-frames report the main frame.
  if (is_main_)
    return nullptr;
  return browser_ ? browser_->GetMainFrame() : nullptr;
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
  return browser_.get();
}

// Returns the wrapper stored on the WebKit frame, or creates and registers one. A new wrapper is
// held twice, by frames_ for lookups and by the qdata for as long as WebKit keeps the frame.
CefRefPtr<RendererFrame> RendererBrowser::FrameFor(WebKitFrame* frame) {
  auto* known = static_cast<RendererFrame*>(
      g_object_get_qdata(G_OBJECT(frame), FrameQuark()));
  if (known)
    return known;
  CefRefPtr<RendererFrame> created = new RendererFrame(this, frame);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_[created->GetIdentifier()] = created;
    if (created->IsMain())
      main_frame_id_ = created->GetIdentifier();
  }
  // The qdata reference goes when WebKit drops the frame.
  created->AddRef();
  g_object_set_qdata_full(
      G_OBJECT(frame), FrameQuark(), created.get(), [](gpointer data) {
        auto* gone = static_cast<RendererFrame*>(data);
        // This reference keeps the browser alive through the next steps, as Detach() and
        // ForgetFrame() may drop others. The qdata's own reference goes last, so the wrapper stays
        // valid until it has been unregistered.
        CefRefPtr<CefBrowser> browser = gone->GetBrowser();
        gone->Detach();
        if (auto* owner = static_cast<RendererBrowser*>(browser.get()))
          owner->ForgetFrame(gone->GetIdentifier());
        gone->Release();
      });
  return created;
}

CefRefPtr<RendererBrowser> BrowserFor(WebKitWebPage* page);

void SendThroughWebKit(WebKitWebPage* page,
                       const char* name,
                       GVariant* parameters) {
  WebKitUserMessage* message = webkit_user_message_new(name, parameters);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr,
                                       nullptr);
}

// Main thread: to the page's view, through its channel once there is one.
void SendToView(WebKitWebPage* page, const char* name, GVariant* parameters) {
  CefRefPtr<RendererBrowser> browser = BrowserFor(page);
  PageChannel* channel = browser->channel();
  if (!channel) {
    SendThroughWebKit(page, name, parameters);
    return;
  }
  // The first message after a commit: by now WebKit has sent its own
  // commit, and the resume follows it.
  if (const uint32_t pause = browser->pending_resume()) {
    browser->set_pending_resume(0);
    SendThroughWebKit(page, wire::kChannelResume,
                      g_variant_new(wire::kChannelResumeType, pause));
  }
  channel->Send(name, parameters);
}

// The first message a page sends in a turn of the main loop leaves at once,
// so that a page waiting for an answer does not wait for its turn to end;
// the rest of the turn's messages leave as one batch: when the turn ends
// (an idle source that runs before anything else the loop has to do), when
// it is full, before a message for another page, and before a frame
// commits a new document. One outbox for the process keeps the order of
// all sends.
struct Outbox {
  CefRefPtr<RendererBrowser> browser;  // whose page the batch goes to
  wire::MessageBatch batch;
  // The end of the turn, due once the turn's first message has left.
  guint idle = 0;
};

Outbox& TheOutbox() {
  static auto* outbox = new Outbox;
  return *outbox;
}

void FlushOutbox() {
  Outbox& outbox = TheOutbox();
  CefRefPtr<RendererBrowser> browser;
  browser.swap(outbox.browser);
  if (outbox.batch.empty())
    return;
  GVariant* bytes = outbox.batch.Release();
  WebKitWebPage* page = browser ? browser->page() : nullptr;
  if (page) {
    SendToView(page, wire::kProcessMessages, bytes);
  } else {
    // The page is gone; so is its view.
    g_variant_unref(g_variant_ref_sink(bytes));
  }
}

void ScheduleFlush() {
  Outbox& outbox = TheOutbox();
  // One source serves the whole turn: ten messages sent in a row schedule a single flush.
  if (outbox.idle)
    return;
  outbox.idle = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        // Cleared before flushing, because FlushOutbox() would otherwise remove the source that is
        // being dispatched. The return value removes it instead.
        TheOutbox().idle = 0;
        FlushOutbox();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// Main thread. The outbox's batch, for |browser|'s page: another page's
// batch leaves first.
wire::MessageBatch& BatchFor(RendererBrowser* browser) {
  Outbox& outbox = TheOutbox();
  if (outbox.browser && !outbox.browser->IsSame(browser))
    FlushOutbox();
  // Set before anything is appended, so a caller whose append fails on an empty batch has to clear
  // it again.
  outbox.browser = browser;
  return outbox.batch;
}

// Main thread, after a message joined the batch for |browser|: a message
// that took the batch past the byte bound starts the next batch; the
// turn's first message and a full batch leave now, any other at the end of
// the turn.
void AfterJoin(RendererBrowser* browser) {
  Outbox& outbox = TheOutbox();
  if (outbox.batch.Overflows()) {
    wire::MessageBatch last = outbox.batch.TakeLast();
    FlushOutbox();
    outbox.browser = browser;
    outbox.batch = std::move(last);
  }
  // No end of the turn is due yet: this is the turn's first message.
  if (!outbox.idle || outbox.batch.Full())
    FlushOutbox();
  // The end of the turn flushes the rest and opens the next turn.
  ScheduleFlush();
}

// May be called on any thread. Off the main thread, true means the message was serialised and
// queued; it is still dropped without notice if the page goes before the queue reaches it.
bool RendererBrowser::SendProcessMessage(CefProcessId target_process,
                                         CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_BROWSER || !message)
    return false;
  if (OnMainThread()) {
    if (!page())
      return false;
    // Serialised now, straight into the batch, so later changes by the
    // sender do not travel.
    wire::MessageBatch& batch = BatchFor(this);
    if (!batch.Append(message)) {
      // Messages that joined earlier stay and keep their scheduled flush. With none left, the
      // reference set by BatchFor() would have nothing to send, so it is dropped.
      if (batch.empty())
        TheOutbox().browser = nullptr;
      return false;
    }
    AfterJoin(this);
    return true;
  }
  // Serialised now; joins the outbox in the order the main thread receives
  // it.
  auto single = std::make_shared<wire::MessageBatch>();
  // A message that cannot be serialised is reported to the caller here, before anything is posted.
  if (!single->Append(message))
    return false;
  CefRefPtr<RendererBrowser> self(this);
  // std::function needs a copyable callable, so the batch is held through a shared pointer and its
  // contents are moved out when the task runs.
  PostToMain([self, single]() {
    if (!self->page())
      return;
    BatchFor(self.get()).Join(std::move(*single));
    AfterJoin(self.get());
  });
  return true;
}

// Works as FrameFor() does, one level up: the page's qdata holds a reference, and its destroy
// function takes the browser down with the page.
CefRefPtr<RendererBrowser> BrowserFor(WebKitWebPage* page) {
  auto* known = static_cast<RendererBrowser*>(
      g_object_get_qdata(G_OBJECT(page), BrowserQuark()));
  if (known)
    return known;
  CefRefPtr<RendererBrowser> created = new RendererBrowser(page);
  created->AddRef();
  g_object_set_qdata_full(G_OBJECT(page), BrowserQuark(), created.get(),
                          [](gpointer data) {
                            auto* gone = static_cast<RendererBrowser*>(data);
                            // Comes first because it clears the page pointer: the flush below then
                            // finds no page and discards the batch instead of sending it through a
                            // dying object.
                            gone->Detach();
                            // A batch still pending for the page has no view to
                            // go to.
                            if (TheOutbox().browser.get() == gone)
                              FlushOutbox();
                            // The identifier is still 0 if the view never answered the hello, and
                            // the handler is then not told of the end of a browser it was never
                            // told about.
                            if (State().handler && gone->GetIdentifier() > 0)
                              State().handler->OnBrowserDestroyed(gone);
                            gone->Release();
                          });
  return created;
}

void OpenChannel(CefRefPtr<RendererBrowser> browser, WebKitUserMessage* reply);

void OnHelloReply(GObject* source, GAsyncResult* result, gpointer data) {
  CefRefPtr<RendererBrowser> browser(static_cast<RendererBrowser*>(data));
  browser->Release();  // the reference taken for the reply
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(
      WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    std::fprintf(stderr,
                 "cef_layer renderer: page not adopted by a browser: %s\n",
                 error ? error->message : "no reply");
    g_clear_error(&error);
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(wire::kBrowserIdType))) {
    gint32 id = 0;
    g_variant_get(parameters, wire::kBrowserIdType, &id);
    browser->SetIdentifier(id);
    OpenChannel(browser, reply);
    if (State().handler && browser->page())
      State().handler->OnBrowserCreated(browser.get());
  }
  g_object_unref(reply);
}

// What the view says, through WebKit or the channel; false for a name it
// does not know.
bool OnViewMessage(CefRefPtr<RendererBrowser> browser,
                   const char* name,
                   GVariant* parameters) {
  if (g_strcmp0(name, wire::kProcessMessages) == 0) {
    const bool whole = wire::ForEachMessage(
        parameters, [&browser](CefRefPtr<CefProcessMessage> received) {
          if (State().handler && browser->page()) {
            State().handler->OnProcessMessageReceived(browser.get(),
                                                      PID_BROWSER, received);
          }
          InvalidateProcessMessage(received);
          return true;
        });
    if (!whole)
      std::fprintf(stderr,
                   "cef_layer renderer: malformed process messages "
                   "dropped\n");
    return TRUE;
  }
  if (g_strcmp0(name, wire::kExecuteJavaScript) == 0 && parameters &&
      g_variant_is_of_type(parameters,
                           G_VARIANT_TYPE(wire::kExecuteJavaScriptType))) {
    guint64 frame_id = 0;
    const char* code = nullptr;
    const char* url = nullptr;
    gint32 line = 1;
    g_variant_get(parameters, "(t&s&si)", &frame_id, &code, &url, &line);
    if (CefRefPtr<RendererFrame> frame =
            browser->FindFrame(static_cast<int64>(frame_id))) {
      frame->ExecuteJavaScript(code, url, line);
    }
    return true;
  }
  return false;
}

gboolean OnPageMessage(WebKitWebPage* page,
                       WebKitUserMessage* message,
                       gpointer) {
  return OnViewMessage(BrowserFor(page), webkit_user_message_get_name(message),
                       webkit_user_message_get_parameters(message));
}

// The hello's reply carries the page's end of a channel: from here on the
// page speaks through it. The view holds it at a first pause, resumed with
// the page's first message through it, until what WebKit still carries of
// the page's is in.
void OpenChannel(CefRefPtr<RendererBrowser> browser, WebKitUserMessage* reply) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) < 1 || !browser->page())
    return;
  const int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0)
    return;
  RendererBrowser* owner = browser.get();
  std::shared_ptr<PageChannel> channel = PageChannel::Open(
      fd, [owner](const char* name, GVariant* parameters) {
        // The channel closes with the page (Detach), before |owner| goes.
        OnViewMessage(owner, name, parameters);
      });
  if (!channel->open())
    return;
  browser->set_pending_resume(channel->SendPause());
  browser->set_channel(std::move(channel));
}

// Tells the view which frame the menu was opened in, and the selection.
gboolean OnPageContextMenu(WebKitWebPage* page,
                           WebKitContextMenu* menu,
                           WebKitWebHitTestResult* hit,
                           gpointer) {
  CefRefPtr<RendererBrowser> browser = BrowserFor(page);
  GVariantDict details;
  g_variant_dict_init(&details, nullptr);
  JSCValue* node = webkit_web_hit_test_result_get_js_node(hit, nullptr);
  CefRefPtr<RendererFrame> frame;
  if (node) {
    // Borrowed from the node, so the node is released only after the last use of the context.
    JSCContext* context = jsc_value_get_context(node);
    frame = browser->FrameForContext(context);
    // Evaluated in the context of the clicked node, so a selection made inside a sub-frame is the
    // one reported.
    JSCValue* selection = jsc_context_evaluate(
        context, "String(window.getSelection ? window.getSelection() : '')",
        -1);
    if (selection) {
      gchar* text = jsc_value_to_string(selection);
      g_variant_dict_insert(&details, wire::kMenuSelection, "s",
                            text ? text : "");
      g_free(text);
      g_object_unref(selection);
    }
    // Clears whatever the selection script may have thrown, so it is not later taken for an error
    // of the page's own script.
    jsc_context_clear_exception(context);
    g_object_unref(node);
  }
  if (!frame) {
    CefRefPtr<CefFrame> main = browser->GetMainFrame();
    // The cast holds because GetMainFrame() returns entries of frames_, which are all
    // RendererFrame objects.
    frame = static_cast<RendererFrame*>(main.get());
  }
  if (frame) {
    g_variant_dict_insert(&details, wire::kMenuFrameId, "t",
                          static_cast<guint64>(frame->GetIdentifier()));
    g_variant_dict_insert(&details, wire::kMenuFrameUrl, "s",
                          frame->GetURL().ToString().c_str());
    g_variant_dict_insert(&details, wire::kMenuIsMainFrame, "b",
                          frame->IsMain() ? TRUE : FALSE);
  }
  // With neither a node nor a main frame the dictionary is empty, so its reader must treat each
  // key as optional.
  webkit_context_menu_set_user_data(menu, g_variant_dict_end(&details));
  return TRUE;
}

// The level's name as the browser process hands it on.
const char* ConsoleLevelName(WebKitConsoleMessageLevel level) {
  switch (level) {
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_DEBUG:
      return "debug";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_INFO:
      return "info";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
      return "warning";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
      return "error";
    case WEBKIT_CONSOLE_MESSAGE_LEVEL_LOG:
    // Any level not listed above is passed on as a plain log message.
    default:
      return "log";
  }
}

void OnConsoleMessageSent(WebKitWebPage* page,
                          WebKitConsoleMessage* message,
                          gpointer) {
  if (!message)
    return;
  // Bridge calls the page made before the message go first.
  FlushOutbox();
  const char* text = webkit_console_message_get_text(message);
  const char* source = webkit_console_message_get_source_id(message);
  // A GVariant string cannot be null, so a missing text or source is sent as an empty string.
  SendToView(
      page, wire::kConsoleMessage,
      g_variant_new(
          wire::kConsoleMessageType,
          ConsoleLevelName(webkit_console_message_get_level(message)),
          text ? text : "", source ? source : "",
          static_cast<guint32>(webkit_console_message_get_line(message))));
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  CefRefPtr<RendererBrowser> browser = BrowserFor(page);
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnPageMessage),
                   nullptr);
  g_signal_connect(page, "context-menu", G_CALLBACK(OnPageContextMenu),
                   nullptr);
  g_signal_connect(page, "console-message-sent",
                   G_CALLBACK(OnConsoleMessageSent), nullptr);
  // The browser process answers with the browser's identifier.
  browser->AddRef();
  // The reference taken above stands for the pending reply: the page may close first, and
  // OnHelloReply() gives it back on success and failure alike.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(wire::kPageHello, nullptr), nullptr,
      &OnHelloReply, browser.get());
}

void OnWindowObjectCleared(WebKitScriptWorld* world,
                           WebKitWebPage* page,
                           WebKitFrame* frame,
                           gpointer) {
  if (world != webkit_script_world_get_default())
    return;
  // What the old document sent goes before the new one is announced.
  FlushOutbox();
  CefRefPtr<RendererBrowser> browser = BrowserFor(page);
  CefRefPtr<RendererFrame> ours = browser->FrameFor(frame);
  ours->ReplaceDocument(
      webkit_frame_get_js_context_for_script_world(frame, world));
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  const guint64 parent =
      ours->IsMain() || !main ? 0 : static_cast<guint64>(main->GetIdentifier());
  // WebKit carries the commit: the view holds what the new document sends
  // through the channel at a pause until WebKit's own commit is in.
  if (PageChannel* channel = browser->channel()) {
    if (!browser->pending_resume())
      browser->set_pending_resume(channel->SendPause());
  }
  SendThroughWebKit(page, wire::kFrameCommitted,
                    g_variant_new(wire::kFrameCommittedType,
                                  static_cast<guint64>(ours->GetIdentifier()),
                                  parent, ours->IsMain() ? TRUE : FALSE,
                                  ours->GetURL().ToString().c_str()));
}

// Page messages build and free lists of megabytes. glibc hands blocks that
// large back to the system when they are freed, so the next message faults
// every page of them in again, and on a loaded machine the faults cost more
// than the conversion itself. The renderer keeps up to 32 MiB of freed
// memory for reuse instead; blocks past 16 MiB are still mapped apart.
void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  // 16 << 20 is 16,777,216 bytes and 32 << 20 twice that. A freed 4 MiB block therefore stays in
  // the heap for the next message, where the usual starting threshold of 128 KiB would have it
  // mapped and unmapped each time. Setting these also stops glibc from adjusting the thresholds
  // itself.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

}  // namespace

bool WebProcessAttached() {
  return State().extension != nullptr;
}

// Must be called after a successful attach, on the thread that runs WebKit's loop. It sets things
// up and returns 0 at once, the real work then coming from signals; a second call changes nothing
// and returns 1.
int RunWebProcessRenderer(CefRefPtr<CefApp> application) {
  WebProcessState& state = State();
  if (state.started) {
    std::fprintf(stderr,
                 "cef_layer renderer: the renderer role already runs in this "
                 "web process\n");
    return 1;
  }
  state.started = true;
  // Stored before the thread check is registered and before any handler runs, since both depend on
  // OnMainThread().
  state.main_thread = std::this_thread::get_id();
  KeepFreedMemoryForReuse();
  runtime::SetRendererThreadCheck(&OnMainThread);
  state.application = application;
  // May stay null. Pages, frames and extensions are still set up then, only without callbacks.
  state.handler =
      application ? application->GetRenderProcessHandler() : nullptr;

  if (state.handler) {
    CefRefPtr<CefListValue> extra_info;
    // The third member of the start-up tuple, returned as a new reference, which is released once
    // the bytes are copied.
    GVariant* bytes = g_variant_get_child_value(state.init_data, 2);
    const std::string serialized = wire::BytesFromVariant(bytes);
    g_variant_unref(bytes);
    if (!serialized.empty()) {
      // The extra info travels as the argument list of a serialised process message, so unpacking
      // the message yields the list.
      if (CefRefPtr<CefProcessMessage> carrier =
              DeserializeProcessMessage(serialized)) {
        extra_info = carrier->GetArgumentList();
      }
    }
    // Covers both absent and undecodable data, so the handler gets an empty read-only list rather
    // than null.
    if (!extra_info) {
      extra_info = CefListValue::Create();
      SetListReadOnly(extra_info);
    }
    // Both callbacks come before the signals are connected, so extensions a handler registers in
    // them are in place when the first document commits.
    state.handler->OnRenderThreadCreated(extra_info);
    state.handler->OnWebKitInitialized();
  }
  g_signal_connect(state.extension, "page-created", G_CALLBACK(OnPageCreated),
                   nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), nullptr);
  return 0;
}

}  // namespace engine
}  // namespace cef_layer

// Called by the extension module before it runs the helper's main().
extern "C" __attribute__((visibility("default"))) int
cef_layer_attach_web_process(WebKitWebExtension* extension,
                             GVariant* user_data) {
  auto& state = cef_layer::engine::State();
  // The type is checked once here, which lets the start-up code read the tuple's members by index
  // without testing again.
  if (!extension || !user_data ||
      !g_variant_is_of_type(
          user_data, G_VARIANT_TYPE(cef_layer::engine::wire::kInitDataType))) {
    std::fprintf(stderr, "cef_layer renderer: bad web process attachment\n");
    return 0;
  }
  // A repeated attach keeps the first extension and its data, and returns 0 just as a bad call
  // does.
  if (state.extension)
    return 0;  // once per process
  state.extension = extension;
  // The extension pointer is borrowed, but the data belongs to the caller, so a reference is taken
  // to keep it past this call.
  state.init_data = g_variant_ref(user_data);
  return 1;
}
