// Copies of read-only lists and received process messages share the
// source's storage until they are written to. Whatever is done to the copy
// (or through handles obtained from it) must never show in the source, and
// the copy must keep its values after the source is withdrawn.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/values/values_internal.h"

namespace {

// A received message: ["text", 7, [1, "inner", binary "ab"], {"k": 2}].
CefRefPtr<CefProcessMessage> Received() {
  CefRefPtr<CefProcessMessage> sent = CefProcessMessage::Create("name");
  CefRefPtr<CefListValue> args = sent->GetArgumentList();
  args->SetString(0, "text");
  args->SetInt(1, 7);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  inner->SetString(1, "inner");
  inner->SetBinary(2, CefBinaryValue::Create("ab", 2));
  args->SetList(2, inner);
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("k", 2);
  args->SetDictionary(3, dict);
  std::string bytes;
  EXPECT_TRUE(cef_layer::SerializeProcessMessage(sent, &bytes));
  CefRefPtr<CefProcessMessage> received =
      cef_layer::DeserializeProcessMessage(bytes);
  EXPECT_TRUE(received && received->IsReadOnly());
  return received;
}

// The source's contents, as text, to compare before and after.
std::string Describe(CefRefPtr<CefListValue> list) {
  std::string text = std::to_string(list->GetSize()) + ":" +
                     list->GetString(0).ToString() + "," +
                     std::to_string(list->GetInt(1));
  CefRefPtr<CefListValue> inner = list->GetList(2);
  if (inner) {
    text += ",[" + std::to_string(inner->GetInt(0)) + "," +
            inner->GetString(1).ToString() + "," +
            std::to_string(inner->GetBinary(2) ? inner->GetBinary(2)->GetSize()
                                               : 0) +
            "]";
  }
  CefRefPtr<CefDictionaryValue> dict = list->GetDictionary(3);
  if (dict)
    text += ",{" + std::to_string(dict->GetInt("k")) + "}";
  return text;
}

struct WriteCase {
  const char* label;
  std::function<void(CefRefPtr<CefListValue> copy)> write;
  std::string copy_after;  // Describe(copy) afterwards
};

const WriteCase kWrites[] = {
    {"top-level-string",
     [](CefRefPtr<CefListValue> c) { EXPECT_TRUE(c->SetString(0, "new")); },
     "4:new,7,[1,inner,2],{2}"},
    {"nested-list-through-a-handle",
     [](CefRefPtr<CefListValue> c) {
       EXPECT_TRUE(c->GetList(2)->SetString(1, "changed"));
     },
     "4:text,7,[1,changed,2],{2}"},
    {"nested-dictionary-through-a-handle",
     [](CefRefPtr<CefListValue> c) {
       EXPECT_TRUE(c->GetDictionary(3)->SetInt("k", 9));
     },
     "4:text,7,[1,inner,2],{9}"},
    {"overwrite-the-binary's-parent-slot",
     [](CefRefPtr<CefListValue> c) {
       CefRefPtr<CefBinaryValue> binary = c->GetList(2)->GetBinary(2);
       EXPECT_TRUE(c->GetList(2)->SetInt(2, 5));
       EXPECT_FALSE(binary->IsValid());  // the copy's own handle
     },
     "4:text,7,[1,inner,0],{2}"},
    {"remove-and-resize",
     [](CefRefPtr<CefListValue> c) {
       EXPECT_TRUE(c->Remove(1));
       EXPECT_TRUE(c->SetSize(2));
     },
     "2:text,0"},
    {"clear", [](CefRefPtr<CefListValue> c) { EXPECT_TRUE(c->Clear()); },
     "0:,0"},
};

TEST(CopyOnWrite, WritesToTheCopyNeverShowInTheSource) {
  for (const WriteCase& row : kWrites) {
    SCOPED_TRACE(row.label);
    CefRefPtr<CefProcessMessage> source = Received();
    CefRefPtr<CefListValue> args = source->GetArgumentList();
    // Handles into the source taken before the copy is changed.
    CefRefPtr<CefBinaryValue> source_binary = args->GetList(2)->GetBinary(2);
    const std::string before = Describe(args);
    ASSERT_EQ(before, "4:text,7,[1,inner,2],{2}");

    CefRefPtr<CefListValue> copy = args->Copy();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->IsReadOnly());
    EXPECT_TRUE(copy->IsValid());
    EXPECT_TRUE(copy->IsEqual(args));
    EXPECT_FALSE(copy->IsSame(args));
    row.write(copy);
    EXPECT_EQ(Describe(copy), row.copy_after);
    EXPECT_EQ(Describe(args), before);
    EXPECT_TRUE(source_binary->IsValid());
    EXPECT_EQ(source_binary->GetSize(), 2u);
    EXPECT_TRUE(args->IsReadOnly());
  }
}

TEST(CopyOnWrite, HandlesTakenFromOneCopyReachThatCopyAlone) {
  // Two copies of one received message, read only through handles before
  // anything is written: each handle's writes reach its own copy.
  CefRefPtr<CefProcessMessage> source = Received();
  CefRefPtr<CefListValue> args = source->GetArgumentList();
  const std::string before = Describe(args);
  CefRefPtr<CefListValue> first = args->Copy();
  CefRefPtr<CefListValue> second = args->Copy();
  CefRefPtr<CefListValue> inner = first->GetList(2);
  CefRefPtr<CefValue> held = second->GetValue(2);
  CefRefPtr<CefDictionaryValue> dict = second->GetDictionary(3);
  ASSERT_TRUE(inner && held && dict);
  EXPECT_TRUE(inner->SetString(1, "first"));
  EXPECT_TRUE(held->GetList()->SetInt(0, 2));
  EXPECT_TRUE(dict->SetInt("k", 5));
  EXPECT_EQ(Describe(first), "4:text,7,[1,first,2],{2}");
  EXPECT_EQ(Describe(second), "4:text,7,[2,inner,2],{5}");
  EXPECT_EQ(Describe(args), before);
  // Each copy is one list of its own, and the same as itself.
  EXPECT_TRUE(first->IsSame(first));
  EXPECT_FALSE(first->IsSame(second));
  EXPECT_FALSE(args->Copy()->IsSame(args));
}

TEST(CopyOnWrite, ReadersOnSeveralThreadsWhileACopyBecomesItsOwn) {
  // Reads of one copy from several threads at once, one of them the first
  // handle on a child (which gives the copy storage of its own) while the
  // others still read the shared storage, with the source already gone.
  std::vector<CefRefPtr<CefListValue>> copies;
  for (int i = 0; i < 500; ++i) {
    CefRefPtr<CefProcessMessage> source = Received();
    copies.push_back(source->GetArgumentList()->Copy());
    EXPECT_TRUE(cef_layer::InvalidateProcessMessage(source));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&copies, &wrong, t]() {
      for (const CefRefPtr<CefListValue>& copy : copies) {
        if (t % 2) {
          CefRefPtr<CefListValue> inner = copy->GetList(2);
          if (!inner || inner->GetInt(0) != 1)
            ++wrong;
        }
        if (copy->GetSize() != 4u || copy->GetInt(1) != 7 ||
            copy->GetType(2) != VTYPE_LIST || copy->GetString(0) != "text") {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Describe(copies.back()), "4:text,7,[1,inner,2],{2}");
}

TEST(CopyOnWrite, CopiesOfAReceivedMessageAreWritableAndIndependent) {
  CefRefPtr<CefProcessMessage> source = Received();
  CefRefPtr<CefProcessMessage> copy = source->Copy();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->IsReadOnly());
  EXPECT_EQ(copy->GetName().ToString(), "name");
  EXPECT_TRUE(copy->GetArgumentList()->SetInt(1, 8));
  EXPECT_EQ(copy->GetArgumentList()->GetInt(1), 8);
  EXPECT_EQ(source->GetArgumentList()->GetInt(1), 7);
  // A copy of the copy is a plain deep copy (the copy is writable).
  CefRefPtr<CefProcessMessage> again = copy->Copy();
  EXPECT_TRUE(again->GetArgumentList()->SetInt(1, 9));
  EXPECT_EQ(copy->GetArgumentList()->GetInt(1), 8);
}

TEST(CopyOnWrite, ACopyOutlivesTheWithdrawnSource) {
  // As the runtime withdraws a message once its callback returns, while a
  // client keeps the copy it made there.
  CefRefPtr<CefListValue> list_copy;
  CefRefPtr<CefProcessMessage> message_copy;
  {
    CefRefPtr<CefProcessMessage> source = Received();
    list_copy = source->GetArgumentList()->Copy();
    message_copy = source->Copy();
    EXPECT_TRUE(cef_layer::InvalidateProcessMessage(source));
    EXPECT_FALSE(source->GetArgumentList()->IsValid());
  }
  EXPECT_EQ(Describe(list_copy), "4:text,7,[1,inner,2],{2}");
  EXPECT_EQ(Describe(message_copy->GetArgumentList()),
            "4:text,7,[1,inner,2],{2}");
  EXPECT_TRUE(list_copy->SetInt(1, 3));
  EXPECT_EQ(list_copy->GetInt(1), 3);
}

TEST(CopyOnWrite, CopiesOfWritableListsStayDeep) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 1);
  CefRefPtr<CefListValue> copy = list->Copy();
  EXPECT_TRUE(list->SetInt(0, 2));  // the source changes later
  EXPECT_EQ(copy->GetInt(0), 1);
}

}  // namespace
