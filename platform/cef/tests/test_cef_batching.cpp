// What coalescing page-to-browser process messages could break, on real
// pages: order and integrity across batch boundaries (count and byte
// bounds, a message larger than any batch), calls from two frames of one
// page in one turn, two browsers at once, a page navigating away with a
// batch pending, a browser closed in the middle of a batch or while its
// page keeps sending; and the argument conversion's element budget on a
// sparse array. Needs an X display (each binary gets its own Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"
#include "support/engine_app.h"
#include "support/engine_x11.h"
#include "support/runtime_tasks.h"

namespace {

using test_support::RunOn;

// A table row's label as a test name: dashes become underscores.
template <class Case>
std::string LabelName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.label;
  for (char& c : name) {
    if (c == '-')
      c = '_';
  }
  return name;
}

const auto kWait = std::chrono::seconds(60);

std::mutex g_pages_mutex;
std::map<std::string, std::string> g_pages;

void SetPage(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(g_pages_mutex);
  g_pages[path] = body;
}

std::string PageUrl(const std::string& path) {
  return std::string(engine_test::kScheme) + "://pages/" + path;
}

class PageHandler : public CefResourceHandler {
 public:
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    std::string path = request->GetURL().ToString().substr(PageUrl("").size());
    path = path.substr(0, path.find_first_of("?#"));
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    body_ = g_pages.count(path) ? g_pages[path] : "not found";
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString& redirectUrl) override {
    response->SetStatus(200);
    response->SetMimeType("text/html");
    response_length = static_cast<int64>(body_.size());
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    bytes_read = static_cast<int>(
        std::min<size_t>(body_.size() - offset_, bytes_to_read));
    if (bytes_read <= 0)
      return false;
    std::memcpy(data_out, body_.data() + offset_, bytes_read);
    offset_ += bytes_read;
    return true;
  }
  void Cancel() override {}

 private:
  std::string body_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};

class PageFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new PageHandler();
  }

 private:
  IMPLEMENT_REFCOUNTING(PageFactory);
};

// One delivery or close, in the order the client saw them.
struct Event {
  std::string name;  // message name, or "<closed>"
  int browser_id = 0;
  CefRefPtr<CefListValue> arguments;
  std::string frame_url() const {
    return arguments && arguments->GetType(0) == VTYPE_DICTIONARY
               ? arguments->GetDictionary(0)->GetString("frame_url").ToString()
               : std::string();
  }
  bool is_main() const {
    return arguments && arguments->GetType(0) == VTYPE_DICTIONARY &&
           arguments->GetDictionary(0)->GetBool("is_main");
  }
  int sender_browser() const {
    return arguments && arguments->GetType(0) == VTYPE_DICTIONARY
               ? arguments->GetDictionary(0)->GetInt("browser_id")
               : -1;
  }
};

class Client : public CefClient, public CefLifeSpanHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    Event event;
    event.name = message->GetName().ToString();
    event.browser_id = browser->GetIdentifier();
    event.arguments = message->GetArgumentList()->Copy();
    std::function<void(CefRefPtr<CefBrowser>, const Event&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      hook = on_message_;
    }
    changed_.notify_all();
    if (hook)
      hook(browser, event);
    return true;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    Event event;
    event.name = "<closed>";
    event.browser_id = browser->GetIdentifier();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }

  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&]() { return done(events_); });
  }
  bool WaitMessage(const std::string& name) {
    return WaitFor([&](const std::vector<Event>& events) {
      for (const auto& event : events) {
        if (event.name == name)
          return true;
      }
      return false;
    });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Called on the UI thread after each delivery is recorded.
  void SetHook(std::function<void(CefRefPtr<CefBrowser>, const Event&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_message_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::function<void(CefRefPtr<CefBrowser>, const Event&)> on_message_;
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
    static char arg0[] = "test_cef_batching";
    static char* argv[] = {arg0, nullptr};
    CefMainArgs args(1, argv);
    ASSERT_TRUE(CefInitialize(args, settings, engine_test::CreateApp(), nullptr));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory(engine_test::kScheme, "pages",
                                                new PageFactory()));
  }
  void TearDown() override { CefShutdown(); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

class BatchingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = engine_test::CreateHostWindow(0, 0, 800, 600);
    ASSERT_NE(host_, 0u);
    client_ = new Client();
  }
  void TearDown() override {
    for (auto& browser : browsers_) {
      const int id = browser->GetIdentifier();
      browser->GetHost()->CloseBrowser(true);
      client_->WaitFor([id](const std::vector<Event>& events) {
        for (const auto& event : events) {
          if (event.name == "<closed>" && event.browser_id == id)
            return true;
        }
        return false;
      });
    }
    browsers_.clear();
    engine_test::DestroyHostWindow(host_);
  }

  CefRefPtr<CefBrowser> Open(const std::string& path, int x = 0) {
    CefRefPtr<CefClient> client = client_;
    const unsigned long parent = host_;
    const std::string url = PageUrl(path);
    CefRefPtr<CefBrowser> browser = RunOn(TID_UI, [client, parent, url, x]() {
      CefWindowInfo info;
      info.SetAsChild(parent, CefRect(x, 0, 380, 300));
      return CefBrowserHost::CreateBrowserSync(info, client, url,
                                               CefBrowserSettings(), nullptr);
    });
    if (browser)
      browsers_.push_back(browser);
    return browser;
  }

  static std::vector<Event> Named(const std::vector<Event>& events,
                                  const std::string& name) {
    std::vector<Event> result;
    for (const auto& event : events) {
      if (event.name == name)
        result.push_back(event);
    }
    return result;
  }

  unsigned long host_ = 0;
  CefRefPtr<Client> client_;
  std::vector<CefRefPtr<CefBrowser>> browsers_;
};

// One turn of page script sends |count| messages "m" with [meta, index,
// text]; the text of message i is |size_of(i)| characters long (a digit
// repeated, so that a shifted or mixed-up text shows).
struct TurnCase {
  const char* label;
  int count;
  const char* size_of;  // JavaScript expression in i
  // The page's sending function: "send" sends on the renderer's main
  // thread, "send_from_thread" from a thread of its own.
  const char* sender = "send";
};

const TurnCase kTurnCases[] = {
    // Past the count bound of a batch, three times over.
    {"small-messages-past-the-count-bound", 3500, "1"},
    // Past the byte bound every few messages.
    {"mid-size-messages-past-the-byte-bound", 60, "20000 + i"},
    // One message larger than any batch between small ones, alone and at
    // the edges.
    {"one-message-larger-than-any-batch", 9, "i == 4 ? (1 << 20) + 3 : 10"},
    {"oversized-first-and-last", 5, "(i == 0 || i == 4) ? 300000 : 7"},
    // Sizes that straddle the byte bound exactly.
    {"sizes-straddling-the-byte-bound", 12, "i % 3 == 0 ? 131000 : 65500"},
    // Messages sent off the main thread join the batch later, under the
    // same bounds.
    {"off-thread-past-the-count-bound", 1500, "1", "send_from_thread"},
    {"off-thread-oversized-first-and-last", 5,
     "(i == 0 || i == 4) ? 300000 : 7", "send_from_thread"},
};

class TurnTest : public BatchingTest,
                 public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTest, EveryMessageArrivesOnceWholeAndInOrder) {
  const TurnCase& row = GetParam();
  SetPage("turn.html", std::string("<!doctype html><script>") +
                           "for (var i = 0; i < " + std::to_string(row.count) +
                           "; ++i) { var s = String(i % 10).repeat(" +
                           row.size_of + "); enginetest." + row.sender +
                           "('m', i, s, s.length); }"
                           "enginetest." + row.sender +
                           "('end');</script>");
  ASSERT_TRUE(Open("turn.html"));
  ASSERT_TRUE(client_->WaitMessage("end"));
  const std::vector<Event> all = client_->Events();
  const std::vector<Event> received = Named(all, "m");
  ASSERT_EQ(received.size(), static_cast<size_t>(row.count)) << row.label;
  for (int i = 0; i < row.count; ++i) {
    ASSERT_EQ(received[i].arguments->GetInt(1), i) << row.label;
    const std::string text = received[i].arguments->GetString(2).ToString();
    ASSERT_EQ(text.size(),
              static_cast<size_t>(received[i].arguments->GetInt(3)))
        << row.label << " message " << i;
    ASSERT_EQ(text.find_first_not_of(static_cast<char>('0' + i % 10)),
              std::string::npos)
        << row.label << " message " << i;
  }
  // "end" was sent last and arrives last.
  EXPECT_EQ(all.back().name, "end") << row.label;
}

INSTANTIATE_TEST_SUITE_P(Batching, TurnTest, ::testing::ValuesIn(kTurnCases),
                         LabelName<TurnCase>);

TEST_F(BatchingTest, CallsFromTwoFramesInOneTurnKeepTheirOrderAndFrame) {
  SetPage("child.html", "<!doctype html><body>child</body>");
  // Once the sub-frame is there, one turn alternates between the two
  // frames' own bridge objects, past several batch bounds.
  SetPage("frames.html",
          "<!doctype html><body><iframe id='f' src='" + PageUrl("child.html") +
              "'></iframe><script>"
              "document.getElementById('f').onload = function() {"
              "  var sub = document.getElementById('f').contentWindow;"
              "  for (var i = 0; i < 2600; ++i)"
              "    (i % 3 ? enginetest : sub.enginetest).send('m', i);"
              "  enginetest.send('end');"
              "};</script></body>");
  CefRefPtr<CefBrowser> browser = Open("frames.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("end"));
  const std::vector<Event> received = Named(client_->Events(), "m");
  ASSERT_EQ(received.size(), 2600u);
  for (int i = 0; i < 2600; ++i) {
    ASSERT_EQ(received[i].arguments->GetInt(1), i);
    ASSERT_EQ(received[i].is_main(), i % 3 != 0) << "message " << i;
    ASSERT_EQ(received[i].frame_url(),
              PageUrl(i % 3 ? "frames.html" : "child.html"))
        << "message " << i;
    ASSERT_EQ(received[i].browser_id, browser->GetIdentifier());
  }
}

TEST_F(BatchingTest, TwoBrowsersSendingAtOnceEachGetOnlyTheirOwnInOrder) {
  // Each page sends in several turns (timers), so batches of both
  // browsers are in flight at the same time.
  SetPage("sender.html",
          "<!doctype html><script>"
          "var i = 0;"
          "function run() {"
          "  for (var n = 0; n < 700 && i < 3000; ++n, ++i)"
          "    enginetest.send('m', i, location.search);"
          "  if (i < 3000) setTimeout(run, 0); else enginetest.send('end');"
          "}"
          "run();</script>");
  CefRefPtr<CefBrowser> first = Open("sender.html?first", 0);
  CefRefPtr<CefBrowser> second = Open("sender.html?second", 400);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(client_->WaitFor([](const std::vector<Event>& events) {
    int ends = 0;
    for (const auto& event : events)
      ends += event.name == "end";
    return ends == 2;
  }));
  const std::vector<Event> received = Named(client_->Events(), "m");
  struct Row {
    CefRefPtr<CefBrowser> browser;
    const char* search;
  };
  for (const Row& row : {Row{first, "?first"}, Row{second, "?second"}}) {
    int next = 0;
    for (const auto& event : received) {
      if (event.browser_id != row.browser->GetIdentifier())
        continue;
      // Delivered to the browser that sent it, in its order.
      ASSERT_EQ(event.sender_browser(), event.browser_id);
      ASSERT_EQ(event.arguments->GetString(2).ToString(), row.search);
      ASSERT_EQ(event.arguments->GetInt(1), next) << row.search;
      ++next;
    }
    EXPECT_EQ(next, 3000) << row.search;
  }
}

// A page sends, then leaves for another page in the same turn; the new
// page sends as soon as it runs.
struct NavigationCase {
  const char* label;
  const char* leave;  // script that starts the navigation
};

const NavigationCase kNavigationCases[] = {
    {"location-href", "location.href = 'next.html';"},
    {"location-replace", "location.replace('next.html');"},
    {"form-submit",
     "var f = document.createElement('form'); f.action = 'next.html';"
     "document.body.appendChild(f); f.submit();"},
};

class NavigationTest : public BatchingTest,
                       public ::testing::WithParamInterface<NavigationCase> {
};

TEST_P(NavigationTest, OldPagesMessagesAllArriveAndAllBeforeTheNewPages) {
  const NavigationCase& row = GetParam();
  SetPage("next.html",
          "<!doctype html><script>"
          "for (var i = 0; i < 50; ++i) enginetest.send('m', i, 'new');"
          "enginetest.send('end');</script>");
  SetPage("leaving.html",
          std::string("<!doctype html><body><script>"
                      "for (var i = 0; i < 1500; ++i)"
                      "  enginetest.send('m', i, 'old');") +
              row.leave + "for (var i = 1500; i < 1600; ++i)"
                          "  enginetest.send('m', i, 'old');"
                          "</script></body>");
  ASSERT_TRUE(Open("leaving.html"));
  ASSERT_TRUE(client_->WaitMessage("end")) << row.label;
  const std::vector<Event> received = Named(client_->Events(), "m");
  // Everything the old page sent before its document was replaced arrives
  // (its script ran to its end before the navigation could commit), then
  // the new page's: never an old message after a new one.
  ASSERT_EQ(received.size(), 1650u) << row.label;
  for (size_t k = 0; k < received.size(); ++k) {
    const bool old = k < 1600;
    ASSERT_EQ(received[k].arguments->GetString(2).ToString(),
              old ? "old" : "new")
        << row.label << " delivery " << k;
    ASSERT_EQ(received[k].arguments->GetInt(1),
              static_cast<int>(old ? k : k - 1600))
        << row.label << " delivery " << k;
    // A submitted form's URL ends with "?".
    const std::string url = received[k].frame_url();
    ASSERT_EQ(url.substr(0, url.find('?')),
              PageUrl(old ? "leaving.html" : "next.html"))
        << row.label << " delivery " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Batching, NavigationTest, ::testing::ValuesIn(kNavigationCases),
    LabelName<NavigationCase>);

TEST_F(BatchingTest, ADocumentCommittedInTheSameTurnKeepsTheOrder) {
  // An iframe without a source commits its empty document at once, inside
  // the sending turn: what was sent before it still comes first.
  SetPage("sync.html",
          "<!doctype html><body><script>"
          "for (var i = 0; i < 300; ++i) enginetest.send('m', i);"
          "var f = document.createElement('iframe');"
          "document.body.appendChild(f);"
          "for (var i = 300; i < 600; ++i) enginetest.send('m', i);"
          "enginetest.send('end');</script></body>");
  ASSERT_TRUE(Open("sync.html"));
  ASSERT_TRUE(client_->WaitMessage("end"));
  const std::vector<Event> received = Named(client_->Events(), "m");
  ASSERT_EQ(received.size(), 600u);
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(received[i].arguments->GetInt(1), i);
}

TEST_F(BatchingTest, ClosingInTheMiddleOfABatchDeliversNothingMore) {
  // 3000 messages in one turn: at least two full batches. The client
  // closes the browser while the first batch is being delivered.
  SetPage("closing.html",
          "<!doctype html><script>"
          "for (var i = 0; i < 3000; ++i) enginetest.send('m', i);"
          "</script>");
  const int kCloseAt = 500;
  client_->SetHook([](CefRefPtr<CefBrowser> browser, const Event& event) {
    if (event.name == "m" && event.arguments->GetInt(1) == kCloseAt)
      browser->GetHost()->CloseBrowser(true);
  });
  CefRefPtr<CefBrowser> browser = Open("closing.html");
  ASSERT_TRUE(browser);
  const int id = browser->GetIdentifier();
  ASSERT_TRUE(client_->WaitFor([id](const std::vector<Event>& events) {
    for (const auto& event : events) {
      if (event.name == "<closed>" && event.browser_id == id)
        return true;
    }
    return false;
  }));
  // Let anything still queued for the closed view come through.
  RunOn(TID_UI, []() { return 0; });
  RunOn(TID_UI, []() { return 0; });
  const std::vector<Event> events = client_->Events();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back().name, "<closed>");
  const std::vector<Event> received = Named(events, "m");
  ASSERT_EQ(received.size(), static_cast<size_t>(kCloseAt + 1));
  for (int i = 0; i <= kCloseAt; ++i)
    ASSERT_EQ(received[i].arguments->GetInt(1), i);
  browsers_.clear();  // closed already
}

TEST_F(BatchingTest, ClosingWhileThePageKeepsSendingEndsItsMessagesCleanly) {
  // The page sends without end; the test closes the browser from its own
  // thread once deliveries have started. Whatever arrived is a gap-free
  // prefix, and nothing arrives after the close.
  SetPage("endless.html",
          "<!doctype html><script>"
          "var i = 0;"
          "function run() {"
          "  for (var n = 0; n < 1500; ++n, ++i) enginetest.send('m', i);"
          "  setTimeout(run, 0);"
          "}"
          "run();</script>");
  CefRefPtr<CefBrowser> browser = Open("endless.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitFor([](const std::vector<Event>& events) {
    return events.size() >= 2000;
  }));
  const int id = browser->GetIdentifier();
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client_->WaitFor([id](const std::vector<Event>& events) {
    for (const auto& event : events) {
      if (event.name == "<closed>" && event.browser_id == id)
        return true;
    }
    return false;
  }));
  RunOn(TID_UI, []() { return 0; });
  const std::vector<Event> events = client_->Events();
  ASSERT_EQ(events.back().name, "<closed>");
  const std::vector<Event> received = Named(events, "m");
  ASSERT_EQ(received.size() + 1, events.size());
  for (size_t i = 0; i < received.size(); ++i)
    ASSERT_EQ(received[i].arguments->GetInt(1), static_cast<int>(i));
  browsers_.clear();
}

// The argument conversion reads at most 2^21 elements over all levels: an
// array's length stays what the page set, elements past the budget are
// holes. Without the budget a sparse array of length 2^31-1 is walked to
// its end (minutes, gigabytes).
// The budget counts over the whole call, the list of indices (converted
// first) included.
struct SparseCase {
  const char* label;
  const char* build;    // JavaScript making |a|
  const char* indices;  // JavaScript array of indices to ask about
  const char* expected;
};

const SparseCase kSparseCases[] = {
    // 5 indices, then a[0] .. a[2097146] fit the budget.
    {"length-2-to-the-31-minus-1",
     "var a = []; a.length = 2147483647; a[5] = 'x'; a[2097146] = 7;"
     "a[2097147] = 'past'; a[2147483646] = 'far';",
     "[0, 5, 2097146, 2097147, 2147483646]",
     "2147483647|0:-,5:string,2097146:int,2097147:-,2147483646:-"},
    // 6 indices and the inner array's 2097143 elements leave 3 reads: the
    // outer array's elements 1 and 2 still fit, 3 and later do not.
    {"budget-spent-inside-an-inner-array",
     "var a = [new Array(2097143), 1, 2, 3, 4, 5];",
     "[0, 1, 2, 3, 4, 5]",
     "6|0:array,1:int,2:int,3:-,4:-,5:-"},
    {"dense-and-holes-below-the-budget",
     "var a = [1, , 3]; a[10] = undefined;",
     "[0, 1, 2, 3, 10]",
     "11|0:int,1:-,2:int,3:-,10:undefined"},
    // A run of numbers is read in one go, under the same budget: 4 indices,
    // then a[0] .. a[2097147].
    {"a-run-of-numbers-past-the-budget",
     "var a = new Array(2097160).fill(3);",
     "[0, 2097147, 2097148, 2097159]",
     "2097160|0:int,2097147:int,2097148:-,2097159:-"},
};

class SparseTest : public BatchingTest,
                   public ::testing::WithParamInterface<SparseCase> {};

TEST_P(SparseTest, TheBudgetAppliesBeforeTheLengthIsWalked) {
  const SparseCase& row = GetParam();
  SetPage("sparse.html",
          std::string("<!doctype html><script>") + row.build +
              "enginetest.send('shape', enginetest.describe(" + row.indices +
              ", a));</script>");
  ASSERT_TRUE(Open("sparse.html"));
  ASSERT_TRUE(client_->WaitMessage("shape")) << row.label;
  const std::vector<Event> shape = Named(client_->Events(), "shape");
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0].arguments->GetString(1).ToString(), row.expected)
      << row.label;
}

INSTANTIATE_TEST_SUITE_P(Batching, SparseTest, ::testing::ValuesIn(kSparseCases),
                         LabelName<SparseCase>);

// An array's leading run of numbers is read in one go; what follows the
// run, one element at a time. Both must give what the element-at-a-time
// reading gives: each case is read once as is (run first) and once behind
// a string (no run), and both readings must equal the expected text.
struct LeadingNumbersCase {
  const char* label;
  const char* build;  // JavaScript making |a|
  const char* expected;
};

const LeadingNumbersCase kLeadingNumbersCases[] = {
    {"every-kind-of-number",
     "var a = [0, -0, 1, -1, 2147483647, 2147483648, 4294967295, 4294967296,"
     " -2147483649, 1.5, NaN, Infinity, -Infinity, 5e-324];",
     "14|int(0),double(-0),int(1),int(-1),int(2147483647),"
     "uint(2147483648),uint(4294967295),double(4294967296),"
     "double(-2147483649),double(1.5),double(nan),double(inf),"
     "double(-inf),double(4.9406564584124654e-324)"},
    {"a-hole-ends-the-run", "var a = [1, 2, , 4];",
     "4|int(1),int(2),-,int(4)"},
    {"undefined-ends-the-run-and-stays", "var a = [1, undefined, 2];",
     "3|int(1),undefined,int(2)"},
    {"a-string-ends-the-run", "var a = [1.5, 'x', 3];",
     "3|double(1.5),string,int(3)"},
    {"an-inner-array-ends-the-run", "var a = [1, [2, 3], 4];",
     "3|int(1),array,int(4)"},
    {"holes-past-the-end-of-the-run", "var a = [7, 8]; a[5] = 9;",
     "6|int(7),int(8),-,-,-,int(9)"},
    {"an-index-getter-inside-the-run",
     "var a = [1, 2, 3];"
     "Object.defineProperty(a, 1, {get: function() { return 20; }});",
     "3|int(1),int(20),int(3)"},
    // Nothing the page replaces after it started changes the reading.
    {"the-page-replaced-what-the-run-uses",
     "Float64Array = function() { throw new Error('replaced'); };"
     "Object.defineProperty(Object.getPrototypeOf(Int8Array.prototype),"
     " 'length', {get: function() { return 1e9; }});"
     "var a = [5, 6.5];",
     "2|int(5),double(6.5)"},
    {"empty", "var a = [];", "0|"},
};

class LeadingNumbersTest
    : public BatchingTest,
      public ::testing::WithParamInterface<LeadingNumbersCase> {};

TEST_P(LeadingNumbersTest, AreReadAsElementByElement) {
  const LeadingNumbersCase& row = GetParam();
  SetPage("run.html",
          std::string("<!doctype html><script>") + row.build +
              "enginetest.send('run', enginetest.elements(a, 0),"
              " enginetest.elements(['no run'].concat(a), 1));</script>");
  ASSERT_TRUE(Open("run.html"));
  ASSERT_TRUE(client_->WaitMessage("run")) << row.label;
  const std::vector<Event> run = Named(client_->Events(), "run");
  ASSERT_EQ(run.size(), 1u);
  EXPECT_EQ(run[0].arguments->GetString(1).ToString(), row.expected)
      << row.label << ": read with its run";
  EXPECT_EQ(run[0].arguments->GetString(2).ToString(), row.expected)
      << row.label << ": read element by element";
}

TEST_F(LeadingNumbersTest, ALongRunGivesEveryNumberInPlace) {
  // Past the reader's first capacity (1024) and its doublings.
  SetPage("long.html",
          "<!doctype html><script>var a = [];"
          "for (var i = 0; i < 5000; ++i) a.push(i * 7 - 350000 + i / 8);"
          "enginetest.send('long', enginetest.elements(a, 0),"
          " enginetest.elements(['no run'].concat(a), 1));</script>");
  ASSERT_TRUE(Open("long.html"));
  ASSERT_TRUE(client_->WaitMessage("long"));
  const std::vector<Event> run = Named(client_->Events(), "long");
  ASSERT_EQ(run.size(), 1u);
  const std::string fast = run[0].arguments->GetString(1).ToString();
  EXPECT_EQ(fast, run[0].arguments->GetString(2).ToString());
  const std::string start = "5000|int(-350000),double(-349992.875),";
  EXPECT_EQ(fast.compare(0, start.size(), start), 0) << fast.substr(0, 80);
  EXPECT_NE(fast.find(",int(-342704),"), std::string::npos);  // i = 1024
  const std::string end = ",double(-314382.125)";  // i = 4999
  EXPECT_EQ(fast.compare(fast.size() - end.size(), end.size(), end), 0);
}

INSTANTIATE_TEST_SUITE_P(Batching, LeadingNumbersTest,
                         ::testing::ValuesIn(kLeadingNumbersCases),
                         LabelName<LeadingNumbersCase>);

}  // namespace
