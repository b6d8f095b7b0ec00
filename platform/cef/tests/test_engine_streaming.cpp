// Response bodies from scheme handlers to real pages, streamed: declared
// lengths that are only claims (a tebibyte, 2^62), a page reading a body
// while its handler still produces it, the engine holding no more than its
// window whatever the body's size, a page aborting a fetch (the handler is
// cancelled, the memory returned), small fetches served while a large body
// streams, failures after the headers, and CefShutdown with bodies in
// flight. Needs an X display (the binary gets its own Xvfb).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"
#include "include/testing/cef_engine_testing.h"
#include "support/engine_app.h"
#include "support/engine_x11.h"
#include "support/runtime_tasks.h"

namespace {

using cef_layer::testing::GetSchemeBodyBytes;
using cef_layer::testing::SchemeBodyWindow;
using test_support::RunOn;

const auto kWait = std::chrono::seconds(60);

// A table row's label as a test name: dashes become underscores.
template <class Case>
std::string LabelName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.label;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Byte |offset| of every served body; pages check each byte they get.
char PatternByte(int64_t offset) {
  return static_cast<char>(offset % 251);
}

// What a handler does once it has served |size| bytes.
enum class BodyEnd {
  kFalse,      // ReadResponse returns false
  kCancel,     // callback Cancel()
  kMisreport,  // claims more bytes than the buffer holds
};

struct BodySpec {
  int64_t declared = -2;  // the response length reported; -2: |size|
  int64_t size = 0;       // bytes that exist
  int64_t hold_at = -1;   // stops producing here until Release()
  bool hold_headers = false;  // ProcessRequest waits for Release()
  BodyEnd end = BodyEnd::kFalse;
};

// What the handlers of one body did; outlives them.
struct Tracker {
  std::mutex mutex;
  std::condition_variable changed;
  int64_t served = 0;
  bool reached_end = false;  // served every byte and ended as told
  bool holding = false;
  bool released = false;
  int cancels = 0;
  bool destroyed = false;
  CefRefPtr<CefCallback> held;

  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kWait, done);
  }
  void Release() {
    CefRefPtr<CefCallback> callback;
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      callback.swap(held);
    }
    if (callback)
      callback->Continue();
  }
};

std::mutex g_registry_mutex;
std::map<std::string, std::string> g_pages;
std::map<std::string, std::pair<BodySpec, std::shared_ptr<Tracker>>> g_bodies;

const char kOrigin[] = "enginetest://pages";

// drain(tag, path, options) reads a body, checking every byte, and reports
// "headers" (tag, status), "first" (tag, bytes), then "done" (tag, total,
// first bad offset or -1), "aborted" (same, once options.limit bytes are
// in and it aborted the fetch) or "error" (tag, total, message).
// options: limit, controller (an AbortController), onFirst (called once).
const char kDrainScript[] = R"(
async function drain(tag, path, options) {
  options = options || {};
  const controller = options.controller || new AbortController();
  let total = 0, bad = -1;
  try {
    const response = await fetch(path, {signal: controller.signal});
    enginetest.send('headers', tag, response.status);
    const reader = response.body.getReader();
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      if (total === 0) {
        enginetest.send('first', tag, value.length);
        if (options.onFirst) options.onFirst();
      }
      for (let k = 0; k < value.length && bad < 0; ++k) {
        if (value[k] !== (total + k) % 251) bad = total + k;
      }
      total += value.length;
      if (options.limit && total >= options.limit) {
        controller.abort();
        enginetest.send('aborted', tag, total, bad);
        return total;
      }
    }
    enginetest.send('done', tag, total, bad);
  } catch (e) {
    enginetest.send('error', tag, total, String(e));
  }
  return total;
}
)";

class BodyHandler : public CefResourceHandler {
 public:
  BodyHandler(const BodySpec& spec, std::shared_ptr<Tracker> tracker)
      : spec_(spec), tracker_(std::move(tracker)) {}
  ~BodyHandler() override {
    std::lock_guard<std::mutex> lock(tracker_->mutex);
    tracker_->destroyed = true;
    tracker_->changed.notify_all();
  }

  bool ProcessRequest(CefRefPtr<CefRequest>,
                      CefRefPtr<CefCallback> callback) override {
    if (spec_.hold_headers) {
      std::lock_guard<std::mutex> lock(tracker_->mutex);
      if (!tracker_->released) {
        tracker_->held = callback;
        tracker_->holding = true;
        tracker_->changed.notify_all();
        return true;
      }
    }
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString&) override {
    response->SetStatus(200);
    response->SetMimeType("application/octet-stream");
    response_length = spec_.declared == -2 ? spec_.size : spec_.declared;
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    bytes_read = 0;
    {
      std::lock_guard<std::mutex> lock(tracker_->mutex);
      if (spec_.hold_at >= 0 && served_ >= spec_.hold_at &&
          !tracker_->released) {
        tracker_->held = callback;
        tracker_->holding = true;
        tracker_->changed.notify_all();
        return true;  // Continue() comes with Release()
      }
    }
    if (served_ >= spec_.size) {
      {
        std::lock_guard<std::mutex> lock(tracker_->mutex);
        tracker_->reached_end = true;
        tracker_->changed.notify_all();
      }
      switch (spec_.end) {
        case BodyEnd::kFalse:
          return false;
        case BodyEnd::kCancel:
          callback->Cancel();
          return true;
        case BodyEnd::kMisreport:
          bytes_read = bytes_to_read + 1;
          return true;
      }
    }
    int64_t limit = spec_.size;
    if (spec_.hold_at >= 0 && served_ < spec_.hold_at)
      limit = std::min(limit, spec_.hold_at);
    const int count =
        static_cast<int>(std::min<int64_t>(bytes_to_read, limit - served_));
    char* out = static_cast<char*>(data_out);
    for (int i = 0; i < count; ++i)
      out[i] = PatternByte(served_ + i);
    served_ += count;
    bytes_read = count;
    std::lock_guard<std::mutex> lock(tracker_->mutex);
    tracker_->served = served_;
    return true;
  }
  void Cancel() override {
    std::lock_guard<std::mutex> lock(tracker_->mutex);
    ++tracker_->cancels;
    tracker_->changed.notify_all();
  }

 private:
  const BodySpec spec_;
  std::shared_ptr<Tracker> tracker_;
  int64_t served_ = 0;
  IMPLEMENT_REFCOUNTING(BodyHandler);
};

class PageHandler : public CefResourceHandler {
 public:
  explicit PageHandler(std::string body) : body_(std::move(body)) {}
  bool ProcessRequest(CefRefPtr<CefRequest>,
                      CefRefPtr<CefCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString&) override {
    response->SetStatus(200);
    response->SetMimeType("text/html");
    response_length = static_cast<int64>(body_.size());
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback>) override {
    bytes_read = static_cast<int>(
        std::min<size_t>(body_.size() - offset_, bytes_to_read));
    if (bytes_read <= 0)
      return false;
    std::copy_n(body_.data() + offset_, bytes_read,
                static_cast<char*>(data_out));
    offset_ += bytes_read;
    return true;
  }
  void Cancel() override {}

 private:
  const std::string body_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};

// /page/<name>: a page; /body/<name>: a body.
class Factory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    std::string path = request->GetURL().ToString().substr(sizeof(kOrigin) - 1);
    path = path.substr(0, path.find_first_of("?#"));
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    if (path.compare(0, 6, "/body/") == 0) {
      auto it = g_bodies.find(path.substr(6));
      if (it != g_bodies.end())
        return new BodyHandler(it->second.first, it->second.second);
    } else if (path.compare(0, 6, "/page/") == 0) {
      auto it = g_pages.find(path.substr(6));
      if (it != g_pages.end())
        return new PageHandler(it->second);
    }
    return nullptr;
  }

 private:
  IMPLEMENT_REFCOUNTING(Factory);
};

std::shared_ptr<Tracker> ServeBody(const std::string& name,
                                   const BodySpec& spec) {
  auto tracker = std::make_shared<Tracker>();
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  g_bodies[name] = {spec, tracker};
  return tracker;
}

// A page whose script runs |script| with drain() defined.
std::string SetPage(const std::string& name, const std::string& script) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  g_pages[name] = std::string("<!doctype html><script>") + kDrainScript +
                  script + "</script>";
  return std::string(kOrigin) + "/page/" + name;
}

struct Event {
  std::string name;
  CefRefPtr<CefListValue> arguments;  // [meta, tag, ...]
  std::string tag() const { return arguments->GetString(1).ToString(); }
  double Number(size_t index) const {
    return arguments->GetType(index) == VTYPE_INT
               ? arguments->GetInt(index)
               : arguments->GetDouble(index);
  }
  std::string Text(size_t index) const {
    return arguments->GetString(index).ToString();
  }
};

class Client : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    Event event;
    event.name = message->GetName().ToString();
    event.arguments = message->GetArgumentList()->Copy();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // The first event |name| for |tag|; false after kWait without one.
  bool Wait(const std::string& name, const std::string& tag, Event* found) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&]() {
      for (const auto& event : events_) {
        if (event.name == name && event.tag() == tag) {
          *found = event;
          return true;
        }
      }
      return false;
    });
  }
  // The first of the events |names| for |tag|.
  bool WaitAny(const std::vector<std::string>& names,
               const std::string& tag,
               Event* found) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&]() {
      for (const auto& event : events_) {
        if (event.tag() == tag &&
            std::find(names.begin(), names.end(), event.name) != names.end()) {
          *found = event;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool WaitClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&]() { return closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  bool closed_ = false;
  IMPLEMENT_REFCOUNTING(Client);
};

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the page engine needs an X display; run under xvfb-run";
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    settings.no_sandbox = 1;
    CefString(&settings.browser_subprocess_path) = ZARVEL_ENGINE_TEST_HELPER;
    static char arg0[] = "test_engine_streaming";
    static char* argv[] = {arg0, nullptr};
    CefMainArgs args(1, argv);
    ASSERT_TRUE(
        CefInitialize(args, settings, engine_test::CreateApp(), nullptr));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory(engine_test::kScheme, "pages",
                                                new Factory()));
  }
  void TearDown() override { CefShutdown(); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

// Polls until what the engine holds satisfies |done|.
bool WaitForHeld(const std::function<bool(int64_t held, int bodies)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    const auto bytes = GetSchemeBodyBytes();
    if (done(bytes.held, bytes.bodies))
      return true;
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = engine_test::CreateHostWindow(0, 0, 400, 300);
    ASSERT_NE(host_, 0u);
    client_ = new Client();
    cef_layer::testing::ResetSchemeBodyPeak();
  }
  void TearDown() override {
    if (browser_) {
      browser_->GetHost()->CloseBrowser(true);
      EXPECT_TRUE(client_->WaitClosed());
      browser_ = nullptr;
    }
    engine_test::DestroyHostWindow(host_);
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    g_pages.clear();
    g_bodies.clear();
  }

  void Open(const std::string& url) {
    CefRefPtr<CefClient> client = client_;
    const unsigned long parent = host_;
    browser_ = RunOn(TID_UI, [client, parent, url]() {
      CefWindowInfo info;
      info.SetAsChild(parent, CefRect(0, 0, 400, 300));
      return CefBrowserHost::CreateBrowserSync(info, client, url,
                                               CefBrowserSettings(), nullptr);
    });
    ASSERT_TRUE(browser_);
  }

  // The most one body may hold: the window and the one chunk that fills
  // it, with room for the small page itself.
  static int64_t HeldBound() { return SchemeBodyWindow() + 64 * 1024; }

  unsigned long host_ = 0;
  CefRefPtr<Client> client_;
  CefRefPtr<CefBrowser> browser_;
};

// ---------------------------------------------------------------------------
// How a body ends, whatever length its handler declared

struct EndCase {
  const char* label;
  int64_t declared;  // -2: the size, -1: unknown
  int64_t size;
  BodyEnd end;
  bool completes;  // "done" with |received| bytes, or "error"
  int64_t received;
};

const EndCase kEndCases[] = {
    {"unknown-length", -1, 100000, BodyEnd::kFalse, true, 100000},
    {"exact-length", -2, 100000, BodyEnd::kFalse, true, 100000},
    {"length-shorter-than-the-body", 1000, 100000, BodyEnd::kFalse, true,
     1000},
    {"no-body", 0, 100, BodyEnd::kFalse, true, 0},
    // Claims no handler can back: the bytes that exist, then a failure.
    {"one-tebibyte-declared", int64_t{1} << 40, 5, BodyEnd::kFalse, false, 5},
    {"two-to-the-62-declared", int64_t{1} << 62, 5, BodyEnd::kFalse, false,
     5},
    {"int64-max-declared", std::numeric_limits<int64_t>::max(), 5,
     BodyEnd::kFalse, false, 5},
    {"body-short-of-its-length", 200000, 100000, BodyEnd::kFalse, false,
     100000},
    // Failures after the headers reach the page as failed reads.
    {"handler-cancels-after-bytes", -1, 100000, BodyEnd::kCancel, false,
     100000},
    {"misreported-read-after-bytes", -1, 100000, BodyEnd::kMisreport, false,
     100000},
};

class BodyEndTest : public StreamingTest,
                    public ::testing::WithParamInterface<EndCase> {};

TEST_P(BodyEndTest, PageGetsTheHeadersThenTheBodyOrAFailedRead) {
  const EndCase& row = GetParam();
  BodySpec spec;
  spec.declared = row.declared;
  spec.size = row.size;
  spec.end = row.end;
  ServeBody("b", spec);
  Open(SetPage("end.html", "drain('b', '/body/b');"));

  Event headers;
  ASSERT_TRUE(client_->Wait("headers", "b", &headers)) << row.label;
  EXPECT_EQ(headers.Number(2), 200);
  Event outcome;
  ASSERT_TRUE(client_->WaitAny({"done", "error"}, "b", &outcome)) << row.label;
  if (row.completes) {
    ASSERT_EQ(outcome.name, "done") << outcome.Text(3);
    EXPECT_EQ(outcome.Number(2), row.received);
    EXPECT_EQ(outcome.Number(3), -1) << "bytes differ from the handler's";
  } else {
    ASSERT_EQ(outcome.name, "error") << "total " << outcome.Number(2);
    // Bytes read before the failure are the handler's own, no more.
    EXPECT_LE(outcome.Number(2), row.received);
  }
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
  EXPECT_LE(GetSchemeBodyBytes().peak, HeldBound());
}

INSTANTIATE_TEST_SUITE_P(Ends, BodyEndTest, ::testing::ValuesIn(kEndCases),
                         LabelName<EndCase>);

// ---------------------------------------------------------------------------
// Streaming, memory and aborts

TEST_F(StreamingTest, PageReadsTheBodyWhileItsHandlerStillProducesIt) {
  // The handler stops after a few windows' worth and waits: the page must
  // get headers and bytes before the body can end.
  BodySpec spec;
  spec.size = 64 << 20;
  spec.hold_at = 3 << 20;
  std::shared_ptr<Tracker> tracker = ServeBody("held", spec);
  Open(SetPage("held.html", "drain('big', '/body/held');"));

  Event first;
  ASSERT_TRUE(client_->Wait("first", "big", &first));
  EXPECT_GT(first.Number(2), 0);
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->holding; }));
  {
    std::lock_guard<std::mutex> lock(tracker->mutex);
    EXPECT_FALSE(tracker->reached_end);
    EXPECT_EQ(tracker->served, spec.hold_at);
  }
  EXPECT_LE(GetSchemeBodyBytes().held, HeldBound());

  tracker->Release();
  Event done;
  ASSERT_TRUE(client_->WaitAny({"done", "error"}, "big", &done));
  ASSERT_EQ(done.name, "done") << done.Text(3);
  EXPECT_EQ(done.Number(2), spec.size);
  EXPECT_EQ(done.Number(3), -1) << "bytes differ from the handler's";
  // 64 MiB went through; the engine never held more than its window.
  EXPECT_LE(GetSchemeBodyBytes().peak, HeldBound());
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
}

TEST_F(StreamingTest, AbortedFetchCancelsTheHandlerAndFreesTheBody) {
  BodySpec spec;
  spec.size = int64_t{256} << 20;  // endless for the page's purposes
  // WebKit reads ahead of the page without limit: on a fast machine it had
  // read all of it before the page's abort arrived. Held well past the
  // page's limit, the body is still in progress then.
  spec.hold_at = 32 << 20;
  std::shared_ptr<Tracker> tracker = ServeBody("endless", spec);
  Open(SetPage("abort.html",
               "drain('big', '/body/endless', {limit: 4 << 20});"));

  Event aborted;
  ASSERT_TRUE(client_->WaitAny({"aborted", "done", "error"}, "big", &aborted));
  ASSERT_EQ(aborted.name, "aborted");
  EXPECT_EQ(aborted.Number(3), -1) << "bytes differ from the handler's";
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->cancels > 0; }))
      << "the handler was never cancelled";
  // A read it held answers now, after the cancel, as a late handler may.
  tracker->Release();
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->destroyed; }));
  {
    std::lock_guard<std::mutex> lock(tracker->mutex);
    EXPECT_EQ(tracker->cancels, 1);
    EXPECT_FALSE(tracker->reached_end);
    EXPECT_LT(tracker->served, spec.size);
  }
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
  EXPECT_LE(GetSchemeBodyBytes().peak, HeldBound());
}

TEST_F(StreamingTest, FetchAbortedBeforeItsHeadersCancelsTheHandler) {
  // WebKit gives no word of a load stopped before its response; the body
  // must not be produced for nobody.
  BodySpec spec;
  spec.size = int64_t{256} << 20;
  spec.hold_headers = true;
  std::shared_ptr<Tracker> tracker = ServeBody("late", spec);
  Open(SetPage("early.html",
               "var late = new AbortController();"
               "drain('late', '/body/late', {controller: late});"));
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->holding; }));
  CefRefPtr<CefFrame> frame = browser_->GetMainFrame();
  RunOn(TID_UI, [frame]() {
    frame->ExecuteJavaScript("late.abort();", frame->GetURL(), 0);
  });
  Event aborted;
  ASSERT_TRUE(client_->WaitAny({"headers", "error"}, "late", &aborted));
  ASSERT_EQ(aborted.name, "error");

  tracker->Release();
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->cancels > 0; }))
      << "the handler was never cancelled";
  {
    std::lock_guard<std::mutex> lock(tracker->mutex);
    EXPECT_FALSE(tracker->reached_end);
  }
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
}

TEST_F(StreamingTest, SmallFetchesAreServedWhileALargeBodyStreams) {
  // WebKit reads a body ahead of the page without limit, so a flowing
  // body is held by its handler after several windows: it is still in
  // progress, not read to its end, when the page aborts it.
  BodySpec big;
  big.size = int64_t{256} << 20;
  big.hold_at = 8 << 20;
  std::shared_ptr<Tracker> tracker = ServeBody("flood", big);
  const int kSmall = 8;
  for (int i = 0; i < kSmall; ++i) {
    BodySpec small;
    small.size = 1000 * i + 7;
    ServeBody("small" + std::to_string(i), small);
  }
  // Once the large body flows, the page fetches the small ones one by one
  // while it keeps reading the large one, then aborts it.
  Open(SetPage("mixed.html",
               "const flood = new AbortController();"
               "drain('big', '/body/flood', {controller: flood,"
               "  onFirst: async () => {"
               "    for (let i = 0; i < " + std::to_string(kSmall) + "; ++i)"
               "      await drain('small' + i, '/body/small' + i);"
               "    enginetest.send('smalls', 'all');"
               "    flood.abort();"
               "  }});"));

  Event smalls;
  ASSERT_TRUE(client_->Wait("smalls", "all", &smalls));
  for (int i = 0; i < kSmall; ++i) {
    Event done;
    ASSERT_TRUE(client_->WaitAny({"done", "error"}, "small" + std::to_string(i),
                                 &done));
    ASSERT_EQ(done.name, "done") << "small" << i << ": " << done.Text(3);
    EXPECT_EQ(done.Number(2), 1000 * i + 7);
    EXPECT_EQ(done.Number(3), -1) << "small" << i;
  }
  // The large body was still streaming: it ends by the page's abort.
  Event big_end;
  ASSERT_TRUE(client_->WaitAny({"done", "error"}, "big", &big_end));
  EXPECT_EQ(big_end.name, "error");
  ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->cancels > 0; }));
  {
    std::lock_guard<std::mutex> lock(tracker->mutex);
    EXPECT_FALSE(tracker->reached_end);
  }
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
  EXPECT_LE(GetSchemeBodyBytes().peak, HeldBound());
}

// ---------------------------------------------------------------------------
// Shutting down with bodies in flight (in a process of its own, since the
// runtime starts once per process)

TEST(StreamingShutdown, ShutdownWithBodiesInFlightEndsThemAndFreesTheirMemory) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(length, 0);
  exe[length] = '\0';
  const std::string log =
      "/tmp/test_engine_streaming_child_" + std::to_string(getpid()) + ".log";
  const std::string command =
      std::string("'") + exe +
      "' --gtest_filter=StreamingShutdownChild.* "
      "--gtest_also_run_disabled_tests > '" + log + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream output;
  output << in.rdbuf();
  std::remove(log.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.str();
  EXPECT_NE(output.str().find("[  PASSED  ] 1 test"), std::string::npos)
      << output.str();
}

TEST(StreamingShutdownChild, DISABLED_ShutdownWithBodiesInFlight) {
  // One body streaming (its handler waits after a few windows) and one
  // load still before its headers.
  BodySpec streaming;
  streaming.size = 64 << 20;
  streaming.hold_at = 3 << 20;
  std::shared_ptr<Tracker> body = ServeBody("streaming", streaming);
  BodySpec early;
  early.size = 1 << 20;
  early.hold_headers = true;
  std::shared_ptr<Tracker> headers = ServeBody("early", early);
  const unsigned long host = engine_test::CreateHostWindow(0, 0, 400, 300);
  ASSERT_NE(host, 0u);
  CefRefPtr<Client> client = new Client();
  const std::string url =
      SetPage("shutdown.html",
              "drain('streaming', '/body/streaming');"
              "drain('early', '/body/early');");
  CefRefPtr<CefBrowser> browser = RunOn(TID_UI, [client, host, url]() {
    CefWindowInfo info;
    info.SetAsChild(host, CefRect(0, 0, 400, 300));
    return CefBrowserHost::CreateBrowserSync(info, client, url,
                                             CefBrowserSettings(), nullptr);
  });
  ASSERT_TRUE(browser);
  Event first;
  ASSERT_TRUE(client->Wait("first", "streaming", &first));
  ASSERT_TRUE(body->WaitFor([&]() { return body->holding; }));
  ASSERT_TRUE(headers->WaitFor([&]() { return headers->holding; }));

  CefShutdown();

  // Both handlers heard the end and were released.
  for (const auto& tracker : {body, headers}) {
    ASSERT_TRUE(tracker->WaitFor([&]() { return tracker->destroyed; }));
    std::lock_guard<std::mutex> lock(tracker->mutex);
    EXPECT_EQ(tracker->cancels, 1);
    EXPECT_FALSE(tracker->reached_end);
  }
  EXPECT_TRUE(WaitForHeld([](int64_t held, int) { return held == 0; }));
  browser = nullptr;
  engine_test::DestroyHostWindow(host);
}

}  // namespace
