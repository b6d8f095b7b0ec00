// Indexed properties of the layer's script values live in a contiguous run
// from index 0 plus a map for indices past it; a run of plain numbers is
// kept bare until something else joins it. Sequences of writes, deletions
// and truncations, in orders that cross between the forms, must leave
// exactly what a plain index -> value model says.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"
#include "src/v8/v8_impl.h"

namespace {

using cef_layer::testing::CreateContext;
using cef_layer::testing::ReleaseContext;

// A row is a list of these, applied in order to one value. With 't' the index is the new length,
// so {'t', 2} keeps indices 0 and 1.
struct Op {
  char kind;  // 's' set, 'd' delete, 't' truncate (set "length")
  int index;  // or the new length
};

// Rows for a plain object hold no 't' step: the model knows only integer keys and would have no
// entry for a "length" property.
struct StorageCase {
  const char* label;
  bool object;  // a plain object instead of an array
  std::vector<Op> ops;
};

// Rows carry no values, since the test makes up a new one for each write. The index 1000000 comes
// last in its row because the check after a step probes each index up to the highest used so far,
// so only one pass has to cover about a million of them.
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

// A table's rows, each run inside an entered context.
template <typename Case>
class EnteredContextTest : public ::testing::TestWithParam<Case> {
 protected:
  // The && keeps Enter() from being called on a null context. The values the tests create need an
  // entered context, so this has to come before the test body.
  void SetUp() override {
    context_ = CreateContext(nullptr, nullptr);
    ASSERT_TRUE(context_ && context_->Enter());
  }
  // Exit comes before release, the reverse of SetUp.
  void TearDown() override {
    context_->Exit();
    ReleaseContext(context_);
  }
  CefRefPtr<CefV8Context> context_;
};

using StorageTest = EnteredContextTest<StorageCase>;

// Applies each step to the real value and to a std::map, then compares everything readable from
// outside: length, presence, values and keys. Checking after each step, not just at the end, ties
// a mismatch to the write, deletion or truncation that caused it.
TEST_P(StorageTest, MatchesAPlainModel) {
  const StorageCase& row = GetParam();
  CefRefPtr<CefV8Value> value =
      row.object ? CefV8Value::CreateObject(nullptr, nullptr)
                 : CefV8Value::CreateArray(0);
  ASSERT_TRUE(value);
  std::map<int, int> model;  // index -> the int stored
  int length = 0;
  // Grows with each write, so the stored ints are 101, 102 and so on. An overwrite that was lost,
  // or an old value that came back after a deletion, shows up as the wrong number.
  int stamp = 100;
  int highest = 0;
  for (size_t step = 0; step < row.ops.size(); ++step) {
    const Op& op = row.ops[step];
    // Never lowered, so indices removed by a truncation are still probed afterwards and must read
    // as absent.
    highest = std::max(highest, op.index);
    if (op.kind == 's') {
      ASSERT_TRUE(value->SetValue(op.index, CefV8Value::CreateInt(++stamp)));
      model[op.index] = stamp;
      // A write past the end stretches the array: {'s', 5} on an empty one gives length 6. A write
      // below the end leaves the length alone.
      length = std::max(length, op.index + 1);
    } else if (op.kind == 'd') {
      ASSERT_TRUE(value->DeleteValue(op.index));
      // The length stays as it was, even when the last element goes: deleting 3 from a run of 0 to
      // 3 still leaves length 4.
      model.erase(op.index);
    } else {
      ASSERT_TRUE(value->SetValue("length", CefV8Value::CreateInt(op.index),
                                  V8_PROPERTY_ATTRIBUTE_NONE));
      // lower_bound finds the first stored index at or past the new length. With 0, 1, 2, 7 and 9
      // stored, truncating to 8 removes only 9, and truncating to 2 then removes 2 and 7.
      model.erase(model.lower_bound(op.index), model.end());
      length = op.index;
    }
    // The whole state after every step.
    SCOPED_TRACE(std::string(row.label) + " step " + std::to_string(step));
    if (!row.object) {
      ASSERT_EQ(value->GetArrayLength(), length);
    }
    // Goes two past the highest index used, so a stray element just behind the end is noticed as
    // well.
    for (int i = 0; i <= highest + 2; ++i) {
      const bool present = model.count(i) != 0;
      ASSERT_EQ(value->HasValue(i), present) << "index " << i;
      CefRefPtr<CefV8Value> element = value->GetValue(i);
      // A hole or an index past the end must give a real value object that is undefined, not a
      // null pointer.
      ASSERT_TRUE(element) << "index " << i;
      if (present)
        ASSERT_EQ(element->GetIntValue(), model[i]) << "index " << i;
      else
        ASSERT_TRUE(element->IsUndefined()) << "index " << i;
    }
    std::vector<CefString> keys;
    ASSERT_TRUE(value->GetKeys(keys));
    std::vector<std::string> expected;
    // The map iterates in ascending numeric order, so this also fixes the order of the keys: 2
    // comes before 1000000, which a sort of the strings would reverse. "length" must not appear
    // among them.
    for (const auto& entry : model)
      expected.push_back(std::to_string(entry.first));
    std::vector<std::string> actual;
    for (const auto& key : keys)
      actual.push_back(key.ToString());
    ASSERT_EQ(actual, expected);
  }
}

// The generator turns the dashes of a label into underscores because gtest does not accept dashes
// in test names.
INSTANTIATE_TEST_SUITE_P(CefV8Array, StorageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StorageCase>& info) {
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
    // The length is the largest int, so the last valid index is 2147483646. Nothing here may loop
    // over the length.
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(2147483647);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->GetArrayLength(), 2147483647);
    ASSERT_TRUE(array->SetValue(2147483646, CefV8Value::CreateInt(1)));
    // Written after the far index but expected first in the key list below, so the order comes
    // from the index and not from the time of writing.
    ASSERT_TRUE(array->SetValue(3, CefV8Value::CreateInt(2)));
    EXPECT_FALSE(array->HasValue(0));
    EXPECT_TRUE(array->HasValue(3));
    EXPECT_EQ(array->GetValue(2147483646)->GetIntValue(), 1);
    std::vector<CefString> keys;
    ASSERT_TRUE(array->GetKeys(keys));
    // Only the two written indices count. The holes that the length implies are not keys.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].ToString(), "3");
    EXPECT_EQ(keys[1].ToString(), "2147483646");
  }
  context->Exit();
  ReleaseContext(context);
}

TEST(CefV8ArrayStorage, ElementsReadOneAfterAnotherKeepTheirValues) {
  // Some elements are kept while the rest are read and dropped: each kept
  // value stays what it was read as, whatever is read after it.
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  {
    // Odd positions hold whole numbers and even ones fractions: index 0 is 0.5, index 1 is -3493,
    // index 2 is 2.5. IsInt() must therefore be true exactly for odd indices.
    std::vector<double> numbers;
    for (int i = 0; i < 1000; ++i)
      numbers.push_back(i % 2 ? i * 7.0 - 3500 : i + 0.5);
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1000);
    // The array already has length 1000 but no elements, which is enough for the fill to be
    // accepted.
    ASSERT_TRUE(cef_layer::v8_impl::SetLeadingNumbers(array, numbers.data(),
                                                      numbers.size()));
    // The kept values of the first pass are released when it ends, so the second pass reads the
    // same array again after those releases.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<CefRefPtr<CefV8Value>> kept;
      for (int i = 0; i < 1000; ++i) {
        CefRefPtr<CefV8Value> element = array->GetValue(i);
        ASSERT_TRUE(element);
        ASSERT_EQ(element->GetDoubleValue(), numbers[i]);
        ASSERT_EQ(element->IsInt(), i % 2 == 1);
        if (i % 3 == 0)
          kept.push_back(element);
      }
      // Every third element was kept, so kept[k] came from index 3 * k. By now all later elements
      // have been read, and most of them dropped.
      for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k]->GetDoubleValue(), numbers[3 * k]);
        EXPECT_EQ(kept[k]->IsInt(), (3 * k) % 2 == 1);
        if (k > 0) {
          // Neighbours come from indices of opposite parity, one whole and one fractional, so they
          // can only be the same if one took over the other's value.
          EXPECT_FALSE(kept[k]->IsSame(kept[k - 1]));
        }
      }
    }
  }
  context->Exit();
  ReleaseContext(context);
}

// Mixed kinds: numbers of every class (-0, NaN, past INT32_MAX, fractions),
// strings, objects and read-only numbers, over the bare-number run and the
// properties it turns into.
struct MixedOp {
  char kind;  // 'n' number, 's' string, 'o' object, 'r' read-only number,
              // 'd' delete, 't' truncate, 'f' fill an empty array with
              // |count| numbers in one go
  int index;  // or the new length
  // Left out in rows for kinds that store no number.
  double number = 0;
  // Zero for every kind but 'f', which lets the test add it to the index without looking at the
  // kind.
  int count = 0;
};

struct MixedCase {
  const char* label;
  std::vector<MixedOp> ops;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The first row sits on the limits of the integer types: 2147483648 is one past the largest int32
// but fits a uint32, -2147483648 is the smallest int32 and 4294967295 the largest uint32. A fill
// has to be the first step of its row, as it needs an array without elements.
const MixedCase kMixedCases[] = {
    {"numbers-of-every-class",
     {{'n', 0, -0.0},
      {'n', 1, kNaN},
      {'n', 2, 2147483648.0},
      {'n', 3, 0.5},
      {'n', 4, -2147483648.0},
      {'n', 5, 4294967295.0},
      {'n', 6, 1e300}}},
    {"a-string-joins-the-numbers",
     {{'n', 0, 1}, {'n', 1, 2}, {'s', 2}, {'n', 3, 4}, {'n', 1, -0.0}}},
    {"a-string-over-a-number-then-numbers-again",
     {{'n', 0, 1}, {'n', 1, 2}, {'n', 2, 3}, {'s', 1}, {'n', 1, 7}}},
    {"an-object-in-the-middle",
     {{'n', 0, 1}, {'n', 1, 2}, {'o', 1}, {'n', 2, 3}}},
    {"a-read-only-number-stays-read-only",
     {{'n', 0, 1}, {'r', 1, 2}, {'n', 1, 9}, {'n', 2, 3}, {'n', 0, 5}}},
    {"a-hole-in-the-numbers",
     {{'n', 0, 1}, {'n', 1, 2}, {'n', 2, 3}, {'d', 1}, {'n', 3, 4}}},
    {"numbers-far-past-the-run-then-the-gap-closes",
     {{'n', 0, 1},
      {'n', 3, 4},
      {'n', 2, 3},
      {'n', 1, 2},
      {'n', 2, 9},
      {'n', 4, 5}}},
    {"truncate-the-numbers-then-grow",
     {{'n', 0, 1},
      {'n', 1, 2},
      {'n', 2, 3},
      {'t', 1},
      {'n', 1, kNaN},
      {'t', 0},
      {'s', 0},
      {'n', 1, 2}}},
    {"filled-in-one-go-then-changed",
     {{'f', 0, 0, 2000},
      {'n', 5, -0.0},
      {'n', 2000, 1},
      {'s', 1000},
      {'d', 7},
      {'t', 1500},
      {'n', 1700, 3}}},
    {"filled-in-one-go-then-a-read-only-number-past-it",
     {{'f', 0, 0, 300}, {'r', 300, 8}, {'n', 300, 9}, {'n', 299, kNaN}}},
};

using MixedStorageTest = EnteredContextTest<MixedCase>;

// What the model expects at one index. For 'o' neither number nor text is used: the object itself
// is kept in a separate map in the test.
struct Entry {
  char kind;  // 'n', 's', 'o'
  double number;
  std::string text;
  bool read_only;
};

// The classification the engine gives |number| when it wraps it.
std::string ClassOf(CefRefPtr<CefV8Value> value) {
  // Joins the three answers into one string, so a single comparison covers them all and a failure
  // shows which differ. A value for which only IsDouble() holds gives "double".
  return std::string(value->IsInt() ? "int " : "") +
         (value->IsUInt() ? "uint " : "") + (value->IsDouble() ? "double" : "");
}

// Plain equality is not enough: NaN differs from itself, and -0.0 equals 0.0, so the sign bit is
// compared separately.
void ExpectSameNumber(double actual, double expected, int index) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << "index " << index;
    return;
  }
  EXPECT_EQ(actual, expected) << "index " << index;
  EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << "index " << index;
}

TEST_P(MixedStorageTest, MatchesAPlainModel) {
  const MixedCase& row = GetParam();
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(0);
  ASSERT_TRUE(array);
  std::map<int, Entry> model;
  // Entries are not removed when an index is overwritten or deleted. That does no harm, as one is
  // read only while the model says 'o' for its index, and it is renewed whenever that is set.
  std::map<int, CefRefPtr<CefV8Value>> objects;
  int length = 0;
  int stamp = 0;
  int highest = 0;
  for (size_t step = 0; step < row.ops.size(); ++step) {
    const MixedOp& op = row.ops[step];
    SCOPED_TRACE(std::string(row.label) + " step " + std::to_string(step));
    highest = std::max(highest, op.index + op.count);
    // Taken before the step changes the model. The count() check comes first because operator[]
    // alone would insert an entry for an absent index. A write to a locked index still has to
    // return true but changes nothing: after {'r', 1, 2} and {'n', 1, 9}, index 1 still reads 2.
    const bool locked = model.count(op.index) && model[op.index].read_only;
    switch (op.kind) {
      case 'n':
      case 'r':
        // Numbers are written under a string key while the checks read by int, so "3" and 3 must
        // reach the same element.
        ASSERT_TRUE(array->SetValue(
            std::to_string(op.index), CefV8Value::CreateDouble(op.number),
            op.kind == 'r' ? V8_PROPERTY_ATTRIBUTE_READONLY
                           : V8_PROPERTY_ATTRIBUTE_NONE));
        if (!locked)
          model[op.index] = {'n', op.number, "", op.kind == 'r'};
        break;
      case 's': {
        const std::string text = "s" + std::to_string(++stamp);
        ASSERT_TRUE(array->SetValue(op.index, CefV8Value::CreateString(text)));
        if (!locked)
          model[op.index] = {'s', 0, text, false};
        break;
      }
      case 'o': {
        CefRefPtr<CefV8Value> object =
            CefV8Value::CreateObject(nullptr, nullptr);
        ASSERT_TRUE(array->SetValue(op.index, object));
        if (!locked) {
          model[op.index] = {'o', 0, "", false};
          // Keeps the very object that was stored, so the check can ask for identity and not just
          // for some object.
          objects[op.index] = object;
        }
        break;
      }
      case 'd':
        ASSERT_TRUE(array->DeleteValue(op.index));
        model.erase(op.index);
        break;
      case 't':
        ASSERT_TRUE(array->SetValue("length", CefV8Value::CreateInt(op.index),
                                    V8_PROPERTY_ATTRIBUTE_NONE));
        model.erase(model.lower_bound(op.index), model.end());
        break;
      case 'f': {
        // Mixes whole numbers and fractions: index 0 gets -350000, index 1 gets 1.25, index 3 gets
        // -349979.
        std::vector<double> numbers;
        for (int i = 0; i < op.count; ++i) {
          numbers.push_back(i % 3 == 0 ? i * 7.0 - 350000 : i + 0.25);
          model[i] = {'n', numbers.back(), "", false};
        }
        ASSERT_TRUE(cef_layer::v8_impl::SetLeadingNumbers(array, numbers.data(),
                                                          numbers.size()));
        // Only into an array without elements.
        EXPECT_FALSE(cef_layer::v8_impl::SetLeadingNumbers(
            array, numbers.data(), numbers.size()));
        break;
      }
    }
    // A fill of 2000 from index 0 gives length 2000, while a single write at 5 has count 0, raised
    // to 1, and gives 6. A write refused by a read-only element changes nothing here, as its index
    // is already below the length.
    if (op.kind == 't')
      length = op.index;
    else if (op.kind != 'd')
      length = std::max(length, op.index + std::max(op.count, 1));
    ASSERT_EQ(array->GetArrayLength(), length);
    for (int i = 0; i <= highest + 2; ++i) {
      const auto it = model.find(i);
      ASSERT_EQ(array->HasValue(i), it != model.end()) << "index " << i;
      CefRefPtr<CefV8Value> element = array->GetValue(i);
      ASSERT_TRUE(element) << "index " << i;
      if (it == model.end()) {
        ASSERT_TRUE(element->IsUndefined()) << "index " << i;
      } else if (it->second.kind == 'n') {
        ASSERT_TRUE(element->IsDouble()) << "index " << i;
        ExpectSameNumber(element->GetDoubleValue(), it->second.number, i);
        // The expected class is taken from a freshly made value of the same number, so an element
        // must look the same whichever form it was stored in.
        EXPECT_EQ(ClassOf(element),
                  ClassOf(CefV8Value::CreateDouble(it->second.number)))
            << "index " << i;
        // This has to hold for NaN too, although NaN is not equal to itself under ==.
        EXPECT_TRUE(
            element->IsSame(CefV8Value::CreateDouble(it->second.number)))
            << "index " << i;
      } else if (it->second.kind == 's') {
        ASSERT_TRUE(element->IsString()) << "index " << i;
        EXPECT_EQ(element->GetStringValue().ToString(), it->second.text);
      } else {
        EXPECT_TRUE(element->IsSame(objects[i])) << "index " << i;
      }
    }
    std::vector<CefString> keys;
    ASSERT_TRUE(array->GetKeys(keys));
    // Comparing the sizes first keeps keys[k++] below within bounds.
    ASSERT_EQ(keys.size(), model.size());
    size_t k = 0;
    for (const auto& entry : model)
      ASSERT_EQ(keys[k++].ToString(), std::to_string(entry.first));
  }
}

// Labels must differ within the table, since gtest rejects duplicate test names.
INSTANTIATE_TEST_SUITE_P(CefV8Array,
                         MixedStorageTest,
                         ::testing::ValuesIn(kMixedCases),
                         [](const ::testing::TestParamInfo<MixedCase>& info) {
                           std::string name = info.param.label;
                           for (char& c : name) {
                             if (c == '-')
                               c = '_';
                           }
                           return name;
                         });

}  // namespace
