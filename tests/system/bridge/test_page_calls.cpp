// bridge/page_calls.h: the browser-process end of the call table. Messages
// of the table are decoded, checked against the sending view's page and
// announced as the view's signals; any other message is not taken.
#include "client_handler_fixture.h"

#include <string>
#include <vector>

#include "app/common/bridge_protocol.h"
#include "bridge/page_calls.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace {

using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;
using client_handler_test::ClientHandlerTest;
using client_handler_test::Emissions;
using client_handler_test::kToolPage;
using client_handler_test::Record;
using client_handler_test::TextMessage;

// Whole vectors are compared, so one check covers the text and the count: a second emission, or
// the Mel text arriving on the Python signal, would make a vector differ. The bytes C3 A9 are one
// UTF-8 character and must come back as the same two bytes.
TEST_F(ClientHandlerTest, MelAndPythonEmitTheirTextOnce) {
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      browser, PID_RENDERER, TextMessage("ExecuteMayaMel", "sphere -r 2;")));
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      browser, PID_RENDERER,
      TextMessage("ExecuteMayaPython", "print('h\xC3\xA9')")));
  EXPECT_EQ(emitted.mel, std::vector<std::string>{"sphere -r 2;"});
  EXPECT_EQ(emitted.python, std::vector<std::string>{"print('h\xC3\xA9')"});
  EXPECT_TRUE(emitted.callback_ids.empty());
}

// The id travels in slot 0 of the message's argument list and the callback's own arguments as a
// nested list in slot 1.
TEST_F(ClientHandlerTest, CallbackEmitsIdAndTheArguments) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("ExecuteCallPythonCallback");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  CefRefPtr<CefListValue> call = CefListValue::Create();
  call->SetInt(0, 1);
  call->SetString(1, "a");
  args->SetInt(0, 42);
  // The call list has to be filled before this line: SetList takes over a list that nobody owns
  // yet, and the old reference is no longer valid afterwards.
  args->SetList(1, call);
  EXPECT_TRUE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                message));
  // Fatal on mismatch, so the index 0 read below is not reached when nothing was announced.
  ASSERT_EQ(emitted.callback_ids, std::vector<int>{42});
  CefRefPtr<CefListValue> got = emitted.callback_lists[0];
  ASSERT_TRUE(got);
  ASSERT_EQ(got->GetSize(), 2u);
  EXPECT_EQ(got->GetInt(0), 1);
  EXPECT_EQ(got->GetString(1).ToString(), "a");
  EXPECT_EQ(emitted.Total(), 1u);
}

// The names differ from real ones by case, a trailing space, a missing or an added ending. A known
// name with bad arguments still returns true, so false here means that the name itself was not
// matched.
TEST_F(ClientHandlerTest, NearMissNamesAreNotHandled) {
  const char* const names[] = {
      "executeMayaMel",       "ExecuteMayaMel ",
      "ExecuteMayaMelX",      "executeMayaPython",
      "ExecuteMayaPython ",   "ExecuteMayaPythonCommand",
      "executeCallPythonCallback", "ExecuteCallPythonCallback ",
      "ExecuteCallPythonCallbacks", "ExecuteMaya", "", "EXECUTEMAYAMEL",
  };
  for (const char* name : names) {
    CefRefPtr<CefProcessMessage> message = TextMessage(name, "x");
    // Slot 0 loses its text to an int and slot 1 gets a list, the form a callback message needs.
    // The callback look-alikes are therefore turned down for their name and not for their
    // arguments.
    message->GetArgumentList()->SetInt(0, 1);
    message->GetArgumentList()->SetList(1, CefListValue::Create());
    EXPECT_FALSE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                   message))
        << "'" << name << "'";
  }
  EXPECT_EQ(emitted.Total(), 0u);
}

TEST_F(ClientHandlerTest, EmbeddedNulCutsTheText) {
  // The length is given because a plain C string would end at the NUL: 8 characters of print(1),
  // the NUL and 6 more make 15. Just the first 8 may reach the signals.
  const std::string with_nul("print(1)\0rm -rf", 15);
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      browser, PID_RENDERER, TextMessage("ExecuteMayaPython", with_nul)));
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      browser, PID_RENDERER, TextMessage("ExecuteMayaMel", with_nul)));
  EXPECT_EQ(emitted.python, std::vector<std::string>{"print(1)"});
  EXPECT_EQ(emitted.mel, std::vector<std::string>{"print(1)"});
}

// An empty string is a valid text and is announced, unlike a missing or null slot 0, which is
// dropped.
TEST_F(ClientHandlerTest, EmptyTextIsStillEmitted) {
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      browser, PID_RENDERER, TextMessage("ExecuteMayaMel", "")));
  ASSERT_EQ(emitted.mel.size(), 1u);
  EXPECT_EQ(emitted.mel[0], "");
}

// The receiver may keep the list after the message is gone, so it must get a deep copy. A list
// nested at slot 1 is there to tell a deep copy from a shallow one.
TEST_F(ClientHandlerTest, EmittedListIsACopyOfTheMessagesList) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("ExecuteCallPythonCallback");
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 3);
  CefRefPtr<CefListValue> call = CefListValue::Create();
  call->SetInt(0, 1);
  call->SetList(1, inner);
  message->GetArgumentList()->SetInt(0, 5);
  message->GetArgumentList()->SetList(1, call);
  ASSERT_TRUE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                message));
  ASSERT_EQ(emitted.callback_lists.size(), 1u);
  CefRefPtr<CefListValue> got = emitted.callback_lists[0];

  // Change the message's own list at both depths, then drop the message.
  CefRefPtr<CefListValue> own = message->GetArgumentList()->GetList(1);
  // Writes through this reference reach the message's own data. A shared outer list would now show
  // 99 instead of 1, a shared inner one 98 instead of 3, and the added string would raise the size
  // from 2 to 3.
  own->SetInt(0, 99);
  own->GetList(1)->SetInt(0, 98);
  own->SetString(2, "added");
  // With both references released, a list that still pointed into the message would become
  // invalid, which the IsValid check below would catch.
  message = nullptr;
  own = nullptr;

  ASSERT_TRUE(got->IsValid());
  ASSERT_EQ(got->GetSize(), 2u);
  EXPECT_EQ(got->GetInt(0), 1);
  ASSERT_EQ(got->GetType(1), VTYPE_LIST);
  EXPECT_EQ(got->GetList(1)->GetInt(0), 3);
  EXPECT_FALSE(got->IsReadOnly());
}

TEST_F(ClientHandlerTest, SenderMustShowAClientPage) {
  // Two of the addresses come close on purpose: clientx merely begins with the same letters, and
  // the data URL holds the client prefix further in. A search for the text anywhere in the URL
  // would let the latter through.
  const char* const urls[] = {
      "http://example.com/",     "file:///tmp/page.html",
      "about:blank",             "",
      "clientx://zarvel/a.zarvel/index.html",
      "data:text/html,client://zarvel/",
  };
  for (const char* url : urls) {
    CefRefPtr<FakeBrowser> other(new FakeBrowser(8, new FakeFrame(url)));
    // The message is taken even though the page is refused; the refusal shows in the emission
    // count alone.
    EXPECT_TRUE(handler->OnProcessMessageReceived(
        other, PID_RENDERER, TextMessage("ExecuteMayaMel", "quit -f;")))
        << url;
    CefRefPtr<CefProcessMessage> callback =
        CefProcessMessage::Create("ExecuteCallPythonCallback");
    // Id 0 and an empty list are well formed, so it is the page that stops this call.
    callback->GetArgumentList()->SetInt(0, 0);
    callback->GetArgumentList()->SetList(1, CefListValue::Create());
    EXPECT_TRUE(handler->OnProcessMessageReceived(other, PID_RENDERER,
                                                  callback))
        << url;
  }
  // No main frame, or no browser at all.
  CefRefPtr<FakeBrowser> frameless(new FakeBrowser(9, nullptr));
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      frameless, PID_RENDERER, TextMessage("ExecuteMayaPython", "x")));
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      nullptr, PID_RENDERER, TextMessage("ExecuteMayaPython", "x")));
  // Checked before the upper-case case below, which does emit.
  EXPECT_EQ(emitted.Total(), 0u);

  // Upper-case scheme is the same scheme.
  CefRefPtr<FakeBrowser> upper(
      new FakeBrowser(10, new FakeFrame("CLIENT://internal/x.html")));
  EXPECT_TRUE(handler->OnProcessMessageReceived(
      upper, PID_RENDERER, TextMessage("ExecuteMayaMel", "ls;")));
  EXPECT_EQ(emitted.mel, std::vector<std::string>{"ls;"});
}

TEST_F(ClientHandlerTest, MalformedArgumentsAreDroppedWithoutACrash) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*fill)(CefRefPtr<CefListValue>);
  };
  // Covers missing slots and wrong types in both shapes. Values are not converted: the string "1"
  // and the double 1.0 are both refused as an id, and the string "[]" is refused as a list.
  const Case cases[] = {
      {"ExecuteMayaMel", [](CefRefPtr<CefListValue>) {}},
      {"ExecuteMayaMel", [](CefRefPtr<CefListValue> l) { l->SetInt(0, 3); }},
      {"ExecuteMayaPython", [](CefRefPtr<CefListValue> l) { l->SetNull(0); }},
      {"ExecuteMayaPython",
       [](CefRefPtr<CefListValue> l) { l->SetList(0, CefListValue::Create()); }},
      {"ExecuteCallPythonCallback", [](CefRefPtr<CefListValue>) {}},
      {"ExecuteCallPythonCallback",
       [](CefRefPtr<CefListValue> l) { l->SetInt(0, 1); }},
      {"ExecuteCallPythonCallback",
       [](CefRefPtr<CefListValue> l) {
         l->SetString(0, "1");
         l->SetList(1, CefListValue::Create());
       }},
      {"ExecuteCallPythonCallback",
       [](CefRefPtr<CefListValue> l) {
         l->SetInt(0, 1);
         l->SetString(1, "[]");
       }},
      {"ExecuteCallPythonCallback",
       [](CefRefPtr<CefListValue> l) {
         l->SetDouble(0, 1.0);
         l->SetList(1, CefListValue::Create());
       }},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(c.name);
    c.fill(message->GetArgumentList());
    // True although nothing is emitted: a known name is enough for the message to count as taken.
    EXPECT_TRUE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                  message))
        << c.name;
  }
  EXPECT_EQ(emitted.Total(), 0u);
}

TEST_F(ClientHandlerTest, ExtraArgumentsAreIgnored) {
  CefRefPtr<CefProcessMessage> message = TextMessage("ExecuteMayaMel", "ls;");
  // Slot 1 lies past the single text that this call reads, so it must not turn a good message into
  // a malformed one.
  message->GetArgumentList()->SetInt(1, 5);
  EXPECT_TRUE(handler->OnProcessMessageReceived(browser, PID_RENDERER,
                                                message));
  EXPECT_EQ(emitted.mel, std::vector<std::string>{"ls;"});
}

// ---- every row of the table ----

// How often the signal named |host_action| was emitted.
size_t EmittedBy(const Emissions& emitted, const std::string& host_action) {
  // A kMaya row with a new host action needs a branch here, otherwise the row test below fails
  // with the action's name.
  if (host_action == "execute_maya_mel")
    return emitted.mel.size();
  if (host_action == "execute_maya_python")
    return emitted.python.size();
  if (host_action == "execute_python_callback")
    return emitted.callback_ids.size();
  ADD_FAILURE() << "a signal this test does not know: " << host_action;
  return 0;
}

// A well-formed message of |row|'s shape.
CefRefPtr<CefProcessMessage> RowMessage(const zarvel::BridgeCall& row) {
  // Held as a std::string so that the comparisons below look at the characters and not at
  // pointers.
  const std::string shape = row.shape;
  if (shape == "TextCall") {
    zarvel::TextCall call;
    call.text = "t";
    return zarvel::MakeMessage(row.message, call);
  }
  if (shape == "CallbackCall") {
    zarvel::CallbackCall call;
    call.callback_id = 4;
    call.arguments = CefListValue::Create();
    return zarvel::MakeMessage(row.message, call);
  }
  // ADD_FAILURE does not stop the test, so a message without arguments is still returned and the
  // caller has something to send.
  ADD_FAILURE() << "a shape this test does not know: " << shape;
  return CefProcessMessage::Create(row.message);
}

// Each kMaya row, sent well formed, is taken whatever the page; it emits
// its own signal once, and no other, only when the view's main frame shows
// a client page.
TEST(PageCallRows, EachMayaRowEmitsItsSignalOnlyForClientPages) {
  // A null URL and an empty one are separate cases: the first gives a browser without a main
  // frame, the second a frame that shows no address.
  const struct {
    const char* url;  // of the view's main frame; null: no main frame
    bool client;
  } pages[] = {
      {kToolPage, true},
      {"client://internal/panel.html", true},
      {"http://example.com/", false},
      {"file:///C:/tools/panel.zarvel/index.html", false},
      {"about:blank", false},
      {"", false},
      {nullptr, false},
  };
  // Counted so that a table without kMaya rows fails at the end instead of passing with nothing
  // checked.
  size_t rows = 0;
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    const zarvel::BridgeCall& row = zarvel::kBridgeCalls[i];
    if (row.extension != zarvel::BridgeExtension::kMaya)
      continue;
    ++rows;
    for (const auto& page : pages) {
      SCOPED_TRACE(std::string(row.js_name) + " from " +
                   (page.url ? page.url : "<no main frame>"));
      // A new view and record for each page keep one page's emissions out of the next page's
      // count.
      MayaBridgeSignals view;
      Emissions emitted;
      // Has to come before the call, since a signal emitted before it is connected is not
      // recorded.
      Record(&view, &emitted);
      CefRefPtr<FakeFrame> frame;
      if (page.url)
        frame = new FakeFrame(page.url);
      CefRefPtr<FakeBrowser> browser(new FakeBrowser(7, frame));
      EXPECT_TRUE(zarvel::ReceivePageCall(&view, browser, RowMessage(row)));
      const size_t expected = page.client ? 1u : 0u;
      // Together the two checks exclude a wrong signal: for a client page the row's own count and
      // the total must both be 1, for other pages both 0.
      EXPECT_EQ(EmittedBy(emitted, row.host_action), expected);
      EXPECT_EQ(emitted.Total(), expected);
    }
  }
  EXPECT_GT(rows, 0u);
}

// One view whose main frame navigates between calls: each call is
// checked against the URL shown then, whatever an earlier call found.
TEST(PageCallRows, EachCallIsCheckedAgainstThePageShownThen) {
  // Accepted and refused pages are mixed so that a remembered verdict shows: keeping the first one
  // fails at step 2, keeping a refusal fails at step 3. The fifth step has the client scheme and
  // is still refused, so the scheme alone is not enough.
  const struct {
    const char* url;
    bool client;
  } steps[] = {
      {kToolPage, true},
      {"http://example.com/", false},
      {kToolPage, true},
      {"", false},
      {"client://zarvel.example.com/a.zarvel/index.html", false},
      {"client://internal/panel.html", true},
      {"about:blank", false},
      {"client://internal/panel.html", true},
  };
  // Frame and browser outlive the loop, so the steps differ in the URL and not in the sender.
  CefRefPtr<FakeFrame> frame = new FakeFrame(kToolPage);
  CefRefPtr<FakeBrowser> browser(new FakeBrowser(7, frame));
  const zarvel::BridgeCall* row =
      zarvel::FindBridgeCallByMessage("ExecuteCallPythonCallback");
  // Fatal, because the row is dereferenced in the loop.
  ASSERT_TRUE(row);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.url);
    frame->SetURL(step.url);
    // Renewed for each step, so the total is that of a single call, 0 or 1.
    MayaBridgeSignals view;
    Emissions emitted;
    Record(&view, &emitted);
    EXPECT_TRUE(zarvel::ReceivePageCall(&view, browser, RowMessage(*row)));
    EXPECT_EQ(emitted.Total(), step.client ? 1u : 0u);
  }
}

}  // namespace
