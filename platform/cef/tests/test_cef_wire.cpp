// The wire form of batched process messages between the browser process
// and WebKit's web processes: what goes in comes out once, in order, with
// every value; the batch bounds; damaged batches deliver what came before
// the damage and nothing after it, without reading past the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "src/engine/engine_wire.h"
#include "src/values/values_internal.h"

namespace {

namespace wire = cef_layer::engine::wire;

// The arguments are [index, text, [index + 0.5, whether index is even]], so everything but the
// text follows from the index. Deliver recomputes these values, and a message meant for it needs
// the name "m" plus the index and a text that fits its rule.
CefRefPtr<CefProcessMessage> Message(const std::string& name,
                                     int index,
                                     const std::string& text) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, index);
  args->SetString(1, text);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetDouble(0, index + 0.5);
  inner->SetBool(1, index % 2 == 0);
  // The boolean goes in last, so it ends the serialised message. The damage case for the fifth
  // message relies on this when it overwrites the final byte of the batch; a value added after it
  // would move the damage elsewhere.
  args->SetList(2, inner);
  return message;
}

// The batch's bytes, owned by the caller.
std::string Bytes(GVariant* batch) {
  // Sinking turns a floating reference into one held here, which the unref below drops. The data
  // pointer belongs to the variant, so the bytes are copied before that.
  g_variant_ref_sink(batch);
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(batch, &size, 1);
  std::string bytes(static_cast<const char*>(data), size);
  g_variant_unref(batch);
  return bytes;
}

// Gives the caller a full reference to drop with g_variant_unref. GLib copies the bytes, so the
// string need not outlive the variant.
GVariant* FromBytes(const std::string& bytes) {
  return g_variant_ref_sink(g_variant_new_fixed_array(
      G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1));
}

struct Delivered {
  std::vector<int> indices;
  bool whole = false;
};

// Reads the bytes back and checks each message against the values its own index implies. The
// callback returns false on message number |stop_after|; the default of -1 never equals a count,
// so every message is taken.
Delivered Deliver(const std::string& bytes, int stop_after = -1) {
  Delivered result;
  GVariant* batch = FromBytes(bytes);
  result.whole = wire::ForEachMessage(
      batch, [&](CefRefPtr<CefProcessMessage> message) {
        EXPECT_TRUE(message->IsReadOnly());
        CefRefPtr<CefListValue> args = message->GetArgumentList();
        const int index = args->GetInt(0);
        EXPECT_EQ(message->GetName().ToString(), "m" + std::to_string(index));
        // The expected text is index % 7 copies of one letter: index 9 gives "jj", and multiples
        // of 7 give an empty text.
        EXPECT_EQ(args->GetString(1).ToString(),
                  std::string(static_cast<size_t>(index % 7), 'a' + index % 26));
        EXPECT_EQ(args->GetList(2)->GetDouble(0), index + 0.5);
        EXPECT_EQ(args->GetList(2)->GetBool(1), index % 2 == 0);
        result.indices.push_back(index);
        return static_cast<int>(result.indices.size()) != stop_after;
      });
  g_variant_unref(batch);
  return result;
}

// Builds messages 0 to count - 1 by the same rule that Deliver checks. Texts of 0 to 6 letters
// make neighbouring messages differ in length, so a wrong offset shows up.
std::string Batch(int count) {
  wire::MessageBatch batch;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(batch.Append(Message(
        "m" + std::to_string(i), i,
        std::string(static_cast<size_t>(i % 7), 'a' + i % 26))));
  }
  EXPECT_EQ(batch.count(), static_cast<size_t>(count));
  return Bytes(batch.Release());
}

TEST(WireBatch, MessagesComeOutOnceInOrderWithEveryValue) {
  for (int count : {0, 1, 2, 37, 1024}) {
    const Delivered delivered = Deliver(Batch(count));
    EXPECT_TRUE(delivered.whole) << count;
    // Has to be an ASSERT: the loop below indexes up to |count| and would run past the end of a
    // shorter vector.
    ASSERT_EQ(delivered.indices.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(delivered.indices[i], i);
  }
}

TEST(WireBatch, EveryNameComesOutAsItWent) {
  // Longer and shorter names in turn, so that no name keeps a piece of the
  // one before it.
  const std::vector<std::string> names = {"ExecuteCallPythonCallback",
                                          "m",
                                          "",
                                          "Na\xC3\xAFve \xF0\x9F\x98\x80",
                                          std::string("nul\0inside", 10),
                                          std::string(5000, 'L'),
                                          "ExecuteCallPythonCallback",
                                          "x"};
  wire::MessageBatch batch;
  for (size_t i = 0; i < names.size(); ++i) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(names[i]);
    message->GetArgumentList()->SetInt(0, static_cast<int>(i));
    ASSERT_TRUE(batch.Append(message)) << i;
  }
  GVariant* bytes = FromBytes(Bytes(batch.Release()));
  std::vector<CefString> got;
  EXPECT_TRUE(wire::ForEachMessage(bytes, [&](CefRefPtr<CefProcessMessage> m) {
    // The number of names collected so far is the index expected next, so this check must come
    // before the push_back.
    EXPECT_EQ(m->GetArgumentList()->GetInt(0), static_cast<int>(got.size()));
    got.push_back(m->GetName());
    return true;
  }));
  g_variant_unref(bytes);
  ASSERT_EQ(got.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(got[i], CefString(names[i])) << i;
}

TEST(WireBatch, ADelivererThatStopsHearsNothingMore) {
  const Delivered delivered = Deliver(Batch(10), 4);
  // Stopping early is not damage: the batch still counts as whole though only four of its ten
  // messages were handed over.
  EXPECT_TRUE(delivered.whole);
  EXPECT_EQ(delivered.indices, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WireBatch, ReleaseEmptiesTheBatchAndLaterChangesDoNotTravel) {
  wire::MessageBatch batch;
  // Index 3 needs the text "ddd" (3 % 7 letters, 'a' + 3) to pass the checks in Deliver.
  CefRefPtr<CefProcessMessage> message = Message("m3", 3, "ddd");
  ASSERT_TRUE(batch.Append(message));
  message->GetArgumentList()->SetInt(0, 99);  // after the append
  const std::string bytes = Bytes(batch.Release());
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(batch.size(), 0u);
  EXPECT_EQ(Deliver(bytes).indices, std::vector<int>{3});
  // An empty batch releases as an empty, well-formed variant.
  EXPECT_TRUE(Deliver(Bytes(batch.Release())).whole);
}

TEST(WireBatch, BoundsAndTheMessageThatOverflows) {
  wire::MessageBatch batch;
  // Appends one message fewer than the bound, so that the next one is exactly the message that
  // makes the batch full.
  for (size_t i = 0; i + 1 < wire::kMaxBatchMessages; ++i)
    ASSERT_TRUE(batch.Append(Message("m0", 0, "")));
  EXPECT_FALSE(batch.Full());
  ASSERT_TRUE(batch.Append(Message("m0", 0, "")));
  EXPECT_TRUE(batch.Full());  // by count
  EXPECT_FALSE(batch.Overflows());

  // By bytes: a message that takes the batch past the bound moves into a
  // batch of its own, which later messages may join. Text travels as UTF-16,
  // so this many characters fill just over half the bound.
  const size_t kHalfBound = wire::kMaxBatchBytes / 4 + 1;
  wire::MessageBatch sized;
  ASSERT_TRUE(sized.Append(Message("m1", 1, "a")));
  ASSERT_TRUE(sized.Append(
      Message("m8", 8, std::string(kHalfBound, 'x'))));
  EXPECT_FALSE(sized.Overflows());
  // Two such texts always pass the bound: together they take 4 * (kMaxBatchBytes / 4 + 1) bytes,
  // which is more than kMaxBatchBytes even when the division rounds down.
  ASSERT_TRUE(sized.Append(
      Message("m9", 9, std::string(kHalfBound, 'y'))));
  EXPECT_TRUE(sized.Overflows());
  // Only m9 moves out; m1 and m8 stay behind. The shortened batch has to be read before the new
  // one to keep the order 1, 8, 9.
  wire::MessageBatch last = sized.TakeLast();
  EXPECT_EQ(sized.count(), 2u);
  EXPECT_EQ(last.count(), 1u);
  EXPECT_FALSE(last.Full());
  EXPECT_FALSE(last.Overflows());
  const std::string first_bytes = Bytes(sized.Release());
  const std::string last_bytes = Bytes(last.Release());
  std::vector<int> order;
  for (const std::string* bytes : {&first_bytes, &last_bytes}) {
    GVariant* variant = FromBytes(*bytes);
    // Deliver cannot be used here, as these long texts do not follow its rule for the text.
    EXPECT_TRUE(wire::ForEachMessage(
        variant, [&](CefRefPtr<CefProcessMessage> message) {
          order.push_back(message->GetArgumentList()->GetInt(0));
          return true;
        }));
    g_variant_unref(variant);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 8, 9}));

  // A message larger than the bound is full alone and never overflows.
  wire::MessageBatch huge;
  // As UTF-16 this text alone takes twice the bound. Moving it into a batch of its own would gain
  // nothing, which is why it is full but does not overflow.
  ASSERT_TRUE(huge.Append(
      Message("m2", 2, std::string(wire::kMaxBatchBytes, 'z'))));
  EXPECT_TRUE(huge.Full());
  EXPECT_FALSE(huge.Overflows());
}

TEST(WireBatch, JoinedMessagesKeepOrderAndTheByteBound) {
  // Messages serialised on another thread join the batch later: they count
  // like appended ones, and the last one can still move on alone.
  const size_t kHalfBound = wire::kMaxBatchBytes / 4 + 1;
  wire::MessageBatch batch;
  wire::MessageBatch first;
  ASSERT_TRUE(first.Append(Message("m1", 1, "a")));
  // Join must leave its argument empty, not merely moved from, as the next line checks.
  batch.Join(std::move(first));
  EXPECT_TRUE(first.empty());
  for (int index : {2, 3}) {
    wire::MessageBatch single;
    ASSERT_TRUE(
        single.Append(Message("m", index, std::string(kHalfBound, 'x'))));
    batch.Join(std::move(single));
  }
  EXPECT_EQ(batch.count(), 3u);
  EXPECT_TRUE(batch.Overflows());
  // The last message arrived through Join, not Append, so the batch must still know where it
  // begins in order to split it off.
  wire::MessageBatch last = batch.TakeLast();
  // The pairs hold pointers because elements of an initializer list are const, while Release has
  // to change the batch itself.
  for (auto& part : {std::make_pair(&batch, std::vector<int>{1, 2}),
                     std::make_pair(&last, std::vector<int>{3})}) {
    std::vector<int> indices;
    GVariant* variant = g_variant_ref_sink(part.first->Release());
    EXPECT_TRUE(wire::ForEachMessage(
        variant, [&](CefRefPtr<CefProcessMessage> message) {
          const int index = message->GetArgumentList()->GetInt(0);
          EXPECT_EQ(message->GetArgumentList()->GetString(1).length(),
                    index == 1 ? 1u : kHalfBound);
          indices.push_back(index);
          return true;
        }));
    g_variant_unref(variant);
    EXPECT_EQ(indices, part.second);
  }
}

TEST(WireBatch, AMessageThatCannotBeSerialisedLeavesTheBatchAsItWas) {
  wire::MessageBatch batch;
  ASSERT_TRUE(batch.Append(Message("m0", 0, "")));
  // Taken before the failures below: a refused message must leave neither a count nor half-written
  // bytes behind.
  const size_t size = batch.size();
  CefRefPtr<CefProcessMessage> deep = CefProcessMessage::Create("deep");
  CefRefPtr<CefListValue> level = CefListValue::Create();
  // Each pass wraps the list so far in a new one, which nests it deeper than the serialiser's
  // limit.
  for (int i = 0; i < cef_layer::kMaxSerializedDepth + 5; ++i) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetList(0, level);
    level = outer;
  }
  deep->GetArgumentList()->SetList(0, level);
  EXPECT_FALSE(batch.Append(deep));
  EXPECT_FALSE(batch.Append(nullptr));
  EXPECT_EQ(batch.count(), 1u);
  EXPECT_EQ(batch.size(), size);
  EXPECT_EQ(Deliver(Bytes(batch.Release())).indices, std::vector<int>{0});
}

// Damage at a place in a 5-message batch: what is delivered, and that the
// batch is reported as not whole.
struct DamageCase {
  // |damage| is a plain function pointer, so the lambdas in the table cannot capture anything and
  // work from their two arguments alone.
  const char* label;
  // Edits the batch bytes; |starts| holds each message's offset (of its
  // length prefix).
  void (*damage)(std::string* bytes, const std::vector<size_t>& starts);
  std::vector<int> delivered;
};

// Overwrites four bytes in place, lowest byte first: 0xfffffff0 becomes f0 ff ff ff. The string
// does not grow, so |at| + 3 must lie inside it.
void PutU32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

const DamageCase kDamageCases[] = {
    {"cut-inside-the-third-message",
     [](std::string* b, const std::vector<size_t>& s) { b->resize(s[2] + 9); },
     {0, 1}},
    {"cut-inside-a-length-prefix",
     [](std::string* b, const std::vector<size_t>& s) { b->resize(s[3] + 2); },
     {0, 1, 2}},
    {"length-past-the-end",
     [](std::string* b, const std::vector<size_t>& s) {
       // A length this close to the 32-bit limit would wrap round to a small number if it were
       // added to an offset in 32 bits.
       PutU32(b, s[1], 0xfffffff0u);
     },
     {0}},
    {"length-one-short",
     [](std::string* b, const std::vector<size_t>& s) {
       // The distance between two starts includes the 4-byte prefix. If the second message started
       // at 60, the first would hold 56 bytes and its prefix would now say 55.
       PutU32(b, s[0], static_cast<uint32_t>(s[1] - s[0] - 4 - 1));
     },
     {}},
    {"bad-boolean-in-the-fifth",
     [](std::string* b, const std::vector<size_t>& s) {
       (*b)[b->size() - 1] = static_cast<char>(0x7f);
     },
     {0, 1, 2, 3}},
    {"trailing-bytes",
     [](std::string* b, const std::vector<size_t>&) { b->append("xy"); },
     {0, 1, 2, 3, 4}},
};

TEST(WireBatch, DamagedBatchesDeliverWhatCameBeforeTheDamage) {
  const std::string good = Batch(5);
  std::vector<size_t> starts;
  // Walks the batch by its length prefixes; |pos| moves only at the end of the body, by the prefix
  // and the length it gives.
  for (size_t pos = 0; pos < good.size();) {
    starts.push_back(pos);
    uint32_t length = 0;
    // The cast to unsigned char stops sign extension: a byte of 0x80 held in a signed char would
    // otherwise set all the higher bits of the length.
    for (int i = 0; i < 4; ++i)
      length |= static_cast<uint32_t>(static_cast<unsigned char>(good[pos + i]))
                << (8 * i);
    pos += 4 + length;
  }
  ASSERT_EQ(starts.size(), 5u);
  for (const DamageCase& row : kDamageCases) {
    // Each row damages a fresh copy, so the offsets in |starts| hold for every case.
    std::string bytes = good;
    row.damage(&bytes, starts);
    const Delivered delivered = Deliver(bytes);
    // Holds even for trailing bytes, where all five messages are delivered before the damage is
    // met.
    EXPECT_FALSE(delivered.whole) << row.label;
    EXPECT_EQ(delivered.indices, row.delivered) << row.label;
  }
  // Not a byte string at all.
  GVariant* wrong = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_FALSE(wire::ForEachMessage(
      wrong, [](CefRefPtr<CefProcessMessage>) { return true; }));
  g_variant_unref(wrong);
  EXPECT_FALSE(wire::ForEachMessage(
      nullptr, [](CefRefPtr<CefProcessMessage>) { return true; }));
}

}  // namespace
