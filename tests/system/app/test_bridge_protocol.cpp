// app/common/bridge_protocol.h: the call table against the extensions'
// script text, and each message shape's codec.
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/bridge_protocol.h"
#include "app/common/invoke_extension.h"
#include "app/common/maya_extension.h"
#include "extension_wrappers.h"
#include "include/cef_values.h"

namespace {

using app_test::ReadWrappers;
using app_test::Wrapper;

// The call table (app/common/bridge_protocol.h) against the extension

// The wrapper parameters each generated shape gives the page.
std::vector<std::string> ParametersOf(const std::string& shape) {
  if (shape == "TextCall")
    return {"text"};
  if (shape == "CallbackCall")
    return {"callback_id", "args"};
  ADD_FAILURE() << "a shape with no known wrapper parameters: " << shape;
  return {};
}

// The script text that defines a row's function.
std::string ExtensionCodeOf(const zarvel::BridgeCall& row) {
  switch (row.extension) {
    case zarvel::BridgeExtension::kMaya:
      return zarvel::kMayaExtensionCode;
    case zarvel::BridgeExtension::kInvoke:
      return zarvel::kInvokeExtensionCode;
    case zarvel::BridgeExtension::kCalls:
      return zarvel::kCallsExtensionCode;
  }
  return std::string();
}

TEST(CallTableTest, EveryRowHasItsWrapperAndEveryWrapperItsRow) {
  ASSERT_GT(zarvel::kBridgeCallCount, 0u);
  // The generated extensions: exactly their rows' wrappers.
  std::map<std::string, std::set<std::string>> rows_of;
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    const zarvel::BridgeCall& row = zarvel::kBridgeCalls[i];
    SCOPED_TRACE(row.js_name);
    const std::string code = ExtensionCodeOf(row);
    // Each native function is declared once, in its own extension only.
    const std::string native = std::string("native function ") + row.js_name + "();";
    ASSERT_NE(code.find(native), std::string::npos);
    EXPECT_EQ(code.find(native, code.find(native) + 1), std::string::npos);
    if (row.extension == zarvel::BridgeExtension::kInvoke)
      continue;  // written by hand: it answers with a promise
    rows_of[code].insert(row.js_name);
    const std::map<std::string, Wrapper> wrappers = ReadWrappers(code);
    ASSERT_EQ(wrappers.count(row.js_name), 1u) << "no wrapper for the row";
    const Wrapper& wrapper = wrappers.at(row.js_name);
    EXPECT_EQ(wrapper.native_name, row.js_name);
    EXPECT_EQ(wrapper.parameters, ParametersOf(row.shape));
    EXPECT_EQ(wrapper.forwarded, ParametersOf(row.shape));
  }
  const std::string generated[] = {zarvel::kMayaExtensionCode,
                                   zarvel::kCallsExtensionCode};
  for (const std::string& code : generated) {
    const std::regex native(R"(native function (\w+)\(\);)");
    std::set<std::string> declared;
    for (std::sregex_iterator it(code.begin(), code.end(), native), end;
         it != end; ++it) {
      declared.insert((*it)[1].str());
    }
    EXPECT_EQ(declared, rows_of[code]) << code;
    EXPECT_EQ(ReadWrappers(code).size(), rows_of[code].size());
  }
  EXPECT_EQ(zarvel::kHasCallsExtension, !rows_of[zarvel::kCallsExtensionCode].empty());
  EXPECT_STREQ(zarvel::kCallsExtensionName, "v8/maya_calls");
}

TEST(CallTableTest, NamesAreUniqueAndFoundOnlyExactly) {
  std::set<std::string> js_names;
  std::set<std::string> messages;
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    const zarvel::BridgeCall& row = zarvel::kBridgeCalls[i];
    SCOPED_TRACE(row.js_name);
    EXPECT_TRUE(js_names.insert(row.js_name).second);
    EXPECT_TRUE(messages.insert(row.message).second);
    EXPECT_EQ(zarvel::FindBridgeCallByJsName(row.js_name), &row);
    EXPECT_EQ(zarvel::FindBridgeCallByMessage(row.message), &row);

    std::string lowered = row.message;
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
    const std::string near_messages[] = {lowered, std::string(row.message) + " ",
                                         std::string(row.message) + "X",
                                         std::string(" ") + row.message,
                                         row.js_name};
    for (const std::string& name : near_messages)
      EXPECT_EQ(zarvel::FindBridgeCallByMessage(name), nullptr) << name;
    std::string upper = row.js_name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    const std::string near_js_names[] = {upper, std::string(row.js_name) + " ",
                                         std::string(row.js_name) + "_",
                                         row.message};
    for (const std::string& name : near_js_names)
      EXPECT_EQ(zarvel::FindBridgeCallByJsName(name), nullptr) << name;
  }
  EXPECT_EQ(zarvel::FindBridgeCallByJsName(""), nullptr);
  EXPECT_EQ(zarvel::FindBridgeCallByMessage(""), nullptr);
}


// ---------------------------------------------------------------------------
// The codecs

using List = CefRefPtr<CefListValue>;

const CefValueType kAllTypes[] = {VTYPE_NULL,   VTYPE_BOOL,   VTYPE_INT,
                                  VTYPE_DOUBLE, VTYPE_STRING, VTYPE_BINARY,
                                  VTYPE_DICTIONARY, VTYPE_LIST};

// Puts a value of |type| at |index|.
void SetOfType(List list, size_t index, CefValueType type) {
  const char bytes[] = {1, 2};
  switch (type) {
    case VTYPE_NULL: list->SetNull(index); break;
    case VTYPE_BOOL: list->SetBool(index, true); break;
    case VTYPE_INT: list->SetInt(index, 1); break;
    case VTYPE_DOUBLE: list->SetDouble(index, 1.0); break;
    case VTYPE_STRING: list->SetString(index, "1"); break;
    case VTYPE_BINARY:
      list->SetBinary(index, CefBinaryValue::Create(bytes, sizeof(bytes)));
      break;
    case VTYPE_DICTIONARY:
      list->SetDictionary(index, CefDictionaryValue::Create());
      break;
    case VTYPE_LIST: list->SetList(index, CefListValue::Create()); break;
    default: ADD_FAILURE() << "no value of type " << type;
  }
}

// Decode accepts |sample|'s own encoding and refuses a null list, an empty
// one, the list cut before each of its indexes, and each index holding a
// value of any other type.
template <typename Shape>
void ExpectEveryBrokenLayoutRefused(const Shape& sample) {
  List valid = CefListValue::Create();
  zarvel::Encode(sample, valid);
  Shape decoded;
  ASSERT_TRUE(zarvel::Decode(valid, &decoded));
  EXPECT_FALSE(zarvel::Decode(List(), &decoded));
  EXPECT_FALSE(zarvel::Decode(CefListValue::Create(), &decoded));
  for (size_t i = 0; i < valid->GetSize(); ++i) {
    List cut = valid->Copy();
    ASSERT_TRUE(cut->SetSize(i));
    EXPECT_FALSE(zarvel::Decode(cut, &decoded)) << "cut before index " << i;
    for (CefValueType type : kAllTypes) {
      if (type == valid->GetType(i))
        continue;
      List wrong = valid->Copy();
      SetOfType(wrong, i, type);
      ASSERT_EQ(wrong->GetType(i), type);
      EXPECT_FALSE(zarvel::Decode(wrong, &decoded))
          << "index " << i << " of type " << type;
    }
  }
}

// Encodes |value| and decodes the list into a fresh struct.
template <typename Shape>
Shape RoundTrip(const Shape& value) {
  List list = CefListValue::Create();
  zarvel::Encode(value, list);
  Shape decoded;
  EXPECT_TRUE(zarvel::Decode(list, &decoded));
  return decoded;
}

const char kNonAscii[] = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";

TEST(CodecTest, TextCallRoundTrips) {
  const std::string texts[] = {"", "sphere -r 2;", kNonAscii};
  for (const std::string& text : texts) {
    zarvel::TextCall call;
    call.text = text;
    EXPECT_EQ(RoundTrip(call).text.ToString(), text);
  }
}

// A fresh list each time: a list set into another is owned by it from then
// on, as CEF's values are.
List SampleArguments() {
  List arguments = CefListValue::Create();
  arguments->SetInt(0, 1);
  arguments->SetString(1, kNonAscii);
  List inner = CefListValue::Create();
  inner->SetBool(0, true);
  arguments->SetList(2, inner);
  return arguments;
}

TEST(CodecTest, CallbackCallRoundTrips) {
  const int ids[] = {0, 7, -1, INT32_MAX, INT32_MIN};
  for (int id : ids) {
    zarvel::CallbackCall call;
    call.callback_id = id;
    call.arguments = SampleArguments();
    const zarvel::CallbackCall decoded = RoundTrip(call);
    EXPECT_EQ(decoded.callback_id, id);
    ASSERT_TRUE(decoded.arguments);
    EXPECT_TRUE(decoded.arguments->IsEqual(SampleArguments()));
  }
  // No arguments travel as an empty list.
  zarvel::CallbackCall bare;
  bare.callback_id = 3;
  const zarvel::CallbackCall decoded = RoundTrip(bare);
  EXPECT_EQ(decoded.callback_id, 3);
  ASSERT_TRUE(decoded.arguments);
  EXPECT_EQ(decoded.arguments->GetSize(), 0u);
}

// The decoded arguments outlive the message and may be read on another
// thread: later changes to the message's list, at any depth, do not reach
// them.
TEST(CodecTest, CallbackCallDecodesADeepCopy) {
  List inner = CefListValue::Create();
  inner->SetInt(0, 3);
  List arguments = CefListValue::Create();
  arguments->SetString(0, "a");
  arguments->SetList(1, inner);
  zarvel::CallbackCall call;
  call.callback_id = 5;
  call.arguments = arguments;
  CefRefPtr<CefProcessMessage> message =
      zarvel::MakeMessage("ExecuteCallPythonCallback", call);
  zarvel::CallbackCall decoded;
  ASSERT_TRUE(zarvel::Decode(message->GetArgumentList(), &decoded));

  List own = message->GetArgumentList()->GetList(1);
  own->SetString(0, "changed");
  own->GetList(1)->SetInt(0, 99);
  own->SetInt(2, 4);
  message->GetArgumentList()->SetInt(0, 6);
  message = nullptr;
  own = nullptr;

  EXPECT_EQ(decoded.callback_id, 5);
  ASSERT_TRUE(decoded.arguments && decoded.arguments->IsValid());
  ASSERT_EQ(decoded.arguments->GetSize(), 2u);
  EXPECT_EQ(decoded.arguments->GetString(0).ToString(), "a");
  ASSERT_EQ(decoded.arguments->GetType(1), VTYPE_LIST);
  EXPECT_EQ(decoded.arguments->GetList(1)->GetInt(0), 3);
  EXPECT_FALSE(decoded.arguments->IsReadOnly());
}

TEST(CodecTest, InvokeCallRoundTrips) {
  // Frame ids travel as doubles: exact up to 2^53.
  const int64_t frame_ids[] = {0, 1, -1, int64_t(1) << 40,
                               (int64_t(1) << 53) - 1};
  for (int64_t frame_id : frame_ids) {
    zarvel::InvokeCall call;
    call.request_id = -12;
    call.name = kNonAscii;
    call.json = "[1,\"two\",{\"3\":null}]";
    call.frame_id = frame_id;
    const zarvel::InvokeCall decoded = RoundTrip(call);
    EXPECT_EQ(decoded.request_id, -12);
    EXPECT_EQ(decoded.name, call.name);
    EXPECT_EQ(decoded.json, call.json);
    EXPECT_EQ(decoded.frame_id, frame_id);
  }
}

TEST(CodecTest, InvokeAnswerRoundTrips) {
  const struct {
    bool ok;
    const char* text;
    const char* error_name;
  } rows[] = {
      {true, "{\"a\":[1,2]}", ""},
      {false, "name 'x' is not defined", "NameError"},
      {false, "", ""},
  };
  for (const auto& row : rows) {
    zarvel::InvokeAnswer answer;
    answer.request_id = 41;
    answer.frame_id = (int64_t(1) << 52) + 3;
    answer.ok = row.ok;
    answer.text = row.text;
    answer.error_name = row.error_name;
    const zarvel::InvokeAnswer decoded = RoundTrip(answer);
    EXPECT_EQ(decoded.request_id, 41);
    EXPECT_EQ(decoded.frame_id, answer.frame_id);
    EXPECT_EQ(decoded.ok, row.ok);
    EXPECT_EQ(decoded.text, row.text);
    EXPECT_EQ(decoded.error_name, row.error_name);
  }
}

TEST(CodecTest, HostEventRoundTrips) {
  zarvel::HostEvent event;
  event.name = kNonAscii;
  event.json = "{\"selection\":[\"pSphere1\"]}";
  const zarvel::HostEvent decoded = RoundTrip(event);
  EXPECT_EQ(decoded.name, event.name);
  EXPECT_EQ(decoded.json, event.json);
  zarvel::HostEvent empty;
  EXPECT_EQ(RoundTrip(empty).name, "");
}

TEST(CodecTest, EveryShapeRefusesEveryBrokenLayout) {
  {
    SCOPED_TRACE("TextCall");
    zarvel::TextCall call;
    call.text = "t";
    ExpectEveryBrokenLayoutRefused(call);
  }
  {
    SCOPED_TRACE("CallbackCall");
    zarvel::CallbackCall call;
    call.callback_id = 1;
    call.arguments = CefListValue::Create();
    ExpectEveryBrokenLayoutRefused(call);
  }
  {
    SCOPED_TRACE("InvokeCall");
    zarvel::InvokeCall call;
    call.request_id = 1;
    call.name = "n";
    call.json = "[]";
    call.frame_id = 2;
    ExpectEveryBrokenLayoutRefused(call);
  }
  {
    SCOPED_TRACE("InvokeAnswer");
    zarvel::InvokeAnswer answer;
    answer.request_id = 1;
    answer.frame_id = 2;
    answer.ok = true;
    answer.text = "null";
    ExpectEveryBrokenLayoutRefused(answer);
  }
  {
    SCOPED_TRACE("HostEvent");
    zarvel::HostEvent event;
    event.name = "e";
    event.json = "{}";
    ExpectEveryBrokenLayoutRefused(event);
  }
}

}  // namespace
