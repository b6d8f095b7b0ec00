// The script layer: number classification, type predicates, objects,
// arrays, accessors, interceptors, functions, contexts, extensions.
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"
#include "support/fake_browser.h"

namespace {

using cef_layer::testing::CreateContext;
using cef_layer::testing::ReleaseContext;
using cef_layer::testing::ScopedCurrentContext;
using cef_layer::testing::ScopedEnteredContext;

// ---------------------------------------------------------------------------
// Small fakes and helpers.

class FakeFrame : public zarvel_test::FakeFrame {
 public:
  explicit FakeFrame(int64 id)
      : zarvel_test::FakeFrame("http://example.test/", nullptr, true, id) {}
};

using zarvel_test::FakeBrowser;

// Counts its own destruction, to see what a context release frees.
class Tracker : public CefBaseRefCounted {
 public:
  explicit Tracker(int* destroyed) : destroyed_(destroyed) {}

 private:
  ~Tracker() override { ++*destroyed_; }
  int* destroyed_;
  IMPLEMENT_REFCOUNTING(Tracker);
};

// A handler that records its last call and answers as configured.
class RecordingHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    ++calls;
    last_name = name.ToString();
    last_object = object;
    last_arguments = arguments;
    current_during_call = CefV8Context::GetCurrentContext();
    entered_during_call = CefV8Context::GetEnteredContext();
    if (!throw_message.empty())
      exception = throw_message;
    retval = return_value;
    return handled;
  }

  bool handled = true;
  std::string throw_message;
  CefRefPtr<CefV8Value> return_value;

  int calls = 0;
  std::string last_name;
  CefRefPtr<CefV8Value> last_object;
  CefV8ValueList last_arguments;
  CefRefPtr<CefV8Context> current_during_call;
  CefRefPtr<CefV8Context> entered_during_call;

  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

std::vector<std::string> Keys(CefRefPtr<CefV8Value> object) {
  std::vector<CefString> keys;
  EXPECT_TRUE(object->GetKeys(keys));
  std::vector<std::string> result;
  for (const auto& key : keys)
    result.push_back(key.ToString());
  return result;
}

// A fixture with one entered context, released at the end.
class V8ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = CreateContext(nullptr, nullptr);
    ASSERT_TRUE(context_);
    ASSERT_TRUE(context_->Enter());
  }
  void TearDown() override {
    EXPECT_TRUE(context_->Exit());
    ReleaseContext(context_);
    EXPECT_FALSE(CefV8Context::InContext());
  }

  CefRefPtr<CefV8Context> context_;
};

// ---------------------------------------------------------------------------
// Numbers.

struct NumberCase {
  const char* label;
  CefRefPtr<CefV8Value> (*make)();
  bool is_int;
  bool is_uint;
  int32 int_value;
  uint32 uint_value;
  double double_value;  // NaN means "expect NaN".
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const NumberCase kNumberCases[] = {
    {"Int(0)", [] { return CefV8Value::CreateInt(0); }, true, true, 0, 0u, 0},
    {"Int(-1)", [] { return CefV8Value::CreateInt(-1); }, true, true, -1,
     4294967295u, -1},
    {"Int(INT_MAX)", [] { return CefV8Value::CreateInt(INT_MAX); }, true, true,
     INT_MAX, 2147483647u, 2147483647.0},
    {"Int(INT_MIN)", [] { return CefV8Value::CreateInt(INT_MIN); }, true, true,
     INT_MIN, 2147483648u, -2147483648.0},
    {"UInt(5)", [] { return CefV8Value::CreateUInt(5); }, true, true, 5, 5u, 5},
    {"UInt(2147483648)", [] { return CefV8Value::CreateUInt(2147483648u); },
     true, true, INT_MIN, 2147483648u, 2147483648.0},
    {"UInt(4294967295)", [] { return CefV8Value::CreateUInt(4294967295u); },
     true, true, -1, 4294967295u, 4294967295.0},
    {"Double(3.0)", [] { return CefV8Value::CreateDouble(3.0); }, true, true, 3,
     3u, 3.0},
    {"Double(-7.0)", [] { return CefV8Value::CreateDouble(-7.0); }, true, true,
     -7, 4294967289u, -7.0},
    {"Double(2147483648.0)",
     [] { return CefV8Value::CreateDouble(2147483648.0); }, true, true, INT_MIN,
     2147483648u, 2147483648.0},
    {"Double(4294967295.0)",
     [] { return CefV8Value::CreateDouble(4294967295.0); }, true, true, -1,
     4294967295u, 4294967295.0},
    {"Double(4294967296.0)",
     [] { return CefV8Value::CreateDouble(4294967296.0); }, false, false, 0, 0u,
     4294967296.0},
    {"Double(1.5)", [] { return CefV8Value::CreateDouble(1.5); }, false, false,
     0, 0u, 1.5},
    {"Double(-0.0)", [] { return CefV8Value::CreateDouble(-0.0); }, false,
     false, 0, 0u, -0.0},
    {"Double(NaN)", [] { return CefV8Value::CreateDouble(kNaN); }, false, false,
     0, 0u, kNaN},
    {"Double(Infinity)",
     [] {
       return CefV8Value::CreateDouble(
           std::numeric_limits<double>::infinity());
     },
     false, false, 0, 0u, std::numeric_limits<double>::infinity()},
    {"Double(-2147483649.0)",
     [] { return CefV8Value::CreateDouble(-2147483649.0); }, false, false, 0,
     0u, -2147483649.0},
    // Fractions next to the bounds and next to zero.
    {"Double(2147483647.5)",
     [] { return CefV8Value::CreateDouble(2147483647.5); }, false, false, 0, 0u,
     2147483647.5},
    {"Double(-2147483647.5)",
     [] { return CefV8Value::CreateDouble(-2147483647.5); }, false, false, 0,
     0u, -2147483647.5},
    {"Double(4294967294.5)",
     [] { return CefV8Value::CreateDouble(4294967294.5); }, false, false, 0, 0u,
     4294967294.5},
    {"Double(-0.5)", [] { return CefV8Value::CreateDouble(-0.5); }, false,
     false, 0, 0u, -0.5},
};

TEST(CefV8Number, ClassifiedWhenWrapped) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.label);
    CefRefPtr<CefV8Value> value = c.make();
    ASSERT_TRUE(value);
    EXPECT_EQ(c.is_int, value->IsInt());
    EXPECT_EQ(c.is_uint, value->IsUInt());
    EXPECT_TRUE(value->IsDouble());
    EXPECT_EQ(c.int_value, value->GetIntValue());
    EXPECT_EQ(c.uint_value, value->GetUIntValue());
    if (std::isnan(c.double_value)) {
      EXPECT_TRUE(std::isnan(value->GetDoubleValue()));
    } else {
      EXPECT_EQ(c.double_value, value->GetDoubleValue());
      EXPECT_EQ(std::signbit(c.double_value),
                std::signbit(value->GetDoubleValue()));
    }
    EXPECT_TRUE(value->IsValid());
    EXPECT_FALSE(value->IsObject());
    EXPECT_FALSE(value->IsString());
    EXPECT_FALSE(value->IsBool());
  }
}

TEST(CefV8Number, IsSameComparesNumbersByValue) {
  EXPECT_TRUE(
      CefV8Value::CreateInt(7)->IsSame(CefV8Value::CreateDouble(7.0)));
  EXPECT_TRUE(CefV8Value::CreateUInt(4294967295u)
                  ->IsSame(CefV8Value::CreateDouble(4294967295.0)));
  EXPECT_TRUE(CefV8Value::CreateDouble(kNaN)->IsSame(
      CefV8Value::CreateDouble(kNaN)));
  EXPECT_FALSE(
      CefV8Value::CreateDouble(0.0)->IsSame(CefV8Value::CreateDouble(-0.0)));
  EXPECT_FALSE(CefV8Value::CreateInt(1)->IsSame(CefV8Value::CreateBool(true)));
  EXPECT_FALSE(
      CefV8Value::CreateInt(1)->IsSame(CefV8Value::CreateString("1")));
  EXPECT_FALSE(CefV8Value::CreateInt(1)->IsSame(nullptr));
}

// ---------------------------------------------------------------------------
// Type predicates and wrong-type getters.

enum KindIndex {
  kUndefined,
  kNull,
  kBool,
  kInt,
  kDouble,
  kDate,
  kString,
  kObject,
  kArray,
  kFunction,
  kKindCount
};

CefRefPtr<CefV8Value> MakeKind(int kind) {
  switch (kind) {
    case kUndefined:
      return CefV8Value::CreateUndefined();
    case kNull:
      return CefV8Value::CreateNull();
    case kBool:
      return CefV8Value::CreateBool(true);
    case kInt:
      return CefV8Value::CreateInt(12);
    case kDouble:
      return CefV8Value::CreateDouble(12.5);
    case kDate:
      return CefV8Value::CreateDate(CefTime(1000.0));
    case kString:
      return CefV8Value::CreateString("text");
    case kObject:
      return CefV8Value::CreateObject(nullptr, nullptr);
    case kArray:
      return CefV8Value::CreateArray(2);
    case kFunction:
      return CefV8Value::CreateFunction("f", new RecordingHandler);
  }
  return nullptr;
}

TEST_F(V8ContextTest, TypePredicatesForEveryKind) {
  // Columns: Undefined Null Bool Int UInt Double Date String Object Array
  // Function.
  const char* expected[kKindCount] = {
      "10000000000",  // undefined
      "01000000000",  // null
      "00100000000",  // bool
      "00011100000",  // int: also UInt and Double
      "00000100000",  // double
      "00000010000",  // date: not an object
      "00000001000",  // string
      "00000000100",  // object
      "00000000110",  // array: also an object
      "00000000101",  // function: also an object
  };
  for (int kind = 0; kind < kKindCount; ++kind) {
    SCOPED_TRACE(kind);
    CefRefPtr<CefV8Value> v = MakeKind(kind);
    ASSERT_TRUE(v);
    std::string got;
    for (bool b : {v->IsUndefined(), v->IsNull(), v->IsBool(), v->IsInt(),
                   v->IsUInt(), v->IsDouble(), v->IsDate(), v->IsString(),
                   v->IsObject(), v->IsArray(), v->IsFunction()}) {
      got += b ? '1' : '0';
    }
    EXPECT_EQ(expected[kind], got);
    EXPECT_TRUE(v->IsValid());
  }
}

TEST_F(V8ContextTest, GettersOnTheWrongTypeGiveEmptyResults) {
  for (int kind = 0; kind < kKindCount; ++kind) {
    SCOPED_TRACE(kind);
    CefRefPtr<CefV8Value> v = MakeKind(kind);
    if (kind != kBool) {
      EXPECT_FALSE(v->GetBoolValue());
    }
    if (kind != kInt) {
      EXPECT_EQ(0, v->GetIntValue());
      EXPECT_EQ(0u, v->GetUIntValue());
    }
    if (kind != kInt && kind != kDouble) {
      EXPECT_EQ(0.0, v->GetDoubleValue());
    }
    if (kind != kString) {
      EXPECT_TRUE(v->GetStringValue().empty());
    }
    if (kind != kDate) {
      EXPECT_EQ(0, v->GetDateValue().year);
    }
    if (kind != kArray) {
      EXPECT_EQ(0, v->GetArrayLength());
    }
    if (kind != kFunction) {
      EXPECT_TRUE(v->GetFunctionName().empty());
      EXPECT_FALSE(v->GetFunctionHandler());
      EXPECT_FALSE(v->ExecuteFunction(nullptr, CefV8ValueList()));
    }
    if (kind < kObject) {
      // Object methods on primitives and dates are refused.
      std::vector<CefString> keys;
      EXPECT_FALSE(v->HasValue("a"));
      EXPECT_FALSE(v->HasValue(0));
      EXPECT_FALSE(v->GetValue("a"));
      EXPECT_FALSE(v->GetValue(0));
      EXPECT_FALSE(v->SetValue("a", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
      EXPECT_FALSE(v->SetValue(0, CefV8Value::CreateInt(1)));
      EXPECT_FALSE(v->DeleteValue("a"));
      EXPECT_FALSE(v->GetKeys(keys));
      EXPECT_TRUE(keys.empty());
      EXPECT_FALSE(v->SetUserData(new RecordingHandler));
      EXPECT_FALSE(v->IsUserCreated());
      EXPECT_FALSE(v->ClearException());
      EXPECT_EQ(0, v->AdjustExternallyAllocatedMemory(100));
    }
  }
}

TEST(CefV8Value, StringsAndBoolsKeepTheirValue) {
  EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC",
            CefV8Value::CreateString("caf\xC3\xA9 \xE2\x82\xAC")
                ->GetStringValue()
                .ToString());
  CefRefPtr<CefV8Value> empty = CefV8Value::CreateString(CefString());
  EXPECT_TRUE(empty->IsString());
  EXPECT_TRUE(empty->GetStringValue().empty());
  EXPECT_TRUE(CefV8Value::CreateBool(true)->GetBoolValue());
  EXPECT_FALSE(CefV8Value::CreateBool(false)->GetBoolValue());
  EXPECT_TRUE(CefV8Value::CreateString("a")->IsSame(
      CefV8Value::CreateString("a")));
  EXPECT_FALSE(CefV8Value::CreateString("a")->IsSame(
      CefV8Value::CreateString("b")));
  EXPECT_TRUE(CefV8Value::CreateNull()->IsSame(CefV8Value::CreateNull()));
  EXPECT_FALSE(
      CefV8Value::CreateNull()->IsSame(CefV8Value::CreateUndefined()));
}

TEST(CefV8Value, ObjectsNeedACurrentContext) {
  ASSERT_FALSE(CefV8Context::InContext());
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr));
  EXPECT_FALSE(CefV8Value::CreateArray(1));
  EXPECT_FALSE(CefV8Value::CreateFunction("f", new RecordingHandler));
  EXPECT_FALSE(CefV8Value::CreateDate(CefTime(1000.0)));
  // Primitives do not.
  EXPECT_TRUE(CefV8Value::CreateInt(1));
  EXPECT_TRUE(CefV8Value::CreateString("s"));
}

TEST_F(V8ContextTest, DateRoundTrip) {
  CefTime date;
  date.year = 2017;
  date.month = 3;
  date.day_of_month = 14;
  date.hour = 15;
  date.minute = 9;
  date.second = 26;
  date.millisecond = 535;
  CefRefPtr<CefV8Value> value = CefV8Value::CreateDate(date);
  ASSERT_TRUE(value);
  CefTime back = value->GetDateValue();
  EXPECT_EQ(2017, back.year);
  EXPECT_EQ(3, back.month);
  EXPECT_EQ(14, back.day_of_month);
  EXPECT_EQ(2, back.day_of_week);  // A Tuesday.
  EXPECT_EQ(15, back.hour);
  EXPECT_EQ(9, back.minute);
  EXPECT_EQ(26, back.second);
  EXPECT_EQ(535, back.millisecond);
  EXPECT_EQ(date.GetTimeT(), back.GetTimeT());
}

TEST(CefTime, ConvertsToAndFromEpochTimes) {
  CefTime t(static_cast<time_t>(1489504166));
  EXPECT_EQ(2017, t.year);
  EXPECT_EQ(3, t.month);
  EXPECT_EQ(14, t.day_of_month);
  EXPECT_EQ(2, t.day_of_week);
  EXPECT_EQ(15, t.hour);
  EXPECT_EQ(9, t.minute);
  EXPECT_EQ(26, t.second);
  EXPECT_EQ(0, t.millisecond);
  EXPECT_EQ(1489504166, t.GetTimeT());

  CefTime precise(1489504166.535);
  EXPECT_EQ(535, precise.millisecond);
  EXPECT_DOUBLE_EQ(1489504166.535, precise.GetDoubleT());
  EXPECT_EQ(535, t.Delta(precise));
  EXPECT_EQ(-535, precise.Delta(t));

  // Before the epoch the fraction still counts forward within the second.
  CefTime before(-1.5);
  EXPECT_EQ(1969, before.year);
  EXPECT_EQ(58, before.second);
  EXPECT_EQ(500, before.millisecond);
  EXPECT_DOUBLE_EQ(-1.5, before.GetDoubleT());

  // Zero means "not set" both ways.
  CefTime unset;
  EXPECT_EQ(0.0, unset.GetDoubleT());
  CefTime zero(0.0);
  EXPECT_EQ(0, zero.year);

  // Impossible fields are refused.
  CefTime bad = t;
  bad.month = 13;
  time_t out = 123;
  EXPECT_EQ(0, cef_time_to_timet(&bad, &out));
  EXPECT_EQ(0, bad.GetTimeT());
  double seconds = 0;
  EXPECT_EQ(0, cef_time_from_doublet(std::nan(""), &bad));
  EXPECT_EQ(0, cef_time_to_doublet(nullptr, &seconds));
}

// ---------------------------------------------------------------------------
// Objects.

TEST_F(V8ContextTest, ObjectPropertiesByKeyAndIndex) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_TRUE(object->IsUserCreated());
  EXPECT_FALSE(object->HasValue("a"));
  // A missing property reads as undefined, not null.
  CefRefPtr<CefV8Value> missing = object->GetValue("a");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->IsUndefined());

  EXPECT_TRUE(object->SetValue("b", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->SetValue("a", CefV8Value::CreateString("x"),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->SetValue(2, CefV8Value::CreateInt(20)));
  EXPECT_TRUE(object->SetValue("", CefV8Value::CreateInt(0),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->HasValue("a"));
  EXPECT_EQ("x", object->GetValue("a")->GetStringValue().ToString());
  EXPECT_EQ(1, object->GetValue("b")->GetIntValue());
  EXPECT_TRUE(object->HasValue(""));

  // Integer keys and their canonical strings name the same property.
  EXPECT_TRUE(object->HasValue("2"));
  EXPECT_EQ(20, object->GetValue("2")->GetIntValue());
  EXPECT_TRUE(object->SetValue("2", CefV8Value::CreateInt(21),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(21, object->GetValue(2)->GetIntValue());
  EXPECT_TRUE(object->SetValue("02", CefV8Value::CreateInt(99),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(21, object->GetValue(2)->GetIntValue());

  // Index keys first, then names in creation order.
  EXPECT_EQ((std::vector<std::string>{"2", "b", "a", "", "02"}),
            Keys(object));

  EXPECT_TRUE(object->DeleteValue("a"));
  EXPECT_TRUE(object->DeleteValue(2));
  EXPECT_TRUE(object->DeleteValue("never-there"));
  EXPECT_FALSE(object->HasValue("a"));
  EXPECT_FALSE(object->HasValue(2));
  EXPECT_EQ((std::vector<std::string>{"b", "", "02"}), Keys(object));

  // Stored objects come back as the same object.
  CefRefPtr<CefV8Value> child = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_TRUE(object->SetValue("child", child, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->GetValue("child")->IsSame(child));
  EXPECT_FALSE(child->IsSame(CefV8Value::CreateObject(nullptr, nullptr)));

  // Bad input.
  EXPECT_FALSE(object->SetValue("c", nullptr, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(object->SetValue(-1, CefV8Value::CreateInt(1)));
  EXPECT_FALSE(object->GetValue(-1));
  EXPECT_FALSE(object->HasValue(-1));
  EXPECT_FALSE(object->HasException());
}

TEST_F(V8ContextTest, PropertyAttributes) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(object->SetValue("ro", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_READONLY));
  ASSERT_TRUE(object->SetValue("hidden", CefV8Value::CreateInt(2),
                               V8_PROPERTY_ATTRIBUTE_DONTENUM));
  ASSERT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(3),
                               V8_PROPERTY_ATTRIBUTE_DONTDELETE));

  // Writing a read-only value reports success but changes nothing.
  EXPECT_TRUE(object->SetValue("ro", CefV8Value::CreateInt(10),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(1, object->GetValue("ro")->GetIntValue());

  // Not enumerated, still readable.
  EXPECT_EQ((std::vector<std::string>{"ro", "fixed"}), Keys(object));
  EXPECT_EQ(2, object->GetValue("hidden")->GetIntValue());

  // Deleting a don't-delete value reports success but keeps it.
  EXPECT_TRUE(object->DeleteValue("fixed"));
  EXPECT_TRUE(object->HasValue("fixed"));
  EXPECT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(30),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(30, object->GetValue("fixed")->GetIntValue());
}

TEST_F(V8ContextTest, UserDataAndExternalMemory) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_FALSE(object->GetUserData());
  int destroyed = 0;
  EXPECT_TRUE(object->SetUserData(new Tracker(&destroyed)));
  EXPECT_TRUE(object->GetUserData());
  EXPECT_TRUE(object->SetUserData(nullptr));
  EXPECT_EQ(1, destroyed);

  EXPECT_EQ(0, object->GetExternallyAllocatedMemory());
  EXPECT_EQ(100, object->AdjustExternallyAllocatedMemory(100));
  EXPECT_EQ(60, object->AdjustExternallyAllocatedMemory(-40));
  EXPECT_EQ(0, object->AdjustExternallyAllocatedMemory(-1000));
  EXPECT_EQ(0, object->GetExternallyAllocatedMemory());

  // The global object is not user created: no user data on it.
  CefRefPtr<CefV8Value> global = context_->GetGlobal();
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->IsObject());
  EXPECT_FALSE(global->IsUserCreated());
  EXPECT_FALSE(global->SetUserData(new Tracker(&destroyed)));
  EXPECT_EQ(2, destroyed);
  EXPECT_EQ(0, global->AdjustExternallyAllocatedMemory(10));
}

// ---------------------------------------------------------------------------
// Arrays.

TEST_F(V8ContextTest, ArrayLengthElementsAndGrowth) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(3);
  ASSERT_TRUE(array);
  EXPECT_EQ(3, array->GetArrayLength());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Fresh elements are holes: absent, reading as undefined.
    EXPECT_FALSE(array->HasValue(i));
    ASSERT_TRUE(array->GetValue(i));
    EXPECT_TRUE(array->GetValue(i)->IsUndefined());
  }
  EXPECT_TRUE(array->SetValue(1, CefV8Value::CreateString("one")));
  EXPECT_EQ("one", array->GetValue(1)->GetStringValue().ToString());
  EXPECT_EQ(3, array->GetArrayLength());

  // Writing past the end grows the array.
  EXPECT_TRUE(array->SetValue(5, CefV8Value::CreateInt(5)));
  EXPECT_EQ(6, array->GetArrayLength());
  EXPECT_FALSE(array->HasValue(4));
  EXPECT_EQ(5, array->GetValue(5)->GetIntValue());
  EXPECT_TRUE(array->SetValue("7", CefV8Value::CreateInt(7),
                              V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(8, array->GetArrayLength());

  // Out of range reads are undefined; negative indices are refused.
  ASSERT_TRUE(array->GetValue(100));
  EXPECT_TRUE(array->GetValue(100)->IsUndefined());
  EXPECT_FALSE(array->GetValue(-1));

  // Deleting leaves a hole and keeps the length.
  EXPECT_TRUE(array->DeleteValue(1));
  EXPECT_FALSE(array->HasValue(1));
  EXPECT_EQ(8, array->GetArrayLength());

  // "length" is a non-enumerable property that truncates when written.
  EXPECT_TRUE(array->HasValue("length"));
  EXPECT_EQ(8, array->GetValue("length")->GetIntValue());
  EXPECT_EQ((std::vector<std::string>{"5", "7"}), Keys(array));
  EXPECT_TRUE(array->SetValue("length", CefV8Value::CreateInt(6),
                              V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(6, array->GetArrayLength());
  EXPECT_FALSE(array->HasValue(7));
  EXPECT_TRUE(array->HasValue(5));
  EXPECT_FALSE(array->SetValue("length", CefV8Value::CreateDouble(1.5),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(array->HasException());
  EXPECT_EQ("Uncaught RangeError: Invalid array length",
            array->GetException()->GetMessage().ToString());
  EXPECT_EQ(6, array->GetArrayLength());
  EXPECT_TRUE(array->DeleteValue("length"));
  EXPECT_EQ(6, array->GetArrayLength());

  // Plain objects have neither an array length nor a "length" key.
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_EQ(0, object->GetArrayLength());
  EXPECT_FALSE(object->HasValue("length"));

  EXPECT_EQ(0, CefV8Value::CreateArray(0)->GetArrayLength());
  EXPECT_EQ(0, CefV8Value::CreateArray(-4)->GetArrayLength());
}

TEST(CefV8Array, SelfContainingArrayIsFreedWithItsContext) {
  int destroyed = 0;
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  {
    ScopedEnteredContext entered(context);
    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
    ASSERT_TRUE(array);
    ASSERT_TRUE(array->SetUserData(new Tracker(&destroyed)));
    ASSERT_TRUE(array->SetValue(0, array));
    ASSERT_TRUE(array->SetValue(1, CefV8Value::CreateArray(0)));
    ASSERT_TRUE(array->GetValue(1)->SetValue(0, array));
    EXPECT_TRUE(array->GetValue(0)->IsSame(array));
    EXPECT_TRUE(array->GetValue(0)->GetValue(0)->GetValue(1)->IsArray());
    std::vector<CefString> keys;
    EXPECT_TRUE(array->GetKeys(keys));
    EXPECT_EQ(2u, keys.size());
  }
  // The cycle keeps the array alive while its context lives...
  EXPECT_EQ(0, destroyed);
  // ...and releasing the context frees it.
  ReleaseContext(context);
  EXPECT_EQ(1, destroyed);
  ReleaseContext(context);  // A second release is harmless.
}

TEST(CefV8Array, LastContextReferenceReleasesItsObjects) {
  int destroyed = 0;
  CefRefPtr<CefV8Value> kept;
  {
    CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
    ScopedEnteredContext entered(context);
    kept = CefV8Value::CreateObject(nullptr, nullptr);
    ASSERT_TRUE(kept->SetUserData(new Tracker(&destroyed)));
    ASSERT_TRUE(kept->SetValue("self", kept, V8_PROPERTY_ATTRIBUTE_NONE));
  }
  EXPECT_EQ(1, destroyed);
  // A handle kept past its context is invalid, but safe to use.
  EXPECT_FALSE(kept->IsValid());
  EXPECT_TRUE(kept->IsObject());
  EXPECT_FALSE(kept->HasValue("self"));
  EXPECT_FALSE(kept->GetValue("self"));
  EXPECT_FALSE(
      kept->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
}

// ---------------------------------------------------------------------------
// Accessors and interceptors.

class MapAccessor : public CefV8Accessor {
 public:
  bool Get(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    ++gets;
    if (!throw_message.empty()) {
      exception = throw_message;
      return true;
    }
    if (!handled)
      return false;
    retval = CefV8Value::CreateInt(stored);
    return true;
  }
  bool Set(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    ++sets;
    last_name = name.ToString();
    if (!throw_message.empty()) {
      exception = throw_message;
      return true;
    }
    stored = value->GetIntValue();
    return handled;
  }

  bool handled = true;
  std::string throw_message;
  int stored = 0;
  int gets = 0;
  int sets = 0;
  std::string last_name;
  IMPLEMENT_REFCOUNTING(MapAccessor);
};

TEST_F(V8ContextTest, AccessorPropertiesForwardToTheAccessor) {
  CefRefPtr<MapAccessor> accessor = new MapAccessor;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor, nullptr);
  EXPECT_FALSE(object->HasValue("val"));
  ASSERT_TRUE(object->SetValue("val", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->HasValue("val"));
  EXPECT_EQ((std::vector<std::string>{"val"}), Keys(object));

  EXPECT_TRUE(object->SetValue("val", CefV8Value::CreateInt(20),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(1, accessor->sets);
  EXPECT_EQ("val", accessor->last_name);
  EXPECT_EQ(20, accessor->stored);
  EXPECT_EQ(20, object->GetValue("val")->GetIntValue());
  EXPECT_EQ(1, accessor->gets);

  // A getter that does not handle the call gives undefined.
  accessor->handled = false;
  EXPECT_TRUE(object->GetValue("val")->IsUndefined());
  accessor->handled = true;

  // Exceptions from either side surface on the object.
  accessor->throw_message = "My set exception";
  EXPECT_FALSE(object->SetValue("val", CefV8Value::CreateInt(1),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(object->HasException());
  EXPECT_EQ("Uncaught Error: My set exception",
            object->GetException()->GetMessage().ToString());
  EXPECT_TRUE(object->ClearException());
  EXPECT_FALSE(object->HasException());
  accessor->throw_message = "My get exception";
  EXPECT_FALSE(object->GetValue("val"));
  ASSERT_TRUE(object->HasException());
  EXPECT_EQ("Uncaught Error: My get exception",
            object->GetException()->GetMessage().ToString());
  accessor->throw_message.clear();
  // The next call starts without an exception.
  EXPECT_TRUE(object->GetValue("val"));
  EXPECT_FALSE(object->HasException());

  // A read-only accessor property never reaches the setter.
  ASSERT_TRUE(object->SetValue("ro", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_READONLY));
  int sets_before = accessor->sets;
  EXPECT_TRUE(object->SetValue("ro", CefV8Value::CreateInt(5),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(sets_before, accessor->sets);

  // Without an accessor there is nothing to forward to.
  CefRefPtr<CefV8Value> plain = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_FALSE(plain->SetValue("val", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
}

class MapInterceptor : public CefV8Interceptor {
 public:
  bool Get(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    ++get_by_name;
    if (!throw_message.empty())
      exception = throw_message;
    else if (name.ToString() == "magic")
      retval = CefV8Value::CreateInt(42);
    return true;
  }
  bool Get(int index,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    ++get_by_index;
    if (index == 7)
      retval = CefV8Value::CreateString("seven");
    return true;
  }
  bool Set(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    ++set_by_name;
    if (!throw_message.empty())
      exception = throw_message;
    return true;
  }
  bool Set(int index,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    ++set_by_index;
    last_index = index;
    return true;
  }

  std::string throw_message;
  int get_by_name = 0;
  int get_by_index = 0;
  int set_by_name = 0;
  int set_by_index = 0;
  int last_index = -1;
  IMPLEMENT_REFCOUNTING(MapInterceptor);
};

TEST_F(V8ContextTest, InterceptorSeesAccessesFirst) {
  CefRefPtr<MapInterceptor> interceptor = new MapInterceptor;
  CefRefPtr<CefV8Value> object =
      CefV8Value::CreateObject(nullptr, interceptor);

  // An intercepted value wins; otherwise the own property is used.
  EXPECT_TRUE(object->HasValue("magic"));
  EXPECT_EQ(42, object->GetValue("magic")->GetIntValue());
  EXPECT_FALSE(object->HasValue("plain"));
  EXPECT_TRUE(object->GetValue("plain")->IsUndefined());
  EXPECT_TRUE(object->SetValue("plain", CefV8Value::CreateInt(3),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(1, interceptor->set_by_name);
  EXPECT_EQ(3, object->GetValue("plain")->GetIntValue());
  EXPECT_EQ(5, interceptor->get_by_name);

  // Index keys, numeric or as strings, go to the index handlers.
  EXPECT_EQ("seven", object->GetValue(7)->GetStringValue().ToString());
  EXPECT_EQ("seven", object->GetValue("7")->GetStringValue().ToString());
  EXPECT_TRUE(object->SetValue("3", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(3, interceptor->last_index);
  EXPECT_EQ(2, interceptor->get_by_index);
  EXPECT_EQ(1, interceptor->set_by_name);

  interceptor->throw_message = "My get_byname exception";
  EXPECT_FALSE(object->GetValue("plain"));
  ASSERT_TRUE(object->HasException());
  EXPECT_EQ("Uncaught Error: My get_byname exception",
            object->GetException()->GetMessage().ToString());
  EXPECT_FALSE(object->SetValue("plain", CefV8Value::CreateInt(9),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->HasException());
  interceptor->throw_message.clear();
  EXPECT_EQ(3, object->GetValue("plain")->GetIntValue());
}

TEST_F(V8ContextTest, InterceptorAndAccessorTogether) {
  CefRefPtr<MapInterceptor> interceptor = new MapInterceptor;
  CefRefPtr<MapAccessor> accessor = new MapAccessor;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor, interceptor);
  ASSERT_TRUE(object->SetValue("magic", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(object->SetValue("acc", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  // Both setters run.
  EXPECT_TRUE(object->SetValue("acc", CefV8Value::CreateInt(30),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(1, interceptor->set_by_name);
  EXPECT_EQ(1, accessor->sets);
  // The accessor's getter only runs when the interceptor gave nothing.
  EXPECT_EQ(30, object->GetValue("acc")->GetIntValue());
  EXPECT_EQ(1, accessor->gets);
  EXPECT_EQ(42, object->GetValue("magic")->GetIntValue());
  EXPECT_EQ(1, accessor->gets);
}

// ---------------------------------------------------------------------------
// Functions.

TEST_F(V8ContextTest, FunctionCallsItsHandler) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  handler->return_value = CefV8Value::CreateInt(8);
  CefRefPtr<CefV8Value> func = CefV8Value::CreateFunction("myfunc", handler);
  ASSERT_TRUE(func);
  EXPECT_EQ("myfunc", func->GetFunctionName().ToString());
  EXPECT_EQ(handler.get(), func->GetFunctionHandler().get());
  EXPECT_TRUE(func->IsUserCreated());

  CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr, nullptr);
  CefV8ValueList args = {CefV8Value::CreateInt(32),
                         CefV8Value::CreateString("")};
  CefRefPtr<CefV8Value> result = func->ExecuteFunction(receiver, args);
  ASSERT_TRUE(result);
  EXPECT_EQ(8, result->GetIntValue());
  EXPECT_FALSE(func->HasException());
  EXPECT_EQ(1, handler->calls);
  EXPECT_EQ("myfunc", handler->last_name);
  EXPECT_TRUE(handler->last_object->IsSame(receiver));
  ASSERT_EQ(2u, handler->last_arguments.size());
  EXPECT_EQ(32, handler->last_arguments[0]->GetIntValue());
  EXPECT_TRUE(handler->last_arguments[1]->IsString());

  // Without a receiver the function gets the context's global object.
  EXPECT_TRUE(func->ExecuteFunction(nullptr, CefV8ValueList()));
  EXPECT_TRUE(handler->last_object->IsSame(context_->GetGlobal()));
  // Non-object receivers and null arguments are refused.
  EXPECT_FALSE(func->ExecuteFunction(CefV8Value::CreateInt(1), args));
  EXPECT_FALSE(func->ExecuteFunction(nullptr, CefV8ValueList{nullptr}));
  EXPECT_EQ(2, handler->calls);

  // No return value set: undefined.
  handler->return_value = nullptr;
  result = func->ExecuteFunction(nullptr, CefV8ValueList());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsUndefined());

  // A handler that does not handle the call: undefined, no exception.
  handler->handled = false;
  handler->return_value = CefV8Value::CreateInt(5);
  result = func->ExecuteFunction(nullptr, CefV8ValueList());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsUndefined());
  EXPECT_FALSE(func->HasException());

  // An exception: null result, the message as the engine reports it.
  handler->handled = true;
  handler->throw_message = "My error";
  EXPECT_FALSE(func->ExecuteFunction(nullptr, CefV8ValueList()));
  ASSERT_TRUE(func->HasException());
  EXPECT_EQ("Uncaught Error: My error",
            func->GetException()->GetMessage().ToString());
  EXPECT_FALSE(func->WillRethrowExceptions());
  EXPECT_TRUE(func->SetRethrowExceptions(true));
  EXPECT_TRUE(func->WillRethrowExceptions());

  // Functions need a handler.
  EXPECT_FALSE(CefV8Value::CreateFunction("nohandler", nullptr));
}

TEST(CefV8Function, RunsInItsOwnContextUnderTheEnteredOne) {
  CefRefPtr<CefV8Context> parent = CreateContext(nullptr, nullptr);
  CefRefPtr<CefV8Context> child = CreateContext(nullptr, nullptr);
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  CefRefPtr<CefV8Value> func;
  {
    ScopedEnteredContext in_child(child);
    func = CefV8Value::CreateFunction("f", handler);
  }
  ASSERT_TRUE(func);
  // Not callable outside any context.
  EXPECT_FALSE(func->ExecuteFunction(nullptr, CefV8ValueList()));
  EXPECT_EQ(0, handler->calls);
  {
    ScopedEnteredContext in_parent(parent);
    ASSERT_TRUE(func->ExecuteFunction(nullptr, CefV8ValueList()));
    EXPECT_TRUE(handler->current_during_call->IsSame(child));
    EXPECT_TRUE(handler->entered_during_call->IsSame(parent));
    // The receiver defaults to the calling context's global.
    EXPECT_TRUE(handler->last_object->IsSame(parent->GetGlobal()));
    EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(parent));
  }
  // With an explicit context, that one is entered for the call.
  ASSERT_TRUE(func->ExecuteFunctionWithContext(parent, nullptr,
                                               CefV8ValueList()));
  EXPECT_TRUE(handler->entered_during_call->IsSame(parent));
  EXPECT_TRUE(handler->current_during_call->IsSame(child));
  EXPECT_FALSE(CefV8Context::InContext());
  EXPECT_FALSE(
      func->ExecuteFunctionWithContext(nullptr, nullptr, CefV8ValueList()));

  // Released with its context.
  ReleaseContext(child);
  EXPECT_FALSE(func->IsValid());
  EXPECT_FALSE(
      func->ExecuteFunctionWithContext(parent, nullptr, CefV8ValueList()));
  EXPECT_EQ(2, handler->calls);
  ReleaseContext(parent);
}

TEST_F(V8ContextTest, ScriptFunctionsCallTheEngine) {
  std::vector<int> seen;
  CefRefPtr<CefV8Value> func = cef_layer::testing::CreateScriptFunction(
      "sum", [&seen](CefRefPtr<CefV8Value> object,
                     const CefV8ValueList& arguments,
                     CefRefPtr<CefV8Value>& retval,
                     CefRefPtr<CefV8Exception>& exception) {
        int total = 0;
        for (const auto& argument : arguments) {
          if (!argument->IsInt()) {
            cef_layer::testing::ExceptionInfo info;
            info.message = "Uncaught TypeError: not an int";
            info.line_number = 3;
            exception = cef_layer::testing::CreateException(info);
            return false;
          }
          total += argument->GetIntValue();
          seen.push_back(argument->GetIntValue());
        }
        retval = CefV8Value::CreateInt(total);
        return true;
      });
  ASSERT_TRUE(func);
  EXPECT_TRUE(func->IsFunction());
  EXPECT_FALSE(func->IsUserCreated());
  EXPECT_FALSE(func->GetFunctionHandler());
  EXPECT_EQ("sum", func->GetFunctionName().ToString());
  CefRefPtr<CefV8Value> result = func->ExecuteFunction(
      nullptr, {CefV8Value::CreateInt(2), CefV8Value::CreateInt(5)});
  ASSERT_TRUE(result);
  EXPECT_EQ(7, result->GetIntValue());
  EXPECT_EQ((std::vector<int>{2, 5}), seen);

  EXPECT_FALSE(func->ExecuteFunction(nullptr, {CefV8Value::CreateNull()}));
  ASSERT_TRUE(func->HasException());
  EXPECT_EQ("Uncaught TypeError: not an int",
            func->GetException()->GetMessage().ToString());
  EXPECT_EQ(3, func->GetException()->GetLineNumber());

  EXPECT_FALSE(cef_layer::testing::CreateScriptFunction("x", nullptr));
}

// ---------------------------------------------------------------------------
// Contexts.

TEST(CefV8Context, CarriesItsBrowserFrameAndTaskRunner) {
  CefRefPtr<CefBrowser> browser = new FakeBrowser(7);
  CefRefPtr<CefFrame> frame = new FakeFrame(42);
  CefRefPtr<CefV8Context> context = CreateContext(browser, frame);
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->IsValid());
  EXPECT_EQ(browser.get(), context->GetBrowser().get());
  EXPECT_EQ(42, context->GetFrame()->GetIdentifier());
  EXPECT_FALSE(context->GetTaskRunner());
  EXPECT_TRUE(context->GetGlobal());
  EXPECT_TRUE(context->GetGlobal()->IsSame(context->GetGlobal()));
  EXPECT_TRUE(context->IsSame(context));
  EXPECT_FALSE(context->IsSame(CreateContext(browser, frame)));
  EXPECT_FALSE(context->IsSame(nullptr));

  CefRefPtr<CefV8Context> bare = CreateContext(nullptr, nullptr);
  EXPECT_TRUE(bare->IsValid());
  EXPECT_FALSE(bare->GetBrowser());
  EXPECT_FALSE(bare->GetFrame());

  ReleaseContext(context);
  EXPECT_FALSE(context->IsValid());
  EXPECT_FALSE(context->GetBrowser());
  EXPECT_FALSE(context->GetFrame());
  EXPECT_FALSE(context->GetGlobal());
  EXPECT_FALSE(context->Enter());
  EXPECT_TRUE(context->IsSame(context));
}

TEST(CefV8Context, CurrentAndEnteredFollowTheThreadStack) {
  CefRefPtr<CefV8Context> a = CreateContext(new FakeBrowser(1), nullptr);
  CefRefPtr<CefV8Context> b = CreateContext(new FakeBrowser(2), nullptr);
  EXPECT_FALSE(CefV8Context::GetCurrentContext());
  EXPECT_FALSE(CefV8Context::GetEnteredContext());
  EXPECT_FALSE(CefV8Context::InContext());

  ASSERT_TRUE(a->Enter());
  EXPECT_TRUE(CefV8Context::InContext());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(a));
  EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(a));
  EXPECT_EQ(1, CefV8Context::GetCurrentContext()->GetBrowser()->GetIdentifier());
  {
    // A function of b running under script that a started.
    ScopedCurrentContext current(b);
    EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(b));
    EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(a));
    // Only the innermost Enter() of a context can be exited.
    EXPECT_FALSE(a->Exit());
    {
      ScopedEnteredContext entered(b);
      EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(b));
    }
    EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(a));
  }
  ASSERT_TRUE(b->Enter());
  ASSERT_TRUE(a->Enter());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(a));
  EXPECT_FALSE(b->Exit());
  EXPECT_TRUE(a->Exit());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(b));
  EXPECT_TRUE(b->Exit());
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(a));
  EXPECT_TRUE(a->Exit());
  EXPECT_FALSE(a->Exit());
  EXPECT_FALSE(CefV8Context::InContext());

  // Scopes of null contexts change nothing.
  {
    ScopedCurrentContext none(nullptr);
    ScopedEnteredContext none_either(nullptr);
    EXPECT_FALSE(CefV8Context::InContext());
  }
}

TEST(CefV8Context, BelongsToItsThread) {
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(object);

  bool other_valid = true, other_object_valid = true, other_in_context = true;
  bool other_enter = true;
  std::thread other([&] {
    other_in_context = CefV8Context::InContext();
    other_valid = context->IsValid();
    other_object_valid = object->IsValid();
    other_enter = context->Enter();
  });
  other.join();
  EXPECT_FALSE(other_in_context);
  EXPECT_FALSE(other_valid);
  EXPECT_FALSE(other_object_valid);
  EXPECT_FALSE(other_enter);
  EXPECT_TRUE(context->IsValid());
  EXPECT_TRUE(context->Exit());
}

TEST(CefV8Context, EvalRunsTheAttachedEngineInsideTheContext) {
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  CefRefPtr<CefV8Value> retval;
  CefRefPtr<CefV8Exception> exception;

  // No engine attached.
  EXPECT_FALSE(context->Eval("1+2", CefString(), 0, retval, exception));
  EXPECT_FALSE(retval);
  ASSERT_TRUE(exception);
  EXPECT_NE(std::string::npos,
            exception->GetMessage().ToString().find("No script engine"));

  std::string seen_code, seen_url;
  int seen_line = -1;
  bool entered_during_eval = false;
  cef_layer::testing::SetEvalCallback(
      context, [&](const CefString& code, const CefString& script_url,
                   int start_line, CefRefPtr<CefV8Value>& result,
                   CefRefPtr<CefV8Exception>& error) {
        seen_code = code.ToString();
        seen_url = script_url.ToString();
        seen_line = start_line;
        entered_during_eval =
            CefV8Context::GetEnteredContext() &&
            CefV8Context::GetEnteredContext()->IsSame(context);
        if (seen_code == "throw") {
          cef_layer::testing::ExceptionInfo info;
          info.message = "Uncaught ReferenceError: foo is not defined";
          info.line_number = 4;
          error = cef_layer::testing::CreateException(info);
          return false;
        }
        if (seen_code == "nothing")
          return true;
        result = CefV8Value::CreateInt(3);
        return true;
      });
  EXPECT_TRUE(context->Eval("1+2", "http://x/a.js", 10, retval, exception));
  EXPECT_EQ("1+2", seen_code);
  EXPECT_EQ("http://x/a.js", seen_url);
  EXPECT_EQ(10, seen_line);
  EXPECT_TRUE(entered_during_eval);
  EXPECT_FALSE(CefV8Context::InContext());
  ASSERT_TRUE(retval);
  EXPECT_EQ(3, retval->GetIntValue());
  EXPECT_FALSE(exception);

  EXPECT_TRUE(context->Eval("nothing", CefString(), 0, retval, exception));
  ASSERT_TRUE(retval);
  EXPECT_TRUE(retval->IsUndefined());

  EXPECT_FALSE(context->Eval("throw", CefString(), 0, retval, exception));
  EXPECT_FALSE(retval);
  ASSERT_TRUE(exception);
  EXPECT_EQ(4, exception->GetLineNumber());
  EXPECT_EQ("Uncaught ReferenceError: foo is not defined",
            exception->GetMessage().ToString());

  ReleaseContext(context);
  EXPECT_FALSE(context->Eval("1+2", CefString(), 0, retval, exception));
  EXPECT_FALSE(exception);
}

TEST(CefV8StackTrace, ComesFromTheCurrentContextsEngine) {
  CefRefPtr<CefV8Context> context = CreateContext(nullptr, nullptr);
  cef_layer::testing::StackFrameInfo inner;
  inner.function_name = "jsfunc";
  inner.line_number = 1;
  inner.column = 35;
  cef_layer::testing::StackFrameInfo outer;
  outer.line_number = 2;
  outer.column = 1;
  outer.is_eval = true;
  cef_layer::testing::SetStackCallback(context, [&] {
    return std::vector<cef_layer::testing::StackFrameInfo>{inner, outer};
  });

  CefRefPtr<CefV8StackTrace> outside = CefV8StackTrace::GetCurrent(10);
  ASSERT_TRUE(outside);
  EXPECT_EQ(0, outside->GetFrameCount());

  ScopedEnteredContext entered(context);
  CefRefPtr<CefV8StackTrace> trace = CefV8StackTrace::GetCurrent(10);
  ASSERT_TRUE(trace);
  EXPECT_TRUE(trace->IsValid());
  ASSERT_EQ(2, trace->GetFrameCount());
  EXPECT_EQ("jsfunc", trace->GetFrame(0)->GetFunctionName().ToString());
  EXPECT_EQ(35, trace->GetFrame(0)->GetColumn());
  EXPECT_TRUE(trace->GetFrame(1)->GetFunctionName().empty());
  EXPECT_TRUE(trace->GetFrame(1)->IsEval());
  EXPECT_FALSE(trace->GetFrame(2));
  EXPECT_FALSE(trace->GetFrame(-1));
  EXPECT_EQ(1, CefV8StackTrace::GetCurrent(1)->GetFrameCount());
  EXPECT_EQ(0, CefV8StackTrace::GetCurrent(-3)->GetFrameCount());
}

// ---------------------------------------------------------------------------
// Extensions.

TEST(CefV8Extension, RegistryKeepsNameCodeAndHandler) {
  cef_layer::testing::ClearRegisteredExtensions();
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  const std::string code =
      "native function v8_extension_test(); v8_extension_test();";
  EXPECT_TRUE(CefRegisterExtension("v8/test-extension", code, handler));
  EXPECT_TRUE(CefRegisterExtension("v8/plain", "var x = 1;", nullptr));
  // Names are unique; name and code are required.
  EXPECT_FALSE(CefRegisterExtension("v8/test-extension", "var y;", handler));
  EXPECT_FALSE(CefRegisterExtension("", "var y;", handler));
  EXPECT_FALSE(CefRegisterExtension("v8/empty", "", handler));

  std::vector<cef_layer::testing::RegisteredExtension> extensions =
      cef_layer::testing::GetRegisteredExtensions();
  ASSERT_EQ(2u, extensions.size());
  EXPECT_EQ("v8/test-extension", extensions[0].name.ToString());
  EXPECT_EQ(code, extensions[0].javascript_code.ToString());
  EXPECT_EQ(handler.get(), extensions[0].handler.get());
  EXPECT_EQ("v8/plain", extensions[1].name.ToString());
  EXPECT_FALSE(extensions[1].handler);

  // The kept handler is the one that runs.
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  EXPECT_TRUE(extensions[0].handler->Execute("v8_extension_test", nullptr,
                                             CefV8ValueList(), retval,
                                             exception));
  EXPECT_EQ(1, handler->calls);

  extensions.clear();
  cef_layer::testing::ClearRegisteredExtensions();
  EXPECT_TRUE(cef_layer::testing::GetRegisteredExtensions().empty());
  EXPECT_TRUE(handler->HasOneRef());
}

}  // namespace
