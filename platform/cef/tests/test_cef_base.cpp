// Reference counting and strings of the CEF layer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "include/cef_base.h"

namespace {

class Counted : public CefBaseRefCounted {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }

 private:
  int* deleted_;
  IMPLEMENT_REFCOUNTING(Counted);
};

TEST(RefCounting, StartsAtZeroAndDeletesAtZero) {
  int deleted = 0;
  Counted* object = new Counted(&deleted);
  EXPECT_FALSE(object->HasOneRef());
  object->AddRef();
  EXPECT_TRUE(object->HasOneRef());
  object->AddRef();
  EXPECT_FALSE(object->HasOneRef());
  EXPECT_FALSE(object->Release());
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(object->Release());
  EXPECT_EQ(deleted, 1);
}

TEST(RefCounting, CefRefPtrHoldsAndReleases) {
  int deleted = 0;
  {
    CefRefPtr<Counted> a = new Counted(&deleted);
    EXPECT_TRUE(a->HasOneRef());
    CefRefPtr<Counted> b = a;
    EXPECT_FALSE(a->HasOneRef());
    Counted* raw = a;  // implicit conversion, as the runtime's pointer has
    EXPECT_EQ(raw, b.get());
    b = nullptr;
    EXPECT_TRUE(a->HasOneRef());
    CefRefPtr<CefBaseRefCounted> base = a;
    EXPECT_FALSE(a->HasOneRef());
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(RefCounting, ConcurrentAddRefReleaseIsExact) {
  int deleted = 0;
  CefRefPtr<Counted> keep = new Counted(&deleted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&keep] {
      for (int i = 0; i < 100000; ++i) {
        CefRefPtr<Counted> copy = keep;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_TRUE(keep->HasOneRef());
  EXPECT_EQ(deleted, 0);
}

std::u16string AsU16(const CefString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.c_str()),
                        s.length());
}

TEST(CefStringTest, Utf8RoundTripsAnyUnicodeText) {
  const std::vector<std::string> texts = {
      "",
      "ascii",
      "caf\xC3\xA9",                        // é
      "\xE6\x97\xA5\xE6\x9C\xAC",           // 日本
      "\xF0\x9F\x98\x80 smile",             // U+1F600, outside the BMP
      "\xF4\x8F\xBF\xBF",                   // U+10FFFF
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : texts) {
    CefString s(text);
    EXPECT_EQ(s.ToString(), text);
    EXPECT_EQ(std::string(s), text);
  }
}

TEST(CefStringTest, StorageIsUtf16WithSurrogatePairs) {
  CefString s(std::string("a\xF0\x9F\x98\x80"));
  EXPECT_EQ(AsU16(s), u"a\U0001F600");
  EXPECT_EQ(s.length(), 3u);
  base::string16 wide16 = s.ToString16();
  ASSERT_EQ(wide16.size(), 3u);
  EXPECT_EQ(wide16[1], 0xD83D);
  EXPECT_EQ(wide16[2], 0xDE00);
}

TEST(CefStringTest, WideRoundTrip) {
  std::wstring wide = L"w\u00e9\U0001F600";
  CefString s(wide);
  EXPECT_EQ(s.ToWString(), wide);
  EXPECT_EQ(s.ToString(), "w\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(CefStringTest, MalformedUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string input;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},           // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong encoding
      {"\xED\xA0\x80", u"\uFFFD"},     // encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsU16(CefString(c.input)), c.expected) << c.input;
  }
}

TEST(CefStringTest, LoneSurrogateBecomesReplacementInUtf8) {
  base::string16 lone;
  lone.push_back(0xD800);
  lone.push_back('x');
  CefString s(lone);
  EXPECT_EQ(s.ToString(), "\xEF\xBF\xBDx");
}

TEST(CefStringTest, ReferencesAnExternalStructure) {
  struct {
    cef_string_t field;
  } holder = {};
  CefString(&holder.field) = "value";
  EXPECT_EQ(CefString(&holder.field).ToString(), "value");
  CefString(&holder.field) = std::string("other");
  EXPECT_EQ(CefString(&holder.field).ToString(), "other");
  cef_string_clear(&holder.field);
  EXPECT_EQ(holder.field.length, 0u);
  EXPECT_EQ(holder.field.str, nullptr);
}

TEST(CefStringTest, ComparesByCodeUnits) {
  EXPECT_EQ(CefString("abc"), CefString("abc"));
  EXPECT_LT(CefString("abc"), CefString("abd"));
  EXPECT_LT(CefString(""), CefString("a"));
  EXPECT_LT(CefString("ab"), CefString("abc"));
  EXPECT_NE(CefString("a"), CefString("A"));
}

TEST(CefStringTest, CopiesAreIndependent) {
  CefString a("first");
  CefString b(a);
  b = "second";
  EXPECT_EQ(a.ToString(), "first");
  EXPECT_EQ(b.ToString(), "second");
}

TEST(CefStructs, SettingsCopyStringsDeeply) {
  CefSettings settings;
  EXPECT_EQ(settings.size, sizeof(cef_settings_t));
  EXPECT_EQ(settings.no_sandbox, 0);
  CefString(&settings.resources_dir_path) = "/res";
  settings.multi_threaded_message_loop = 1;
  CefSettings copy(settings);
  CefString(&settings.resources_dir_path) = "/changed";
  EXPECT_EQ(CefString(&copy.resources_dir_path).ToString(), "/res");
  EXPECT_EQ(copy.multi_threaded_message_loop, 1);
}

}  // namespace
