// app/common/maya_extension.h: the fixed "v8/maya" script text and the
// wrappers it gives the page.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/maya_extension.h"
#include "extension_wrappers.h"

namespace {

using app_test::ReadWrappers;
using app_test::Wrapper;


TEST(ExtensionCodeTest, IsTheFourteenPiecesJoinedWithTheirBlanks) {
  struct Piece {
    int blanks;
    const char* text;
  };
  const Piece pieces[] = {
      {0, "var maya;if (!maya)"},
      {4, "maya = {};(function() {"},
      {4, "maya.mel = function(text) {"},
      {8, "native function mel();"},
      {8, "return mel(text);"},
      {4, "};"},
      {4, "maya.python = function(text) {"},
      {8, "native function python();"},
      {8, "return python(text);"},
      {4, "};"},
      {4, "maya.call_python_callback = function(callback_id, args) {"},
      {8, "native function call_python_callback();"},
      {8, "return call_python_callback(callback_id, args);"},
      {4, "};})();;"},
  };
  std::string expected;
  for (const Piece& piece : pieces)
    expected += std::string(piece.blanks, ' ') + piece.text;
  const std::string code = zarvel::kMayaExtensionCode;
  EXPECT_EQ(expected.size(), 414u);
  EXPECT_EQ(code.size(), 414u);
  EXPECT_EQ(code, expected);
  EXPECT_EQ(code.find_first_of("\r\n\t"), std::string::npos);
  EXPECT_STREQ(zarvel::kMayaExtensionName, "v8/maya");
}

TEST(ExtensionCodeTest, WrappersPassExactlyTheirOwnParameters) {
  const std::map<std::string, Wrapper> wrappers =
      ReadWrappers(zarvel::kMayaExtensionCode);
  ASSERT_EQ(wrappers.size(), 3u);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"mel", {"text"}},
      {"python", {"text"}},
      {"call_python_callback", {"callback_id", "args"}},
  };
  for (const auto& row : expected) {
    SCOPED_TRACE(row.first);
    ASSERT_EQ(wrappers.count(row.first), 1u);
    const Wrapper& wrapper = wrappers.at(row.first);
    EXPECT_EQ(wrapper.native_name, row.first);
    EXPECT_EQ(wrapper.parameters, row.second);
    EXPECT_EQ(wrapper.forwarded, row.second);
  }
}

}  // namespace
