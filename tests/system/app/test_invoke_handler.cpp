// maya.invoke and host events in the renderer (InvokeHandler), on the CEF
// layer's script contexts: what a call sends, where its answer goes, what
// an event reaches, and that a released context leaves nothing behind.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/bridge_protocol.h"
#include "app/renderer/invoke_handler.h"
#include "include/cef_process_message.h"
#include "include/testing/cef_v8_testing.h"
#include "support/fake_browser.h"

namespace {

using cef_layer::testing::CreateContext;
using cef_layer::testing::ReleaseContext;
using cef_layer::testing::ScopedEnteredContext;
using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;

const char kToolPage[] = "client://zarvel/C:/tools/panel.zarvel/index.html";

// A browser that keeps what the renderer sends.
class SendingBrowser : public FakeBrowser {
 public:
  explicit SendingBrowser(int id) : FakeBrowser(id) {}
  bool SendProcessMessage(CefProcessId target,
                          CefRefPtr<CefProcessMessage> message) override {
    // Only messages addressed to the browser process are kept. Each is stored as a copy, so the
    // tests read the argument list independently of the sender's own object.
    if (target == PID_BROWSER)
      sent.push_back(message->Copy());
    return true;
  }
  std::vector<CefRefPtr<CefProcessMessage>> sent;
};

// A script function that records each call's arguments as text.
class Recorder : public CefV8Handler {
 public:
  // Joins the arguments with "|", so settling request 12 with true, "5" and an empty error name is
  // recorded as "12|true|5|". The trailing bar is the empty last argument. Returning true without
  // setting a return value marks the call as handled and gives undefined to the script.
  bool Execute(const CefString&, CefRefPtr<CefV8Value>,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    std::string call;
    for (const auto& argument : arguments) {
      if (!call.empty())
        call += "|";
      if (argument->IsBool())
        call += argument->GetBoolValue() ? "true" : "false";
      else if (argument->IsInt())
        call += std::to_string(argument->GetIntValue());
      else
        call += argument->GetStringValue().ToString();
    }
    calls.push_back(call);
    return true;
  }
  std::vector<std::string> calls;
  IMPLEMENT_REFCOUNTING(Recorder);
};

// Plays both sides around one InvokeHandler: Call and its wrappers act as the page's script,
// Answer and Emit as the browser process. The handler is new for each test, so its pending,
// attached and listener counts start at zero.
class InvokeHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { handler_ = new InvokeHandler(); }
  void TearDown() override {
    // A test may have released a context itself. Such a context is no longer valid and must not be
    // released a second time.
    for (auto& context : contexts_) {
      if (context->IsValid())
        ReleaseContext(context);
    }
  }

  // Frame id 1 stands for a browser's main frame and other ids for inner frames. Ids are chosen
  // per browser, so two browsers may both have a frame 1.
  CefRefPtr<CefV8Context> NewContext(CefRefPtr<CefBrowser> browser,
                                     const std::string& url, int64 frame_id) {
    CefRefPtr<CefV8Context> context = CreateContext(
        browser, new FakeFrame(url, browser, frame_id == 1, frame_id));
    contexts_.push_back(context);
    return context;
  }

  // Calls native |name| in |context| (entered and current); returns the
  // exception text, empty when none.
  std::string Call(CefRefPtr<CefV8Context> context, const std::string& name,
                   const CefV8ValueList& arguments) {
    // V8 functions can only be created and run inside an entered context, and this is also what
    // makes |context| the current one while the native function runs.
    ScopedEnteredContext entered(context);
    CefRefPtr<CefV8Value> function =
        CefV8Value::CreateFunction(name, handler_.get());
    // With a null receiver the function runs on the context's global object.
    function->ExecuteFunction(nullptr, arguments);
    if (!function->HasException())
      return std::string();
    // The message as the page's error shows it.
    const std::string text = function->GetException()->GetMessage().ToString();
    // Strips what V8 puts in front of a thrown Error, so "Uncaught Error: maya.invoke: bad native
    // call" is compared as "maya.invoke: bad native call". Any other text is returned whole, so an
    // unexpected kind of exception still shows up in the failure.
    const std::string prefix = "Uncaught Error: ";
    return text.compare(0, prefix.size(), prefix) == 0
               ? text.substr(prefix.size())
               : text;
  }

  CefRefPtr<CefV8Value> Function(CefRefPtr<CefV8Context> context,
                                 CefRefPtr<Recorder> recorder) {
    ScopedEnteredContext entered(context);
    // The name "settle" is also given to dispatch functions; attach tells the two apart by
    // position alone.
    return CefV8Value::CreateFunction("settle", recorder.get());
  }

  // attach(settle, dispatch) in |context|; returns the exception text.
  std::string Attach(CefRefPtr<CefV8Context> context,
                     CefRefPtr<Recorder> settle,
                     CefRefPtr<Recorder> dispatch) {
    // Both functions are made before Call enters the context; Function enters and leaves it on its
    // own for each of them.
    return Call(context, "attach",
                {Function(context, settle), Function(context, dispatch)});
  }

  std::string Invoke(CefRefPtr<CefV8Context> context, const std::string& name,
                     const std::string& json) {
    return Call(context, "invoke",
                {CefV8Value::CreateString(name), CefV8Value::CreateString(json)});
  }

  // Builds the browser's reply: request id, frame id, success, then result or error text, then
  // error name. The frame id travels as a double because a list's integers have 32 bits and frame
  // ids 64. The handler must claim the message even when no pending call matches, so the
  // expectation here also holds for late, repeated and misdirected answers.
  void Answer(CefRefPtr<CefBrowser> browser, int request_id, double frame_id,
              bool ok, const std::string& text, const std::string& name) {
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(zarvel::kInvokeAnswerMessage);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetInt(0, request_id);
    list->SetDouble(1, frame_id);
    list->SetBool(2, ok);
    list->SetString(3, text);
    list->SetString(4, name);
    EXPECT_TRUE(handler_->OnProcessMessageReceived(browser, message));
  }

  // An event carries its name and its payload as JSON text, with no frame id, since it is meant
  // for a whole browser. The handler claims it even if nobody listens.
  void Emit(CefRefPtr<CefBrowser> browser, const std::string& event,
            const std::string& json) {
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(zarvel::kHostEventMessage);
    message->GetArgumentList()->SetString(0, event);
    message->GetArgumentList()->SetString(1, json);
    EXPECT_TRUE(handler_->OnProcessMessageReceived(browser, message));
  }

  CefRefPtr<InvokeHandler> handler_;
  std::vector<CefRefPtr<CefV8Context>> contexts_;
};

// Two frames of one browser call the same function name, and their answers arrive in reverse
// order. Request id and frame id together decide which call is settled.
TEST_F(InvokeHandlerTest, CallSendsItsShapeAndItsAnswerSettlesOnlyIt) {
  CefRefPtr<SendingBrowser> browser(new SendingBrowser(7));
  CefRefPtr<CefV8Context> main = NewContext(browser, kToolPage, 1);
  CefRefPtr<CefV8Context> inner = NewContext(browser, kToolPage, 42);
  CefRefPtr<Recorder> main_settle(new Recorder), inner_settle(new Recorder);
  CefRefPtr<Recorder> events(new Recorder);
  // Nothing goes before the context attached its functions.
  EXPECT_EQ(Invoke(main, "area", "[]"), "maya.invoke: bad native call");
  EXPECT_TRUE(browser->sent.empty());
  EXPECT_EQ(Attach(main, main_settle, events), "");
  EXPECT_EQ(Attach(inner, inner_settle, events), "");
  EXPECT_EQ(handler_->AttachedCountForTesting(), 2u);
  EXPECT_EQ(Invoke(main, "area", "[1,\"\\u00fc\"]"), "");
  EXPECT_EQ(Invoke(inner, "area", "[]"), "");
  ASSERT_EQ(browser->sent.size(), 2u);
  EXPECT_EQ(handler_->PendingCountForTesting(), 2u);

  CefRefPtr<CefListValue> first = browser->sent[0]->GetArgumentList();
  // The name is spelled out here instead of taken from the protocol header, so a change of the
  // constant makes this test fail.
  EXPECT_EQ(browser->sent[0]->GetName().ToString(), "MayaInvoke");
  EXPECT_EQ(first->GetString(1).ToString(), "area");
  EXPECT_EQ(first->GetString(2).ToString(), "[1,\"\\u00fc\"]");
  EXPECT_EQ(first->GetDouble(3), 1.0);
  CefRefPtr<CefListValue> second = browser->sent[1]->GetArgumentList();
  EXPECT_EQ(second->GetDouble(3), 42.0);
  // Request ids must differ across contexts too, because one handler keeps the pending calls of
  // both.
  EXPECT_NE(first->GetInt(0), second->GetInt(0));

  // The inner frame's answer, with the main frame's id: not its answer.
  Answer(browser, second->GetInt(0), 1, true, "5", "");
  EXPECT_TRUE(inner_settle->calls.empty());
  // The same id with the right frame still settles the call, which shows that the mismatched
  // answer before it did not use up the pending entry.
  Answer(browser, second->GetInt(0), 42, true, "5", "");
  EXPECT_EQ(inner_settle->calls,
            std::vector<std::string>{std::to_string(second->GetInt(0)) +
                                     "|true|5|"});
  EXPECT_TRUE(main_settle->calls.empty());
  // Only once.
  Answer(browser, second->GetInt(0), 42, true, "6", "");
  EXPECT_EQ(inner_settle->calls.size(), 1u);

  // A failed call goes to the same settle function, with false, the error text and the error's
  // name.
  Answer(browser, first->GetInt(0), 1, false, "no such thing", "KeyError");
  EXPECT_EQ(main_settle->calls,
            std::vector<std::string>{std::to_string(first->GetInt(0)) +
                                     "|false|no such thing|KeyError"});
  EXPECT_EQ(handler_->PendingCountForTesting(), 0u);
}

TEST_F(InvokeHandlerTest, ReleasedContextDropsItsCallsAndItsAnswerGoesNowhere) {
  CefRefPtr<SendingBrowser> browser(new SendingBrowser(7));
  CefRefPtr<CefV8Context> leaving = NewContext(browser, kToolPage, 1);
  CefRefPtr<CefV8Context> staying = NewContext(browser, kToolPage, 2);
  CefRefPtr<Recorder> gone(new Recorder), kept(new Recorder);
  // One recorder serves as both settle and dispatch, so a stray answer and a stray event would
  // both show up in |gone|.
  Attach(leaving, gone, gone);
  Attach(staying, kept, kept);
  for (int i = 0; i < 3; ++i)
    Invoke(leaving, "slow", "[]");
  Invoke(staying, "slow", "[]");
  // Listening is switched on for the context as a whole; no event name is passed to the native
  // side.
  EXPECT_EQ(Call(leaving, "listen", {}), "");
  EXPECT_EQ(handler_->PendingCountForTesting(), 4u);
  EXPECT_EQ(handler_->ListenerCountForTesting(), 1u);

  // The handler is told while the context is still valid, and only then is the context released.
  // Its three calls go, leaving one pending of four.
  handler_->OnContextReleased(leaving);
  ReleaseContext(leaving);
  EXPECT_EQ(handler_->PendingCountForTesting(), 1u);
  EXPECT_EQ(handler_->AttachedCountForTesting(), 1u);
  EXPECT_EQ(handler_->ListenerCountForTesting(), 0u);
  // Messages 0 to 2 came from the released context and message 3 from the one that stays, in the
  // order the calls were made above.
  for (size_t i = 0; i < 3; ++i) {
    Answer(browser, browser->sent[i]->GetArgumentList()->GetInt(0), 1, true,
           "1", "");
  }
  Emit(browser, "tick", "1");
  EXPECT_TRUE(gone->calls.empty());
  Answer(browser, browser->sent[3]->GetArgumentList()->GetInt(0), 2, true,
         "2", "");
  EXPECT_EQ(kept->calls,
            std::vector<std::string>{
                std::to_string(browser->sent[3]->GetArgumentList()->GetInt(0)) +
                "|true|2|"});
  EXPECT_EQ(handler_->PendingCountForTesting(), 0u);
}

TEST_F(InvokeHandlerTest, PagesOutsideTheClientRoutesGetNothingWorking) {
  const char* const pages[] = {"http://example.com/", "file:///tmp/x.html",
                               "client://elsewhere/x.html", "about:blank"};
  for (const char* page : pages) {
    CefRefPtr<SendingBrowser> browser(new SendingBrowser(3));
    CefRefPtr<CefV8Context> context = NewContext(browser, page, 1);
    CefRefPtr<Recorder> settle(new Recorder);
    EXPECT_EQ(Attach(context, settle, settle),
              "maya.invoke is only available to client pages")
        << page;
    // The optional third argument names the feature that the refusal mentions; without it the text
    // speaks of maya.invoke.
    EXPECT_EQ(Call(context, "attach",
                   {Function(context, settle), Function(context, settle),
                    CefV8Value::CreateString("maya.on")}),
              "maya.on is only available to client pages")
        << page;
    // The page is checked before the attachment: an unattached client page gets "bad native call"
    // instead, as the first test shows.
    EXPECT_EQ(Invoke(context, "area", "[]"),
              "maya.invoke is only available to client pages")
        << page;
    EXPECT_EQ(Call(context, "listen", {}),
              "maya.on is only available to client pages")
        << page;
    EXPECT_TRUE(browser->sent.empty()) << page;
    EXPECT_EQ(handler_->PendingCountForTesting(), 0u);
    EXPECT_EQ(handler_->AttachedCountForTesting(), 0u);
  }
}

TEST_F(InvokeHandlerTest, ArgumentsAboveTheLimitAreRefusedBeforeSending) {
  CefRefPtr<SendingBrowser> browser(new SendingBrowser(7));
  CefRefPtr<CefV8Context> context = NewContext(browser, kToolPage, 1);
  CefRefPtr<Recorder> settle(new Recorder);
  Attach(context, settle, settle);
  // One byte above the limit (in UTF-8: the two-byte character counts
  // twice).
  const std::string above =
      "[\"\xc3\xbc" + std::string(zarvel::kMaxJsonPayloadBytes - 5, 'x') +
      "\"]";
  // Two bytes of opening, two for the character, the limit minus five, and two of closing make the
  // limit plus one. Counted in characters the text is exactly at the limit, so a check that
  // counted characters would let it through.
  ASSERT_EQ(above.size(), zarvel::kMaxJsonPayloadBytes + 1);
  EXPECT_EQ(Invoke(context, "big", above),
            "maya.invoke: the arguments' JSON text is larger than 64 MiB");
  EXPECT_TRUE(browser->sent.empty());
  EXPECT_EQ(handler_->PendingCountForTesting(), 0u);
  // The refusal does not spoil the context: the next call, within the limit, is sent.
  EXPECT_EQ(Invoke(context, "small", "[\"\xc3\xbc\"]"), "");
  EXPECT_EQ(browser->sent.size(), 1u);
}

TEST_F(InvokeHandlerTest, EventsReachEverySubscribedContextOfTheirBrowserInOrder) {
  CefRefPtr<SendingBrowser> browser(new SendingBrowser(7));
  CefRefPtr<SendingBrowser> other(new SendingBrowser(8));
  CefRefPtr<CefV8Context> main = NewContext(browser, kToolPage, 1);
  CefRefPtr<CefV8Context> inner = NewContext(browser, kToolPage, 2);
  CefRefPtr<CefV8Context> silent = NewContext(browser, kToolPage, 3);
  // Same frame id as |main| but in another browser, so delivery that looked at the frame id alone
  // would be caught.
  CefRefPtr<CefV8Context> elsewhere = NewContext(other, kToolPage, 1);
  CefRefPtr<Recorder> a(new Recorder), b(new Recorder), c(new Recorder),
      twice(new Recorder), none(new Recorder);
  // Listening needs the context's functions first.
  EXPECT_EQ(Call(main, "listen", {}),
            "maya.on is only available to client pages");
  // |none| is every context's settle function and also the silent one's dispatch. No call is made
  // in this test, so it must stay empty to the end.
  for (auto& context : {main, inner, silent, elsewhere}) {
    CefRefPtr<Recorder> dispatch = context == main    ? a
                                   : context == inner ? b
                                   : context == silent ? none
                                                       : c;
    EXPECT_EQ(Attach(context, none, dispatch), "");
  }
  EXPECT_EQ(Call(main, "listen", {}), "");
  EXPECT_EQ(Call(inner, "listen", {}), "");
  EXPECT_EQ(Call(elsewhere, "listen", {}), "");
  // A context's first functions count.
  EXPECT_EQ(Attach(main, none, twice), "");
  // The second attach reports no error, yet it neither adds an entry nor replaces the first
  // functions: |twice| is never called, and |main| keeps listening with |a|.
  EXPECT_EQ(handler_->AttachedCountForTesting(), 4u);
  EXPECT_EQ(handler_->ListenerCountForTesting(), 3u);

  Emit(browser, "tick", "{\"n\":1}");
  Emit(browser, "tock", "null");
  // Dispatch receives the payload as JSON text, not as a parsed value, so null arrives as the
  // string "null".
  const std::vector<std::string> expected = {"tick|{\"n\":1}", "tock|null"};
  EXPECT_EQ(a->calls, expected);
  EXPECT_EQ(b->calls, expected);
  EXPECT_TRUE(c->calls.empty());
  EXPECT_TRUE(twice->calls.empty());
  EXPECT_TRUE(none->calls.empty());
}

}  // namespace
