// maya.invoke in the browser process: the client handler's second gate
// (the asking frame and the main frame) and the host action on the main
// thread, with Python's json module, against fake browsers that record the
// answers they are asked to send.
#include "support/bridge_host.h"

#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "app/common/bridge_protocol.h"
#include "bridge/client_handler.h"
#include "bridge/frame_documents.h"
#include "bridge/host_actions.h"
#include "bridge/invoke_bridge.h"
#include "bridge/view_functions.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "support/fake_browser.h"

namespace {

::testing::Environment* const host_environment =
    ::testing::AddGlobalTestEnvironment(new bridge_test::BridgeHostEnvironment);

using bridge_test::BridgeHost;
using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;

const char kToolPage[] = "client://zarvel/C:/tools/panel.zarvel/index.html";

struct Answer {
  int request_id;
  double frame_id;
  bool ok;
  std::string text;
  std::string error_name;
};

// A browser with frames by id that keeps the answers sent to its renderer.
class AnsweringBrowser : public FakeBrowser {
 public:
  explicit AnsweringBrowser(const std::string& main_url, int id = 5)
      : FakeBrowser(id, new FakeFrame(main_url, nullptr, true, 1)) {
    frames_[1] = GetMainFrame();
  }
  void AddFrame(int64 id, const std::string& url) {
    // No reference back to the browser: it owns the frame, and the cycle
    // would keep both alive. The code under test never asks a frame for
    // its browser.
    frames_[id] = new FakeFrame(url, nullptr, false, id);
  }
  CefRefPtr<CefFrame> GetFrame(int64 id) override {
    auto found = frames_.find(id);
    return found == frames_.end() ? nullptr : found->second;
  }
  bool SendProcessMessage(CefProcessId target,
                          CefRefPtr<CefProcessMessage> message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target == PID_RENDERER &&
        message->GetName().ToString() == zarvel::kInvokeAnswerMessage) {
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      answers_.push_back({list->GetInt(0), list->GetDouble(1),
                          list->GetBool(2), list->GetString(3).ToString(),
                          list->GetString(4).ToString()});
    }
    return true;
  }
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  std::map<int64, CefRefPtr<CefFrame>> frames_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

const char* InvokeMessageName() {
  return zarvel::FindBridgeCallByJsName("invoke")->message;
}

CefRefPtr<CefProcessMessage> InvokeMessage(int request_id, double frame_id,
                                           const std::string& name,
                                           const std::string& json) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(InvokeMessageName());
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, request_id);
  list->SetString(1, name);
  list->SetString(2, json);
  list->SetDouble(3, frame_id);
  return message;
}

// A call that reaches the host is answered there: nothing is exposed as
// "area", so the answer names it; a refused one is answered at the gate.
TEST(InvokeGate, OnlyClientFramesOfClientPagesReachTheHost) {
  struct Case {
    const char* main_url;
    const char* frame_url;  // of frame 9; null: no such frame
    bool admitted;
  };
  const Case cases[] = {
      {kToolPage, kToolPage, true},
      {kToolPage, "http://example.com/", false},
      {kToolPage, nullptr, false},
      {"http://example.com/", kToolPage, false},
      {"file:///tmp/x.html", "file:///tmp/y.html", false},
  };
  BridgeHost::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main_url) + " / " +
                 (c.frame_url ? c.frame_url : "(none)"));
    CefRefPtr<AnsweringBrowser> browser(new AnsweringBrowser(c.main_url));
    if (c.frame_url)
      browser->AddFrame(9, c.frame_url);
    CefRefPtr<CefZarvelClientHandler> handler(new CefZarvelClientHandler());
    EXPECT_TRUE(handler->OnProcessMessageReceived(
        browser, PID_RENDERER, InvokeMessage(31, 9, "area", "[2,3]")));
    BridgeHost::Get().RunOnMain([] {});  // the queue has run
    const std::vector<Answer> answers = browser->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].request_id, 31);
    EXPECT_EQ(answers[0].frame_id, 9);
    EXPECT_FALSE(answers[0].ok);
    EXPECT_EQ(answers[0].text,
              c.admitted ? "maya.invoke: no host function is exposed as 'area'"
                         : "maya.invoke is only available to client pages");
  }
}

TEST(InvokeGate, MalformedMessagesAreTakenAndDropped) {
  BridgeHost::Get();
  CefRefPtr<AnsweringBrowser> browser(new AnsweringBrowser(kToolPage));
  CefRefPtr<CefZarvelClientHandler> handler(new CefZarvelClientHandler());
  CefRefPtr<CefProcessMessage> short_one =
      CefProcessMessage::Create(InvokeMessageName());
  short_one->GetArgumentList()->SetInt(0, 1);
  CefRefPtr<CefProcessMessage> wrong_types = InvokeMessage(1, 1, "a", "[]");
  wrong_types->GetArgumentList()->SetInt(3, 1);  // the frame id must be a double
  for (auto message : {short_one, wrong_types}) {
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                  message));
  }
  BridgeHost::Get().RunOnMain([] {});
  EXPECT_TRUE(browser->answers().empty());
}

// Runs the host action on the main thread and returns the one answer.
Answer InvokeOnMain(const std::string& name, const std::string& json) {
  CefRefPtr<AnsweringBrowser> browser(new AnsweringBrowser(kToolPage));
  zarvel::PageCall<zarvel::InvokeCall> call;
  call.browser = browser;
  call.frame_id = 4;
  call.document = zarvel::FrameDocuments::Get().Current(
      browser->GetIdentifier(), call.frame_id);
  call.arguments.frame_id = 4;
  call.arguments.request_id = 77;
  call.arguments.name = name;
  call.arguments.json = json;
  BridgeHost::Get().RunOnMain(
      [&call]() { zarvel::host_actions::execute_maya_invoke(call); });
  const std::vector<Answer> answers = browser->answers();
  EXPECT_EQ(answers.size(), 1u);
  if (answers.empty())
    return Answer{0, 0, false, "<none>", "<none>"};
  EXPECT_EQ(answers[0].request_id, 77);
  EXPECT_EQ(answers[0].frame_id, 4);
  return answers[0];
}

void ExposeFromMain(const std::string& name, const std::string& expression) {
  GilGuard gil;
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* function = PyRun_String(expression.c_str(), Py_eval_input,
                                    globals, globals);
  ASSERT_NE(function, nullptr);
  MayaBridgeSingleton::instance()->expose(name, function);
  Py_DECREF(function);
}

class InvokeHostAction : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeHost::Get();
    bridge_test::RunPython(
        "INVOKE_THREADS = []\n"
        "def invoke_echo(*args):\n"
        "    INVOKE_THREADS.append(zv_thread_ident())\n"
        "    return [type(a).__name__ for a in args] + [list(args)]\n"
        "class PanelError(Exception):\n"
        "    pass\n"
        "def invoke_fail(kind):\n"
        "    if kind == 'custom':\n"
        "        raise PanelError(zv_native_str(b'custom \\xc3\\xbc'))\n"
        "    raise SystemExit(3)\n");
    ExposeFromMain("echo", "invoke_echo");
    ExposeFromMain("fail", "invoke_fail");
    ExposeFromMain("nan", "lambda: float('nan')");
    ExposeFromMain("opaque", "lambda: object()");
  }
};

TEST_F(InvokeHostAction, ArgumentsAndResultTravelAsPythonsJson) {
  const Answer answer = InvokeOnMain(
      "echo",
      "[1.5,null,{\"a\":[true]},\"\\u00fc\\ud834\\udd1e\","
      "18446744073709551617,-0.0,1e300,\"\",[],{}]");
  ASSERT_TRUE(answer.ok) << answer.error_name << ": " << answer.text;
  EXPECT_EQ(answer.error_name, "");
  // Python 2's json gives unicode for text and long beyond its int.
  const std::string text_type = zarvel_test::kPython2 ? "unicode" : "str";
  const std::string big_type = zarvel_test::kPython2 ? "long" : "int";
  EXPECT_EQ(answer.text,
            "[\"float\",\"NoneType\",\"dict\",\"" + text_type + "\",\"" +
                big_type + "\",\"float\",\"float\",\"" + text_type +
                "\",\"list\",\"dict\","
            "[1.5,null,{\"a\":[true]},\"\\u00fc\\ud834\\udd1e\","
            "18446744073709551617,-0.0,1e+300,\"\",[],{}]]");
  EXPECT_EQ(bridge_test::PythonInt("len(set(INVOKE_THREADS))"), 1);
  EXPECT_EQ(bridge_test::PythonInt("INVOKE_THREADS[0]"),
            static_cast<long long>(BridgeHost::Get().main_thread_ident()));
}

TEST_F(InvokeHostAction, FailuresAnswerWithTypeAndTextAndPrintNothing) {
  struct Case {
    const char* name;
    const char* json;
    const char* error_name;
    const char* text_start;
  };
  const Case cases[] = {
      {"fail", "[\"custom\"]", "PanelError", "custom \xc3\xbc"},
      {"fail", "[\"exit\"]", "SystemExit", "3"},
      {"nope", "[]", "ReferenceError",
       "maya.invoke: no host function is exposed as 'nope'"},
      {"nan", "[]", "ValueError",
       "maya.invoke: the result of 'nan' cannot be sent as JSON: Out of "
       "range float values are not JSON compliant"},
      {"opaque", "[]", "TypeError",
       "maya.invoke: the result of 'opaque' cannot be sent as JSON: "},
      {"echo", "{}", "TypeError",
       "maya.invoke: the arguments are not a JSON array"},
      // Python 2's json has no JSONDecodeError yet.
      {"echo", "[1,", zarvel_test::kPython2 ? "ValueError" : "JSONDecodeError",
       ""},
  };
  bridge_test::PythonStderrCapture stderr_capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.json);
    const Answer answer = InvokeOnMain(c.name, c.json);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_name, c.error_name);
    EXPECT_EQ(answer.text.compare(0, std::strlen(c.text_start), c.text_start),
              0)
        << answer.text;
  }
  EXPECT_EQ(stderr_capture.Text(), "");
}

TEST_F(InvokeHostAction, UnexposedNamesAnswerAsUnknownAndReplacingKeepsOne) {
  ExposeFromMain("twice", "lambda: 1");
  ExposeFromMain("twice", "lambda: 2");
  EXPECT_EQ(InvokeOnMain("twice", "[]").text, "2");
  {
    GilGuard gil;
    MayaBridgeSingleton::instance()->unexpose("twice");
    MayaBridgeSingleton::instance()->unexpose("twice");  // unknown: ignored
  }
  const Answer gone = InvokeOnMain("twice", "[]");
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error_name, "ReferenceError");
}

TEST_F(InvokeHostAction, ResultsAboveTheLimitAreRefused) {
  ExposeFromMain("huge", "lambda: 'x' * (64 * 1024 * 1024 - 1)");
  const Answer refused = InvokeOnMain("huge", "[]");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error_name, "ValueError");
  EXPECT_NE(refused.text.find("larger than 64 MiB"), std::string::npos);
  ExposeFromMain("at_limit", "lambda: 'x' * (64 * 1024 * 1024 - 2)");
  const Answer at_limit = InvokeOnMain("at_limit", "[]");
  EXPECT_TRUE(at_limit.ok);
  EXPECT_EQ(at_limit.text.size(), zarvel::kMaxJsonPayloadBytes);
}

// A page that queued calls and then left must not keep the host busy: the
// calls of a document that is gone are dropped unrun and unanswered (no
// one waits for them), while the calls of the document that replaced it,
// of other frames and of other views run as before.
TEST_F(InvokeHostAction, CallsOfADocumentThatIsGoneAreDroppedUnrun) {
  bridge_test::RunPython(
      "RAN = []\n"
      "def invoke_record(tag):\n"
      "    RAN.append(tag)\n"
      "    return tag\n");
  ExposeFromMain("record", "invoke_record");
  CefRefPtr<AnsweringBrowser> browser(new AnsweringBrowser(kToolPage));
  browser->AddFrame(9, kToolPage);
  CefRefPtr<AnsweringBrowser> other(new AnsweringBrowser(kToolPage, 6));
  CefRefPtr<CefZarvelClientHandler> handler(new CefZarvelClientHandler());
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  CefRefPtr<CefFrame> sub_frame = browser->GetFrame(9);
  auto send = [&](CefRefPtr<AnsweringBrowser> to, int id, double frame,
                  const char* tag) {
    EXPECT_TRUE(handler->OnProcessMessageReceived(
        to, PID_RENDERER,
        InvokeMessage(id, frame, "record", std::string("[\"") + tag + "\"]")));
  };
  // Sent from the host's main thread, so that nothing queued runs before
  // the last load started.
  BridgeHost::Get().RunOnMain([&]() {
    handler->OnLoadStart(browser, main_frame, TT_EXPLICIT);
    handler->OnLoadStart(other, other->GetMainFrame(), TT_EXPLICIT);
    send(browser, 1, 1, "old main");
    send(browser, 2, 9, "old sub");
    send(other, 3, 1, "other view");
    handler->OnLoadStart(browser, sub_frame, TT_EXPLICIT);  // the sub-frame left
    send(browser, 4, 1, "old main, after the sub-frame left");
    send(browser, 5, 9, "new sub");
    handler->OnLoadStart(browser, main_frame, TT_EXPLICIT);  // the page left
    send(browser, 6, 1, "new main");
    handler->OnLoadStart(other, other->GetMainFrame(), TT_EXPLICIT);
    send(other, 7, 1, "other view, new page");
  });
  BridgeHost::Get().RunOnMain([] {});  // what the sends queued has run
  EXPECT_EQ(bridge_test::PythonText("'|'.join(RAN)"),
            "new main|other view, new page");
  std::vector<int> answered;
  for (const Answer& answer : browser->answers())
    answered.push_back(answer.request_id);
  for (const Answer& answer : other->answers())
    answered.push_back(answer.request_id);
  EXPECT_EQ(answered, (std::vector<int>{6, 7}));

  // A closed view's queued calls go the same way.
  BridgeHost::Get().RunOnMain([&]() {
    send(browser, 8, 1, "before the close");
    handler->OnBeforeClose(browser);
  });
  BridgeHost::Get().RunOnMain([] {});
  EXPECT_EQ(bridge_test::PythonInt("len(RAN)"), 2);
}

}  // namespace
