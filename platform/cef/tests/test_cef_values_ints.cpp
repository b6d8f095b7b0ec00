// A list whose items are all integers keeps them bare, and travels so in
// the byte form of process messages; anything else turns it into nodes.
// Sequences of changes that cross between the two forms must leave what a
// plain model says, for every reader, for copies and after a round trip
// through the byte form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/values/values_internal.h"

namespace {

struct Op {
  char kind;  // 'i' int, 's' string, 'f' double, 'b' bool, 'n' null,
              // 'l' a list of two ints, 'z' SetSize, 'r' Remove, 'c' Clear,
              // 'm' |count| ints from |index| on
  int index;  // or the new size
  int value = 0;
  int count = 0;
};

struct IntsCase {
  const char* label;
  std::vector<Op> ops;
};

const IntsCase kCases[] = {
    {"ints-in-order-and-over-each-other",
     {{'i', 0, 5}, {'i', 1, -2147483647 - 1}, {'i', 2, 2147483647},
      {'i', 1, 0}}},
    {"a-string-joins-then-goes", {{'m', 0, 1, 50}, {'s', 50}, {'r', 50}}},
    {"a-double-over-an-int", {{'m', 0, 7, 20}, {'f', 3, 2}}},
    {"a-bool-null-and-list-after-ints",
     {{'i', 0, 1}, {'b', 1, 1}, {'n', 2}, {'l', 3, 4}, {'i', 4, 9}}},
    {"a-gap-pads-with-nulls", {{'i', 0, 1}, {'i', 4, 2}, {'i', 2, 3}}},
    {"grow-and-shrink",
     {{'m', 0, 3, 10}, {'z', 4}, {'z', 6}, {'i', 6, 1}, {'z', 0},
      {'i', 0, 8}}},
    {"remove-from-the-ints", {{'m', 0, 0, 8}, {'r', 0}, {'r', 6}, {'r', 3}}},
    {"clear-then-ints-again",
     {{'m', 0, 0, 4}, {'s', 1}, {'c', 0}, {'m', 0, 100, 5}}},
    {"the-last-node-removed", {{'s', 0}, {'r', 0}, {'i', 0, 3}}},
    {"many-ints-then-a-list",
     {{'m', 0, -350000, 100000}, {'l', 100000, 1}, {'i', 99999, 4}}},
};

// The model: one description per item.
std::string Item(char kind, int value) {
  switch (kind) {
    case 'i':
      return std::to_string(value);
    case 's':
      return "\"s" + std::to_string(value) + "\"";
    case 'f':
      return std::to_string(value) + ".5";
    case 'b':
      return value ? "true" : "false";
    case 'l':
      return "[" + std::to_string(value) + "," + std::to_string(value + 1) +
             "]";
    default:
      return "null";
  }
}

// The list as the model describes it, read with the typed getters.
std::vector<std::string> Describe(CefRefPtr<CefListValue> list) {
  std::vector<std::string> items;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    switch (list->GetType(i)) {
      case VTYPE_INT:
        items.push_back(std::to_string(list->GetInt(i)));
        EXPECT_EQ(list->GetDouble(i), list->GetInt(i));
        EXPECT_EQ(list->GetValue(i)->GetInt(), list->GetInt(i));
        break;
      case VTYPE_STRING:
        items.push_back("\"" + list->GetString(i).ToString() + "\"");
        break;
      case VTYPE_DOUBLE:
        items.push_back(std::to_string(static_cast<int>(list->GetDouble(i))) +
                        ".5");
        break;
      case VTYPE_BOOL:
        items.push_back(list->GetBool(i) ? "true" : "false");
        break;
      case VTYPE_LIST: {
        CefRefPtr<CefListValue> inner = list->GetList(i);
        items.push_back("[" + std::to_string(inner->GetInt(0)) + "," +
                        std::to_string(inner->GetInt(1)) + "]");
        break;
      }
      case VTYPE_NULL:
        items.push_back("null");
        break;
      default:
        items.push_back("?");
    }
  }
  // Past the end: nothing, whatever the form.
  EXPECT_EQ(list->GetType(list->GetSize()), VTYPE_INVALID);
  EXPECT_EQ(list->GetInt(list->GetSize()), 0);
  EXPECT_FALSE(list->GetValue(list->GetSize()));
  return items;
}

class IntsTest : public ::testing::TestWithParam<IntsCase> {};

TEST_P(IntsTest, MatchesAPlainModel) {
  const IntsCase& row = GetParam();
  CefRefPtr<CefListValue> list = CefListValue::Create();
  std::vector<std::string> model;
  for (size_t step = 0; step < row.ops.size(); ++step) {
    const Op& op = row.ops[step];
    SCOPED_TRACE(std::string(row.label) + " step " + std::to_string(step));
    const size_t index = static_cast<size_t>(op.index);
    auto put = [&](char kind, int value) {
      if (model.size() <= index)
        model.resize(index + 1, "null");
      model[index] = Item(kind, value);
    };
    switch (op.kind) {
      case 'i':
        ASSERT_TRUE(list->SetInt(index, op.value));
        put('i', op.value);
        break;
      case 'm':
        for (int k = 0; k < op.count; ++k) {
          ASSERT_TRUE(list->SetInt(index + k, op.value + 7 * k));
          model.resize(std::max(model.size(), index + k + 1), "null");
          model[index + k] = Item('i', op.value + 7 * k);
        }
        break;
      case 's':
        ASSERT_TRUE(list->SetString(index, "s" + std::to_string(op.value)));
        put('s', op.value);
        break;
      case 'f':
        ASSERT_TRUE(list->SetDouble(index, op.value + 0.5));
        put('f', op.value);
        break;
      case 'b':
        ASSERT_TRUE(list->SetBool(index, op.value != 0));
        put('b', op.value);
        break;
      case 'n':
        ASSERT_TRUE(list->SetNull(index));
        put('n', 0);
        break;
      case 'l': {
        CefRefPtr<CefListValue> inner = CefListValue::Create();
        inner->SetInt(0, op.value);
        inner->SetInt(1, op.value + 1);
        ASSERT_TRUE(list->SetList(index, inner));
        put('l', op.value);
        break;
      }
      case 'z':
        ASSERT_TRUE(list->SetSize(index));
        model.resize(index, "null");
        break;
      case 'r':
        ASSERT_TRUE(list->Remove(index));
        model.erase(model.begin() + op.index);
        break;
      case 'c':
        ASSERT_TRUE(list->Clear());
        model.clear();
        break;
    }
    ASSERT_EQ(Describe(list), model);
    // Past the end nothing is removed.
    EXPECT_FALSE(list->Remove(model.size()));

    // A copy is equal and independent in both directions.
    CefRefPtr<CefListValue> copy = list->Copy();
    ASSERT_EQ(Describe(copy), model);
    EXPECT_TRUE(copy->IsEqual(list));
    ASSERT_TRUE(copy->SetString(0, "other"));
    EXPECT_FALSE(copy->IsEqual(list));
    ASSERT_EQ(Describe(list), model);

    // The byte form gives the same list back, read-only.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("m");
    ASSERT_TRUE(message->GetArgumentList()->SetList(0, list->Copy()));
    std::string bytes;
    ASSERT_TRUE(cef_layer::SerializeProcessMessage(message, &bytes));
    CefRefPtr<CefProcessMessage> back =
        cef_layer::DeserializeProcessMessage(bytes);
    ASSERT_TRUE(back);
    CefRefPtr<CefListValue> received = back->GetArgumentList()->GetList(0);
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->IsReadOnly());
    EXPECT_FALSE(received->SetInt(0, 1));
    ASSERT_EQ(Describe(received), model);
    EXPECT_TRUE(received->IsEqual(list));
  }
}

INSTANTIATE_TEST_SUITE_P(CefListValue, IntsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IntsCase>& info) {
                           std::string name = info.param.label;
                           for (char& c : name) {
                             if (c == '-')
                               c = '_';
                           }
                           return name;
                         });

// A message of ["n", [ints...]] in the byte form.
std::string IntsMessage(const std::vector<int>& ints) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("n");
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (size_t i = 0; i < ints.size(); ++i)
    list->SetInt(i, ints[i]);
  message->GetArgumentList()->SetList(0, list);
  std::string bytes;
  EXPECT_TRUE(cef_layer::SerializeProcessMessage(message, &bytes));
  return bytes;
}

TEST(CefListValueBytes, IntegersTakeFourBytesEachAndDamageIsRefused) {
  const std::string one = IntsMessage({7});
  const std::string many = IntsMessage(std::vector<int>(1000, -1));
  EXPECT_EQ(many.size() - one.size(), 999u * 4);

  // Every truncation and a trailing byte are refused, without crashing.
  const std::string bytes = IntsMessage({1, -2, 2147483647, -2147483647 - 1});
  ASSERT_TRUE(cef_layer::DeserializeProcessMessage(bytes));
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(cef_layer::DeserializeProcessMessage(bytes.substr(0, n))) << n;
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(bytes + "x"));

  // The list of integers starts after the name (u32 count, one unit) and
  // the argument list's type and count: its type byte, then its count.
  const size_t list_at = 4 + 2 + 1 + 4;
  std::string count_too_large = bytes;
  count_too_large[list_at + 1] = 5;
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(count_too_large));
  std::string huge_count = bytes;
  huge_count.replace(list_at + 1, 4, "\xff\xff\xff\x7f", 4);
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(huge_count));
  // An empty list travels as a plain list; a list of no integers in the
  // integer form is damage.
  std::string empty = IntsMessage({7});
  empty.replace(list_at + 1, 8, std::string("\0\0\0\0", 4));
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(empty));
}

}  // namespace
