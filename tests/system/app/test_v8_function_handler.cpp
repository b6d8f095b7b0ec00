// app/renderer/v8_function_handler.h: the native functions of the page
// bridge driven through the script layer's values and contexts, the
// origin rule, and the array conversion with its bounds.
//
// The script layer has no JavaScript engine, so the extension's wrapper
// code cannot be run here. Instead PageCall() reads each wrapper's
// parameter list and the argument list it passes to its native function
// from the registered code itself, and binds the page's arguments the way
// the wrapper does (extra ones dropped, missing ones undefined).
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cef_zarvel_app.h"
#include "app/common/maya_extension.h"
#include "app/common/bridge_protocol.h"
#include "app/renderer/v8_function_handler.h"
#include "include/cef_process_message.h"
#include "include/testing/cef_v8_testing.h"
#include "support/fake_browser.h"
#include "extension_wrappers.h"

namespace {

using cef_layer::testing::CreateContext;
using cef_layer::testing::ReleaseContext;
using cef_layer::testing::ScopedEnteredContext;

const char kToolPage[] = "client://zarvel/C:/tools/panel.zarvel/index.html";

// ---------------------------------------------------------------------------
// Fakes

using zarvel_test::FakeFrame;

struct SentMessage {
  CefProcessId target;
  CefRefPtr<CefProcessMessage> message;
};

// Records every message sent through it.
class FakeBrowser : public zarvel_test::FakeBrowser {
 public:
  explicit FakeBrowser(int id) : zarvel_test::FakeBrowser(id) {}
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    sent.push_back({target_process, message});
    return true;
  }

  std::vector<SentMessage> sent;
};

using app_test::ReadWrappers;
using app_test::Wrapper;

// ---------------------------------------------------------------------------
// Value builders (need a current context for arrays and objects)

CefRefPtr<CefV8Value> Str(const std::string& text) {
  return CefV8Value::CreateString(text);
}
CefRefPtr<CefV8Value> Num(double value) {
  return CefV8Value::CreateDouble(value);
}
CefRefPtr<CefV8Value> Array(const std::vector<CefRefPtr<CefV8Value>>& items) {
  CefRefPtr<CefV8Value> array =
      CefV8Value::CreateArray(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i)
    EXPECT_TRUE(array->SetValue(static_cast<int>(i), items[i]));
  return array;
}

// A readable form of a converted list: strings quoted, ints bare,
// booleans true/false, lists bracketed, empty indexes as "_".
std::string Describe(CefRefPtr<CefListValue> list) {
  if (!list)
    return "<null list>";
  std::string text = "[";
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (i)
      text += ",";
    switch (list->GetType(i)) {
      case VTYPE_STRING:
        text += "\"" + list->GetString(i).ToString() + "\"";
        break;
      case VTYPE_INT:
        text += std::to_string(list->GetInt(i));
        break;
      case VTYPE_BOOL:
        text += list->GetBool(i) ? "true" : "false";
        break;
      case VTYPE_LIST:
        text += Describe(list->GetList(i));
        break;
      case VTYPE_NULL:
        text += "_";
        break;
      default:
        text += "<type " + std::to_string(list->GetType(i)) + ">";
    }
  }
  return text + "]";
}

std::string Convert(CefRefPtr<CefV8Value> array) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  ConvertV8ArrayToList(array, list);
  return Describe(list);
}

// ---------------------------------------------------------------------------
// Fixture: one tool page in one browser, its context entered.

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = new CefZarvelApp();
    handler_ = new V8FunctionHandler(app_);
    browser_ = new FakeBrowser(1);
    context_ = NewContext(browser_, kToolPage);
    entered_.reset(new ScopedEnteredContext(context_));
    wrappers_ = ReadWrappers(zarvel::kMayaExtensionCode);
  }

  void TearDown() override {
    entered_.reset();
    for (CefRefPtr<CefV8Context>& context : contexts_)
      ReleaseContext(context);
  }

  CefRefPtr<CefV8Context> NewContext(CefRefPtr<CefBrowser> browser,
                                     const std::string& url,
                                     bool with_frame = true) {
    CefRefPtr<CefFrame> frame;
    if (with_frame)
      frame = new FakeFrame(url, browser, true);
    CefRefPtr<CefV8Context> context = CreateContext(browser, frame);
    contexts_.push_back(context);
    return context;
  }

  // Calls the native function |name| as a function object of |context|
  // (current while it runs), with whatever context is entered now. Checks
  // that the page sees undefined and no exception.
  void CallNative(CefRefPtr<CefV8Context> context,
                  const std::string& name,
                  const CefV8ValueList& arguments) {
    ASSERT_TRUE(context->Enter());
    CefRefPtr<CefV8Value> function =
        CefV8Value::CreateFunction(name, handler_.get());
    ASSERT_TRUE(context->Exit());
    ASSERT_TRUE(function);
    CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, arguments);
    EXPECT_FALSE(function->HasException());
    ASSERT_TRUE(result) << "the call threw";
    EXPECT_TRUE(result->IsUndefined());
  }

  // maya.<wrapper>(page_arguments...) in the tool page.
  void PageCall(const std::string& wrapper_name,
                const CefV8ValueList& page_arguments) {
    auto found = wrappers_.find(wrapper_name);
    ASSERT_NE(found, wrappers_.end()) << "no wrapper " << wrapper_name;
    const Wrapper& wrapper = found->second;
    std::map<std::string, CefRefPtr<CefV8Value>> bound;
    for (size_t i = 0; i < wrapper.parameters.size(); ++i) {
      bound[wrapper.parameters[i]] = i < page_arguments.size()
                                         ? page_arguments[i]
                                         : CefV8Value::CreateUndefined();
    }
    CefV8ValueList forwarded;
    for (const std::string& expression : wrapper.forwarded) {
      ASSERT_EQ(bound.count(expression), 1u)
          << "wrapper passes something other than a parameter";
      forwarded.push_back(bound[expression]);
    }
    CallNative(context_, wrapper.native_name, forwarded);
  }

  // Calls Execute directly; checks that |retval| and |exception| stay as
  // they were.
  bool Execute(const std::string& name, const CefV8ValueList& arguments) {
    CefRefPtr<CefV8Value> retval;
    CefString exception("untouched");
    const bool handled =
        handler_->Execute(name, nullptr, arguments, retval, exception);
    EXPECT_FALSE(retval);
    EXPECT_EQ(exception.ToString(), "untouched");
    return handled;
  }

  CefRefPtr<CefProcessMessage> OnlyMessage(FakeBrowser* browser = nullptr) {
    FakeBrowser* from = browser ? browser : browser_.get();
    EXPECT_EQ(from->sent.size(), 1u);
    if (from->sent.size() != 1)
      return nullptr;
    EXPECT_EQ(from->sent[0].target, PID_BROWSER);
    return from->sent[0].message;
  }

  CefRefPtr<CefZarvelApp> app_;
  CefRefPtr<V8FunctionHandler> handler_;
  CefRefPtr<FakeBrowser> browser_;
  CefRefPtr<CefV8Context> context_;
  std::unique_ptr<ScopedEnteredContext> entered_;
  std::vector<CefRefPtr<CefV8Context>> contexts_;
  std::map<std::string, Wrapper> wrappers_;
};

// ---------------------------------------------------------------------------
// The three calls

TEST_F(BridgeTest, MelSendsTheTextAsTheOnlyArgument) {
  PageCall("mel", {Str("ls")});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName().ToString(), "ExecuteMayaMel");
  EXPECT_EQ(Describe(message->GetArgumentList()), "[\"ls\"]");
}

TEST_F(BridgeTest, PythonSendsAnEmptyString) {
  PageCall("python", {Str("")});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName().ToString(), "ExecuteMayaPython");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  ASSERT_EQ(arguments->GetSize(), 1u);
  EXPECT_EQ(arguments->GetType(0), VTYPE_STRING);
  EXPECT_EQ(arguments->GetString(0).ToString(), "");
}

TEST_F(BridgeTest, TextIsPassedUnchanged) {
  const std::string text =
      "print('a\\nb')\n\t\"quoted\" \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ;";
  PageCall("python", {Str(text)});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetArgumentList()->GetString(0).ToString(), text);
}

TEST_F(BridgeTest, WrapperDropsExtraArguments) {
  PageCall("mel", {Str("a"), Str("b")});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName().ToString(), "ExecuteMayaMel");
  EXPECT_EQ(Describe(message->GetArgumentList()), "[\"a\"]");
}

TEST_F(BridgeTest, CallbackWithAnEmptyArray) {
  PageCall("call_python_callback", {Num(3), Array({})});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetName().ToString(), "ExecuteCallPythonCallback");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  ASSERT_EQ(arguments->GetSize(), 2u);
  EXPECT_EQ(arguments->GetType(0), VTYPE_INT);
  EXPECT_EQ(arguments->GetInt(0), 3);
  EXPECT_EQ(arguments->GetType(1), VTYPE_LIST);
  EXPECT_EQ(arguments->GetList(1)->GetSize(), 0u);
}

TEST_F(BridgeTest, CallbackArraysAreConvertedByTheRules) {
  struct Row {
    const char* what;
    std::function<CefRefPtr<CefV8Value>()> array;
    const char* expected;
  };
  const Row rows[] = {
      {"mixed and nested",
       [] {
         return Array({Str("x"), Num(4), CefV8Value::CreateBool(true),
                       Array({Num(5), Str("y")})});
       },
       "[\"x\",4,true,[5,\"y\"]]"},
      {"fraction leaves its index empty",
       [] { return Array({Num(1.5), Num(2)}); }, "[_,2]"},
      {"null, object, undefined",
       [] {
         return Array({CefV8Value::CreateNull(),
                       CefV8Value::CreateObject(nullptr, nullptr),
                       CefV8Value::CreateUndefined()});
       },
       "[]"},
      {"4294967295 is not a 32-bit signed integer",
       [] { return Array({CefV8Value::CreateUInt(4294967295u)}); }, "[]"},
      {"the 32-bit edges",
       [] {
         return Array({Num(2147483647.0), Num(-2147483648.0), Num(2147483648.0),
                       Num(-2147483649.0), CefV8Value::CreateUInt(2147483648u),
                       CefV8Value::CreateInt(-1), Num(-0.0), Num(0)});
       },
       "[2147483647,-2147483648,_,_,_,-1,_,0]"},
      {"other numbers",
       [] {
         return Array({Num(NAN), Num(INFINITY), Num(1e300), Num(7.5),
                       Str("after")});
       },
       "[_,_,_,_,\"after\"]"},
      {"booleans and strings",
       [] {
         return Array({CefV8Value::CreateBool(false), Str(""), Str("0"),
                       CefV8Value::CreateBool(true)});
       },
       "[false,\"\",\"0\",true]"},
      {"functions and dates",
       [] {
         CefTime time;
         time.year = 2018;
         time.month = 1;
         time.day_of_month = 1;
         return Array({CefV8Value::CreateDate(time), Str("x"),
                       cef_layer::testing::CreateScriptFunction(
                           "f", [](CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                   CefRefPtr<CefV8Value>&,
                                   CefRefPtr<CefV8Exception>&) { return true; })});
       },
       "[_,\"x\"]"},
      {"holes", [] { return CefV8Value::CreateArray(3); }, "[]"},
      {"nested empties",
       [] { return Array({Array({}), Array({Array({})})}); }, "[[],[[]]]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    browser_->sent.clear();
    PageCall("call_python_callback", {Num(3), row.array()});
    CefRefPtr<CefProcessMessage> message = OnlyMessage();
    ASSERT_TRUE(message);
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    ASSERT_EQ(arguments->GetSize(), 2u);
    EXPECT_EQ(arguments->GetInt(0), 3);
    EXPECT_EQ(Describe(arguments->GetList(1)), row.expected);
  }
}

TEST_F(BridgeTest, AcceptedCallbackIds) {
  struct Row {
    CefRefPtr<CefV8Value> id;
    int expected;
  };
  const Row rows[] = {
      {Num(0), 0},
      {CefV8Value::CreateInt(7), 7},
      {CefV8Value::CreateUInt(12), 12},
      {Num(2147483647.0), 2147483647},
      {Num(-1), -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    browser_->sent.clear();
    PageCall("call_python_callback", {row.id, Array({Str("a")})});
    CefRefPtr<CefProcessMessage> message = OnlyMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetArgumentList()->GetType(0), VTYPE_INT);
    EXPECT_EQ(message->GetArgumentList()->GetInt(0), row.expected);
  }
}

// ---------------------------------------------------------------------------
// Refusals: nothing sent, false returned, the page sees undefined

TEST_F(BridgeTest, WrongArgumentsThroughTheWrappersSendNothing) {
  struct Row {
    const char* what;
    const char* wrapper;
    std::function<CefV8ValueList()> arguments;
  };
  const Row rows[] = {
      {"python(42)", "python", [] { return CefV8ValueList{Num(42)}; }},
      {"mel()", "mel", [] { return CefV8ValueList{}; }},
      {"mel(null)", "mel",
       [] { return CefV8ValueList{CefV8Value::CreateNull()}; }},
      {"mel(['ls'])", "mel", [] { return CefV8ValueList{Array({Str("ls")})}; }},
      {"python(true)", "python",
       [] { return CefV8ValueList{CefV8Value::CreateBool(true)}; }},
      {"callback('1', [])", "call_python_callback",
       [] { return CefV8ValueList{Str("1"), Array({})}; }},
      {"callback(1, 'x')", "call_python_callback",
       [] { return CefV8ValueList{Num(1), Str("x")}; }},
      {"callback(7.5, [])", "call_python_callback",
       [] { return CefV8ValueList{Num(7.5), Array({})}; }},
      {"callback(4294967295, [])", "call_python_callback",
       [] {
         return CefV8ValueList{CefV8Value::CreateUInt(4294967295u), Array({})};
       }},
      {"callback(2147483648, [])", "call_python_callback",
       [] { return CefV8ValueList{Num(2147483648.0), Array({})}; }},
      {"callback(NaN, [])", "call_python_callback",
       [] { return CefV8ValueList{Num(NAN), Array({})}; }},
      {"callback(1, {})", "call_python_callback",
       [] {
         return CefV8ValueList{Num(1),
                               CefV8Value::CreateObject(nullptr, nullptr)};
       }},
      {"callback(1, null)", "call_python_callback",
       [] { return CefV8ValueList{Num(1), CefV8Value::CreateNull()}; }},
      {"callback(1)", "call_python_callback",
       [] { return CefV8ValueList{Num(1)}; }},
      {"callback()", "call_python_callback", [] { return CefV8ValueList{}; }},
      {"callback(true, [])", "call_python_callback",
       [] { return CefV8ValueList{CefV8Value::CreateBool(true), Array({})}; }},
      {"callback([1], [])", "call_python_callback",
       [] { return CefV8ValueList{Array({Num(1)}), Array({})}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PageCall(row.wrapper, row.arguments());
    EXPECT_TRUE(browser_->sent.empty());
  }
}

TEST_F(BridgeTest, WrongCountsAndUnknownNamesAreRefused) {
  struct Row {
    const char* name;
    std::function<CefV8ValueList()> arguments;
  };
  const Row rows[] = {
      {"mel", [] { return CefV8ValueList{}; }},
      {"mel", [] { return CefV8ValueList{Str("a"), Str("b")}; }},
      {"python", [] { return CefV8ValueList{Str("a"), Str("b")}; }},
      {"python", [] { return CefV8ValueList{nullptr}; }},
      {"call_python_callback", [] { return CefV8ValueList{Num(1)}; }},
      {"call_python_callback",
       [] { return CefV8ValueList{Num(1), Array({}), Array({})}; }},
      {"call_python_callback", [] { return CefV8ValueList{nullptr, nullptr}; }},
      {"Mel", [] { return CefV8ValueList{Str("ls")}; }},
      {"MEL", [] { return CefV8ValueList{Str("ls")}; }},
      {"mel ", [] { return CefV8ValueList{Str("ls")}; }},
      {"Python", [] { return CefV8ValueList{Str("x")}; }},
      {"callPythonCallback", [] { return CefV8ValueList{Num(1), Array({})}; }},
      {"eval", [] { return CefV8ValueList{Str("x")}; }},
      {"", [] { return CefV8ValueList{Str("x")}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.name + "'");
    const CefV8ValueList arguments = row.arguments();
    EXPECT_FALSE(Execute(row.name, arguments));
    bool has_null = false;
    for (const CefRefPtr<CefV8Value>& argument : arguments)
      has_null = has_null || !argument;
    if (!has_null)  // the script layer refuses null arguments itself
      CallNative(context_, row.name, arguments);
    EXPECT_TRUE(browser_->sent.empty());
  }
  // The accepted forms, directly, for contrast.
  EXPECT_TRUE(Execute("mel", {Str("ls")}));
  EXPECT_TRUE(Execute("python", {Str("x")}));
  EXPECT_TRUE(Execute("call_python_callback", {Num(1), Array({})}));
  EXPECT_EQ(browser_->sent.size(), 3u);
}

TEST_F(BridgeTest, InnerFrameSendsThroughItsOwnBrowser) {
  CefRefPtr<FakeBrowser> other = new FakeBrowser(2);
  CefRefPtr<CefFrame> inner =
      new FakeFrame("client://internal/panel/inner.html", other.get(), false);
  CefRefPtr<CefV8Context> inner_context = CreateContext(other.get(), inner);
  contexts_.push_back(inner_context);
  {
    ScopedEnteredContext entered(inner_context);
    CallNative(inner_context, "mel", {Str("from inner")});
  }
  EXPECT_TRUE(browser_->sent.empty());
  CefRefPtr<CefProcessMessage> message = OnlyMessage(other.get());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->GetArgumentList()->GetString(0).ToString(), "from inner");
}

TEST_F(BridgeTest, MessagesLeaveInCallOrder) {
  PageCall("mel", {Str("1")});
  PageCall("python", {Str("2")});
  PageCall("call_python_callback", {Num(3), Array({})});
  PageCall("mel", {Str("4")});
  ASSERT_EQ(browser_->sent.size(), 4u);
  const char* names[] = {"ExecuteMayaMel", "ExecuteMayaPython",
                         "ExecuteCallPythonCallback", "ExecuteMayaMel"};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(browser_->sent[i].message->GetName().ToString(), names[i]);
  ASSERT_NE(zarvel::FindBridgeCallByJsName("mel"), nullptr);
  ASSERT_NE(zarvel::FindBridgeCallByJsName("python"), nullptr);
  ASSERT_NE(zarvel::FindBridgeCallByJsName("call_python_callback"), nullptr);
  EXPECT_STREQ(zarvel::FindBridgeCallByJsName("mel")->message,
               "ExecuteMayaMel");
  EXPECT_STREQ(zarvel::FindBridgeCallByJsName("python")->message,
               "ExecuteMayaPython");
  EXPECT_STREQ(zarvel::FindBridgeCallByJsName("call_python_callback")->message,
               "ExecuteCallPythonCallback");
}

// ---------------------------------------------------------------------------
// The size of one call

TEST(MessageSizeTest, Utf8LengthCountsAsTheEncodingDoes) {
  const std::string texts[] = {
      "", "abc", "caf\xC3\xA9", "\xE2\x82\xAC 5",
      "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E",  // beyond the BMP
      std::string("nul\0inside", 11)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(zarvel::Utf8Length(CefString(text)), text.size());
  }
  // A lone surrogate becomes one replacement character: 3 bytes.
  const char16 lone[] = {'a', 0xD800, 'b'};
  EXPECT_EQ(zarvel::Utf8Length(CefString(lone, 3, true)), 5u);
}

// The bound is on UTF-8 bytes, not on the page's UTF-16 units: 2-byte
// characters reach it at half as many units.
TEST_F(BridgeTest, CallsLargerThanTheMessageLimitSendNothing) {
  const size_t limit = zarvel::kMaxPageMessageBytes;
  std::string at_limit;
  at_limit.reserve(limit + 1);
  for (size_t i = 0; i < limit / 2; ++i)
    at_limit += "\xC3\xA9";
  PageCall("mel", {Str(at_limit)});
  EXPECT_EQ(browser_->sent.size(), 1u);
  browser_->sent.clear();
  at_limit += "a";
  PageCall("python", {Str(at_limit)});
  PageCall("call_python_callback", {Num(1), Array({Str(at_limit)})});
  EXPECT_EQ(browser_->sent.size(), 0u);
}

// Strings count their UTF-8 bytes, every other element 8, at any depth.
TEST_F(BridgeTest, TheSizeCountsStringsAndEveryOtherElement) {
  const std::string ten = "0123456789";
  std::string twenty_two_byte_chars;
  for (int i = 0; i < 20; ++i)
    twenty_two_byte_chars += "\xC3\xA9";
  struct Row {
    const char* what;
    CefRefPtr<CefV8Value> array;
    bool within;  // 40 bytes
  };
  const Row rows[] = {
      {"10 + 8 + 10 + 8", Array({Str(ten), Num(1), Str(ten), Num(2)}), true},
      {"one more number", Array({Str(ten), Num(1), Str(ten), Num(2), Num(3)}),
       false},
      {"an inner array counts 8 and its own elements",
       Array({Str(ten), Array({Str(ten), Num(1)})}), true},
      {"over inside the inner array",
       Array({Str(ten), Array({Str(ten), Num(1), Num(2)})}), false},
      {"skipped elements count too",
       Array({Str(ten), Str(ten), Num(0.5), CefV8Value::CreateUndefined(),
              CefV8Value::CreateNull()}),
       false},
      {"40 bytes in 20 characters", Array({Str(twenty_two_byte_chars)}), true},
      {"42 bytes in 21 characters",
       Array({Str(twenty_two_byte_chars + "\xC3\xA9")}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    EXPECT_EQ(zarvel::ConvertV8ArrayToListWithin(row.array, list, 40),
              row.within);
  }
}

// ---------------------------------------------------------------------------
// The origin rule

TEST_F(BridgeTest, OnlyToolPagesWithToolPagesEnteredMaySend) {
  struct Row {
    const char* current;  // URL of the function's frame
    const char* entered;  // URL of the frame whose script started the call
    bool sent;
  };
  const Row rows[] = {
      {kToolPage, kToolPage, true},
      {"client://internal/panel.html", kToolPage, true},
      {"CLIENT://internal/panel.html", "Client://zarvel/x.zarvel/a.html", true},
      {"http://example.com/", "http://example.com/", false},
      {"https://example.com/", "https://example.com/", false},
      {"file:///C:/tools/index.html", "file:///C:/tools/index.html", false},
      {"about:blank", "about:blank", false},
      {"chrome-devtools://devtools/bundled/inspector.html",
       "chrome-devtools://devtools/bundled/inspector.html", false},
      {"clientx://zarvel/index.html", "clientx://zarvel/index.html", false},
      // A tool page's function reached from a foreign frame, and the
      // reverse.
      {kToolPage, "http://example.com/", false},
      {kToolPage, "about:blank", false},
      {"http://example.com/", kToolPage, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.current) + " entered from " + row.entered);
    browser_->sent.clear();
    CefRefPtr<CefV8Context> current = NewContext(browser_.get(), row.current);
    CefRefPtr<CefV8Context> entered = NewContext(browser_.get(), row.entered);
    {
      ScopedEnteredContext scope(entered);
      ASSERT_TRUE(CefV8Context::GetEnteredContext()->IsSame(entered));
      CallNative(current, "mel", {Str("ls")});
      CallNative(current, "python", {Str("x")});
      ASSERT_TRUE(current->Enter());
      CefRefPtr<CefV8Value> array = Array({Num(1)});
      ASSERT_TRUE(current->Exit());
      CallNative(current, "call_python_callback", {Num(1), array});
    }
    EXPECT_EQ(browser_->sent.size(), row.sent ? 3u : 0u);
  }
}

TEST_F(BridgeTest, EachCallChecksTheUrlItsFramesShowThen) {
  // The same frames, navigated between calls: a URL that was a tool
  // page's once lets nothing else through later, for either context.
  struct Row {
    const char* current;
    const char* entered;  // null: the current context's own script
    bool sent;
  };
  const Row rows[] = {
      {kToolPage, nullptr, true},
      {"http://example.com/", nullptr, false},
      {kToolPage, nullptr, true},
      {"client://zarvel.example.com/x.zarvel/a.html", nullptr, false},
      {"client://internal/panel.html", nullptr, true},
      {kToolPage, kToolPage, true},
      {kToolPage, "http://example.com/", false},
      {kToolPage, "client://internal/panel.html", true},
      {kToolPage, "about:blank", false},
      {"about:blank", kToolPage, false},
      {kToolPage, kToolPage, true},
  };
  CefRefPtr<FakeFrame> current_frame = new FakeFrame(kToolPage, browser_, true);
  CefRefPtr<FakeFrame> entered_frame =
      new FakeFrame(kToolPage, browser_, false);
  CefRefPtr<CefV8Context> current =
      CreateContext(browser_.get(), current_frame);
  CefRefPtr<CefV8Context> entered =
      CreateContext(browser_.get(), entered_frame);
  contexts_.push_back(current);
  contexts_.push_back(entered);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.current) + " entered from " +
                 (row.entered ? row.entered : "itself"));
    browser_->sent.clear();
    current_frame->SetURL(row.current);
    if (row.entered)
      entered_frame->SetURL(row.entered);
    ScopedEnteredContext scope(row.entered ? entered : current);
    CallNative(current, "mel", {Str("ls")});
    CallNative(current, "python", {Str("x")});
    EXPECT_EQ(browser_->sent.size(), row.sent ? 2u : 0u);
  }
}

TEST_F(BridgeTest, ContextWithoutBrowserOrFrameSendsNothing) {
  struct Row {
    const char* what;
    bool with_browser;
    bool with_frame;
  };
  const Row rows[] = {
      {"no browser", false, true},
      {"no frame", true, false},
      {"neither", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CefRefPtr<CefBrowser> browser;
    if (row.with_browser)
      browser = browser_.get();
    CefRefPtr<CefV8Context> context =
        NewContext(browser, kToolPage, row.with_frame);
    ScopedEnteredContext scope(context);
    CallNative(context, "mel", {Str("ls")});
    EXPECT_FALSE(Execute("mel", {Str("ls")}));
  }
  EXPECT_TRUE(browser_->sent.empty());
}

TEST_F(BridgeTest, NoContextAtAllSendsNothing) {
  entered_.reset();
  ASSERT_FALSE(CefV8Context::InContext());
  EXPECT_FALSE(Execute("mel", {Str("ls")}));
  EXPECT_FALSE(Execute("call_python_callback",
                       {Num(1), CefV8Value::CreateNull()}));
  EXPECT_TRUE(browser_->sent.empty());
}

TEST_F(BridgeTest, ReleasedToolPageSendsNothing) {
  CefRefPtr<CefV8Context> context = NewContext(browser_.get(), kToolPage);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> function =
      CefV8Value::CreateFunction("mel", handler_.get());
  ASSERT_TRUE(context->Exit());
  ReleaseContext(context);
  CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, {Str("x")});
  EXPECT_TRUE(!result || result->IsUndefined());
  EXPECT_TRUE(browser_->sent.empty());
}

// ---------------------------------------------------------------------------
// Array conversion bounds

// A chain of |levels| arrays: level n holds the string "n" and, below the
// last level, the next array.
CefRefPtr<CefV8Value> Chain(int levels) {
  CefRefPtr<CefV8Value> inner;
  for (int level = levels; level >= 1; --level) {
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(0);
    array->SetValue(0, Str(std::to_string(level)));
    if (inner)
      array->SetValue(1, inner);
    inner = array;
  }
  return inner;
}

// How many levels of the converted chain arrived intact.
int ChainDepth(CefRefPtr<CefListValue> list) {
  int depth = 0;
  while (list && list->GetSize() >= 1 &&
         list->GetString(0).ToString() == std::to_string(depth + 1)) {
    ++depth;
    if (list->GetSize() < 2 || list->GetType(1) != VTYPE_LIST)
      break;
    list = list->GetList(1);
  }
  return depth;
}

TEST_F(BridgeTest, NestingIsFollowedToTheBoundAndNoFurther) {
  EXPECT_EQ(zarvel::kMaxArrayNesting, 64);
  struct Row {
    int levels;
    int expected_depth;
  };
  const Row rows[] = {{1, 1}, {2, 2}, {63, 63}, {64, 64}, {65, 64},
                      {1000, 64}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.levels);
    CefRefPtr<CefListValue> list = CefListValue::Create();
    ConvertV8ArrayToList(Chain(row.levels), list);
    EXPECT_EQ(ChainDepth(list), row.expected_depth);
    // The deepest list kept holds its string and nothing at index 1.
    CefRefPtr<CefListValue> deepest = list;
    for (int i = 1; i < row.expected_depth; ++i)
      deepest = deepest->GetList(1);
    EXPECT_EQ(deepest->GetSize(), 1u);
  }
  // Through a page call as well.
  PageCall("call_python_callback", {Num(9), Chain(5000)});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(ChainDepth(message->GetArgumentList()->GetList(1)), 64);
}

TEST_F(BridgeTest, ArraysContainingThemselvesAreCut) {
  // a = [1, a, "z"]
  CefRefPtr<CefV8Value> self = Array({Num(1)});
  self->SetValue(1, self);
  self->SetValue(2, Str("z"));
  EXPECT_EQ(Convert(self), "[1,_,\"z\"]");

  // a = [b], b = ["b", a, [a]]
  CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(0);
  CefRefPtr<CefV8Value> b = Array({Str("b")});
  a->SetValue(0, b);
  b->SetValue(1, a);
  b->SetValue(2, Array({a, Num(2)}));
  EXPECT_EQ(Convert(a), "[[\"b\",_,[_,2]]]");

  // The same array twice side by side is no cycle.
  CefRefPtr<CefV8Value> shared = Array({Num(7)});
  EXPECT_EQ(Convert(Array({shared, shared, Array({shared})})),
            "[[7],[7],[[7]]]");

  PageCall("call_python_callback", {Num(1), self});
  CefRefPtr<CefProcessMessage> message = OnlyMessage();
  ASSERT_TRUE(message);
  EXPECT_EQ(Describe(message->GetArgumentList()->GetList(1)), "[1,_,\"z\"]");

  // The contexts' release breaks the script-side cycles.
}

// Counts the integers anywhere in a converted list.
size_t CountInts(CefRefPtr<CefListValue> list) {
  size_t count = 0;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) == VTYPE_INT)
      ++count;
    else if (list->GetType(i) == VTYPE_LIST)
      count += CountInts(list->GetList(i));
  }
  return count;
}

TEST_F(BridgeTest, SharedArraysAlongEveryLevelStayWithinTheElementBudget) {
  // level 40 = [1, 1]; level n = [level n+1, level n+1]: 2^40 integers if
  // followed in full. The budget ends the walk instead.
  CefRefPtr<CefV8Value> level = Array({Num(1), Num(1)});
  for (int n = 39; n >= 1; --n)
    level = Array({level, level});
  CefRefPtr<CefListValue> list = CefListValue::Create();
  ConvertV8ArrayToList(level, list);
  const size_t ints = CountInts(list);
  EXPECT_GT(ints, 0u);
  EXPECT_LT(ints, static_cast<size_t>(zarvel::kMaxConvertedElements));
  // The walk is depth first: the first branch arrived whole.
  CefRefPtr<CefListValue> first = list;
  for (int n = 1; n < 40; ++n) {
    ASSERT_EQ(first->GetType(0), VTYPE_LIST) << "level " << n;
    first = first->GetList(0);
  }
  EXPECT_EQ(Describe(first), "[1,1]");
}

TEST_F(BridgeTest, ElementsPastTheBudgetAreSkipped) {
  const int length = zarvel::kMaxConvertedElements + 3;
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(length);
  array->SetValue(0, Num(10));
  array->SetValue(zarvel::kMaxConvertedElements - 1, Num(11));
  array->SetValue(zarvel::kMaxConvertedElements, Num(12));
  array->SetValue(length - 1, Num(13));
  CefRefPtr<CefListValue> list = CefListValue::Create();
  ConvertV8ArrayToList(array, list);
  ASSERT_EQ(list->GetSize(),
            static_cast<size_t>(zarvel::kMaxConvertedElements));
  EXPECT_EQ(list->GetInt(0), 10);
  EXPECT_EQ(list->GetInt(zarvel::kMaxConvertedElements - 1), 11);
  EXPECT_EQ(CountInts(list), 2u);
}

TEST_F(BridgeTest, ConversionIgnoresBadInput) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  ConvertV8ArrayToList(nullptr, list);
  ConvertV8ArrayToList(Str("not an array"), list);
  ConvertV8ArrayToList(CefV8Value::CreateObject(nullptr, nullptr), list);
  EXPECT_EQ(list->GetSize(), 0u);
  CefRefPtr<CefListValue> none;
  ConvertV8ArrayToList(Array({Num(1)}), none);
  EXPECT_FALSE(none);
}

}  // namespace

// Each generated row, called through its wrapper with arguments of its
// shape, sends its own message with the shape's layout.
TEST_F(BridgeTest, EachRowSendsItsMessageWithItsShape) {
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    const zarvel::BridgeCall& row = zarvel::kBridgeCalls[i];
    if (row.extension == zarvel::BridgeExtension::kInvoke)
      continue;  // InvokeHandler's (test_invoke_handler.cpp)
    SCOPED_TRACE(row.js_name);
    browser_->sent.clear();
    const std::string shape = row.shape;
    if (shape == "TextCall") {
      PageCall(row.js_name, {Str("t")});
    } else if (shape == "CallbackCall") {
      ASSERT_TRUE(context_->Enter());
      CefRefPtr<CefV8Value> array = Array({Str("x")});
      ASSERT_TRUE(context_->Exit());
      PageCall(row.js_name, {Num(4), array});
    } else {
      FAIL() << "a shape this test does not know: " << shape;
    }
    CefRefPtr<CefProcessMessage> message = OnlyMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->GetName().ToString(), row.message);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    if (shape == "TextCall") {
      ASSERT_EQ(list->GetSize(), 1u);
      EXPECT_EQ(list->GetString(0).ToString(), "t");
    } else {
      ASSERT_EQ(list->GetSize(), 2u);
      EXPECT_EQ(list->GetInt(0), 4);
      ASSERT_EQ(list->GetType(1), VTYPE_LIST);
      EXPECT_EQ(list->GetList(1)->GetString(0).ToString(), "x");
    }
  }
}
