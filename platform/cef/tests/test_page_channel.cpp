// The socket pair between a view and its page: messages arrive once, whole
// and in order, also past what the socket holds at once; a pause holds the
// delivery until its resume, whichever comes first; a broken or vanished
// peer closes the channel without a crash; an owner may close and drop the
// channel from inside a delivery.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/page_channel.h"

namespace {

using cef_layer::engine::PageChannel;

struct Heard {
  std::string name;
  std::string text;  // the "(s)" parameters, or "<none>"
};

// Runs the default context until |done| or five seconds.
bool Pump(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

GVariant* Text(const std::string& text) {
  return g_variant_new("(s)", text.c_str());
}

class PageChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ours = -1, theirs = -1;
    ASSERT_TRUE(PageChannel::MakePair(&ours, &theirs));
    sender_ = PageChannel::Open(ours, [](const char*, GVariant*) {});
    raw_peer_ = theirs;
  }
  void TearDown() override {
    if (raw_peer_ >= 0)
      close(raw_peer_);
  }

  // The receiving end, delivering into |heard_| (and |also| after each).
  void OpenReceiver(std::function<void()> also = nullptr) {
    receiver_ = PageChannel::Open(
        raw_peer_, [this, also](const char* name, GVariant* parameters) {
          Heard entry{name ? name : "", "<none>"};
          if (parameters &&
              g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
            const char* text = nullptr;
            g_variant_get(parameters, "(&s)", &text);
            entry.text = text;
          }
          heard_.push_back(entry);
          if (also)
            also();
        });
    raw_peer_ = -1;
  }

  std::shared_ptr<PageChannel> sender_;
  std::shared_ptr<PageChannel> receiver_;
  int raw_peer_ = -1;
  std::vector<Heard> heard_;
};

TEST_F(PageChannelTest, MessagesArriveOnceWholeAndInOrderPastTheSocketsRoom) {
  OpenReceiver();
  // Frames far larger than a socket's buffer, between small ones, and one
  // without parameters.
  const std::string large(8 << 20, 'x');
  const std::vector<std::string> texts = {"a", large, "", "b", large + "y",
                                          std::string(100000, 'z')};
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(sender_->Send(("m" + std::to_string(i)).c_str(),
                              Text(texts[i])));
  ASSERT_TRUE(sender_->Send("bare", nullptr));
  ASSERT_TRUE(Pump([&] { return heard_.size() == texts.size() + 1; }));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(heard_[i].name, "m" + std::to_string(i));
    EXPECT_TRUE(heard_[i].text == texts[i]) << "message " << i;
  }
  EXPECT_EQ(heard_.back().name, "bare");
  EXPECT_EQ(heard_.back().text, "<none>");
  EXPECT_TRUE(sender_->open());
  EXPECT_TRUE(receiver_->open());
}

TEST_F(PageChannelTest, APauseHoldsTheRestUntilItsResumeInEitherOrder) {
  OpenReceiver();
  sender_->Send("before", nullptr);
  const uint32_t first = sender_->SendPause();
  sender_->Send("after-first", nullptr);
  const uint32_t second = sender_->SendPause();
  sender_->Send("after-second", nullptr);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  ASSERT_TRUE(Pump([&] { return heard_.size() == 1; }));
  // Held: more turns of the loop deliver nothing more.
  for (int i = 0; i < 50; ++i)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].name, "before");

  // The second resume comes before the first: both pauses are passed.
  receiver_->Resume(second);
  ASSERT_TRUE(Pump([&] { return heard_.size() == 3; }));
  EXPECT_EQ(heard_[1].name, "after-first");
  EXPECT_EQ(heard_[2].name, "after-second");

  // A resume heard before its pause arrives holds nothing.
  receiver_->Resume(3);
  EXPECT_EQ(sender_->SendPause(), 3u);
  sender_->Send("late", nullptr);
  ASSERT_TRUE(Pump([&] { return heard_.size() == 4; }));
  EXPECT_EQ(heard_[3].name, "late");
}

TEST_F(PageChannelTest, SendsFromSeveralThreadsEachKeepTheirOrder) {
  OpenReceiver();
  const int kThreads = 3, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        // Some large enough to fill the socket, so that the output watch
        // is set and cleared from several threads.
        const std::string text =
            std::to_string(i) + (i % 97 == 0 ? std::string(300000, 'x') : "");
        sender_->Send(("t" + std::to_string(t)).c_str(), Text(text));
      }
    });
  }
  // The owner's thread turns the loop meanwhile (the output watch's).
  ASSERT_TRUE(Pump([&] {
    return heard_.size() == static_cast<size_t>(kThreads * kEach);
  }));
  for (auto& thread : threads)
    thread.join();
  std::vector<int> next(kThreads, 0);
  for (const Heard& entry : heard_) {
    const int t = entry.name[1] - '0';
    ASSERT_EQ(std::stoi(entry.text), next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST_F(PageChannelTest, AVanishedPeerClosesTheChannel) {
  OpenReceiver();
  sender_->Send("last", nullptr);
  sender_ = nullptr;  // its socket closes
  ASSERT_TRUE(Pump([&] { return !receiver_->open(); }));
  // What came before the hang-up is still delivered.
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0].name, "last");
  EXPECT_FALSE(receiver_->Send("to nobody", nullptr));
}

TEST_F(PageChannelTest, SendingToAClosedPeerFailsWithoutASignal) {
  close(raw_peer_);
  raw_peer_ = -1;
  // The first sends may still be taken by the socket; then it fails.
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i)
    failed = !sender_->Send("m", Text(std::string(1 << 16, 'q')));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(sender_->open());
}

struct Broken {
  const char* label;
  std::string bytes;
  bool closes;  // else the frame reads as empty and the next comes whole
};

class BrokenFrameTest : public ::testing::TestWithParam<Broken> {};

std::string Header(uint32_t size, uint32_t reserved) {
  std::string header(8, '\0');
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<char>((size >> (8 * i)) & 0xff);
    header[4 + i] = static_cast<char>((reserved >> (8 * i)) & 0xff);
  }
  return header;
}

TEST_P(BrokenFrameTest, ClosesOrSkipsWithoutACrash) {
  int ours = -1, theirs = -1;
  ASSERT_TRUE(PageChannel::MakePair(&ours, &theirs));
  std::vector<std::string> heard;
  std::shared_ptr<PageChannel> receiver = PageChannel::Open(
      ours, [&heard](const char* name, GVariant* parameters) {
        heard.push_back(name ? name : "<null>");
      });
  const std::string& bytes = GetParam().bytes;
  ASSERT_EQ(write(theirs, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  // A well-formed frame behind the damage, from a channel of the peer's.
  std::shared_ptr<PageChannel> sender =
      PageChannel::Open(theirs, [](const char*, GVariant*) {});
  sender->Send("after", nullptr);
  ASSERT_TRUE(Pump([&] { return !receiver->open() || !heard.empty(); }));
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(receiver->open(), !GetParam().closes);
  if (!GetParam().closes) {
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "");
    EXPECT_EQ(heard[1], "after");
  } else {
    EXPECT_TRUE(heard.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames,
    BrokenFrameTest,
    ::testing::Values(
        Broken{"size_past_the_bound", Header(0xffffffffu, 0), true},
        Broken{"reserved_word_set", Header(8, 1) + std::string(8, '\0'),
               true},
        Broken{"payload_not_a_message",
               Header(8, 0) + std::string("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 8),
               false}),
    [](const ::testing::TestParamInfo<Broken>& info) {
      return std::string(info.param.label);
    });

TEST_F(PageChannelTest, AnOwnerMayCloseAndDropTheChannelInsideADelivery) {
  OpenReceiver([this] {
    if (heard_.size() == 2) {
      receiver_->Close();
      receiver_ = nullptr;
    }
  });
  for (int i = 0; i < 5; ++i)
    sender_->Send(("m" + std::to_string(i)).c_str(), nullptr);
  ASSERT_TRUE(Pump([&] { return !receiver_; }));
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(heard_.size(), 2u);
  EXPECT_EQ(heard_[0].name, "m0");
  EXPECT_EQ(heard_[1].name, "m1");
}

TEST_F(PageChannelTest, ADrainInsideADeliveryKeepsTheOrder) {
  OpenReceiver([this] {
    // Delivering from inside a delivery would reorder: it returns at once.
    receiver_->Drain();
  });
  for (int i = 0; i < 50; ++i)
    sender_->Send(("m" + std::to_string(i)).c_str(), nullptr);
  ASSERT_TRUE(Pump([&] { return heard_.size() == 50; }));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(heard_[i].name, "m" + std::to_string(i));
}

}  // namespace
