// Scheme handler factories and the runtime's way of serving a request
// through a CefResourceHandler, driven by cef_layer::testing::LoadURL.
//
// One runtime per process: started on first use with an application that
// registers "stdapp" (standard) and "plainapp" (not standard), shut down
// when the binary ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include "include/cef_app.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"
#include "include/testing/cef_layer_testing.h"
#include "src/scheme/resource_loader.h"

namespace {

using cef_layer::testing::LoadOptions;
using cef_layer::testing::LoadOutcome;
using cef_layer::testing::LoadResult;
using cef_layer::testing::LoadURL;

// ---------------------------------------------------------------------------
// Runtime set-up

class SchemeApp : public CefApp {
 public:
  // The registrar is a raw pointer that the runtime lends for this call, so it must not be kept.
  // Both schemes are declared here because CefInitialize asks for them once, before any load can
  // start.
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    // The first flag makes the scheme standard: its URLs are split into scheme, host and path, and
    // factories can then be chosen by host. The matching tests further down rely on this
    // difference between the two schemes.
    registrar->AddCustomScheme("stdapp", true, false, false, true, true,
                               false);
    registrar->AddCustomScheme("plainapp", false, false, false, false, false,
                               false);
  }

 private:
  IMPLEMENT_REFCOUNTING(SchemeApp);
};

// Starts the runtime on the first call and returns the stored result afterwards. The
// function-local static is initialised once even with concurrent callers, and a failed start is
// remembered rather than tried again, so each later fixture fails in SetUp too.
bool SharedRuntime() {
  static const bool started = []() {
    CefSettings settings;
    // The runtime runs its message loop on a thread of its own, so a test can block in LoadURL or
    // on a condition variable without pumping messages.
    settings.multi_threaded_message_loop = 1;
    return CefInitialize(CefMainArgs(0, nullptr), settings, new SchemeApp(),
                         nullptr);
  }();
  return started;
}

// GoogleTest takes ownership of the environment and calls TearDown after the last test. Shutdown
// belongs here and not in a fixture because SharedRuntime never starts the runtime a second time.
class ShutdownEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { CefShutdown(); }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment());

// Asks the IO thread itself for its id, which tests compare with the ids recorded during a load.
std::thread::id IoThreadId() {
  return test_support::RunOn(TID_IO, []() { return std::this_thread::get_id(); });
}

// ---------------------------------------------------------------------------
// A scripted handler and its factory

// How the fake handler behaves.
struct Script {
  // Each value fixes what ProcessRequest returns and who uses the callback, if anyone. A new value
  // needs a branch in FakeHandler::ProcessRequest and, when it ends by itself, a row in the Starts
  // table.
  enum class Start {
    kContinueInside,     // Continue() inside ProcessRequest
    kContinueFromThread, // Continue() later, from another thread
    kCancelFromThread,   // callback Cancel() later, from another thread
    kReturnFalse,        // ProcessRequest returns false
    kNeverContinue,      // returns true and stays silent
  };
  Start start = Start::kContinueInside;
  // When false, SetStatus is not called and the response keeps the status it was created with.
  bool set_status = true;
  int status = 200;
  std::string status_text;  // set only when not empty
  std::string mime_type = "text/html";
  // A multimap, so that a repeated header name such as two X-One values reaches the response as
  // two entries.
  std::multimap<std::string, std::string> headers;
  // When false, response_length keeps the value the runtime passed in, whatever |length| says.
  bool set_length = true;
  // Other values are passed on unchanged: -1 makes the runtime read until ReadResponse returns
  // false, and a value below the body's size cuts the body short, as 10 does for a body of 100
  // bytes.
  int64 length = -2;  // -2: the body's size
  std::string body;
  // The default is larger than any body used here, so normally only the runtime's chunk size
  // limits a read.
  int max_per_read = 1 << 30;
  bool first_read_waits = false;  // true/0 bytes, then Continue() later
  bool misreport_read = false;    // claims more bytes than offered
  // Left empty, redirectUrl is not touched and the response is served normally.
  std::string redirect;
};

// What the fake handler saw; shared with the test, not with the handler's
// lifetime.
struct Record {
  // Guards the plain fields, which the handler writes on the runtime's thread and the test reads
  // on its own. It is not recursive, so Call, Calls and CountOf must not be used while it is held.
  std::mutex mutex;
  // Names in the order the calls were made, across every handler that shares this record.
  std::vector<std::string> calls;
  std::string scheme_name;
  bool browser_null = false;
  bool frame_null = false;
  std::string url;
  std::string method;
  std::multimap<std::string, std::string> request_headers;
  bool request_read_only = false;
  std::string post_data;
  int cancels = 0;
  // Written outside the mutex. It may be read only once the |destroyed| future is ready, since
  // set_value is what makes the write visible to the waiting thread.
  std::thread::id destroyed_on;
  // Lets only one destructor reach set_value, which would throw if a promise were fulfilled twice.
  // Several loads through one factory share a record, so several handlers may be destroyed.
  std::atomic<bool> destroyed_set{false};
  std::promise<void> destroyed;  // set by the first handler destroyed

  void Call(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(name);
  }
  // Returns a copy, so the test can compare it without holding the lock while a handler may still
  // be adding calls.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  size_t CountOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::count(calls.begin(), calls.end(), name);
  }
};

// Runs |function| on a detached thread after 5 ms. The delay makes it likely, not certain, that
// the handler method has returned by then. The lambda's copy of the callback holds a reference,
// which keeps the callback alive until the thread is done.
void Later(std::function<void()> function) {
  std::thread([function]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    function();
  }).detach();
}

// Plays back a Script and writes what it sees to the Record. The script is copied and the record
// shared, so the test can inspect the record after the runtime has released the handler.
class FakeHandler : public CefResourceHandler {
 public:
  FakeHandler(const Script& script, std::shared_ptr<Record> record)
      : script_(script), record_(std::move(record)) {}
  // The thread id is stored before set_value, so a test that has waited on the future finds it
  // filled in.
  ~FakeHandler() override {
    if (!record_->destroyed_set.exchange(true)) {
      record_->destroyed_on = std::this_thread::get_id();
      record_->destroyed.set_value();
    }
  }

  // The begin and end entries bracket the whole call. A response method logged between them would
  // show that Continue() had been delivered re-entrantly.
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    record_->Call("ProcessRequest begin");
    {
      // The block must close before the switch: Call("ProcessRequest end") takes this mutex again,
      // and so do the handler methods that follow Continue().
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->url = request->GetURL().ToString();
      record_->method = request->GetMethod().ToString();
      CefRequest::HeaderMap map;
      request->GetHeaderMap(map);
      for (const auto& header : map)
        record_->request_headers.emplace(header.first.ToString(),
                                         header.second.ToString());
      record_->request_read_only = request->IsReadOnly();
      // The post data is null for a request without a body, and post_data then stays empty.
      if (CefRefPtr<CefPostData> post = request->GetPostData()) {
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (const auto& element : elements) {
          // The elements' bytes are joined in order. A file element reports a count of 0 and so
          // adds nothing; taking the address of the first character of an empty string is still
          // valid.
          std::string bytes(element->GetBytesCount(), '\0');
          element->GetBytes(bytes.size(), &bytes[0]);
          record_->post_data += bytes;
        }
      }
    }
    bool result = true;
    switch (script_.start) {
      case Script::Start::kContinueInside:
        callback->Continue();
        break;
      case Script::Start::kContinueFromThread:
        Later([callback]() { callback->Continue(); });
        break;
      case Script::Start::kCancelFromThread:
        Later([callback]() { callback->Cancel(); });
        break;
      case Script::Start::kReturnFalse:
        // The callback is left unused here. The return value alone refuses the request, and the
        // runtime is expected to answer with Cancel().
        result = false;
        break;
      case Script::Start::kNeverContinue:
        break;
    }
    record_->Call("ProcessRequest end");
    return result;
  }

  // Sees the response as the runtime prepared it, records the preset values, then applies the
  // script. Whatever the script leaves out keeps its preset value.
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString& redirectUrl) override {
    record_->Call("GetResponseHeaders");
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      // Must come before any setter below, or the script's values would be recorded as the
      // presets. The two fields are static because a test holds no pointer to the handler; each
      // load overwrites them, so they are read right after the load in question.
      preset_status_text_ = response->GetStatusText().ToString();
      preset_length_ = response_length;
    }
    if (script_.set_status)
      response->SetStatus(script_.status);
    if (!script_.status_text.empty())
      response->SetStatusText(script_.status_text);
    response->SetMimeType(script_.mime_type);
    CefResponse::HeaderMap map;
    // Emplacing into a multimap keeps equal names in insertion order, which the pass-through test
    // compares.
    for (const auto& header : script_.headers)
      map.emplace(header.first, header.second);
    response->SetHeaderMap(map);
    // With -2 and the body "hello" the length becomes 5; with 10 it is 10 whatever the body holds;
    // with -1 it stays unknown.
    if (script_.set_length) {
      response_length = script_.length == -2
                            ? static_cast<int64>(script_.body.size())
                            : script_.length;
    }
    if (!script_.redirect.empty())
      redirectUrl = script_.redirect;
  }

  // Three answers are possible: true with bytes delivers data, true with 0 bytes means wait for
  // Continue(), and false ends the body. The scripted special cases come first so that they apply
  // before any of the body is consumed.
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    record_->Call("ReadResponse");
    // Set first because the waiting and end-of-body branches return without touching it, and both
    // have to report zero bytes.
    bytes_read = 0;
    // waited_ limits this to one wait. After Continue() the runtime calls ReadResponse again, and
    // that call falls through to the data.
    if (script_.first_read_waits && !waited_) {
      waited_ = true;
      Later([callback]() { callback->Continue(); });
      return true;
    }
    // Only the count is wrong; nothing is written to data_out, so the buffer itself is not
    // overrun.
    if (script_.misreport_read) {
      bytes_read = bytes_to_read + 1;
      return true;
    }
    // Reached on the call after the last byte. A body of 2500 bytes capped at 1000 per read gives
    // 1000, 1000 and 500, and the fourth call returns false.
    if (offset_ >= script_.body.size())
      return false;
    // The smallest of what was asked for, the script's cap and what is left: at offset 2000 of
    // 2500, with 65536 asked and a cap of 1000, the result is 500. The casts are needed because an
    // int would narrow inside the braced list.
    const size_t count = std::min<size_t>(
        {static_cast<size_t>(bytes_to_read),
         static_cast<size_t>(script_.max_per_read),
         script_.body.size() - offset_});
    std::copy_n(script_.body.data() + offset_, count,
                static_cast<char*>(data_out));
    offset_ += count;
    bytes_read = static_cast<int>(count);
    return true;
  }

  // Call takes and releases the mutex before the lock below is acquired; the other order would
  // deadlock.
  void Cancel() override {
    record_->Call("Cancel");
    std::lock_guard<std::mutex> lock(record_->mutex);
    ++record_->cancels;
  }

  // Values seen before the handler changed them.
  static std::string preset_status_text_;
  static int64 preset_length_;

 private:
  const Script script_;
  std::shared_ptr<Record> record_;
  // Read position in the body. It and waited_ have no lock, since only ReadResponse uses them and
  // the runtime makes those calls on the IO thread.
  size_t offset_ = 0;
  bool waited_ = false;
  IMPLEMENT_REFCOUNTING(FakeHandler);
};

std::string FakeHandler::preset_status_text_;
int64 FakeHandler::preset_length_ = 0;

// Makes a fresh handler for each request, so the read position starts at 0 every time, while all
// of those handlers write to the one record.
class FakeFactory : public CefSchemeHandlerFactory {
 public:
  FakeFactory(const Script& script, std::shared_ptr<Record> record,
              bool return_null = false)
      : script_(script), record_(std::move(record)), return_null_(return_null) {}

  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    record_->Call("Create");
    {
      std::lock_guard<std::mutex> lock(record_->mutex);
      record_->scheme_name = scheme_name.ToString();
      record_->browser_null = !browser;
      record_->frame_null = !frame;
    }
    // Checked after recording, so a test can tell a factory that was asked and declined from one
    // that was never asked.
    if (return_null_)
      return nullptr;
    return new FakeHandler(script_, record_);
  }

 private:
  const Script script_;
  std::shared_ptr<Record> record_;
  const bool return_null_;
  IMPLEMENT_REFCOUNTING(FakeFactory);
};

// Registers a factory that serves |script|; returns its record.
std::shared_ptr<Record> Serve(const std::string& scheme,
                              const std::string& domain,
                              const Script& script) {
  // The caller and the factory both hold the record, so it stays readable after TearDown or a
  // later registration drops the factory.
  auto record = std::make_shared<Record>();
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory(
      scheme, domain, new FakeFactory(script, record)));
  return record;
}

// Fills the body with letters that expose lost, repeated or swapped chunks. Stepping by 7 alone
// would repeat every 26 bytes; i / 251 shifts the sequence now and then. Index 0 gives 'a', 1
// gives 'h', and 251 gives (1757 + 1) % 26 = 16, which is 'q'.
std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

// Fixture for tests that need the running runtime. A failed ASSERT in SetUp skips the test body,
// and clearing the factories afterwards keeps one test's registrations from answering the next
// test's URLs.
class SchemeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SharedRuntime()); }
  void TearDown() override { CefClearSchemeHandlerFactories(); }
};

// ---------------------------------------------------------------------------
// How a handler's start decides the outcome

struct StartCase {
  const char* name;
  Script::Start start;
  LoadOutcome outcome;
  // Also decides the expected body: without GetResponseHeaders nothing can be read, so the result
  // must be empty.
  bool headers_called;
  // Expected number of Cancel() calls on the handler, whichever side gave up.
  int handler_cancels;
};

class SchemeStartTest : public SchemeTest,
                        public ::testing::WithParamInterface<StartCase> {};

// Loads one URL for each way of starting and checks that the result and the handler's own record
// tell the same story.
TEST_P(SchemeStartTest, OutcomeFollowsTheHandler) {
  const StartCase& c = GetParam();
  Script script;
  script.start = c.start;
  script.body = "hello";
  auto record = Serve("plainapp", "", script);
  LoadOptions options;
  // Generous, so that a slow machine does not turn a late Continue() into a timeout, which would
  // also be reported as kCancelled.
  options.timeout_ms = 30000;
  const LoadResult result = LoadURL("plainapp:start", options);
  EXPECT_EQ(result.outcome, c.outcome)
      << cef_layer::testing::LoadOutcomeName(result.outcome) << ": "
      << result.detail;
  // Holds for the rows of this table only; a redirected load does not complete and is not
  // cancelled either.
  EXPECT_EQ(result.cancelled, c.outcome != LoadOutcome::kCompleted);
  EXPECT_EQ(record->CountOf("GetResponseHeaders"), c.headers_called ? 1u : 0u);
  EXPECT_EQ(result.got_response, c.headers_called);
  EXPECT_EQ(result.body, c.headers_called ? "hello" : "");
  EXPECT_EQ(record->CountOf("Cancel"), static_cast<size_t>(c.handler_cancels));
}

// kNeverContinue is missing on purpose: it ends only by timeout and has a test of its own.
// Returning false and cancelling through the callback are expected to look identical from outside.
INSTANTIATE_TEST_SUITE_P(
    Starts,
    SchemeStartTest,
    ::testing::Values(
        StartCase{"ContinueInside", Script::Start::kContinueInside,
                  LoadOutcome::kCompleted, true, 0},
        StartCase{"ContinueFromThread", Script::Start::kContinueFromThread,
                  LoadOutcome::kCompleted, true, 0},
        StartCase{"CallbackCancel", Script::Start::kCancelFromThread,
                  LoadOutcome::kCancelled, false, 1},
        StartCase{"ReturnFalse", Script::Start::kReturnFalse,
                  LoadOutcome::kCancelled, false, 1}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
      // The name becomes part of the test's name, so it has to be unique in the table and made of
      // letters, digits or underscores.
      return std::string(info.param.name);
    });

TEST_F(SchemeTest, ContinueInsideProcessRequestIsDeliveredAfterItReturns) {
  Script script;
  script.start = Script::Start::kContinueInside;
  script.body = "x";
  script.length = -1;  // read until ReadResponse returns false
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:order", LoadOptions());
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  // Continue() is called between begin and end, yet GetResponseHeaders has to come after end. The
  // first read returns "x" and the second returns false. No Cancel follows a load that completed.
  const std::vector<std::string> expected = {
      "Create",       "ProcessRequest begin", "ProcessRequest end",
      "GetResponseHeaders", "ReadResponse", "ReadResponse"};
  EXPECT_EQ(record->Calls(), expected);
}

// Continues from foreign threads both at the start and during the first read, so the runtime has
// to return to the IO thread by itself before it calls the handler again.
TEST_F(SchemeTest, EveryFactoryAndHandlerCallRunsOnTheIoThread) {
  Script script;
  script.start = Script::Start::kContinueFromThread;
  script.first_read_waits = true;
  script.body = PatternBody(5000);
  script.max_per_read = 1000;
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:threads", LoadOptions());
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;

  const std::thread::id io = IoThreadId();
  // A default id stands for no thread. Without this check, ids that were never filled in could
  // match each other and the comparisons below would prove nothing.
  ASSERT_NE(io, std::thread::id());
  EXPECT_EQ(result.create_thread, io);
  EXPECT_EQ(result.process_request_thread, io);
  EXPECT_EQ(result.response_headers_thread, io);
  // The loop below would pass on an empty list, so at least one read has to be on record.
  ASSERT_FALSE(result.read_response_threads.empty());
  for (const std::thread::id& id : result.read_response_threads)
    EXPECT_EQ(id, io);
  // The handler is released on the IO thread too.
  auto destroyed = record->destroyed.get_future();
  // LoadURL can return before the last reference to the handler is dropped, so the test waits. The
  // wait also makes destroyed_on readable from this thread.
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  EXPECT_EQ(record->destroyed_on, io);
  // Browser and frame are null for loads without a browser.
  EXPECT_TRUE(record->browser_null);
  EXPECT_TRUE(record->frame_null);
}

// Sends distinctive values in both directions and checks that none is lost or altered between
// LoadURL and the handler.
TEST_F(SchemeTest, ResponseAndRequestPassThrough) {
  Script script;
  script.status = 404;
  script.status_text = "Not Found";
  script.mime_type = "application/json";
  script.headers = {{"X-One", "1"}, {"Access-Control-Allow-Origin", "*"},
                    {"X-One", "again"}};
  script.body = "{\"missing\": true}";
  auto record = Serve("stdapp", "host", script);

  LoadOptions options;
  options.method = "POST";
  options.headers = {{"Origin", "stdapp://other"}, {"X-Req", "r"}};
  options.post_data = "a=1&b=2";
  const LoadResult result = LoadURL("stdapp://host/api?q=1", options);
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  EXPECT_EQ(result.status, 404);
  EXPECT_EQ(result.status_text, "Not Found");
  EXPECT_EQ(result.mime_type, "application/json");
  // Multimap equality compares entries in order, so the two X-One values must come back as "1" and
  // then "again".
  EXPECT_EQ(result.headers, script.headers);
  EXPECT_EQ(result.response_length,
            static_cast<int64_t>(script.body.size()));
  EXPECT_EQ(result.body, script.body);

  // Held to the end of the test, so only plain fields are read below; CountOf or Calls would
  // deadlock here.
  std::lock_guard<std::mutex> lock(record->mutex);
  EXPECT_EQ(record->scheme_name, "stdapp");
  EXPECT_EQ(record->url, "stdapp://host/api?q=1");
  EXPECT_EQ(record->method, "POST");
  EXPECT_EQ(record->request_headers, options.headers);
  EXPECT_EQ(record->post_data, "a=1&b=2");
  // The handler may look at the request but not change it.
  EXPECT_TRUE(record->request_read_only);
}

TEST_F(SchemeTest, StatusTextAndLengthArePresetBeforeGetResponseHeaders) {
  Script script;
  script.set_status = false;
  script.set_length = false;  // leaves the preset length: no body is read
  script.body = "never read";
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:preset", LoadOptions());
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  EXPECT_EQ(FakeHandler::preset_status_text_, "OK");
  EXPECT_EQ(FakeHandler::preset_length_, 0);
  EXPECT_EQ(result.status_text, "OK");
  // The status text has a preset but the code does not: with SetStatus skipped the result is "OK"
  // together with status 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.response_length, 0);
  EXPECT_EQ(result.body, "");
  // A length of 0 completes the load without a single read, even though the script has a body.
  EXPECT_EQ(record->CountOf("ReadResponse"), 0u);
}

// ---------------------------------------------------------------------------
// Reading the body

struct ChunkCase {
  const char* name;
  size_t body_size;
  int64 length;  // -2: body size, -1: unknown
  // 0 leaves LoadOptions at its default chunk size.
  int chunk_size;
  int max_per_read;
  // Size of each piece of data in order; a read that delivers nothing has no entry here.
  std::vector<int> chunks;
  // Less than body_size when the declared length is shorter than the body.
  size_t body_received;
};

class SchemeChunkTest : public SchemeTest,
                        public ::testing::WithParamInterface<ChunkCase> {};

// Checks the sizes of the pieces as well as the joined body, because a wrong split can still add
// up to the right bytes.
TEST_P(SchemeChunkTest, BodyIsReadInChunks) {
  const ChunkCase& c = GetParam();
  Script script;
  script.body = PatternBody(c.body_size);
  script.length = c.length;
  script.max_per_read = c.max_per_read;
  Serve("plainapp", "", script);
  LoadOptions options;
  if (c.chunk_size > 0)
    options.read_chunk_size = c.chunk_size;  // otherwise the default
  const LoadResult result = LoadURL("plainapp:chunks", options);
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  EXPECT_EQ(result.chunk_sizes, c.chunks);
  EXPECT_EQ(result.body, script.body.substr(0, c.body_received));
}

// 100000 bytes split at 65536 leave 34464; split at 32768 they make three full chunks and 1696.
// Known and unknown length give the same pieces. A handler that returns less than asked is simply
// called again, and a declared length of 10 ends the load after 10 of 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Reads,
    SchemeChunkTest,
    ::testing::Values(
        ChunkCase{"KnownLength64K", 100000, -2, 65536, 1 << 30,
                  {65536, 34464}, 100000},
        ChunkCase{"UnknownLength64K", 100000, -1, 65536, 1 << 30,
                  {65536, 34464}, 100000},
        ChunkCase{"DefaultChunk32K", 100000, -2, 0, 1 << 30,
                  {32768, 32768, 32768, 1696}, 100000},
        ChunkCase{"HandlerGivesLessThanAsked", 2500, -1, 65536, 1000,
                  {1000, 1000, 500}, 2500},
        ChunkCase{"LengthShorterThanBody", 100, 10, 65536, 1 << 30, {10}, 10}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) {
      return std::string(info.param.name);
    });

// One byte per read makes the number of reads far larger than what the trace keeps. The trace must
// stop growing while the body still arrives whole.
TEST_F(SchemeTest, TraceOfALongBodyStaysBounded) {
  Script script;
  script.body = PatternBody(5000);
  script.length = -1;
  script.max_per_read = 1;
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:long", LoadOptions());
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  EXPECT_EQ(result.body, script.body);
  // 5000 reads with one byte each and a last one that returns false. The record counts them all;
  // only the two lists in the result are capped.
  EXPECT_EQ(record->CountOf("ReadResponse"), 5001u);
  EXPECT_EQ(result.chunk_sizes.size(), cef_layer::scheme::kMaxTracedReads);
  EXPECT_EQ(result.read_response_threads.size(),
            cef_layer::scheme::kMaxTracedReads);
}

// The body of 3000 bytes fits in one default chunk, so the waiting read is the only extra call.
TEST_F(SchemeTest, ReadWaitingForContinueResumesAsynchronously) {
  Script script;
  script.first_read_waits = true;
  script.body = PatternBody(3000);
  script.length = -1;
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:wait", LoadOptions());
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << result.detail;
  EXPECT_EQ(result.body, script.body);
  // waiting read, data read, end-of-body read
  EXPECT_EQ(record->CountOf("ReadResponse"), 3u);
}

// A count above the buffer size is the handler's error, so the outcome is kFailed and not
// kCancelled, but the handler is still told to stop, exactly once.
TEST_F(SchemeTest, MisreportedReadFailsTheLoad) {
  Script script;
  script.misreport_read = true;
  script.body = "abc";
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:bad", LoadOptions());
  EXPECT_EQ(result.outcome, LoadOutcome::kFailed) << result.detail;
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(record->CountOf("Cancel"), 1u);
}

// The redirect target is reported to the caller and not followed: no factory is registered for it,
// so following it would have ended in kNoHandler.
TEST_F(SchemeTest, RedirectEndsTheLoadWithoutReading) {
  Script script;
  script.redirect = "stdapp://elsewhere/page";
  script.body = "unused";
  auto record = Serve("plainapp", "", script);
  const LoadResult result = LoadURL("plainapp:moved", LoadOptions());
  EXPECT_EQ(result.outcome, LoadOutcome::kRedirected) << result.detail;
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.redirect_url, "stdapp://elsewhere/page");
  EXPECT_EQ(record->CountOf("ReadResponse"), 0u);
}

// The handler accepts the request and never answers, so only the 50 ms limit can end the load.
// timed_out is what separates this from the other ways to reach kCancelled.
TEST_F(SchemeTest, TimeoutCancelsTheHandler) {
  Script script;
  script.start = Script::Start::kNeverContinue;
  auto record = Serve("plainapp", "", script);
  LoadOptions options;
  options.timeout_ms = 50;
  const LoadResult result = LoadURL("plainapp:silent", options);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.outcome, LoadOutcome::kCancelled);
  EXPECT_EQ(record->CountOf("Cancel"), 1u);
  EXPECT_EQ(record->CountOf("GetResponseHeaders"), 0u);
}

// ---------------------------------------------------------------------------
// Flow control: a consumer holding enough pauses the load

// A consumer that pauses the load after every chunk.
struct PacedConsumer {
  // Guards every field below. The callbacks write them during the load while the test thread waits
  // and reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::string body;
  int chunks = 0;
  bool ended = false;
  // Meaningful only once |ended| is true; until then it is just the initial value.
  cef_layer::scheme::LoadEnd end = cef_layer::scheme::LoadEnd::kCompleted;

  // Waits up to 30 seconds and returns false if |done| still does not hold. |done| runs with the
  // mutex held, so it reads the fields directly and must not lock.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), done);
  }
};

// Starts a load that stops after each chunk until the returned handle is resumed or cancelled.
// Both callbacks share ownership of the consumer, so it lives as long as they do.
scoped_refptr<cef_layer::scheme::LoadHandle> StartPaced(
    const std::string& url,
    std::shared_ptr<PacedConsumer> consumer) {
  cef_layer::scheme::LoadCallbacks callbacks;
  callbacks.on_data = [consumer](const char* data, int size) {
    std::lock_guard<std::mutex> lock(consumer->mutex);
    // Copies the bytes, so nothing points into |data| once the callback has returned.
    consumer->body.append(data, static_cast<size_t>(size));
    ++consumer->chunks;
    consumer->changed.notify_all();
    // Returning false is what pauses the load.
    return false;
  };
  callbacks.on_complete = [consumer](cef_layer::scheme::LoadEnd end,
                                     const std::string&,
                                     const cef_layer::scheme::LoadTrace&) {
    std::lock_guard<std::mutex> lock(consumer->mutex);
    consumer->ended = true;
    // Stored under the same lock as |ended|, so a test woken by |ended| sees the matching value.
    consumer->end = end;
    consumer->changed.notify_all();
  };
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  return cef_layer::scheme::StartLoad(request, nullptr, nullptr, 0,
                                      std::move(callbacks));
}

// Runs after whatever the IO thread's current task posts.
void DrainIoThread() {
  // The first round trip ends after the task that was running. By then everything that task posted
  // is in the queue ahead of the second round trip, so a stray read would have happened when this
  // returns.
  test_support::RunOn(TID_IO, []() {});
  test_support::RunOn(TID_IO, []() {});
}

// 5000 bytes at 1000 per read make five chunks. In each round the read count has to equal the
// chunk number, which shows that the load did not read ahead while paused.
TEST_F(SchemeTest, PausedLoadReadsNothingUntilResumed) {
  Script script;
  script.body = PatternBody(5000);
  script.length = -1;
  script.max_per_read = 1000;
  auto record = Serve("plainapp", "", script);
  auto consumer = std::make_shared<PacedConsumer>();
  scoped_refptr<cef_layer::scheme::LoadHandle> load =
      StartPaced("plainapp:paced", consumer);
  ASSERT_TRUE(load);
  for (int chunk = 1; chunk <= 5; ++chunk) {
    ASSERT_TRUE(consumer->WaitFor([&]() { return consumer->chunks == chunk; }));
    // Without this a read posted wrongly might simply not have run yet, and the count below would
    // pass by luck.
    DrainIoThread();
    EXPECT_EQ(record->CountOf("ReadResponse"), static_cast<size_t>(chunk));
    {
      std::lock_guard<std::mutex> lock(consumer->mutex);
      EXPECT_EQ(consumer->chunks, chunk);
      EXPECT_FALSE(consumer->ended);
    }
    // Called after the block above has released the mutex, since on_data needs it for the next
    // chunk. The fifth Resume leads to the read that returns false and ends the load.
    load->Resume();
  }
  ASSERT_TRUE(consumer->WaitFor([&]() { return consumer->ended; }));
  EXPECT_EQ(consumer->end, cef_layer::scheme::LoadEnd::kCompleted);
  EXPECT_EQ(consumer->body, script.body);
  // Five chunks, then the read that ends the body.
  EXPECT_EQ(record->CountOf("ReadResponse"), 6u);
  EXPECT_EQ(record->CountOf("Cancel"), 0u);
}

// Never calls Resume. Although on_data returned false, the load has to end by itself once 2000 of
// the 3000 bytes have arrived, because nothing is left to read.
TEST_F(SchemeTest, ReachingTheDeclaredLengthEndsAPausedLoad) {
  Script script;
  script.body = PatternBody(3000);
  script.length = 2000;
  auto record = Serve("plainapp", "", script);
  auto consumer = std::make_shared<PacedConsumer>();
  scoped_refptr<cef_layer::scheme::LoadHandle> load =
      StartPaced("plainapp:declared", consumer);
  ASSERT_TRUE(load);
  ASSERT_TRUE(consumer->WaitFor([&]() { return consumer->ended; }));
  EXPECT_EQ(consumer->end, cef_layer::scheme::LoadEnd::kCompleted);
  EXPECT_EQ(consumer->body, script.body.substr(0, 2000));
}

TEST_F(SchemeTest, PausedLoadCancelledStopsTheHandler) {
  Script script;
  script.body = PatternBody(5000);
  script.length = -1;
  script.max_per_read = 1000;
  auto record = Serve("plainapp", "", script);
  auto consumer = std::make_shared<PacedConsumer>();
  scoped_refptr<cef_layer::scheme::LoadHandle> load =
      StartPaced("plainapp:stopped", consumer);
  ASSERT_TRUE(load);
  ASSERT_TRUE(consumer->WaitFor([&]() { return consumer->chunks == 1; }));
  // The load is paused here with one chunk delivered, so the cancel has to reach the handler
  // without waiting for another read.
  load->Cancel();
  ASSERT_TRUE(consumer->WaitFor([&]() { return consumer->ended; }));
  EXPECT_EQ(consumer->end, cef_layer::scheme::LoadEnd::kCancelled);
  EXPECT_EQ(record->CountOf("Cancel"), 1u);
  // A late Resume reads nothing more.
  load->Resume();
  // Gives a read wrongly started by the late Resume time to show up before the counts are checked.
  DrainIoThread();
  EXPECT_EQ(record->CountOf("ReadResponse"), 1u);
  EXPECT_EQ(consumer->chunks, 1);
}

// ---------------------------------------------------------------------------
// Which factory serves a URL

// Serves a body naming the factory, so a load tells which one answered.
std::shared_ptr<Record> ServeNamed(const std::string& scheme,
                                   const std::string& domain,
                                   const std::string& name) {
  Script script;
  script.body = name;
  return Serve(scheme, domain, script);
}

// Returns the name of the factory that answered, or the outcome in angle brackets, so that a
// failed load cannot be mistaken for a factory's name.
std::string Served(const std::string& url) {
  const LoadResult result = LoadURL(url, LoadOptions());
  if (result.outcome == LoadOutcome::kNoHandler)
    return "<none>";
  if (result.outcome != LoadOutcome::kCompleted)
    return std::string("<") + cef_layer::testing::LoadOutcomeName(result.outcome) +
           ">";
  return result.body;
}

// A registration is keyed by scheme and, for standard schemes, by domain. The same key replaces
// the old factory, null removes just that entry, and clearing removes the rest.
TEST_F(SchemeTest, LaterRegistrationReplacesAndNullRemoves) {
  ServeNamed("plainapp", "", "first");
  EXPECT_EQ(Served("plainapp:x"), "first");
  ServeNamed("plainapp", "", "second");
  EXPECT_EQ(Served("plainapp:x"), "second");
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("plainapp", "", nullptr));
  EXPECT_EQ(Served("plainapp:x"), "<none>");

  ServeNamed("stdapp", "one", "std-one");
  ServeNamed("stdapp", "two", "std-two");
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("stdapp", "one", nullptr));
  EXPECT_EQ(Served("stdapp://one/"), "<none>");
  EXPECT_EQ(Served("stdapp://two/"), "std-two");
  EXPECT_TRUE(CefClearSchemeHandlerFactories());
  EXPECT_EQ(Served("stdapp://two/"), "<none>");
}

TEST_F(SchemeTest, NonStandardSchemeMatchesOnSchemeAlone) {
  ServeNamed("plainapp", "some.domain", "plain");
  EXPECT_EQ(Served("plainapp:anything"), "plain");
  EXPECT_EQ(Served("plainapp://other.host/path"), "plain");
  // The scheme is matched without regard to case.
  EXPECT_EQ(Served("PlainApp:upper"), "plain");
  // The domain is ignored, so this replaces the first registration.
  ServeNamed("plainapp", "different", "plain2");
  EXPECT_EQ(Served("plainapp:anything"), "plain2");
}

TEST_F(SchemeTest, StandardSchemeMatchesOnSchemeAndHost) {
  // The mixed case is deliberate: names are compared without case on the registering side as well
  // as in the URL.
  ServeNamed("StdApp", "One.Example", "one");
  EXPECT_EQ(Served("stdapp://one.example/page"), "one");
  // Port, user name, query and fragment play no part in choosing the factory; the host alone is
  // compared.
  EXPECT_EQ(Served("STDAPP://ONE.EXAMPLE:8080/page"), "one");
  EXPECT_EQ(Served("stdapp://user@one.example/page?x#y"), "one");
  EXPECT_EQ(Served("stdapp://two.example/page"), "<none>");

  // An empty domain serves every other host; the specific one still wins.
  ServeNamed("stdapp", "", "any");
  EXPECT_EQ(Served("stdapp://two.example/page"), "any");
  // The empty domain was registered later and still does not replace the entry for this host.
  EXPECT_EQ(Served("stdapp://one.example/page"), "one");
}

// Scheme and host arrive in lower case and "/a/../page" is reduced to "/page", while the port
// stays although matching ignores it.
TEST_F(SchemeTest, HandlerSeesTheCanonicalUrl) {
  auto record = ServeNamed("stdapp", "one.example", "one");
  EXPECT_EQ(Served("STDAPP://ONE.Example:8080/a/../page"), "one");
  std::lock_guard<std::mutex> lock(record->mutex);
  EXPECT_EQ(record->url, "stdapp://one.example:8080/page");
}

// A factory for plainapp is in place, so these loads fail because of their URLs and not for want
// of any registration. The list covers schemes without a factory, text without a scheme, an empty
// URL, an empty scheme and a scheme that starts with a digit.
TEST_F(SchemeTest, UnknownSchemesAndBadUrlsHaveNoHandler) {
  ServeNamed("plainapp", "", "plain");
  for (const char* url : {"unknown:thing", "http://example.com/",
                          "not a url", "", ":nothing", "1abc:x"}) {
    const LoadResult result = LoadURL(url, LoadOptions());
    EXPECT_EQ(result.outcome, LoadOutcome::kNoHandler) << url;
    EXPECT_TRUE(result.cancelled) << url;
    EXPECT_FALSE(result.got_response) << url;
  }
}

// The outcome equals that of an unregistered scheme; the count of one Create call shows that the
// factory was asked.
TEST_F(SchemeTest, FactoryReturningNullMeansNoHandler) {
  auto record = std::make_shared<Record>();
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory(
      "plainapp", "", new FakeFactory(Script(), record, true)));
  const LoadResult result = LoadURL("plainapp:null", LoadOptions());
  EXPECT_EQ(result.outcome, LoadOutcome::kNoHandler);
  EXPECT_EQ(record->CountOf("Create"), 1u);
}

// Unlike a scheme that nobody declared, an empty name is reported through the return value at
// registration.
TEST_F(SchemeTest, EmptySchemeNameIsRefused) {
  auto record = std::make_shared<Record>();
  EXPECT_FALSE(CefRegisterSchemeHandlerFactory(
      "", "", new FakeFactory(Script(), record)));
}

TEST_F(SchemeTest, RuntimeReportsRunning) {
  EXPECT_TRUE(cef_layer::testing::RuntimeRunning());
}

// ---------------------------------------------------------------------------
// Request and response objects

TEST(CefRequestTest, CreateSetAndGet) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  EXPECT_FALSE(request->IsReadOnly());
  EXPECT_EQ(request->GetMethod().ToString(), "GET");
  EXPECT_EQ(request->GetURL().ToString(), "");
  EXPECT_EQ(request->GetFlags(), UR_FLAG_NONE);
  EXPECT_EQ(request->GetResourceType(), RT_SUB_RESOURCE);
  EXPECT_EQ(request->GetTransitionType(), TT_EXPLICIT);
  EXPECT_EQ(request->GetIdentifier(), 0u);

  CefRequest::HeaderMap headers = {{"A", "1"}, {"A", "2"}, {"B", "3"}};
  CefRefPtr<CefPostData> post = CefPostData::Create();
  // Replaces URL, method, post data and headers in one call. The post data comes back as the same
  // object, since comparing two CefRefPtr values compares pointers.
  request->Set("stdapp://h/p", "PUT", post, headers);
  EXPECT_EQ(request->GetURL().ToString(), "stdapp://h/p");
  EXPECT_EQ(request->GetMethod().ToString(), "PUT");
  EXPECT_EQ(request->GetPostData(), post);
  CefRequest::HeaderMap read_back;
  request->GetHeaderMap(read_back);
  EXPECT_EQ(read_back, headers);

  request->SetFlags(UR_FLAG_SKIP_CACHE);
  EXPECT_EQ(request->GetFlags(), UR_FLAG_SKIP_CACHE);
  request->SetReferrer("stdapp://r/", REFERRER_POLICY_ORIGIN);
  EXPECT_EQ(request->GetReferrerURL().ToString(), "stdapp://r/");
  EXPECT_EQ(request->GetReferrerPolicy(), REFERRER_POLICY_ORIGIN);
  request->SetFirstPartyForCookies("stdapp://first/");
  EXPECT_EQ(request->GetFirstPartyForCookies().ToString(), "stdapp://first/");
}

// An element is empty, bytes or a file, depending on the last setter used; the list then holds
// elements by identity, not by content.
TEST(CefRequestTest, PostDataElements) {
  CefRefPtr<CefPostData> post = CefPostData::Create();
  CefRefPtr<CefPostDataElement> bytes = CefPostDataElement::Create();
  EXPECT_EQ(bytes->GetType(), PDE_TYPE_EMPTY);
  bytes->SetToBytes(5, "hello");
  EXPECT_EQ(bytes->GetType(), PDE_TYPE_BYTES);
  EXPECT_EQ(bytes->GetBytesCount(), 5u);
  char buffer[8] = {};
  // Asking for fewer bytes than the element holds copies just that many and returns the number
  // copied, here 3 of 5.
  EXPECT_EQ(bytes->GetBytes(3, buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "hel");

  CefRefPtr<CefPostDataElement> file = CefPostDataElement::Create();
  file->SetToFile("/tmp/upload.bin");
  EXPECT_EQ(file->GetType(), PDE_TYPE_FILE);
  EXPECT_EQ(file->GetFile().ToString(), "/tmp/upload.bin");
  // A file element carries only its path, so it has no bytes of its own to count.
  EXPECT_EQ(file->GetBytesCount(), 0u);

  EXPECT_TRUE(post->AddElement(bytes));
  EXPECT_FALSE(post->AddElement(bytes));  // already there
  EXPECT_TRUE(post->AddElement(file));
  EXPECT_FALSE(post->AddElement(nullptr));
  EXPECT_EQ(post->GetElementCount(), 2u);
  EXPECT_TRUE(post->RemoveElement(bytes));
  EXPECT_FALSE(post->RemoveElement(bytes));
  CefPostData::ElementVector elements;
  post->GetElements(elements);
  // ASSERT and not EXPECT, because the next line indexes the vector.
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0], file);
  post->RemoveElements();
  EXPECT_EQ(post->GetElementCount(), 0u);
  EXPECT_FALSE(post->HasExcludedElements());
}

// A new response is writable and has status 0 and no error; the test that leaves out SetStatus
// depends on that zero.
TEST(CefResponseTest, CreateSetAndGet) {
  CefRefPtr<CefResponse> response = CefResponse::Create();
  EXPECT_FALSE(response->IsReadOnly());
  EXPECT_EQ(response->GetStatus(), 0);
  EXPECT_EQ(response->GetError(), ERR_NONE);
  response->SetStatus(201);
  response->SetStatusText("Created");
  response->SetMimeType("text/plain");
  response->SetError(ERR_FAILED);
  CefResponse::HeaderMap headers = {{"Content-Type", "text/plain"},
                                    {"X-Multi", "1"},
                                    {"X-Multi", "2"}};
  response->SetHeaderMap(headers);
  EXPECT_EQ(response->GetStatus(), 201);
  EXPECT_EQ(response->GetStatusText().ToString(), "Created");
  EXPECT_EQ(response->GetMimeType().ToString(), "text/plain");
  EXPECT_EQ(response->GetError(), ERR_FAILED);
  CefResponse::HeaderMap read_back;
  response->GetHeaderMap(read_back);
  EXPECT_EQ(read_back, headers);
  // Header names compare without case; the first value wins.
  EXPECT_EQ(response->GetHeader("content-type").ToString(), "text/plain");
  EXPECT_EQ(response->GetHeader("X-MULTI").ToString(), "1");
  // A missing header reads as an empty string, just like a header whose value is empty;
  // GetHeaderMap is needed to tell them apart.
  EXPECT_EQ(response->GetHeader("missing").ToString(), "");
}

}  // namespace
