// app/common/bridge_protocol.h: the call table against the extensions'
// script text.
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


}  // namespace
