// Value, binary, dictionary and list objects and process messages of the
// CEF layer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/values/values_internal.h"

namespace {

// The size is passed explicitly, so bytes after an embedded NUL are kept. An empty string gives
// NULL, because Create refuses a size of 0.
CefRefPtr<CefBinaryValue> MakeBinary(const std::string& bytes) {
  return CefBinaryValue::Create(bytes.data(), bytes.size());
}

// Turns a binary into text that can be compared in one step. A NULL binary gives "<null>", while
// an invalidated one reports size 0 and so gives an empty string; the two outcomes stay
// distinguishable.
std::string BinaryText(CefRefPtr<CefBinaryValue> binary) {
  if (!binary)
    return "<null>";
  std::string out(binary->GetSize(), '\0');
  size_t n = binary->GetData(&out[0], out.size(), 0);
  // Cuts the result to what GetData really copied, so a short read shows up as a mismatch instead
  // of being hidden by padding.
  out.resize(n);
  return out;
}

// What each typed getter should give for one stored value.
struct Expected {
  // A getter that does not fit the stored type is expected to give its default: false, 0, 0.0, an
  // empty string or NULL. The exception is an integer read as a double.
  CefValueType type;
  bool as_bool;
  int as_int;
  double as_double;
  std::string as_string;
  int list_size;  // -1: GetList gives NULL
  int dict_size;  // -1: GetDictionary gives NULL
  std::string binary;  // "<null>": GetBinary gives NULL
};

// One row per value type, shared by the list, dictionary, CefValue and serialization tests. A type
// added to the table is therefore checked in all of them. The setters pass on the container's
// result so that a refused store can be asserted.
struct TypedCase {
  const char* name;
  // Stores the value in a list at an index and in a dictionary under a key.
  std::function<bool(CefRefPtr<CefListValue>, size_t)> set_in_list;
  std::function<bool(CefRefPtr<CefDictionaryValue>, const CefString&)>
      set_in_dict;
  Expected expected;
};

// Containers and binaries are made afresh for every store, because storing
// a free-standing one moves it.
CefRefPtr<CefListValue> MakeTwo() {
  CefRefPtr<CefListValue> two = CefListValue::Create();
  two->SetInt(0, 1);
  two->SetString(1, "x");
  return two;
}

// Has exactly one entry, which the dictionary row of the table relies on for its expected size of
// 1. MakeTwo and the list row are tied together in the same way by the size 2.
CefRefPtr<CefDictionaryValue> MakeOne() {
  CefRefPtr<CefDictionaryValue> one = CefDictionaryValue::Create();
  one->SetBool("k", true);
  return one;
}

// Builds the table anew on each call. The null row matters beyond its defaults: a stored null has
// type VTYPE_NULL and a non-NULL CefValue, whereas a missing entry has VTYPE_INVALID and no
// CefValue.
std::vector<TypedCase> TypedCases() {
  // The length 3 is needed because of the embedded NUL; without it the string would end after "a"
  // and the test would no longer cover binary data with zero bytes.
  const std::string blob("a\0b", 3);
  return {
      {"null", [](CefRefPtr<CefListValue> l, size_t i) { return l->SetNull(i); },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetNull(k);
       },
       {VTYPE_NULL, false, 0, 0.0, "", -1, -1, "<null>"}},
      {"bool", [](CefRefPtr<CefListValue> l, size_t i) { return l->SetBool(i, true); },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetBool(k, true);
       },
       {VTYPE_BOOL, true, 0, 0.0, "", -1, -1, "<null>"}},
      {"int", [](CefRefPtr<CefListValue> l, size_t i) { return l->SetInt(i, -42); },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetInt(k, -42);
       },
       // An integer reads as a double too, as in Chromium.
       {VTYPE_INT, false, -42, -42.0, "", -1, -1, "<null>"}},
      {"double", [](CefRefPtr<CefListValue> l, size_t i) { return l->SetDouble(i, 2.5); },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetDouble(k, 2.5);
       },
       // ...but a double does not read as an integer.
       {VTYPE_DOUBLE, false, 0, 2.5, "", -1, -1, "<null>"}},
      {"string",
       [](CefRefPtr<CefListValue> l, size_t i) {
         // The bytes C3 A9 are the UTF-8 form of a single letter outside ASCII, so a conversion
         // that took bytes for characters on the way in or out would change the text.
         return l->SetString(i, "h\xC3\xA9llo");
       },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetString(k, "h\xC3\xA9llo");
       },
       {VTYPE_STRING, false, 0, 0.0, "h\xC3\xA9llo", -1, -1, "<null>"}},
      {"binary",
       [blob](CefRefPtr<CefListValue> l, size_t i) {
         // The blob is captured by copy, since the lambda is called after this function has
         // returned and its local is gone.
         return l->SetBinary(i, MakeBinary(blob));
       },
       [blob](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetBinary(k, MakeBinary(blob));
       },
       {VTYPE_BINARY, false, 0, 0.0, "", -1, -1, blob}},
      {"dictionary",
       [](CefRefPtr<CefListValue> l, size_t i) {
         return l->SetDictionary(i, MakeOne());
       },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetDictionary(k, MakeOne());
       },
       {VTYPE_DICTIONARY, false, 0, 0.0, "", -1, 1, "<null>"}},
      {"list",
       [](CefRefPtr<CefListValue> l, size_t i) { return l->SetList(i, MakeTwo()); },
       [](CefRefPtr<CefDictionaryValue> d, const CefString& k) {
         return d->SetList(k, MakeTwo());
       },
       {VTYPE_LIST, false, 0, 0.0, "", 2, -1, "<null>"}},
  };
}

// Works for a list with an index and for a dictionary with a key, as both offer the same getters.
// It reads the entry through each typed getter, then again through the CefValue wrapper, so the
// two routes must agree with the same row.
template <typename Container, typename Key>
void ExpectReads(Container c, const Key& key, const Expected& e) {
  EXPECT_EQ(c->GetType(key), e.type);
  EXPECT_EQ(c->GetBool(key), e.as_bool);
  EXPECT_EQ(c->GetInt(key), e.as_int);
  EXPECT_DOUBLE_EQ(c->GetDouble(key), e.as_double);
  EXPECT_EQ(c->GetString(key).ToString(), e.as_string);
  CefRefPtr<CefListValue> list = c->GetList(key);
  // -1 stands for a NULL result, which keeps "no list here" apart from an empty list of size 0.
  EXPECT_EQ(list ? static_cast<int>(list->GetSize()) : -1, e.list_size);
  CefRefPtr<CefDictionaryValue> dict = c->GetDictionary(key);
  EXPECT_EQ(dict ? static_cast<int>(dict->GetSize()) : -1, e.dict_size);
  EXPECT_EQ(BinaryText(c->GetBinary(key)), e.binary);
  CefRefPtr<CefValue> value = c->GetValue(key);
  // A fatal assertion leaves only this helper, not the calling test. It is here to protect the
  // dereferences below it.
  ASSERT_TRUE(value);
  EXPECT_EQ(value->GetType(), e.type);
  EXPECT_EQ(value->GetInt(), e.as_int);
  EXPECT_DOUBLE_EQ(value->GetDouble(), e.as_double);
  EXPECT_EQ(value->GetString().ToString(), e.as_string);
}

// The indices cover the first slot, a slot after a gap of one, and a slot well past the end.
// Storing at 5 in an empty list gives size 6, with 0 to 4 as padding.
TEST(CefListValue, EveryTypeAtEveryIndexReadsBackWithTypedGetters) {
  for (const TypedCase& c : TypedCases()) {
    SCOPED_TRACE(c.name);
    for (size_t index : {0u, 1u, 5u}) {
      CefRefPtr<CefListValue> list = CefListValue::Create();
      ASSERT_TRUE(c.set_in_list(list, index));
      EXPECT_EQ(list->GetSize(), index + 1);
      ExpectReads(list, index, c.expected);
      // The gap before the value is padded with nulls.
      for (size_t i = 0; i < index; ++i)
        EXPECT_EQ(list->GetType(i), VTYPE_NULL);
    }
  }
}

TEST(CefDictionaryValue, EveryTypeReadsBackWithTypedGetters) {
  for (const TypedCase& c : TypedCases()) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    ASSERT_TRUE(c.set_in_dict(dict, "key"));
    EXPECT_EQ(dict->GetSize(), 1u);
    EXPECT_TRUE(dict->HasKey("key"));
    // The key is wrapped so that the template parameter becomes CefString and not a character
    // array.
    ExpectReads(dict, CefString("key"), c.expected);
  }
}

TEST(CefValue, EveryTypeReadsBackWithTypedGetters) {
  // CefValue has no index: store through a list and move it over with
  // SetValue, then also check the value's own setters.
  for (const TypedCase& c : TypedCases()) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefListValue> holder = CefListValue::Create();
    ASSERT_TRUE(c.set_in_list(holder, 0));
    // For a container or binary, GetValue gives a reference to the holder's child. Copy detaches
    // it, so the value is free-standing when it is stored in the second list below.
    CefRefPtr<CefValue> value = holder->GetValue(0)->Copy();
    EXPECT_EQ(value->GetType(), c.expected.type);
    EXPECT_EQ(value->GetBool(), c.expected.as_bool);
    EXPECT_EQ(value->GetInt(), c.expected.as_int);
    EXPECT_DOUBLE_EQ(value->GetDouble(), c.expected.as_double);
    EXPECT_EQ(BinaryText(value->GetBinary()), c.expected.binary);
    CefRefPtr<CefListValue> target = CefListValue::Create();
    // Storing at 3 in an empty list also pads 0 to 2, so the typed reads that follow look at an
    // entry that is not the first one.
    ASSERT_TRUE(target->SetValue(3, value));
    ExpectReads(target, 3u, c.expected);
  }
}

// Reading outside the list must neither fail nor grow it. Index 1 is the first one past the end,
// the likeliest place for an off-by-one error, and the size is still 1 after all the reads.
TEST(CefListValue, MissingIndexReadsAsInvalidAndDefaults) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 9);
  for (size_t index : {1u, 2u, 1000u}) {
    EXPECT_EQ(list->GetType(index), VTYPE_INVALID);
    EXPECT_EQ(list->GetInt(index), 0);
    EXPECT_FALSE(list->GetBool(index));
    EXPECT_TRUE(list->GetString(index).empty());
    EXPECT_FALSE(list->GetValue(index));
    EXPECT_FALSE(list->GetList(index));
  }
  EXPECT_EQ(list->GetSize(), 1u);
}

// The entries start as 0, 10, 20, 30, 40. Each block continues from the state the one before it
// left, so their order matters.
TEST(CefListValue, RemoveSetSizeAndClear) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (int i = 0; i < 5; ++i)
    list->SetInt(static_cast<size_t>(i), i * 10);
  EXPECT_TRUE(list->Remove(1));
  ASSERT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetInt(0), 0);
  EXPECT_EQ(list->GetInt(1), 20);  // later entries shift down
  // After the first removal four entries remain, 0 to 3, so index 4 is now out of range although
  // it was valid at the start.
  EXPECT_FALSE(list->Remove(4));
  EXPECT_EQ(list->GetSize(), 4u);

  EXPECT_TRUE(list->SetSize(2));
  EXPECT_EQ(list->GetSize(), 2u);
  EXPECT_EQ(list->GetInt(1), 20);
  // Growing again must give new nulls at 2 and 3. The entries 30 and 40, cut off by the shrink to
  // 2, must not come back.
  EXPECT_TRUE(list->SetSize(4));
  EXPECT_EQ(list->GetType(3), VTYPE_NULL);
  EXPECT_EQ(list->GetInt(1), 20);

  EXPECT_TRUE(list->Clear());
  EXPECT_EQ(list->GetSize(), 0u);
  EXPECT_EQ(list->GetType(0), VTYPE_INVALID);
}

// A store replaces type and content together. The old text must not be readable once an int has
// taken the slot, and writing to an existing index does not add an entry.
TEST(CefListValue, OverwritingChangesTheType) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, "text");
  list->SetInt(0, 3);
  EXPECT_EQ(list->GetType(0), VTYPE_INT);
  EXPECT_TRUE(list->GetString(0).empty());
  EXPECT_EQ(list->GetSize(), 1u);
}

TEST(CefDictionaryValue, KeysRemoveAndClear) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("b", 2);
  dict->SetInt("a", 1);
  dict->SetInt("a.b", 3);  // a dot is part of the key, not a path
  dict->SetString("", "empty key");
  EXPECT_EQ(dict->GetSize(), 4u);

  // GetKeys adds to the vector without clearing it, so a caller that reuses one must empty it
  // first. The placeholder entry proves this.
  CefDictionaryValue::KeyList keys;
  keys.push_back("existing");
  ASSERT_TRUE(dict->GetKeys(keys));
  std::vector<std::string> names;
  for (const CefString& key : keys)
    names.push_back(key.ToString());
  // Appended after what was there, in sorted key order.
  EXPECT_EQ(names, (std::vector<std::string>{"existing", "", "a", "a.b", "b"}));
  EXPECT_EQ(dict->GetInt("a.b"), 3);
  // Keys are case-sensitive.
  EXPECT_FALSE(dict->HasKey("A"));

  EXPECT_TRUE(dict->Remove("a"));
  // Removing a key that is no longer there reports false, which lets a caller tell a real removal
  // from one that did nothing.
  EXPECT_FALSE(dict->Remove("a"));
  EXPECT_FALSE(dict->HasKey("a"));
  EXPECT_EQ(dict->GetType("a"), VTYPE_INVALID);
  EXPECT_EQ(dict->GetSize(), 3u);

  EXPECT_TRUE(dict->Clear());
  EXPECT_EQ(dict->GetSize(), 0u);
}

// A list holding [1, {"inner": [2, "s"], "blob": <xyz>}].
CefRefPtr<CefListValue> MakeNested() {
  // The tree is built from the inside out. Storing a free-standing container moves it and leaves
  // the local handle invalid, so each one has to be filled before it goes into its parent.
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 2);
  inner->SetString(1, "s");
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetList("inner", inner);
  dict->SetBinary("blob", MakeBinary("xyz"));
  CefRefPtr<CefListValue> root = CefListValue::Create();
  root->SetInt(0, 1);
  root->SetDictionary(1, dict);
  return root;
}

// Each mutation touches a different depth or kind of child. If Copy shared just one level with its
// source, the matching row would fail while the others still passed.
TEST(CefListValue, CopyIsDeepAndIndependent) {
  struct Mutation {
    const char* name;
    std::function<void(CefRefPtr<CefListValue>)> apply;
  };
  const Mutation mutations[] = {
      {"top-level int", [](CefRefPtr<CefListValue> l) { l->SetInt(0, 100); }},
      {"nested list",
       [](CefRefPtr<CefListValue> l) {
         l->GetDictionary(1)->GetList("inner")->SetString(1, "changed");
       }},
      {"nested list size",
       [](CefRefPtr<CefListValue> l) {
         l->GetDictionary(1)->GetList("inner")->Clear();
       }},
      {"nested dictionary",
       [](CefRefPtr<CefListValue> l) { l->GetDictionary(1)->Remove("inner"); }},
      {"nested binary",
       [](CefRefPtr<CefListValue> l) {
         // The new bytes have the same length as the old ones, so a comparison of sizes alone
         // would not notice the change.
         l->GetDictionary(1)->SetBinary("blob", MakeBinary("xyZ"));
       }},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.name);
    CefRefPtr<CefListValue> original = MakeNested();
    CefRefPtr<CefListValue> copy = original->Copy();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->IsEqual(original));
    EXPECT_FALSE(copy->IsSame(original));
    // A copy belongs to no container, so it can later be moved into one.
    EXPECT_FALSE(copy->IsOwned());

    m.apply(copy);
    EXPECT_FALSE(copy->IsEqual(original));
    // The original is compared with a newly built tree, not with the copy, because the copy has
    // just been changed.
    EXPECT_TRUE(original->IsEqual(MakeNested()));

    // And the other way round: changing the original leaves a copy alone.
    CefRefPtr<CefListValue> second = original->Copy();
    m.apply(original);
    EXPECT_TRUE(second->IsEqual(MakeNested()));
  }
}

TEST(CefListValue, ChildHandlesShareTheParentsStorage) {
  CefRefPtr<CefListValue> root = MakeNested();
  CefRefPtr<CefDictionaryValue> dict = root->GetDictionary(1);
  ASSERT_TRUE(dict);
  EXPECT_TRUE(dict->IsOwned());
  EXPECT_TRUE(dict->IsValid());
  CefRefPtr<CefListValue> inner = dict->GetList("inner");
  // The inner list had two entries, so writing at 5 pads 2 to 4 and makes the size 6. The new
  // handles fetched through the root must see this, which they would not if GetList returned a
  // copy.
  inner->SetInt(5, 7);
  EXPECT_EQ(root->GetDictionary(1)->GetList("inner")->GetSize(), 6u);
  EXPECT_EQ(root->GetDictionary(1)->GetList("inner")->GetInt(5), 7);
  // Two handles on the same child are the same value.
  EXPECT_TRUE(inner->IsSame(root->GetDictionary(1)->GetList("inner")));
  EXPECT_TRUE(dict->GetBinary("blob")->IsSame(dict->GetBinary("blob")));
}

// A handle to a child must notice when the child leaves the tree, however that happens. Each
// change is applied to the root, or to the dictionary in it, while handles at several depths are
// still held.
TEST(CefListValue, RemovedOrOverwrittenChildrenInvalidateTheirHandles) {
  struct Change {
    const char* name;
    std::function<bool(CefRefPtr<CefListValue>)> apply;
  };
  const Change changes[] = {
      {"Remove", [](CefRefPtr<CefListValue> l) { return l->Remove(1); }},
      {"overwrite", [](CefRefPtr<CefListValue> l) { return l->SetInt(1, 0); }},
      {"overwrite with a list",
       [](CefRefPtr<CefListValue> l) { return l->SetList(1, MakeTwo()); }},
      {"SetSize", [](CefRefPtr<CefListValue> l) { return l->SetSize(1); }},
      {"Clear", [](CefRefPtr<CefListValue> l) { return l->Clear(); }},
      {"grandparent entry removed",
       [](CefRefPtr<CefListValue> l) {
         // In this row only the inner list leaves the tree. The dictionary stays a child of the
         // root, so its own handle and the binary's must remain valid.
         return l->GetDictionary(1)->Remove("inner");
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefListValue> root = MakeNested();
    CefRefPtr<CefDictionaryValue> dict = root->GetDictionary(1);
    CefRefPtr<CefListValue> inner = dict->GetList("inner");
    CefRefPtr<CefBinaryValue> blob = dict->GetBinary("blob");
    CefRefPtr<CefValue> inner_value = dict->GetValue("inner");
    // The copy has to be made before the change, since Copy on an invalid handle gives NULL.
    CefRefPtr<CefListValue> kept = inner->Copy();
    ASSERT_TRUE(c.apply(root));

    // A withdrawn handle can still be called: reads give defaults, writes are refused and Copy
    // returns NULL. Code that keeps a handle too long sees an empty list, not freed memory.
    EXPECT_FALSE(inner->IsValid());
    EXPECT_EQ(inner->GetSize(), 0u);
    EXPECT_EQ(inner->GetType(0), VTYPE_INVALID);
    EXPECT_EQ(inner->GetInt(0), 0);
    EXPECT_FALSE(inner->SetInt(0, 1));
    EXPECT_FALSE(inner->Copy());
    EXPECT_FALSE(inner_value->IsValid());
    EXPECT_EQ(inner_value->GetType(), VTYPE_INVALID);
    EXPECT_FALSE(inner_value->GetList());
    // The copy made before is unaffected, and the root stays usable.
    EXPECT_TRUE(kept->IsValid());
    EXPECT_EQ(kept->GetInt(0), 2);
    EXPECT_TRUE(root->IsValid());
    // Works whatever the change did to the root's size, because a store past the end pads. After
    // Clear, for instance, the list goes from 0 entries to 4.
    EXPECT_TRUE(root->SetInt(3, 3));
    if (std::string(c.name) != "grandparent entry removed") {
      EXPECT_FALSE(dict->IsValid());
      EXPECT_FALSE(dict->HasKey("blob"));
      EXPECT_FALSE(blob->IsValid());
      EXPECT_EQ(blob->GetSize(), 0u);
    } else {
      EXPECT_TRUE(dict->IsValid());
      EXPECT_TRUE(blob->IsValid());
    }
  }
}

// The same rule with a dictionary as the parent. The grandchild handle shows that invalidation
// reaches further down than the removed entry itself, while the dictionary that was changed stays
// valid.
TEST(CefDictionaryValue, RemovedOrOverwrittenChildrenInvalidateTheirHandles) {
  const std::vector<std::pair<const char*,
                              std::function<bool(CefRefPtr<CefDictionaryValue>)>>>
      changes = {
          {"Remove", [](CefRefPtr<CefDictionaryValue> d) { return d->Remove("l"); }},
          {"overwrite",
           [](CefRefPtr<CefDictionaryValue> d) { return d->SetNull("l"); }},
          {"Clear", [](CefRefPtr<CefDictionaryValue> d) { return d->Clear(); }},
      };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.first);
    CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
    dict->SetList("l", MakeNested());
    CefRefPtr<CefListValue> child = dict->GetList("l");
    CefRefPtr<CefDictionaryValue> grandchild = child->GetDictionary(1);
    ASSERT_TRUE(c.second(dict));
    EXPECT_FALSE(child->IsValid());
    EXPECT_FALSE(grandchild->IsValid());
    EXPECT_EQ(grandchild->GetSize(), 0u);
    EXPECT_TRUE(dict->IsValid());
  }
}

// Moving avoids a deep copy when nobody else owns the value. The price is that the caller's handle
// becomes invalid, so a caller who needs the contents afterwards must fetch them from the parent.
TEST(CefValues, SettingAFreeStandingValueMovesIt) {
  struct Move {
    const char* name;
    // Makes a value, stores it in |parent| at index 0, and returns whether
    // the value object is still valid afterwards.
    std::function<bool(CefRefPtr<CefListValue> parent)> run;
  };
  const Move moves[] = {
      {"list",
       [](CefRefPtr<CefListValue> parent) {
         CefRefPtr<CefListValue> v = MakeNested();
         // Taken before the store on purpose. The child's data lives on inside the parent, yet
         // this handle was reached through the old root and must become invalid with it.
         CefRefPtr<CefDictionaryValue> child = v->GetDictionary(1);
         EXPECT_TRUE(parent->SetList(0, v));
         EXPECT_FALSE(child->IsValid());  // handles through it go too
         EXPECT_FALSE(v->SetInt(0, 5));
         EXPECT_EQ(v->GetSize(), 0u);
         // Compares with a newly built tree to show that the move brought the whole contents along
         // and lost nothing.
         EXPECT_TRUE(parent->GetList(0)->IsEqual(MakeNested()));
         return v->IsValid();
       }},
      {"dictionary",
       [](CefRefPtr<CefListValue> parent) {
         CefRefPtr<CefDictionaryValue> v = MakeOne();
         EXPECT_TRUE(parent->SetDictionary(0, v));
         EXPECT_FALSE(v->HasKey("k"));
         EXPECT_TRUE(parent->GetDictionary(0)->GetBool("k"));
         return v->IsValid();
       }},
      {"binary",
       [](CefRefPtr<CefListValue> parent) {
         CefRefPtr<CefBinaryValue> v = MakeBinary("xyz");
         EXPECT_TRUE(parent->SetBinary(0, v));
         EXPECT_EQ(v->GetSize(), 0u);
         EXPECT_EQ(BinaryText(parent->GetBinary(0)), "xyz");
         return v->IsValid();
       }},
      {"into a dictionary",
       [](CefRefPtr<CefListValue> parent) {
         CefRefPtr<CefDictionaryValue> d = CefDictionaryValue::Create();
         CefRefPtr<CefListValue> v = MakeTwo();
         EXPECT_TRUE(d->SetList("k", v));
         EXPECT_TRUE(parent->SetDictionary(0, d));
         // Two moves in a row: the list goes into the dictionary, then the dictionary into the
         // parent. Joining the results with "or" makes the row fail if either handle is still
         // valid.
         return v->IsValid() || d->IsValid();
       }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    CefRefPtr<CefListValue> parent = CefListValue::Create();
    EXPECT_FALSE(m.run(parent));
  }
}

// The counterpart of the move test. A value that another object owns, or that is read-only, cannot
// be taken away from its place, so the container stores a copy and the source stays usable.
TEST(CefValues, SettingAnOwnedValueCopiesIt) {
  CefRefPtr<CefListValue> source = MakeNested();
  CefRefPtr<CefDictionaryValue> child = source->GetDictionary(1);
  CefRefPtr<CefListValue> target = CefListValue::Create();
  ASSERT_TRUE(target->SetDictionary(0, child));
  EXPECT_TRUE(child->IsValid());
  EXPECT_TRUE(child->IsOwned());
  // Writing to the stored entry and not finding the key in the source proves that the two have
  // separate storage.
  target->GetDictionary(0)->SetInt("new", 1);
  EXPECT_FALSE(child->HasKey("new"));
  EXPECT_FALSE(target->GetDictionary(0)->IsSame(child));

  // A message's argument list belongs to the message.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("m");
  message->GetArgumentList()->SetInt(0, 1);
  ASSERT_TRUE(target->SetList(1, message->GetArgumentList()));
  EXPECT_TRUE(message->GetArgumentList()->IsValid());
  EXPECT_EQ(message->GetArgumentList()->GetInt(0), 1);

  // A read-only list cannot give up its contents.
  CefRefPtr<CefListValue> frozen = MakeTwo();
  cef_layer::SetListReadOnly(frozen);
  ASSERT_TRUE(target->SetList(2, frozen));
  EXPECT_TRUE(frozen->IsValid());
  EXPECT_EQ(frozen->GetSize(), 2u);

  // NULL arguments are refused and leave the container alone.
  EXPECT_FALSE(target->SetList(3, nullptr));
  EXPECT_FALSE(target->SetDictionary(3, nullptr));
  EXPECT_FALSE(target->SetBinary(3, nullptr));
  EXPECT_FALSE(target->SetValue(3, nullptr));
  // A refused store must not pad the list either: the attempts at index 3 leave the size at 3.
  EXPECT_EQ(target->GetSize(), 3u);

  // An invalid value is refused too.
  CefRefPtr<CefListValue> moved = MakeTwo();
  // The first store succeeds and moves the list, which leaves the handle invalid. The second one
  // then has nothing to store, so the size stays at 4.
  ASSERT_TRUE(target->SetList(3, moved));
  EXPECT_FALSE(target->SetList(4, moved));
  EXPECT_EQ(target->GetSize(), 4u);

  // A refused store leaves the value where it was.
  CefRefPtr<CefListValue> kept = MakeTwo();
  // The target has to be checked before the value is moved. In the other order, a refusal by the
  // read-only list would destroy the caller's data.
  EXPECT_FALSE(frozen->SetList(5, kept));
  EXPECT_TRUE(kept->IsValid());
}

// Moving a list into itself, or into something below it, would make a loop that Copy, IsEqual and
// serialization could never finish walking. Such stores take a copy of the state before the store.
TEST(CefListValue, SettingAContainerIntoItselfMakesNoCycle) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 1);
  ASSERT_TRUE(list->SetList(1, list));
  ASSERT_TRUE(list->SetList(2, list));
  ASSERT_EQ(list->GetSize(), 3u);
  // Each snapshot shows the list as it was just before the store: slot 1 holds [1] and slot 2
  // holds [1, [1]], hence the sizes 1 and 2.
  EXPECT_EQ(list->GetList(1)->GetSize(), 1u);
  EXPECT_EQ(list->GetList(2)->GetSize(), 2u);
  EXPECT_EQ(list->GetList(2)->GetList(1)->GetInt(0), 1);
  // Storing a child into its own parent slot copies it too.
  ASSERT_TRUE(list->SetList(0, list->GetList(2)));
  EXPECT_EQ(list->GetList(0)->GetSize(), 2u);

  // Storing a free-standing list into its own child copies it as well.
  CefRefPtr<CefListValue> root = MakeNested();
  CefRefPtr<CefListValue> inner = root->GetDictionary(1)->GetList("inner");
  // The root is free-standing and would normally be moved, but the target lies inside it. The
  // inner list has two entries, so the copy becomes its third, and it equals the tree as it was
  // before this store.
  ASSERT_TRUE(inner->SetList(2, root));
  EXPECT_TRUE(root->IsValid());
  EXPECT_TRUE(inner->IsValid());
  EXPECT_TRUE(root->GetDictionary(1)->GetList("inner")->GetList(2)->IsEqual(
      MakeNested()));

  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("n", 1);
  ASSERT_TRUE(dict->SetDictionary("self", dict));
  // The nested copy holds just "n", because it was taken before the key "self" existed; the outer
  // dictionary then has both keys.
  EXPECT_EQ(dict->GetDictionary("self")->GetSize(), 1u);
  EXPECT_EQ(dict->GetSize(), 2u);
}

// Equality is about type and contents, while IsSame is about identity. Each pair is compared in
// both directions, so a check that looked at only one side's entries would be caught.
TEST(CefValues, IsEqualComparesTypeAndContents) {
  struct Pair {
    const char* name;
    std::function<void(CefRefPtr<CefListValue>)> a, b;
    bool equal;
  };
  // Returns its argument unchanged. Its use is the conversion to std::function when the table is
  // built; nothing is run at that point.
  auto set = [](std::function<void(CefRefPtr<CefListValue>)> f) { return f; };
  // Two rows are easy to misread. An int 1 and a double 1.0 are unequal although GetDouble reads
  // both as 1.0, and a null that was stored explicitly equals one that came from resizing.
  const Pair pairs[] = {
      {"int vs same int", set([](CefRefPtr<CefListValue> l) { l->SetInt(0, 1); }),
       set([](CefRefPtr<CefListValue> l) { l->SetInt(0, 1); }), true},
      {"int vs double", set([](CefRefPtr<CefListValue> l) { l->SetInt(0, 1); }),
       set([](CefRefPtr<CefListValue> l) { l->SetDouble(0, 1.0); }), false},
      {"null vs padding", set([](CefRefPtr<CefListValue> l) { l->SetNull(1); }),
       set([](CefRefPtr<CefListValue> l) { l->SetSize(2); }), true},
      {"strings differ",
       set([](CefRefPtr<CefListValue> l) { l->SetString(0, "a"); }),
       set([](CefRefPtr<CefListValue> l) { l->SetString(0, "A"); }), false},
      {"binary contents",
       set([](CefRefPtr<CefListValue> l) { l->SetBinary(0, MakeBinary("ab")); }),
       set([](CefRefPtr<CefListValue> l) { l->SetBinary(0, MakeBinary("ab")); }),
       true},
      {"binary differs",
       set([](CefRefPtr<CefListValue> l) { l->SetBinary(0, MakeBinary("ab")); }),
       set([](CefRefPtr<CefListValue> l) { l->SetBinary(0, MakeBinary("abc")); }),
       false},
      {"nested deep difference",
       set([](CefRefPtr<CefListValue> l) { l->SetList(0, MakeNested()); }),
       set([](CefRefPtr<CefListValue> l) {
         CefRefPtr<CefListValue> n = MakeNested();
         // The change is made before the list is stored, because the store moves it and this
         // handle could no longer write afterwards.
         n->GetDictionary(1)->GetList("inner")->SetInt(0, 3);
         l->SetList(0, n);
       }),
       false},
      {"nested equal",
       set([](CefRefPtr<CefListValue> l) { l->SetList(0, MakeNested()); }),
       set([](CefRefPtr<CefListValue> l) { l->SetList(0, MakeNested()); }), true},
      {"sizes differ", set([](CefRefPtr<CefListValue> l) { l->SetInt(0, 1); }),
       set([](CefRefPtr<CefListValue> l) { l->SetInt(1, 1); }), false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    CefRefPtr<CefListValue> a = CefListValue::Create();
    CefRefPtr<CefListValue> b = CefListValue::Create();
    p.a(a);
    p.b(b);
    EXPECT_EQ(a->IsEqual(b), p.equal);
    EXPECT_EQ(b->IsEqual(a), p.equal);
    // Equal lists hold equal values at every index.
    for (size_t i = 0; p.equal && i < a->GetSize(); ++i)
      EXPECT_TRUE(a->GetValue(i)->IsEqual(b->GetValue(i))) << i;
    EXPECT_FALSE(a->IsSame(b));
    EXPECT_TRUE(a->IsSame(a));
  }
  CefRefPtr<CefListValue> a = CefListValue::Create();
  // Comparing with NULL is allowed and gives false, for equality as well as for identity.
  EXPECT_FALSE(a->IsEqual(nullptr));
  EXPECT_FALSE(a->IsSame(nullptr));
}

// Copy takes a flag that leaves out empty child containers. The source is set up with an empty
// list, a dictionary that becomes empty through the pruning, and a list that is only partly empty.
TEST(CefDictionaryValue, CopyDeepAndWithoutEmptyChildren) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("n", 1);
  dict->SetList("empty_list", CefListValue::Create());
  CefRefPtr<CefDictionaryValue> only_empty = CefDictionaryValue::Create();
  // This dictionary is not empty itself, as it has the key "e". It disappears from the pruned copy
  // because its only child is dropped first, so the pruning has to work from the inside out.
  only_empty->SetDictionary("e", CefDictionaryValue::Create());
  dict->SetDictionary("only_empty", only_empty);
  CefRefPtr<CefListValue> mixed = CefListValue::Create();
  mixed->SetList(0, CefListValue::Create());
  mixed->SetInt(1, 5);
  dict->SetList("mixed", mixed);

  // Without the flag the empty children are kept, so the copy equals its source.
  CefRefPtr<CefDictionaryValue> full = dict->Copy(false);
  EXPECT_TRUE(full->IsEqual(dict));
  full->GetList("mixed")->SetInt(1, 6);
  EXPECT_EQ(dict->GetList("mixed")->GetInt(1), 5);

  // Of the four keys, "empty_list" and "only_empty" go, which leaves "mixed" and "n". Indices in a
  // pruned list can differ from those in the source, so a caller must not carry them over.
  CefRefPtr<CefDictionaryValue> pruned = dict->Copy(true);
  CefDictionaryValue::KeyList keys;
  pruned->GetKeys(keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].ToString(), "mixed");
  EXPECT_EQ(keys[1].ToString(), "n");
  // The empty list inside a list is dropped as well, shifting the rest.
  ASSERT_EQ(pruned->GetList("mixed")->GetSize(), 1u);
  EXPECT_EQ(pruned->GetList("mixed")->GetInt(0), 5);
  // Pruning works on the copy; the source still has its four keys.
  EXPECT_EQ(dict->GetSize(), 4u);
}

TEST(CefBinaryValue, CreateGetDataAndCopy) {
  // Neither a NULL pointer nor a size of 0 gives an empty binary. Create returns NULL, so callers
  // have to check its result.
  EXPECT_FALSE(CefBinaryValue::Create(nullptr, 4));
  EXPECT_FALSE(CefBinaryValue::Create("abc", 0));

  std::string source("0123456789");
  CefRefPtr<CefBinaryValue> binary =
      CefBinaryValue::Create(source.data(), source.size());
  source[0] = 'X';  // the value keeps its own bytes
  ASSERT_TRUE(binary);
  EXPECT_TRUE(binary->IsValid());
  EXPECT_FALSE(binary->IsOwned());
  EXPECT_EQ(binary->GetSize(), 10u);

  // The number copied is the smaller of the buffer size and what is left after the offset. With 10
  // bytes stored, a buffer of 4 at offset 8 gets 2 bytes, and an offset of 10 or more gets none.
  struct Read {
    size_t buffer_size, offset, copied;
    std::string bytes;
  };
  const Read reads[] = {
      {10, 0, 10, "0123456789"}, {4, 0, 4, "0123"}, {4, 8, 2, "89"},
      {100, 3, 7, "3456789"},    {4, 10, 0, ""},    {4, 999, 0, ""},
      {0, 0, 0, ""},
  };
  for (const Read& r : reads) {
    // The extra byte serves as a guard. It also makes buffer[n] a valid position when the buffer
    // is filled completely, and gives the row with buffer size 0 an address to pass.
    std::string buffer(r.buffer_size + 1, '#');
    size_t n = binary->GetData(&buffer[0], r.buffer_size, r.offset);
    EXPECT_EQ(n, r.copied) << r.buffer_size << "@" << r.offset;
    EXPECT_EQ(buffer.substr(0, n), r.bytes);
    EXPECT_EQ(buffer[n], '#');  // nothing written past the copied bytes
  }
  // A NULL buffer copies nothing and reports 0, whatever size is claimed for it.
  EXPECT_EQ(binary->GetData(nullptr, 4, 0), 0u);

  CefRefPtr<CefBinaryValue> copy = binary->Copy();
  EXPECT_TRUE(copy->IsEqual(binary));
  EXPECT_FALSE(copy->IsSame(binary));
  EXPECT_TRUE(binary->IsSame(binary));
  // A shorter binary with the same leading bytes is not equal.
  EXPECT_FALSE(binary->IsEqual(MakeBinary("0123")));
}

// A new CefValue holds null and is valid, writable and unowned. Each setter replaces type and
// content, so after SetString the double set earlier can no longer be read.
TEST(CefValue, CreateSettersAndHeldContainers) {
  CefRefPtr<CefValue> value = CefValue::Create();
  EXPECT_TRUE(value->IsValid());
  EXPECT_FALSE(value->IsOwned());
  EXPECT_FALSE(value->IsReadOnly());
  EXPECT_EQ(value->GetType(), VTYPE_NULL);

  EXPECT_TRUE(value->SetDouble(1.5));
  EXPECT_EQ(value->GetType(), VTYPE_DOUBLE);
  EXPECT_EQ(value->GetInt(), 0);
  EXPECT_TRUE(value->SetString("abc"));
  EXPECT_EQ(value->GetString().ToString(), "abc");
  EXPECT_DOUBLE_EQ(value->GetDouble(), 0.0);

  ASSERT_TRUE(value->SetList(MakeTwo()));
  ASSERT_EQ(value->GetType(), VTYPE_LIST);
  CefRefPtr<CefListValue> held = value->GetList();
  // A CefValue refers to a container without being its parent, so the list does not count as
  // owned.
  EXPECT_FALSE(held->IsOwned());
  EXPECT_EQ(held->GetSize(), 2u);
  // The held container is the value's own: changes show through the value.
  held->SetInt(3, 4);
  EXPECT_EQ(value->GetList()->GetSize(), 4u);
  EXPECT_TRUE(value->GetList()->IsSame(held));
  EXPECT_FALSE(value->GetDictionary());

  CefRefPtr<CefValue> copy = value->Copy();
  EXPECT_TRUE(copy->IsEqual(value));
  EXPECT_FALSE(copy->IsSame(value));
  // Copying the value copies the list in it as well; otherwise this Clear would also empty the
  // original.
  copy->GetList()->Clear();
  EXPECT_EQ(value->GetList()->GetSize(), 4u);

  // The value only referred to the list, which outlives the reference.
  EXPECT_TRUE(value->SetNull());
  EXPECT_EQ(value->GetType(), VTYPE_NULL);
  EXPECT_FALSE(value->GetList());
  EXPECT_TRUE(held->IsValid());
  EXPECT_EQ(held->GetSize(), 4u);
}

// A CefValue around a binary or container is a reference, not a holder of its own data. The test
// follows one through being set, stored in a list and cut off when the list's entry is replaced.
TEST(CefValue, RefersToWhatItIsGivenAndFollowsItIntoAContainer) {
  CefRefPtr<CefBinaryValue> binary = MakeBinary("xyz");
  CefRefPtr<CefValue> value = CefValue::Create();
  ASSERT_TRUE(value->SetBinary(binary));
  EXPECT_TRUE(binary->IsValid());
  EXPECT_TRUE(value->GetBinary()->IsSame(binary));
  EXPECT_FALSE(value->IsOwned());

  CefRefPtr<CefListValue> target = CefListValue::Create();
  // The store goes through the value, so the value can be pointed at the new place of its content.
  // The handle on the binary is not part of the call and becomes invalid.
  ASSERT_TRUE(target->SetValue(0, value));
  // The binary moved into the list; the value now refers to the list's child.
  EXPECT_FALSE(binary->IsValid());
  EXPECT_TRUE(value->IsValid());
  EXPECT_TRUE(value->IsOwned());
  CefRefPtr<CefValue> value2 = target->GetValue(0);
  EXPECT_TRUE(value2->IsOwned());
  CefRefPtr<CefBinaryValue> from_value = value->GetBinary();
  EXPECT_TRUE(from_value->IsSame(target->GetBinary(0)));
  EXPECT_TRUE(value2->GetBinary()->IsSame(from_value));
  EXPECT_EQ(BinaryText(from_value), "xyz");

  // Replacing the child invalidates every reference to it.
  ASSERT_TRUE(target->SetInt(0, 1));
  EXPECT_FALSE(value->IsValid());
  EXPECT_FALSE(value2->IsValid());
  EXPECT_FALSE(from_value->IsValid());

  // Storing the binary itself elsewhere takes it from the value too.
  CefRefPtr<CefBinaryValue> other = MakeBinary("abc");
  CefRefPtr<CefValue> holder = CefValue::Create();
  ASSERT_TRUE(holder->SetBinary(other));
  // Here the binary is stored directly and not through the holder. The holder is therefore not
  // redirected to the list's child, as the value was above, but becomes invalid.
  ASSERT_TRUE(target->SetBinary(1, other));
  EXPECT_FALSE(other->IsValid());
  EXPECT_FALSE(holder->IsValid());

  // A list given to a value is the same list.
  CefRefPtr<CefListValue> list = MakeTwo();
  CefRefPtr<CefValue> list_value = CefValue::Create();
  ASSERT_TRUE(list_value->SetList(list));
  // The list had two entries and now has six. Seeing that size through the value shows that
  // SetList kept a reference and neither copied nor moved the list.
  list->SetInt(5, 5);
  EXPECT_EQ(list_value->GetList()->GetSize(), 6u);
  EXPECT_TRUE(list_value->GetList()->IsSame(list));
}

// CefBinaryValue has no setters, so a value that holds one reports itself as read-only. The flag
// describes the present content and does not lock the value itself.
TEST(CefValue, HoldingABinaryIsReadOnlyUntilSetToSomethingElse) {
  CefRefPtr<CefValue> value = CefValue::Create();
  ASSERT_TRUE(value->SetBinary(MakeBinary("xyz")));
  EXPECT_TRUE(value->IsReadOnly());
  // Also when the binary is a container's child, reached through a value.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  ASSERT_TRUE(list->SetBinary(0, MakeBinary("abc")));
  ASSERT_TRUE(list->SetInt(1, 2));
  // The answer depends on the entry and not on the list: the binary at 0 is read-only, the int at
  // 1 is not, and the list that holds both stays writable.
  EXPECT_TRUE(list->GetValue(0)->IsReadOnly());
  EXPECT_FALSE(list->GetValue(1)->IsReadOnly());
  EXPECT_FALSE(list->IsReadOnly());
  // The value itself still takes a new content, and is writable again.
  EXPECT_TRUE(value->SetInt(5));
  EXPECT_EQ(value->GetInt(), 5);
  EXPECT_FALSE(value->IsReadOnly());
}

// Numbers and other simple values have no shared storage, so unlike containers they are never
// owned. After a store or a GetValue, each side goes its own way.
TEST(CefValue, SimpleValuesAreCopiedInAndOut) {
  CefRefPtr<CefValue> value = CefValue::Create();
  ASSERT_TRUE(value->SetDouble(5.665));
  CefRefPtr<CefDictionaryValue> target = CefDictionaryValue::Create();
  ASSERT_TRUE(target->SetValue("key", value));
  EXPECT_DOUBLE_EQ(target->GetDouble("key"), 5.665);
  CefRefPtr<CefValue> value2 = target->GetValue("key");
  EXPECT_FALSE(value->IsOwned());
  EXPECT_FALSE(value2->IsOwned());
  EXPECT_TRUE(value->IsEqual(value2));
  EXPECT_FALSE(value->IsSame(value2));
  // Replacing the entry would invalidate a reference to a container. Both values here hold their
  // own 5.665 and stay valid.
  ASSERT_TRUE(target->SetInt("key", 5));
  EXPECT_TRUE(value->IsValid());
  EXPECT_TRUE(value2->IsValid());
  EXPECT_DOUBLE_EQ(value2->GetDouble(), 5.665);
  // The write stays in the value taken out; the dictionary still has the 5 from the store above.
  EXPECT_TRUE(value2->SetInt(7));
  EXPECT_EQ(target->GetInt("key"), 5);
}

TEST(CefValue, ValueFromContainerSharesContainersButCopiesSimpleValues) {
  CefRefPtr<CefListValue> list = MakeNested();
  CefRefPtr<CefValue> number = list->GetValue(0);
  // To change a simple entry, a caller must store the value back into the list; setting it on the
  // result of GetValue has no effect there.
  EXPECT_TRUE(number->SetInt(50));
  EXPECT_EQ(list->GetInt(0), 1);

  CefRefPtr<CefValue> dict_value = list->GetValue(1);
  // A dictionary reached through a value is the list's own child, so this write does show in the
  // list.
  dict_value->GetDictionary()->SetInt("added", 1);
  EXPECT_TRUE(list->GetDictionary(1)->HasKey("added"));
  EXPECT_TRUE(dict_value->IsSame(list->GetValue(1)));
}

// Being read-only covers the whole tree and not just the top list. The last rows of the table
// therefore try to write through a child, a grandchild and values taken from the list.
TEST(CefListValue, ReadOnlyListRefusesEveryChange) {
  CefRefPtr<CefListValue> list = MakeNested();
  ASSERT_TRUE(cef_layer::SetListReadOnly(list));
  EXPECT_TRUE(list->IsReadOnly());
  EXPECT_TRUE(list->IsValid());

  // Each lambda fetches the children again when it runs, so the read-only state has to be passed
  // on to handles made after the list was marked.
  const std::vector<std::pair<const char*, std::function<bool()>>> setters = {
      {"SetNull", [&] { return list->SetNull(0); }},
      {"SetBool", [&] { return list->SetBool(0, true); }},
      {"SetInt", [&] { return list->SetInt(0, 5); }},
      {"SetDouble", [&] { return list->SetDouble(0, 5.0); }},
      {"SetString", [&] { return list->SetString(0, "x"); }},
      {"SetBinary", [&] { return list->SetBinary(0, MakeBinary("x")); }},
      {"SetList", [&] { return list->SetList(0, CefListValue::Create()); }},
      {"SetDictionary",
       [&] { return list->SetDictionary(0, CefDictionaryValue::Create()); }},
      {"SetValue", [&] { return list->SetValue(0, CefValue::Create()); }},
      {"SetSize", [&] { return list->SetSize(10); }},
      {"Remove", [&] { return list->Remove(0); }},
      {"Clear", [&] { return list->Clear(); }},
      {"child dictionary", [&] { return list->GetDictionary(1)->SetInt("k", 1); }},
      {"grandchild list",
       [&] { return list->GetDictionary(1)->GetList("inner")->SetInt(0, 9); }},
      {"value from list", [&] { return list->GetValue(1)->SetInt(9); }},
      {"dictionary of a value from list",
       [&] { return list->GetValue(1)->GetDictionary()->SetInt("k", 1); }},
  };
  for (const auto& s : setters)
    EXPECT_FALSE(s.second()) << s.first;
  // A setter could return false and still have changed something. Comparing the whole tree after
  // all the attempts rules that out.
  EXPECT_TRUE(list->IsEqual(MakeNested()));
  EXPECT_TRUE(list->GetDictionary(1)->IsReadOnly());

  // A copy is writable again and leaves the original alone.
  CefRefPtr<CefListValue> copy = list->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  EXPECT_TRUE(copy->SetInt(0, 5));
  EXPECT_TRUE(copy->GetDictionary(1)->SetInt("k", 1));
  EXPECT_EQ(list->GetInt(0), 1);

  EXPECT_FALSE(cef_layer::SetListReadOnly(nullptr));
}

TEST(CefDictionaryValue, ReadOnlyDictionaryRefusesChanges) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("a", 1);
  ASSERT_TRUE(cef_layer::SetDictionaryReadOnly(dict));
  // Overwriting an existing key and adding a new one are both tried, as they can take different
  // paths; the value and the size are checked afterwards.
  EXPECT_FALSE(dict->SetInt("a", 2));
  EXPECT_FALSE(dict->SetString("b", "x"));
  EXPECT_FALSE(dict->Remove("a"));
  EXPECT_FALSE(dict->Clear());
  EXPECT_EQ(dict->GetInt("a"), 1);
  EXPECT_EQ(dict->GetSize(), 1u);
  EXPECT_TRUE(dict->Copy(false)->SetInt("a", 2));
}

TEST(CefProcessMessage, CreateNameArgumentsAndCopy) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("ExecuteCallPythonCallback");
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->IsValid());
  EXPECT_FALSE(message->IsReadOnly());
  EXPECT_EQ(message->GetName().ToString(), "ExecuteCallPythonCallback");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  ASSERT_TRUE(args);
  EXPECT_EQ(args->GetSize(), 0u);
  // Each call gives access to the same list, so arguments can be filled in through any handle
  // without setting the list back on the message.
  EXPECT_TRUE(args->IsSame(message->GetArgumentList()));
  EXPECT_TRUE(args->SetInt(0, 7));
  EXPECT_TRUE(args->SetList(1, MakeNested()));
  EXPECT_EQ(message->GetArgumentList()->GetInt(0), 7);

  CefRefPtr<CefProcessMessage> copy = message->Copy();
  EXPECT_EQ(copy->GetName().ToString(), "ExecuteCallPythonCallback");
  EXPECT_TRUE(copy->GetArgumentList()->IsEqual(args));
  // Changes a list nested inside the arguments, so a copy that shared anything below its top level
  // would be noticed.
  copy->GetArgumentList()->GetList(1)->SetInt(0, 99);
  EXPECT_EQ(args->GetList(1)->GetInt(0), 1);
}

TEST(CefProcessMessage, ReceivedMessageIsReadOnlyAndIndependent) {
  CefRefPtr<CefProcessMessage> sent = CefProcessMessage::Create("ExecuteMayaMel");
  sent->GetArgumentList()->SetString(0, "print 1;");
  // Makes a separate message, as a receiver in another process would have it: same name and
  // arguments, but read-only and with storage of its own.
  CefRefPtr<CefProcessMessage> received =
      cef_layer::CreateReceivedProcessMessage(sent);
  ASSERT_TRUE(received);
  EXPECT_TRUE(received->IsReadOnly());
  EXPECT_TRUE(received->GetArgumentList()->IsReadOnly());
  EXPECT_EQ(received->GetName().ToString(), "ExecuteMayaMel");
  EXPECT_EQ(received->GetArgumentList()->GetString(0).ToString(), "print 1;");
  EXPECT_FALSE(received->GetArgumentList()->SetString(0, "other"));
  // The sender may reuse its message without touching the received one.
  sent->GetArgumentList()->SetString(0, "changed");
  EXPECT_EQ(received->GetArgumentList()->GetString(0).ToString(), "print 1;");
  // A copy of a received message is writable.
  CefRefPtr<CefProcessMessage> copy = received->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  EXPECT_TRUE(copy->GetArgumentList()->SetString(0, "mine"));

  CefRefPtr<CefProcessMessage> marked = CefProcessMessage::Create("m");
  // In contrast to CreateReceivedProcessMessage, this marks the message itself and makes no copy,
  // so its sender can no longer write to it either.
  ASSERT_TRUE(cef_layer::SetProcessMessageReadOnly(marked));
  EXPECT_TRUE(marked->IsReadOnly());
  EXPECT_FALSE(marked->GetArgumentList()->SetInt(0, 1));
  EXPECT_FALSE(cef_layer::CreateReceivedProcessMessage(nullptr));
}

// A received message is usable only for the length of its callback. Invalidating it must withdraw
// the message, its argument list and the handles taken from them, while anything that was copied
// out stays intact.
TEST(CefProcessMessage, InvalidatedMessageReadsEmptyWithoutCrashing) {
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create("ExecuteCallPythonCallback");
  message->GetArgumentList()->SetInt(0, 3);
  message->GetArgumentList()->SetList(1, MakeNested());
  CefRefPtr<CefProcessMessage> received =
      cef_layer::CreateReceivedProcessMessage(message);

  // What a callback keeps: a handle on a child, and a deep copy of it.
  CefRefPtr<CefListValue> child = received->GetArgumentList()->GetList(1);
  CefRefPtr<CefListValue> kept = child->Copy();
  CefRefPtr<CefValue> value = received->GetArgumentList()->GetValue(1);
  CefRefPtr<CefValue> number = received->GetArgumentList()->GetValue(0);

  ASSERT_TRUE(cef_layer::InvalidateProcessMessage(received));
  EXPECT_FALSE(received->IsValid());
  EXPECT_TRUE(received->GetName().empty());
  EXPECT_FALSE(received->Copy());
  // The message still gives a list object, though an invalid one. Callers that chain calls on
  // GetArgumentList without a check therefore read defaults and do not dereference NULL.
  CefRefPtr<CefListValue> args = received->GetArgumentList();
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->IsValid());
  EXPECT_EQ(args->GetSize(), 0u);
  EXPECT_EQ(args->GetType(0), VTYPE_INVALID);
  EXPECT_EQ(args->GetInt(0), 0);
  EXPECT_FALSE(args->GetList(1));
  EXPECT_FALSE(args->GetValue(0));
  EXPECT_FALSE(args->Copy());
  EXPECT_FALSE(args->SetInt(0, 1));
  // Handles taken during the callback are withdrawn with it...
  EXPECT_FALSE(child->IsValid());
  EXPECT_EQ(child->GetSize(), 0u);
  EXPECT_FALSE(child->GetDictionary(1));
  EXPECT_FALSE(value->IsValid());
  EXPECT_EQ(value->GetType(), VTYPE_INVALID);
  // Equality is false as soon as one side is invalid, even against a copy made from that same list
  // earlier.
  EXPECT_FALSE(child->IsEqual(kept));
  // ...except simple values, which were copies from the start.
  EXPECT_EQ(number->GetInt(), 3);
  // ...but a deep copy is the caller's own.
  EXPECT_TRUE(kept->IsValid());
  EXPECT_TRUE(kept->IsEqual(MakeNested()));
  // The sender's object is untouched.
  EXPECT_TRUE(message->IsValid());
  EXPECT_EQ(message->GetArgumentList()->GetInt(0), 3);
  EXPECT_FALSE(cef_layer::InvalidateProcessMessage(nullptr));
}

// Packs all the typed rows and some awkward values into one message, sends it through bytes and
// back, and compares the trees. IsEqual checks types too, so an int that came back as a double
// would fail.
TEST(CefProcessMessage, SerializedFormRoundTripsEveryType) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(
      "Na\xC3\xAFve \xF0\x9F\x98\x80");  // non-ASCII and a surrogate pair
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // The current size is used as the index, which appends each entry. Values added later fall in
  // behind these without fixed numbers.
  for (const TypedCase& c : TypedCases())
    c.set_in_list(args, args->GetSize());
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int
  // literal.
  args->SetInt(args->GetSize(), -2147483647 - 1);
  // This number has no exact binary form, so a format that rounded it would break the equality
  // check.
  args->SetDouble(args->GetSize(), -0.1);
  args->SetList(args->GetSize(), MakeNested());
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // The text has 10 characters including the NUL, and the key is not ASCII. Both length and key
  // are checked after the round trip.
  dict->SetString("\xC3\xA9", std::string("nul\0inside", 10));
  args->SetDictionary(args->GetSize(), dict);

  std::string bytes;
  ASSERT_TRUE(cef_layer::SerializeProcessMessage(message, &bytes));
  CefRefPtr<CefProcessMessage> back = cef_layer::DeserializeProcessMessage(bytes);
  ASSERT_TRUE(back);
  // A message read from bytes has the same standing as a received one, so it cannot be written to.
  EXPECT_TRUE(back->IsReadOnly());
  EXPECT_EQ(back->GetName(), message->GetName());
  EXPECT_TRUE(back->GetArgumentList()->IsEqual(args));
  // The dictionary was stored last, so it sits at size minus 1. A length of 10 shows that the NUL
  // did not end the string.
  EXPECT_EQ(back->GetArgumentList()->GetDictionary(args->GetSize() - 1)
                ->GetString("\xC3\xA9")
                .length(),
            10u);

  // Every truncation and a trailing byte are refused, without crashing.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(cef_layer::DeserializeProcessMessage(bytes.substr(0, n))) << n;
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(bytes + "x"));
  // A huge count in a short input is refused rather than allocated.
  EXPECT_FALSE(cef_layer::DeserializeProcessMessage(
      std::string("\0\0\0\0\x08\xff\xff\xff\x7f", 9)));
}

TEST(CefProcessMessage, SerializationRefusesExcessiveNesting) {
  // Starts with an empty list and wraps it once per round, so nested(2) is [[[]]]. Each store
  // moves the inner list, which keeps the building cheap however deep it gets.
  auto nested = [](int depth) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (int i = 0; i < depth; ++i) {
      CefRefPtr<CefListValue> outer = CefListValue::Create();
      outer->SetList(0, list);
      list = outer;
    }
    return list;
  };
  std::string bytes;
  CefRefPtr<CefProcessMessage> ok = CefProcessMessage::Create("deep");
  // A depth of 100 has to pass in both directions, so the writing and the reading side must each
  // allow at least this much.
  ok->GetArgumentList()->SetList(0, nested(100));
  ASSERT_TRUE(cef_layer::SerializeProcessMessage(ok, &bytes));
  EXPECT_TRUE(cef_layer::DeserializeProcessMessage(bytes));

  CefRefPtr<CefProcessMessage> deep = CefProcessMessage::Create("deep");
  // Five levels over the limit, so the result does not hinge on whether the argument list or the
  // empty innermost list is counted as a level.
  deep->GetArgumentList()->SetList(0, nested(cef_layer::kMaxSerializedDepth + 5));
  EXPECT_FALSE(cef_layer::SerializeProcessMessage(deep, &bytes));
}

}  // namespace
