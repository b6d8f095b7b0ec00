// The page engine behind the CEF layer's browsers: real pages (WebKitGTK)
// in windows created by the test, pages from the scheme machinery, page
// script calling native functions installed by the helper's application in
// WebKit's web processes, process messages both ways, load and context-menu
// handlers, the inspector, closing, and a burst of messages. Needs an X
// display (the test command runs under Xvfb).
#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_request_handler.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"
#include "include/layer/console_level.h"
#include "include/testing/cef_engine_testing.h"
#include "support/engine_app.h"
#include "support/engine_x11.h"
#include "windows.h"

namespace {

using test_support::RunOn;

using Clock = std::chrono::steady_clock;
const auto kWait = std::chrono::seconds(30);

// Pages served through the scheme machinery: path -> (MIME type, body).
struct Page {
  std::string mime;
  std::string body;
  int status = 200;
};
std::mutex g_pages_mutex;
std::map<std::string, Page> g_pages;

void SetPage(const std::string& path, const std::string& body,
             const std::string& mime = "text/html", int status = 200) {
  std::lock_guard<std::mutex> lock(g_pages_mutex);
  g_pages[path] = Page{mime, body, status};
}

std::string PageUrl(const std::string& path) {
  return std::string(engine_test::kScheme) + "://pages/" + path;
}

class PageHandler : public CefResourceHandler {
 public:
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    std::string url = request->GetURL().ToString();
    const std::string prefix = PageUrl("");
    std::string path = url.compare(0, prefix.size(), prefix) == 0
                           ? url.substr(prefix.size())
                           : url;
    path = path.substr(0, path.find_first_of("?#"));
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    auto it = g_pages.find(path);
    if (it == g_pages.end())
      page_ = Page{"text/plain", "not found: " + path, 404};
    else
      page_ = it->second;
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString& redirectUrl) override {
    response->SetStatus(page_.status);
    response->SetStatusText(page_.status == 200 ? "OK" : "Not Found");
    response->SetMimeType(page_.mime);
    response_length = static_cast<int64>(page_.body.size());
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    const size_t left = page_.body.size() - offset_;
    bytes_read = static_cast<int>(std::min<size_t>(left, bytes_to_read));
    if (bytes_read == 0)
      return false;
    memcpy(data_out, page_.body.data() + offset_, bytes_read);
    offset_ += bytes_read;
    return true;
  }
  void Cancel() override {}

 private:
  Page page_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};

class PageFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override {
    return new PageHandler();
  }

 private:
  IMPLEMENT_REFCOUNTING(PageFactory);
};

struct Received {
  std::string name;
  CefRefPtr<CefListValue> arguments;
  CefRefPtr<CefDictionaryValue> meta() const {
    return arguments->GetType(0) == VTYPE_DICTIONARY
               ? arguments->GetDictionary(0)
               : CefDictionaryValue::Create();
  }
  bool on_ui_thread = false;
};

struct LoadStart {
  bool is_main;
  std::string url;
  int64 frame_id;
};

// A main-frame OnLoadEnd ("end") or OnLoadError ("error").
struct LoadOutcome {
  std::string kind;
  std::string url;
  int code;
};

struct ConsoleLine {
  std::string level;  // as the layer tells it during the call
  std::string message;
  std::string source;
  int line;
  bool on_ui_thread;
};

// What the request handler was asked.
struct Navigation {
  std::string url;
  std::string frame_url;
  bool frame_is_main;
  unsigned transition;
  bool is_redirect;
  bool on_ui_thread;
};
struct ResourceLoad {
  std::string url;
  CefRequest::ResourceType type;
  bool on_io_thread;
};

class TestClient : public CefClient,
                   public CefDisplayHandler,
                   public CefLoadHandler,
                   public CefLifeSpanHandler,
                   public CefContextMenuHandler,
                   public CefRequestHandler {
 public:
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // Navigations to URLs holding "refused" are cancelled; resources holding
  // "cancel" get RV_CANCEL, those holding "later" RV_CONTINUE_ASYNC and
  // Continue(true) from another thread.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    const std::string url = request->GetURL().ToString();
    std::lock_guard<std::mutex> lock(mutex_);
    navigations_.push_back({url, frame ? frame->GetURL().ToString() : "",
                            frame && frame->IsMain(),
                            static_cast<unsigned>(request->GetTransitionType()),
                            is_redirect, CefCurrentlyOn(TID_UI)});
    changed_.notify_all();
    return url.find("refused") != std::string::npos;
  }
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    const std::string url = request->GetURL().ToString();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      resource_loads_.push_back(
          {url, request->GetResourceType(), CefCurrentlyOn(TID_IO)});
      changed_.notify_all();
    }
    if (url.find("cancel") != std::string::npos)
      return RV_CANCEL;
    if (url.find("later") != std::string::npos) {
      std::thread([callback]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        callback->Continue(true);
      }).detach();
      return RV_CONTINUE_ASYNC;
    }
    return RV_CONTINUE;
  }

  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override {
    return this;
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    Received received;
    received.name = message->GetName().ToString();
    received.arguments = message->GetArgumentList()->Copy();
    received.on_ui_thread = CefCurrentlyOn(TID_UI);
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(received);
    changed_.notify_all();
    return true;
  }

  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override {
    std::lock_guard<std::mutex> lock(mutex_);
    load_starts_.push_back(
        {frame->IsMain(), frame->GetURL().ToString(), frame->GetIdentifier()});
    changed_.notify_all();
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++load_ends_;
    if (frame->IsMain())
      outcomes_.push_back({"end", frame->GetURL().ToString(), httpStatusCode});
    changed_.notify_all();
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode errorCode,
                   const CefString& errorText,
                   const CefString& failedUrl) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame->IsMain())
      outcomes_.push_back({"error", failedUrl.ToString(), errorCode});
    changed_.notify_all();
  }

  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                        const CefString& message,
                        const CefString& source,
                        int line) override {
    const char* level = cef_layer::CurrentConsoleMessageLevel();
    std::lock_guard<std::mutex> lock(mutex_);
    console_.push_back({level ? level : "(none)", message.ToString(),
                        source.ToString(), line, CefCurrentlyOn(TID_UI)});
    changed_.notify_all();
    return true;
  }

  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    std::lock_guard<std::mutex> lock(mutex_);
    created_.push_back(browser);
    changed_.notify_all();
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.push_back(browser->GetIdentifier());
    changed_.notify_all();
  }

  // Context menus: the model is replaced by |menu_items| (command id,
  // label; id 0 is a separator).
  std::vector<std::pair<int, std::string>> menu_items;
  bool command_result = true;
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    std::lock_guard<std::mutex> lock(mutex_);
    menu_flags_.push_back(params->GetTypeFlags());
    menu_links_.push_back(params->GetLinkUrl().ToString());
    menu_frame_main_.push_back(frame && frame->IsMain());
    default_menu_.clear();
    for (int i = 0; i < model->GetCount(); ++i)
      default_menu_.push_back(model->GetCommandIdAt(i));
    model->Clear();
    for (const auto& item : menu_items) {
      if (item.first == 0)
        model->AddSeparator();
      else
        model->AddItem(item.first, item.second);
    }
    changed_.notify_all();
  }
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id,
                            EventFlags event_flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command_id);
    changed_.notify_all();
    return command_result;
  }

  // Waits for the |index|-th message called |name| (0 = first).
  bool WaitMessage(const std::string& name, Received* out, size_t index = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&]() {
      size_t seen = 0;
      for (const auto& message : messages_) {
        if (message.name == name && seen++ == index) {
          if (out)
            *out = message;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<Received> Messages(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> result;
    for (const auto& message : messages_) {
      if (message.name == name)
        result.push_back(message);
    }
    return result;
  }
  bool WaitFor(std::function<bool()> condition) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, condition);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> messages_;
  std::vector<LoadStart> load_starts_;
  int load_ends_ = 0;
  std::vector<LoadOutcome> outcomes_;
  std::vector<ConsoleLine> console_;
  std::vector<CefRefPtr<CefBrowser>> created_;
  std::vector<int> closed_;
  std::vector<int> menu_flags_;
  std::vector<std::string> menu_links_;
  std::vector<bool> menu_frame_main_;
  std::vector<int> default_menu_;
  std::vector<int> commands_;
  std::vector<Navigation> navigations_;
  std::vector<ResourceLoad> resource_loads_;

 private:
  IMPLEMENT_REFCOUNTING(TestClient);
};

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "the page engine needs an X display; run under xvfb-run";
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    settings.no_sandbox = 1;
    CefString(&settings.browser_subprocess_path) = ZARVEL_ENGINE_TEST_HELPER;
    static char arg0[] = "test_engine";
    static char* argv[] = {arg0, nullptr};
    CefMainArgs args(1, argv);
    ASSERT_TRUE(CefInitialize(args, settings, engine_test::CreateApp(), nullptr));
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory(engine_test::kScheme, "pages",
                                                new PageFactory()));
  }
  void TearDown() override { CefShutdown(); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = engine_test::CreateHostWindow(0, 0, 800, 600);
    ASSERT_NE(host_, 0u);
    client_ = new TestClient();
  }
  void TearDown() override {
    // Browsers close before their host window goes, as a host should do.
    for (auto& browser : browsers_) {
      CefRefPtr<TestClient> client =
          static_cast<TestClient*>(browser->GetHost()->GetClient().get());
      const int id = browser->GetIdentifier();
      browser->GetHost()->CloseBrowser(true);
      client->WaitFor([&]() {
        for (int closed : client->closed_) {
          if (closed == id)
            return true;
        }
        return false;
      });
    }
    browsers_.clear();
    engine_test::DestroyHostWindow(host_);
  }

  CefRefPtr<CefBrowser> Open(const std::string& path,
                             CefRect rect = CefRect(0, 0, 640, 480),
                             CefRefPtr<TestClient> client = nullptr,
                             unsigned long parent_window = 0) {
    CefRefPtr<CefClient> target = client ? client : client_;
    const unsigned long parent = parent_window ? parent_window : host_;
    const std::string url = PageUrl(path);
    CefRefPtr<CefBrowser> browser =
        RunOn(TID_UI, [target, parent, url, rect]() {
          CefWindowInfo info;
          info.SetAsChild(parent, rect);
          return CefBrowserHost::CreateBrowserSync(info, target, url,
                                                   CefBrowserSettings(), nullptr);
        });
    if (browser)
      browsers_.push_back(browser);
    return browser;
  }

  // Runs each of |expressions| on a page of its own called |page|; returns
  // String() of each one's value, or of what it threw, in order.
  std::vector<std::string> RunExpressions(
      const std::string& page,
      const std::vector<std::string>& expressions) {
    std::string script = "var cases = [";
    for (const std::string& expression : expressions)
      script += "function() { return (" + expression + "); },\n";
    script += R"JS(];
var results = cases.map(function(run) {
  try { return String(run()); } catch (e) { return 'threw ' + String(e); }
});
enginetest.send.apply(null, ['cases'].concat(results));
)JS";
    SetPage(page, "<!doctype html><html><body><script>" + script +
                      "</script></body></html>");
    std::vector<std::string> results;
    if (!Open(page))
      return results;
    Received message;
    if (!client_->WaitMessage("cases", &message))
      return results;
    for (size_t i = 1; i < message.arguments->GetSize(); ++i)
      results.push_back(message.arguments->GetString(i).ToString());
    return results;
  }

  unsigned long host_ = 0;
  CefRefPtr<TestClient> client_;
  std::vector<CefRefPtr<CefBrowser>> browsers_;
};

const char kValuesPage[] = R"HTML(<!doctype html><html><body><script>
enginetest.send('values', 42, -7, 2147483648, 1.5, 'text \u00fc', true, false,
                null, [1, [2, 'x'], []], {k: 'v', n: 3});
</script></body></html>)HTML";

TEST_F(EngineTest, CreateBrowserSyncOffTheUiThreadFails) {
  CefWindowInfo info;
  info.SetAsChild(host_, CefRect(0, 0, 100, 100));
  EXPECT_EQ(CefBrowserHost::CreateBrowserSync(info, client_, PageUrl("x.html"),
                                              CefBrowserSettings(), nullptr),
            nullptr);
}

TEST_F(EngineTest, AParentThatIsNotAWindowGetsNoBrowser) {
  SetPage("orphan.html", "<!doctype html><p>orphan</p>");
  const unsigned long gone = engine_test::CreateHostWindow(0, 0, 50, 50);
  ASSERT_NE(gone, 0u);
  engine_test::DestroyHostWindow(gone);
  // A destroyed window, and a handle beyond X's id range whose low bits name
  // the live host window.
  const unsigned long long beyond_range = (1ull << 32) | host_;
  for (unsigned long long parent : {static_cast<unsigned long long>(gone),
                                    beyond_range}) {
    SCOPED_TRACE(parent);
    EXPECT_FALSE(Open("orphan.html", CefRect(0, 0, 200, 100), nullptr,
                      static_cast<unsigned long>(parent)));
  }
  // Nothing was made: no client heard of a browser.
  RunOn(TID_UI, []() {});
  std::lock_guard<std::mutex> lock(client_->mutex_);
  EXPECT_TRUE(client_->created_.empty());
}

TEST_F(EngineTest, AChildWithAnEmptyRectangleStaysEmpty) {
  SetPage("empty.html", "<!doctype html><p>empty</p>");
  CefRefPtr<CefBrowser> browser = Open("empty.html", CefRect(5, 6, 0, 0));
  ASSERT_TRUE(browser);
  const engine_test::Geometry geometry =
      engine_test::GetGeometry(browser->GetHost()->GetWindowHandle());
  EXPECT_TRUE(geometry.exists);
  EXPECT_EQ(geometry.parent, host_);
  EXPECT_EQ(geometry.x, 5);
  EXPECT_EQ(geometry.y, 6);
  // X windows are at least 1x1; the view must not cover its host.
  EXPECT_EQ(geometry.width, 1);
  EXPECT_EQ(geometry.height, 1);
}

TEST_F(EngineTest, PageScriptReachesNativeHandlerWithEveryValueType) {
  SetPage("values.html", kValuesPage);
  CefRefPtr<CefBrowser> browser = Open("values.html");
  ASSERT_TRUE(browser);
  EXPECT_GT(browser->GetIdentifier(), 0);
  Received message;
  ASSERT_TRUE(client_->WaitMessage("values", &message));
  EXPECT_TRUE(message.on_ui_thread);

  // The renderer role ran the helper's start-up path with the command line
  // and extra information of the browser process.
  CefRefPtr<CefDictionaryValue> meta = message.meta();
  EXPECT_EQ(meta->GetString("process_type").ToString(), "renderer");
  EXPECT_EQ(meta->GetString("switch_value").ToString(),
            engine_test::kRendererSwitchValue);
  CefRefPtr<CefListValue> extra = meta->GetList("extra_info");
  ASSERT_TRUE(extra);
  ASSERT_EQ(extra->GetSize(), 2u);
  EXPECT_EQ(extra->GetString(0).ToString(), "extra");
  EXPECT_EQ(extra->GetInt(1), 7);
  EXPECT_EQ(meta->GetInt("webkit_initialized"), 1);
  EXPECT_EQ(meta->GetInt("browser_id"), browser->GetIdentifier());
  EXPECT_TRUE(meta->GetBool("is_main"));
  EXPECT_EQ(meta->GetString("frame_url").ToString(), PageUrl("values.html"));
  EXPECT_TRUE(meta->GetBool("context_same"));

  const std::vector<std::string> kinds = {"int",    "int",  "uint",  "double",
                                          "string", "bool", "bool",  "null",
                                          "array",  "object"};
  CefRefPtr<CefListValue> types = meta->GetList("types");
  ASSERT_TRUE(types);
  ASSERT_EQ(types->GetSize(), kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i)
    EXPECT_EQ(types->GetString(i).ToString(), kinds[i]) << "value " << i;

  CefRefPtr<CefListValue> args = message.arguments;
  ASSERT_EQ(args->GetSize(), 11u);
  EXPECT_EQ(args->GetType(1), VTYPE_INT);
  EXPECT_EQ(args->GetInt(1), 42);
  EXPECT_EQ(args->GetInt(2), -7);
  EXPECT_EQ(args->GetType(3), VTYPE_DOUBLE);
  EXPECT_EQ(args->GetDouble(3), 2147483648.0);
  EXPECT_EQ(args->GetDouble(4), 1.5);
  EXPECT_EQ(args->GetString(5).ToString(), "text \xc3\xbc");
  EXPECT_EQ(args->GetType(6), VTYPE_BOOL);
  EXPECT_TRUE(args->GetBool(6));
  EXPECT_FALSE(args->GetBool(7));
  EXPECT_EQ(args->GetType(8), VTYPE_NULL);
  CefRefPtr<CefListValue> nested = args->GetList(9);
  ASSERT_EQ(nested->GetSize(), 3u);
  EXPECT_EQ(nested->GetInt(0), 1);
  EXPECT_EQ(nested->GetList(1)->GetInt(0), 2);
  EXPECT_EQ(nested->GetList(1)->GetString(1).ToString(), "x");
  EXPECT_EQ(nested->GetList(2)->GetSize(), 0u);
  CefRefPtr<CefDictionaryValue> object = args->GetDictionary(10);
  EXPECT_EQ(object->GetString("k").ToString(), "v");
  EXPECT_EQ(object->GetInt("n"), 3);
}

TEST_F(EngineTest, NativeCallsHonourReturnValuesExceptionsAndFunctions) {
  SetPage("api.html", R"HTML(<!doctype html><html><body><script>
var r = {};
r.echo = enginetest.echo({a: [1, 2, {b: 'c'}], d: 2.5});
try { enginetest.fail('boom'); r.failed = 'no'; }
catch (e) { r.failed = e.message; r.isError = e instanceof Error; }
r.called = enginetest.call(function(x) { return 'js got ' + x; });
r.declined = String(enginetest.declined());
r.receiverGlobal = enginetest.receiverIsGlobal();
var self = {name: 'loop'}; self.me = self;
var back = enginetest.echo(self);
r.cycle = back.me === back && back.name === 'loop';
function f() { return 1; }
r.sameFunction = enginetest.echo(f) === f;
var d = new Date(86400000);
r.date = enginetest.echo(d).getTime();
enginetest.send('api', JSON.stringify(r));
</script></body></html>)HTML");
  ASSERT_TRUE(Open("api.html"));
  Received message;
  ASSERT_TRUE(client_->WaitMessage("api", &message));
  EXPECT_EQ(message.arguments->GetString(1).ToString(),
            "{\"echo\":{\"a\":[1,2,{\"b\":\"c\"}],\"d\":2.5},"
            "\"failed\":\"boom\",\"isError\":true,"
            "\"called\":\"js got from native\",\"declined\":\"undefined\","
            "\"receiverGlobal\":true,\"cycle\":true,\"sameFunction\":true,"
            "\"date\":86400000}");
}

// A script expression and what String() of its value must be.
struct ScriptCase {
  const char* expression;
  const char* expected;
};

void ExpectScriptCases(const std::vector<ScriptCase>& cases,
                       const std::vector<std::string>& results) {
  ASSERT_EQ(results.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(results[i], cases[i].expected) << cases[i].expression;
}

std::vector<std::string> ExpressionsOf(const std::vector<ScriptCase>& cases) {
  std::vector<std::string> expressions;
  for (const ScriptCase& row : cases)
    expressions.push_back(row.expression);
  return expressions;
}

// Each kind of result reaches script as it was, a handler's exception is
// thrown as an Error, and handlers can be called from script that a
// handler runs.
const std::vector<ScriptCase> kResultCases = {
    {"Object.is(enginetest.echo(undefined), undefined)", "true"},
    {"Object.is(enginetest.echo(null), null)", "true"},
    {"Object.is(enginetest.echo(true), true)", "true"},
    {"Object.is(enginetest.echo(false), false)", "true"},
    {"Object.is(enginetest.echo(0), 0)", "true"},
    {"Object.is(enginetest.echo(-0), -0)", "true"},
    {"Object.is(enginetest.echo(-7), -7)", "true"},
    {"Object.is(enginetest.echo(2147483648), 2147483648)", "true"},
    {"Object.is(enginetest.echo(4294967296), 4294967296)", "true"},
    {"Object.is(enginetest.echo(1.5), 1.5)", "true"},
    {"Object.is(enginetest.echo(NaN), NaN)", "true"},
    {"Object.is(enginetest.echo(-Infinity), -Infinity)", "true"},
    {"Object.is(enginetest.echo(1e300), 1e300)", "true"},
    {"Object.is(enginetest.echo(''), '')", "true"},
    {"Object.is(enginetest.echo('text \\u00fc'), 'text \\u00fc')", "true"},
    {"Object.is(enginetest.echo('\\ud83d\\ude00'), '\\ud83d\\ude00')", "true"},
    // Strings stay UTF-16 on the way: a lone surrogate and a NUL survive.
    {"Object.is(enginetest.echo('a\\ud800b'), 'a\\ud800b')", "true"},
    {"Object.is(enginetest.echo('a\\u0000b'), 'a\\u0000b')", "true"},
    {"enginetest.echo(Symbol('s'))", "undefined"},
    {"JSON.stringify(enginetest.echo([1, 'a', [null, {k: 2}]]))",
     "[1,\"a\",[null,{\"k\":2}]]"},
    {"enginetest.echo(new Date(5)).getTime()", "5"},
    {"typeof enginetest.echo(function() {})", "function"},
    {"enginetest.declined()", "undefined"},
    {"(function() { try { enginetest.fail('b\\u00f6se \\ud83d\\ude00'); "
     "return 'no'; } catch (e) { return (e instanceof Error) + ' ' + "
     "e.message; } })()",
     "true b\xc3\xb6se \xf0\x9f\x98\x80"},
    {"enginetest.call(function(x) { return enginetest.echo(x + '!'); })",
     "from native!"},
    {"enginetest.call(function(x) { return enginetest.call(function(y) { "
     "return y + '+' + x; }); })",
     "from native+from native"},
    {"enginetest.call(function() { try { enginetest.fail('in'); } "
     "catch (e) { return 'caught ' + e.message; } })",
     "caught in"},
    {"enginetest.call(function() { return enginetest.receiverIsGlobal(); })",
     "true"},
    // A function made with CefV8Value::CreateFunction, as a result.
    {"typeof enginetest.makeFunction()", "function"},
    {"enginetest.makeFunction()('x', 2)", "2:x:same"},
    {"enginetest.makeFunction().call({}, 'y')", "1:y:same"},
    {"enginetest.call(function() { return enginetest.makeFunction()('z'); })",
     "1:z:same"},
    {"(function() { try { enginetest.makeFunction()('throw'); return 'no'; } "
     "catch (e) { return (e instanceof Error) + ' ' + e.message; } })()",
     "true made threw"},
    {"(function() { var f = enginetest.makeFunction(); "
     "return enginetest.echo(f) === f; })()",
     "true"},
};

TEST_F(EngineTest, NativeResultsOfEveryKindReachScriptAsTheyWere) {
  ExpectScriptCases(kResultCases, RunExpressions("results.html",
                                                 ExpressionsOf(kResultCases)));
}

// The dispatcher is a global that a page can call itself: whatever it is
// handed, it throws a clear error or converts what it can read. The
// extension's functions in declaration order: send 0, send_from_thread 1,
// echo 2, fail 3, call 4, declined 5, describe 6, elements 7, receiver 8.
const std::vector<ScriptCase> kDispatcherCases = {
    {"__cef_layer_native__(0, 2, this, ['direct'], true)", "direct"},
    {"__cef_layer_native__()", "threw Error: native dispatcher: bad call"},
    {"__cef_layer_native__('0', 2, this, [], true)",
     "threw Error: native dispatcher: bad call"},
    {"__cef_layer_native__(0, '2', this, [], true)",
     "threw Error: native dispatcher: bad call"},
    {"__cef_layer_native__(99, 2, this, [], true)",
     "threw Error: native dispatcher: unknown extension"},
    {"__cef_layer_native__(-1, 2, this, [], true)",
     "threw Error: native dispatcher: unknown extension"},
    {"__cef_layer_native__(0, 99, this, [], true)",
     "threw Error: native dispatcher: unknown function"},
    {"__cef_layer_native__(0, 2.5, this, [], true)",
     "threw Error: native dispatcher: unknown function"},
    {"__cef_layer_native__(0, 2, this, null, true)", "undefined"},
    {"__cef_layer_native__(0, 2, this, 7, true)", "undefined"},
    // Forged argument lists: a huge length is read only as far as the
    // conversion budget; throwing getters and proxies give undefined.
    {"__cef_layer_native__(0, 2, this, {length: 1e9, 0: 'first'}, true)",
     "first"},
    {"__cef_layer_native__(0, 2, this, {get length() { throw new "
     "Error('x'); }}, true)",
     "undefined"},
    {"__cef_layer_native__(0, 2, this, {length: 1, get 0() { throw new "
     "Error('y'); }}, true)",
     "undefined"},
    {"__cef_layer_native__(0, 2, this, new Proxy([1], {get: function() { "
     "throw new Error('z'); }}), true)",
     "undefined"},
    {"__cef_layer_native__(0, 8, {get a() { throw new Error('r'); }}, [], "
     "false)",
     "false"},
    {"(function() { var d = Object.getOwnPropertyDescriptor(globalThis, "
     "'__cef_layer_native__'); return [d.writable, d.enumerable, "
     "d.configurable].join(); })()",
     "false,false,false"},
    {"(function() { __cef_layer_native__ = null; "
     "delete globalThis.__cef_layer_native__; "
     "return enginetest.echo('still'); })()",
     "still"},
};

TEST_F(EngineTest, TheDispatcherRefusesWhatNamesNoNativeFunction) {
  ExpectScriptCases(
      kDispatcherCases,
      RunExpressions("dispatcher.html", ExpressionsOf(kDispatcherCases)));
}

TEST_F(EngineTest, NativeFunctionsOfADocumentThatWentAwayDoNoHarm) {
  // The child hands its functions to the parent, which then removes it,
  // calls them, and goes on with its own; the child also removes itself
  // from inside one of its own native calls.
  SetPage("keeper.html", R"HTML(<!doctype html><body><script>
var kept = null, results = [];
function add(src, ready) {
  var frame = document.createElement('iframe');
  window.onchild = function() { ready(frame); };
  frame.src = src;
  document.body.appendChild(frame);
}
add('kept.html', function(frame) {
  frame.remove();
  setTimeout(function() {
    var outcome = [];
    kept.forEach(function(f) {
      try { outcome.push(String(f())); } catch (e) { outcome.push('threw'); }
    });
    results.push(outcome.join());
    add('leaver.html', function() {
      results.push(String(window.left));
      setTimeout(function() {
        enginetest.send.apply(null, ['gone'].concat(results));
      }, 0);
    });
  }, 0);
});
</script></body>)HTML");
  SetPage("kept.html", R"HTML(<!doctype html><script>
parent.kept = [function() { return enginetest.echo('echoed'); },
               function() { return enginetest.send('from-gone'); },
               function() { return enginetest.call(function() { return 1; }); }];
parent.onchild();
</script>)HTML");
  SetPage("leaver.html", R"HTML(<!doctype html><script>
var keeper = parent;  // none once the frame is gone
keeper.left = enginetest.call(function() {
  keeper.document.querySelector('iframe').remove();
  return enginetest.echo('left');
});
keeper.onchild();
</script>)HTML");
  ASSERT_TRUE(Open("keeper.html"));
  Received gone;
  ASSERT_TRUE(client_->WaitMessage("gone", &gone));
  ASSERT_EQ(gone.arguments->GetSize(), 3u);
  EXPECT_TRUE(gone.meta()->GetBool("is_main"));
  // Once the frame is gone its functions answer undefined and send nothing.
  EXPECT_EQ(gone.arguments->GetString(1).ToString(),
            "undefined,undefined,undefined");
  EXPECT_TRUE(client_->Messages("from-gone").empty());
  // Whether the frame's context ends before its own call returns is the
  // engine's business; the call ends either way.
  const std::string left = gone.arguments->GetString(2).ToString();
  EXPECT_TRUE(left == "left" || left == "undefined") << left;
}

TEST_F(EngineTest, IframeScriptsReachTheBrowserWithTheirFrame) {
  SetPage("parent.html",
          "<!doctype html><body><script>enginetest.send('parent')</script>"
          "<iframe src='" + PageUrl("child.html") + "'></iframe></body>");
  SetPage("child.html",
          "<!doctype html><body><script>"
          "enginetest.send('child', 1, 'two', [3.5, null, true])"
          "</script></body>");
  CefRefPtr<CefBrowser> browser = Open("parent.html");
  ASSERT_TRUE(browser);
  Received parent, child;
  ASSERT_TRUE(client_->WaitMessage("parent", &parent));
  ASSERT_TRUE(client_->WaitMessage("child", &child));
  EXPECT_TRUE(parent.meta()->GetBool("is_main"));
  EXPECT_FALSE(child.meta()->GetBool("is_main"));
  EXPECT_EQ(child.meta()->GetString("frame_url").ToString(), PageUrl("child.html"));
  EXPECT_EQ(child.meta()->GetInt("browser_id"), browser->GetIdentifier());
  ASSERT_EQ(child.arguments->GetSize(), 4u);
  EXPECT_EQ(child.arguments->GetInt(1), 1);
  EXPECT_EQ(child.arguments->GetString(2).ToString(), "two");
  CefRefPtr<CefListValue> list = child.arguments->GetList(3);
  EXPECT_EQ(list->GetDouble(0), 3.5);
  EXPECT_EQ(list->GetType(1), VTYPE_NULL);
  EXPECT_TRUE(list->GetBool(2));

  // One load start for the main frame, one for the sub-frame.
  ASSERT_TRUE(client_->WaitFor([this]() { return client_->load_ends_ >= 1; }));
  std::vector<LoadStart> starts;
  {
    std::lock_guard<std::mutex> lock(client_->mutex_);
    starts = client_->load_starts_;
  }
  ASSERT_EQ(starts.size(), 2u);
  int main_count = 0;
  for (const auto& start : starts) {
    if (start.is_main) {
      ++main_count;
      EXPECT_EQ(start.url, PageUrl("parent.html"));
    } else {
      EXPECT_EQ(start.url, PageUrl("child.html"));
    }
  }
  EXPECT_EQ(main_count, 1);

  // Script run from the test's thread, in each frame's current document.
  browser->GetMainFrame()->ExecuteJavaScript(
      "var p = document.createElement('p'); p.id = 'added';"
      "document.body.appendChild(p);"
      "enginetest.send('dom', document.querySelectorAll('#added').length,"
      " location.href)",
      "test://script", 1);
  Received dom;
  ASSERT_TRUE(client_->WaitMessage("dom", &dom));
  EXPECT_EQ(dom.arguments->GetInt(1), 1);
  EXPECT_EQ(dom.arguments->GetString(2).ToString(), PageUrl("parent.html"));
  std::vector<int64> ids;
  browser->GetFrameIdentifiers(ids);
  ASSERT_EQ(ids.size(), 2u);
  CefRefPtr<CefFrame> sub;
  for (int64 id : ids) {
    CefRefPtr<CefFrame> frame = browser->GetFrame(id);
    if (frame && !frame->IsMain())
      sub = frame;
  }
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->GetURL().ToString(), PageUrl("child.html"));
  sub->ExecuteJavaScript("enginetest.send('in-child', location.href)", "", 1);
  Received in_child;
  ASSERT_TRUE(client_->WaitMessage("in-child", &in_child));
  EXPECT_FALSE(in_child.meta()->GetBool("is_main"));
  EXPECT_EQ(in_child.arguments->GetString(1).ToString(), PageUrl("child.html"));
}

TEST_F(EngineTest, ProcessMessagesTravelToTheRendererAndBack) {
  SetPage("blank.html", "<!doctype html><script>enginetest.send('ready')</script>");
  CefRefPtr<CefBrowser> browser = Open("blank.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("ready", nullptr));
  CefRefPtr<CefProcessMessage> ping = CefProcessMessage::Create("ping");
  CefRefPtr<CefListValue> args = ping->GetArgumentList();
  args->SetString(0, "s\xc3\xa9");
  args->SetInt(1, -5);
  args->SetDouble(2, 0.25);
  args->SetBool(3, true);
  args->SetNull(4);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  inner->SetList(1, CefListValue::Create());
  args->SetList(5, inner);
  const char bytes[] = {0, 1, 2, '\xff'};
  args->SetBinary(6, CefBinaryValue::Create(bytes, sizeof(bytes)));
  ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, ping));
  Received pong;
  ASSERT_TRUE(client_->WaitMessage("pong", &pong));
  EXPECT_TRUE(pong.arguments->IsEqual(args));
}

TEST_F(EngineTest, ViewHasTheWindowInfoRectangleAndFollowsResizes) {
  SetPage("size.html", R"HTML(<!doctype html><body><script>
function report() { enginetest.send('size', innerWidth, innerHeight); }
addEventListener('resize', report); report();
</script></body>)HTML");
  CefRefPtr<CefBrowser> browser = Open("size.html", CefRect(30, 20, 400, 300));
  ASSERT_TRUE(browser);
  const unsigned long window = browser->GetHost()->GetWindowHandle();
  ASSERT_NE(window, 0u);
  engine_test::Geometry geometry = engine_test::GetGeometry(window);
  EXPECT_TRUE(geometry.exists);
  EXPECT_EQ(geometry.parent, host_);
  EXPECT_EQ(geometry.x, 30);
  EXPECT_EQ(geometry.y, 20);
  EXPECT_EQ(geometry.width, 400);
  EXPECT_EQ(geometry.height, 300);
  ASSERT_TRUE(client_->WaitFor([this]() {
    for (const auto& m : client_->messages_) {
      if (m.name == "size" && m.arguments->GetInt(1) == 400 &&
          m.arguments->GetInt(2) == 300)
        return true;
    }
    return false;
  })) << "the page never saw a 400x300 viewport";

  // The host resizes the browser's window with the Win32 functions.
  ASSERT_TRUE(SetWindowPos(window, 0, 10, 10, 520, 360, SWP_NOZORDER));
  browser->GetHost()->WasResized();
  ASSERT_TRUE(client_->WaitFor([this]() {
    for (const auto& m : client_->messages_) {
      if (m.name == "size" && m.arguments->GetInt(1) == 520 &&
          m.arguments->GetInt(2) == 360)
        return true;
    }
    return false;
  })) << "the page never saw the new 520x360 viewport";
  RECT rect = {};
  ASSERT_TRUE(GetClientRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 520);
  EXPECT_EQ(rect.bottom - rect.top, 360);

  if (const char* shot = std::getenv("ZARVEL_ENGINE_SCREENSHOT")) {
    EXPECT_TRUE(engine_test::Screenshot(shot));
  }
}

TEST_F(EngineTest, ContextMenuShowsTheModelAndRunsTheChosenCommand) {
  SetPage("menu.html", R"HTML(<!doctype html><body style="margin:0">
<p id="text" style="font-size:40px;margin:0;height:80px">Right here</p>
<a id="link" href="other.html" style="font-size:40px;display:block;height:80px">A link</a>
<input id="edit" style="font-size:30px;height:60px;width:300px">
<script>
var out = [];
['text', 'link', 'edit'].forEach(function(id) {
  var r = document.getElementById(id).getBoundingClientRect();
  out.push([Math.round(r.left + 20), Math.round(r.top + r.height / 2)]);
});
enginetest.send('points', out);
</script></body>)HTML");
  client_->menu_items = {{26501, "First item"}, {0, ""}, {26502, "Second item"},
                         {MENU_ID_RELOAD, "Reload"}};
  CefRefPtr<CefBrowser> browser = Open("menu.html");
  ASSERT_TRUE(browser);
  Received points;
  ASSERT_TRUE(client_->WaitMessage("points", &points));
  const engine_test::Geometry view =
      engine_test::GetGeometry(browser->GetHost()->GetWindowHandle());
  ASSERT_TRUE(view.mapped);

  // Right click, wait for the menu on the screen, click an item by label.
  auto choose = [&](int target, const std::string& label) -> bool {
    CefRefPtr<CefListValue> point = points.arguments->GetList(1)->GetList(target);
    if (!engine_test::Click(view.root_x + point->GetInt(0),
                            view.root_y + point->GetInt(1), 3)) {
      return false;
    }
    std::vector<cef_layer::testing::ShownMenuItem> items;
    const auto deadline = Clock::now() + kWait;
    while (Clock::now() < deadline) {
      items = cef_layer::testing::ShownContextMenuItems();
      if (!items.empty() && items.front().width > 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> labels;
    for (const auto& item : items)
      labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"First item", "", "Second item",
                                                "Reload"}));
    for (const auto& item : items) {
      if (item.label == label) {
        return engine_test::Click(item.x + item.width / 2,
                                  item.y + item.height / 2, 1);
      }
    }
    return false;
  };

  ASSERT_TRUE(choose(0, "Second item"));
  ASSERT_TRUE(client_->WaitFor([this]() { return client_->commands_.size() == 1; }));
  ASSERT_TRUE(choose(1, "First item"));
  ASSERT_TRUE(client_->WaitFor([this]() { return client_->commands_.size() == 2; }));
  ASSERT_TRUE(choose(2, "Second item"));
  ASSERT_TRUE(client_->WaitFor([this]() { return client_->commands_.size() == 3; }));
  {
    std::lock_guard<std::mutex> lock(client_->mutex_);
    EXPECT_EQ(client_->commands_, (std::vector<int>{26502, 26501, 26502}));
    ASSERT_EQ(client_->menu_flags_.size(), 3u);
    EXPECT_EQ(client_->menu_flags_[0], CM_TYPEFLAG_PAGE);
    EXPECT_EQ(client_->menu_flags_[1], CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK);
    EXPECT_EQ(client_->menu_links_[1], PageUrl("other.html"));
    EXPECT_EQ(client_->menu_flags_[2], CM_TYPEFLAG_PAGE | CM_TYPEFLAG_EDITABLE);
    EXPECT_TRUE(client_->menu_frame_main_[0]);
  }

  // A command the handler leaves alone gets its default action (reload).
  client_->command_result = false;
  ASSERT_TRUE(choose(0, "Reload"));
  ASSERT_TRUE(client_->WaitMessage("points", nullptr, 1))
      << "the page was not reloaded";
}

TEST_F(EngineTest, DevToolsOpenAsTheirOwnBrowser) {
  SetPage("inspect.html", "<!doctype html><script>enginetest.send('ready')</script>");
  CefRefPtr<CefBrowser> browser = Open("inspect.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("ready", nullptr));
  CefRefPtr<TestClient> devtools_client = new TestClient();
  CefWindowInfo info;
  info.SetAsChild(0, CefRect(0, 0, 600, 400));
  browser->GetHost()->ShowDevTools(info, devtools_client, CefBrowserSettings(),
                                   CefPoint());
  ASSERT_TRUE(devtools_client->WaitFor(
      [&]() { return devtools_client->created_.size() == 1; }));
  CefRefPtr<CefBrowser> devtools = devtools_client->created_.front();
  EXPECT_NE(devtools->GetIdentifier(), browser->GetIdentifier());
  EXPECT_GT(devtools->GetIdentifier(), 0);
  EXPECT_EQ(devtools->GetHost()->GetClient().get(),
            static_cast<CefClient*>(devtools_client.get()));
  EXPECT_TRUE(browser->GetHost()->HasDevTools());
  const unsigned long window = devtools->GetHost()->GetWindowHandle();
  ASSERT_NE(window, 0u);
  EXPECT_NE(window, browser->GetHost()->GetWindowHandle());
  const auto deadline = Clock::now() + kWait;
  while (!engine_test::GetGeometry(window).mapped && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(engine_test::GetGeometry(window).mapped);

  browser->GetHost()->CloseDevTools();
  ASSERT_TRUE(devtools_client->WaitFor(
      [&]() { return devtools_client->closed_.size() == 1; }));
  EXPECT_FALSE(browser->GetHost()->HasDevTools());
}

TEST_F(EngineTest, ConsoleMessagesReachTheDisplayHandlerWithTheirLevel) {
  SetPage("console.js",
          "// first line\n"
          "console.debug('d');\n"
          "console.log('l');\n"
          "console.info('i');\n"
          "console.warn('w');\n"
          "console.error('e');\n"
          "enginetest.send('logged');\n",
          "text/javascript");
  SetPage("console.html", "<!doctype html><script src='console.js'></script>");
  CefRefPtr<CefBrowser> browser = Open("console.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("logged", nullptr));
  std::vector<ConsoleLine> lines;
  {
    std::lock_guard<std::mutex> lock(client_->mutex_);
    for (const ConsoleLine& line : client_->console_) {
      if (line.source == PageUrl("console.js"))
        lines.push_back(line);
    }
  }
  const struct {
    const char* level;
    const char* message;
  } expected[] = {{"debug", "d"},
                  {"log", "l"},
                  {"info", "i"},
                  {"warning", "w"},
                  {"error", "e"}};
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].level, expected[i].level) << i;
    EXPECT_EQ(lines[i].message, expected[i].message) << i;
    EXPECT_EQ(lines[i].line, static_cast<int>(i) + 2) << i;
    EXPECT_TRUE(lines[i].on_ui_thread) << i;
  }
  // Outside the call the level is not there.
  EXPECT_EQ(cef_layer::CurrentConsoleMessageLevel(), nullptr);
}

TEST_F(EngineTest, ALoadThatFailsBeforeCommittingEndsWithItsErrorAlone) {
  SetPage("before.html", "<!doctype html><script>enginetest.send('ready')</script>");
  CefRefPtr<CefBrowser> browser = Open("before.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("ready", nullptr));
  ASSERT_TRUE(client_->WaitFor([this]() { return !client_->outcomes_.empty(); }));
  const size_t before = client_->outcomes_.size();
  const std::string missing = "file:///nonexistent/cef_layer/missing.html";
  browser->GetMainFrame()->LoadURL(missing);
  ASSERT_TRUE(client_->WaitFor([&]() {
    for (size_t i = before; i < client_->outcomes_.size(); ++i) {
      if (client_->outcomes_[i].kind == "error")
        return true;
    }
    return false;
  }));
  // Let anything that would follow the error arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::lock_guard<std::mutex> lock(client_->mutex_);
  const LoadOutcome& error = client_->outcomes_[before];
  EXPECT_EQ(error.kind, "error");
  EXPECT_EQ(error.url, missing);
  EXPECT_EQ(error.code, ERR_FAILED);
  for (size_t i = before; i < client_->outcomes_.size(); ++i) {
    EXPECT_NE(client_->outcomes_[i].url, PageUrl("before.html"))
        << "an end for the page before the failed load";
  }
}

TEST_F(EngineTest, CloseBrowserRemovesItsWindow) {
  SetPage("close.html", "<!doctype html><script>enginetest.send('ready')</script>");
  CefRefPtr<CefBrowser> browser = Open("close.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("ready", nullptr));
  const unsigned long window = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(engine_test::GetGeometry(window).exists);
  browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(client_->WaitFor([this]() { return client_->closed_.size() == 1; }));
  EXPECT_EQ(client_->closed_.front(), browser->GetIdentifier());
  const auto deadline = Clock::now() + kWait;
  while (engine_test::GetGeometry(window).exists && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(engine_test::GetGeometry(window).exists);
  EXPECT_EQ(browser->GetHost()->GetWindowHandle(), 0u);
  browsers_.clear();
}

TEST_F(EngineTest, BurstOfMessagesArrivesCompleteAndInOrder) {
  SetPage("burst.html", R"HTML(<!doctype html><script>
for (var i = 0; i < 10000; ++i) enginetest.send('burst', i);
enginetest.send('burst-done');
</script>)HTML");
  ASSERT_TRUE(Open("burst.html"));
  ASSERT_TRUE(client_->WaitMessage("burst-done", nullptr));
  std::vector<Received> burst = client_->Messages("burst");
  ASSERT_EQ(burst.size(), 10000u);
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(burst[i].arguments->GetInt(1), i) << "message " << i;
}

}  // namespace

namespace {

// A 1x1 GIF.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
    "D\x01\x00;";

TEST_F(EngineTest, NavigationsAskOnBeforeBrowseAndACancelKeepsThePage) {
  SetPage("start.html",
          "<!doctype html><script>enginetest.send('start');"
          "function go(u){location.href=u}</script>");
  SetPage("refused.html", "<!doctype html><script>enginetest.send('bad')"
                          "</script>");
  SetPage("next.html", "<!doctype html><script>enginetest.send('next')"
                       "</script>");
  CefRefPtr<CefBrowser> browser = Open("start.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("start", nullptr));
  {
    // The host's own load: TT_EXPLICIT, on the UI thread, the main frame.
    std::lock_guard<std::mutex> lock(client_->mutex_);
    ASSERT_FALSE(client_->navigations_.empty());
    const Navigation& first = client_->navigations_.front();
    EXPECT_EQ(first.url, PageUrl("start.html"));
    EXPECT_EQ(first.transition & TT_SOURCE_MASK, unsigned{TT_EXPLICIT});
    EXPECT_FALSE(first.is_redirect);
    EXPECT_TRUE(first.on_ui_thread);
    EXPECT_TRUE(first.frame_is_main);
  }
  // The page's own navigation: a link transition, seen from its document;
  // cancelled, the page stays and can still navigate.
  browser->GetMainFrame()->ExecuteJavaScript(
      "go('" + PageUrl("refused.html") + "');"
      "setTimeout(function(){enginetest.send('stayed', location.href);"
      "go('" + PageUrl("next.html") + "')}, 500)", "", 1);
  Received stayed;
  ASSERT_TRUE(client_->WaitMessage("stayed", &stayed));
  EXPECT_EQ(stayed.arguments->GetString(1).ToString(), PageUrl("start.html"));
  ASSERT_TRUE(client_->WaitMessage("next", nullptr));
  EXPECT_TRUE(client_->Messages("bad").empty());
  std::lock_guard<std::mutex> lock(client_->mutex_);
  bool saw_refused = false;
  for (const Navigation& navigation : client_->navigations_) {
    if (navigation.url != PageUrl("refused.html"))
      continue;
    saw_refused = true;
    EXPECT_EQ(navigation.transition & TT_SOURCE_MASK, unsigned{TT_LINK});
    EXPECT_EQ(navigation.frame_url, PageUrl("start.html"));
    EXPECT_TRUE(navigation.on_ui_thread);
  }
  EXPECT_TRUE(saw_refused);
}

TEST_F(EngineTest, SubFrameNavigationsAskOnBeforeBrowseToo) {
  SetPage("outer.html", "<!doctype html><iframe src='" + PageUrl("inner.html") +
                            "'></iframe>");
  SetPage("inner.html",
          "<!doctype html><script>enginetest.send('inner', location.href);"
          "setTimeout(function(){location.href='" +
              PageUrl("refused-inner.html") +
              "';setTimeout(function(){"
              "enginetest.send('inner-stayed', location.href)},500)},0)"
              "</script>");
  SetPage("refused-inner.html", "<!doctype html><script>"
                                "enginetest.send('bad')</script>");
  CefRefPtr<CefBrowser> browser = Open("outer.html");
  ASSERT_TRUE(browser);
  Received stayed;
  ASSERT_TRUE(client_->WaitMessage("inner-stayed", &stayed));
  EXPECT_EQ(stayed.arguments->GetString(1).ToString(), PageUrl("inner.html"));
  EXPECT_FALSE(stayed.meta()->GetBool("is_main"));
  EXPECT_TRUE(client_->Messages("bad").empty());
  std::lock_guard<std::mutex> lock(client_->mutex_);
  std::vector<std::string> asked;
  for (const Navigation& navigation : client_->navigations_)
    asked.push_back(navigation.url);
  // The sub-frame's first load and its own navigation were both asked
  // (WebKitGTK names no frame: the main frame stands for it).
  EXPECT_EQ(asked, (std::vector<std::string>{PageUrl("outer.html"),
                                             PageUrl("inner.html"),
                                             PageUrl("refused-inner.html")}));
}

TEST_F(EngineTest, SchemeRequestsAskOnBeforeResourceLoadOnTheIoThread) {
  const std::string gif(kGif, sizeof(kGif) - 1);
  SetPage("ok.gif", gif, "image/gif");
  SetPage("cancel.gif", gif, "image/gif");
  SetPage("later.gif", gif, "image/gif");
  SetPage("images.html",
          "<!doctype html><body><script>"
          "['ok','cancel','later'].forEach(function(n){"
          "var i=new Image();"
          "i.onload=function(){enginetest.send('image',n,'loaded')};"
          "i.onerror=function(){enginetest.send('image',n,'error')};"
          "i.src=n+'.gif'});</script></body>");
  CefRefPtr<CefBrowser> browser = Open("images.html");
  ASSERT_TRUE(browser);
  ASSERT_TRUE(client_->WaitMessage("image", nullptr, 2));
  std::map<std::string, std::string> outcome;
  for (const Received& received : client_->Messages("image"))
    outcome[received.arguments->GetString(1).ToString()] =
        received.arguments->GetString(2).ToString();
  EXPECT_EQ(outcome["ok"], "loaded");
  EXPECT_EQ(outcome["cancel"], "error");
  EXPECT_EQ(outcome["later"], "loaded");
  std::lock_guard<std::mutex> lock(client_->mutex_);
  std::map<std::string, CefRequest::ResourceType> types;
  for (const ResourceLoad& load : client_->resource_loads_) {
    EXPECT_TRUE(load.on_io_thread) << load.url;
    types[load.url] = load.type;
  }
  // The page itself is its frame's document; the images are not.
  EXPECT_EQ(types[PageUrl("images.html")], RT_MAIN_FRAME);
  EXPECT_EQ(types[PageUrl("ok.gif")], RT_SUB_RESOURCE);
  EXPECT_EQ(types[PageUrl("cancel.gif")], RT_SUB_RESOURCE);
}

}  // namespace
