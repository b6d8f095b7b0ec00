// Indexed properties of the layer's script values live in a contiguous run
// from index 0 plus a map for indices past it. Sequences of writes,
// deletions and truncations, in orders that cross between the two, must
// leave exactly what a plain index -> value model says.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"

namespace {

using cef_layer::testing::CreateContext;
using cef_layer::testing::ReleaseContext;

// The stored value is not part of an op. The test numbers its writes itself, so a row only has to
// describe the order of operations.
struct Op {
  char kind;  // 's' set, 'd' delete, 't' truncate (set "length")
  int index;  // or the new length
};

struct StorageCase {
  const char* label;
  // Object rows hold no 't' op and skip the length check, because array length has no meaning for
  // a plain object.
  bool object;  // a plain object instead of an array
  std::vector<Op> ops;
};

// Each row aims at one crossing between run and map. In "truncate-inside-the-run-and-past-it" the
// writes give length 10, truncating to 8 drops index 9 but keeps 7, truncating to 2 leaves 0 and
// 1, and the last two writes bring the length to 4.
const StorageCase kCases[] = {
    {"in-order", false, {{'s', 0}, {'s', 1}, {'s', 2}, {'s', 3}}},
    {"backwards-then-the-gap-closes", false,
     {{'s', 5}, {'s', 4}, {'s', 3}, {'s', 1}, {'s', 2}, {'s', 0}}},
    {"far-index-then-dense-run-reaches-it", false,
     {{'s', 3}, {'s', 0}, {'s', 1}, {'s', 2}, {'s', 4}, {'s', 1000000}}},
    {"holes-inside-the-run", false,
     {{'s', 0}, {'s', 1}, {'s', 2}, {'s', 3}, {'d', 1}, {'d', 3}, {'s', 1},
      {'d', 0}}},
    {"truncate-inside-the-run-and-past-it", false,
     {{'s', 0}, {'s', 1}, {'s', 2}, {'s', 9}, {'s', 7}, {'t', 8}, {'t', 2},
      {'s', 2}, {'s', 3}}},
    {"truncate-to-zero-then-grow", false,
     {{'s', 0}, {'s', 1}, {'s', 5}, {'t', 0}, {'s', 1}, {'s', 0}, {'s', 2}}},
    {"overwrite-in-run-and-map", false,
     {{'s', 0}, {'s', 8}, {'s', 0}, {'s', 8}, {'d', 8}, {'s', 8}}},
    {"object-with-index-keys", true,
     {{'s', 2}, {'s', 0}, {'s', 1}, {'d', 0}, {'s', 40}, {'s', 3}}},
};

class StorageTest : public ::testing::TestWithParam<StorageCase> {
 protected:
  // CEF creates arrays and objects only inside an entered context, so this must come before the
  // test body.
  void SetUp() override {
    context_ = CreateContext(nullptr, nullptr);
    ASSERT_TRUE(context_ && context_->Enter());
  }
  void TearDown() override {
    context_->Exit();
    ReleaseContext(context_);
  }
  CefRefPtr<CefV8Context> context_;
};

TEST_P(StorageTest, MatchesAPlainModel) {
  const StorageCase& row = GetParam();
  CefRefPtr<CefV8Value> value =
      row.object ? CefV8Value::CreateObject(nullptr, nullptr)
                 : CefV8Value::CreateArray(0);
  ASSERT_TRUE(value);
  std::map<int, int> model;  // index -> the int stored
  int length = 0;
  // Every write gets a new number, so a stale element left in either store cannot pass for the
  // current one.
  int stamp = 100;
  // Highest index named so far, even by a delete or truncate. Probing two past it also checks that
  // nothing appears beyond the end.
  int highest = 0;
  for (size_t step = 0; step < row.ops.size(); ++step) {
    const Op& op = row.ops[step];
    highest = std::max(highest, op.index);
    if (op.kind == 's') {
      ASSERT_TRUE(value->SetValue(op.index, CefV8Value::CreateInt(++stamp)));
      model[op.index] = stamp;
      // A write can only raise the length, and a delete leaves it alone: in "holes-inside-the-run"
      // deleting index 3 still leaves length 4.
      length = std::max(length, op.index + 1);
    } else if (op.kind == 'd') {
      ASSERT_TRUE(value->DeleteValue(op.index));
      model.erase(op.index);
    } else {
      ASSERT_TRUE(value->SetValue("length", CefV8Value::CreateInt(op.index),
                                  V8_PROPERTY_ATTRIBUTE_NONE));
      // lower_bound finds the first index at or above the new length, so an element exactly at
      // that index is erased too.
      model.erase(model.lower_bound(op.index), model.end());
      length = op.index;
    }
    // The whole state after every step.
    SCOPED_TRACE(std::string(row.label) + " step " + std::to_string(step));
    if (!row.object)
      ASSERT_EQ(value->GetArrayLength(), length);
    for (int i = 0; i <= highest + 2; ++i) {
      const bool present = model.count(i) != 0;
      ASSERT_EQ(value->HasValue(i), present) << "index " << i;
      // An absent index yields an undefined value object, not NULL.
      CefRefPtr<CefV8Value> element = value->GetValue(i);
      ASSERT_TRUE(element) << "index " << i;
      if (present)
        ASSERT_EQ(element->GetIntValue(), model[i]) << "index " << i;
      else
        ASSERT_TRUE(element->IsUndefined()) << "index " << i;
    }
    std::vector<CefString> keys;
    ASSERT_TRUE(value->GetKeys(keys));
    std::vector<std::string> expected;
    // The map iterates by number, so GetKeys must list 3 before 40; sorting the keys as text would
    // not do.
    for (const auto& entry : model)
      expected.push_back(std::to_string(entry.first));
    std::vector<std::string> actual;
    for (const auto& key : keys)
      actual.push_back(key.ToString());
    ASSERT_EQ(actual, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(CefV8Array, StorageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StorageCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name.
                           std::string name = info.param.label;
                           for (char& c : name) {
                             if (c == '-')
                               c = '_';
                           }
                           return name;
                         });

TEST(CefV8ArrayStorage, AHugeLengthReservesLittleAndStaysSparse) {
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  {
    // The length is the largest int, so the last usable index is 2147483646. The inner block
    // releases the array before the context is exited.
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(2147483647);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->GetArrayLength(), 2147483647);
    ASSERT_TRUE(array->SetValue(2147483646, CefV8Value::CreateInt(1)));
    ASSERT_TRUE(array->SetValue(3, CefV8Value::CreateInt(2)));
    EXPECT_FALSE(array->HasValue(0));
    EXPECT_TRUE(array->HasValue(3));
    EXPECT_EQ(array->GetValue(2147483646)->GetIntValue(), 1);
    std::vector<CefString> keys;
    ASSERT_TRUE(array->GetKeys(keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].ToString(), "3");
    EXPECT_EQ(keys[1].ToString(), "2147483646");
  }
  context->Exit();
  ReleaseContext(context);
}

}  // namespace
