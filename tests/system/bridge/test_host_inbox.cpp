// bridge/host_inbox.h: the one queue to the host's main thread. Requests
// emitted on another thread reach it through a real Qt event loop, in
// order, and run there through OpenMaya; an inbox of a test's own shows the
// order across threads, the slices and the interpreter lock's runs.
#include "support/bridge_host.h"

#include <QCoreApplication>
#include <QObject>
#include <QTextCodec>
#include <QTimer>

#include <maya/testing/MelJournal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/host_inbox.h"

namespace {

using bridge_test::BridgeHost;
using bridge_test::EmitFromOtherThread;
using bridge_test::PythonInt;
using bridge_test::PythonRepr;
using bridge_test::PythonText;
using bridge_test::RunPython;

::testing::Environment* const host_environment =
    ::testing::AddGlobalTestEnvironment(new bridge_test::BridgeHostEnvironment);

CefRefPtr<CefListValue> IntList(int value) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, value);
  return list;
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = &BridgeHost::Get();
    openmaya_testing::ClearMelFailures();
    openmaya_testing::ClearMelJournal();
    RunPython(
        "log = []\n"
        "def record(*args):\n"
        "    log.append(('cb', args, mel_journal_size(), zv_thread_ident()))\n");
    record_id_ = static_cast<int>(PythonInt("bridge_register(record)"));
  }
  void TearDown() override {
    MayaBridgeSingleton::instance()->unregister_callback(
        static_cast<uint32_t>(record_id_));
  }

  BridgeHost* host_ = nullptr;
  int record_id_ = -1;
};

TEST_F(Delivery, QueuedRequestsRunOnMainAfterTheEmitterReturnedInOrder) {
  std::promise<void> release = bridge_test::HoldMainThread();
  bool ran_during_emission = true;
  EmitFromOtherThread([&](MayaBridgeSignals& sender) {
    for (int i = 0; i < 3; ++i) {
      const QString n = QString::number(i);
      Q_EMIT sender.execute_maya_mel("echo mel" + n);
      Q_EMIT sender.execute_maya_python(
          "log.append(('py', " + n +
          ", mel_journal_size(), zv_thread_ident()))");
      Q_EMIT sender.execute_python_callback(record_id_, CefListValueWrapper(IntList(i)));
    }
    // The main thread is held, so anything that ran would have run inside
    // an emission.
    ran_during_emission = !openmaya_testing::MelJournal().empty() ||
                          PythonInt("len(log)") != 0;
  });
  // The emitting thread and its MayaBridgeSignals are gone by now; what it
  // queued is still delivered.
  release.set_value();
  host_->RunOnMain([] {});

  EXPECT_FALSE(ran_during_emission);
  const std::vector<openmaya_testing::JournalEntry> journal =
      openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 3u);
  for (size_t i = 0; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].command, "echo mel" + std::to_string(i));
    EXPECT_EQ(journal[i].thread, host_->main_thread_id());
  }
  // Each Python request saw exactly the MEL commands emitted before it.
  const std::string main = std::to_string(host_->main_thread_ident());
  std::string expected = "[";
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    const std::string seen = std::to_string(i + 1);
    if (i)
      expected += ", ";
    expected += "('py', " + n + ", " + seen + ", " + main + "), ('cb', (" + n +
                ",), " + seen + ", " + main + ")";
  }
  expected += "]";
  EXPECT_EQ(PythonRepr("log"), expected);
}

TEST_F(Delivery, EmissionOnTheMainThreadRunsInsideTheEmission) {
  host_->RunOnMain([this] {
    MayaBridgeSignals sender;
    ASSERT_TRUE(bridge_test::ConnectToSingleton(&sender));
    Q_EMIT sender.execute_maya_mel("echo now");
    EXPECT_EQ(openmaya_testing::MelJournal().size(), 1u);
    Q_EMIT sender.execute_maya_python("log.append('python now')");
    EXPECT_EQ(PythonRepr("log"), "['python now']");
    Q_EMIT sender.execute_python_callback(record_id_, CefListValueWrapper(IntList(5)));
    EXPECT_EQ(PythonInt("len(log)"), 2);
  });
  EXPECT_EQ(PythonRepr("log[1][:3]"), "('cb', (5,), 1)");
}

// Text outside the host's 8-bit code page must arrive unchanged. The local
// encoding is made Windows-1252 for the test, as on a Western Windows host
// (on Linux it would be UTF-8 and hide a local 8-bit conversion).
TEST_F(Delivery, CommandTextArrivesAsUtf8WithDisplayAndUndoEnabled) {
  QTextCodec* const local = QTextCodec::codecForLocale();
  QTextCodec* const windows = QTextCodec::codecForName("Windows-1252");
  ASSERT_NE(windows, nullptr);
  QTextCodec::setCodecForLocale(windows);
  struct RestoreCodec {
    QTextCodec* codec;
    ~RestoreCodec() { QTextCodec::setCodecForLocale(codec); }
  } restore{local};

  const std::vector<std::string> texts = {
      "print \"plain\"",
      "print \"caf\xC3\xA9 na\xC3\xAFve\"",                  // Latin-1 range
      "print \"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"",  // Cyrillic
      "print \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"",      // CJK
      "print \"\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E\"",         // beyond the BMP
      "",
  };
  RunPython("seen = []");
  EmitFromOtherThread([&](MayaBridgeSignals& sender) {
    for (const std::string& text : texts) {
      const QString command = QString::fromUtf8(text.c_str());
      Q_EMIT sender.execute_maya_mel(command);
      Q_EMIT sender.execute_maya_python("seen.append('''" + command + "''')");
    }
  });
  host_->RunOnMain([] {});

  const std::vector<openmaya_testing::JournalEntry> journal =
      openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), texts.size());
  ASSERT_EQ(PythonInt("len(seen)"), static_cast<long long>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(journal[i].command, texts[i]);
    EXPECT_TRUE(journal[i].displayEnabled);
    EXPECT_TRUE(journal[i].undoEnabled);
    EXPECT_EQ(PythonText("seen[" + std::to_string(i) + "]"), texts[i]);
  }
}

TEST_F(Delivery, AFailingCommandDoesNotStopTheNextOne) {
  openmaya_testing::FailNextMelCommands(1);
  bridge_test::PythonStderrCapture stderr_capture;
  EmitFromOtherThread([](MayaBridgeSignals& sender) {
    Q_EMIT sender.execute_maya_mel("first");
    Q_EMIT sender.execute_maya_mel("second");
    Q_EMIT sender.execute_maya_python("raise RuntimeError('first fails')");
    Q_EMIT sender.execute_maya_python("log.append('second ran')");
  });
  host_->RunOnMain([] {});

  const std::vector<openmaya_testing::JournalEntry> journal =
      openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].command, "first");
  EXPECT_TRUE(journal[0].failed);
  EXPECT_EQ(journal[1].command, "second");
  EXPECT_FALSE(journal[1].failed);
  EXPECT_EQ(PythonRepr("log"), "['second ran']");
  // The host reported the Python error itself; the bridge added nothing.
  EXPECT_NE(stderr_capture.Text().find("RuntimeError: first fails"),
            std::string::npos);
}

// A flood is worked through in slices: what the host queued behind it (a
// timer, input) gets its turn between them, and every call still runs once,
// in order.
TEST_F(Delivery, AFloodRunsInSlicesAndTheHostsOwnEventsRunBetween) {
  RunPython(
      "slow = []\n"
      "def slow_call(i):\n"
      "    end = zv_clock() + 0.001\n"
      "    while zv_clock() < end:\n"
      "        pass\n"
      "    slow.append(i)\n");
  const int id = static_cast<int>(PythonInt("bridge_register(slow_call)"));
  const int kCalls = 200;  // 200 ms of work at least, against 8 ms slices
  std::promise<void> release = bridge_test::HoldMainThread();
  EmitFromOtherThread([&](MayaBridgeSignals& sender) {
    for (int i = 0; i < kCalls; ++i)
      Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(i)));
  });
  std::promise<long long> done_then;
  host_->PostToMain(
      [&done_then] { done_then.set_value(PythonInt("len(slow)")); });
  release.set_value();
  const long long done = done_then.get_future().get();
  host_->RunOnMain([] {});

  EXPECT_GT(done, 0);
  EXPECT_LT(done, kCalls);
  EXPECT_EQ(PythonRepr("slow == list(range(200))"), "True");
  MayaBridgeSingleton::instance()->unregister_callback(static_cast<uint32_t>(id));
}

// One run of callback calls shares one hold of the interpreter lock; an
// exception in the middle of it is reported and the run goes on.
TEST_F(Delivery, ARaisingCallbackInTheMiddleOfARunLeavesTheRestRunning) {
  RunPython(
      "def flaky(i):\n"
      "    if i == 2:\n"
      "        raise ValueError('call %d fails' % i)\n"
      "    log.append(('flaky', i, mel_journal_size()))\n");
  const int id = static_cast<int>(PythonInt("bridge_register(flaky)"));
  bridge_test::PythonStderrCapture stderr_capture;
  std::promise<void> release = bridge_test::HoldMainThread();
  EmitFromOtherThread([id](MayaBridgeSignals& sender) {
    for (int i = 0; i < 3; ++i)
      Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(i)));
    Q_EMIT sender.execute_maya_mel("between");
    for (int i = 3; i < 5; ++i)
      Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(i)));
  });
  release.set_value();
  host_->RunOnMain([] {});

  EXPECT_EQ(PythonRepr("log"),
            "[('flaky', 0, 0), ('flaky', 1, 0), ('flaky', 3, 1), "
            "('flaky', 4, 1)]");
  ASSERT_EQ(openmaya_testing::MelJournal().size(), 1u);
  const std::string printed = stderr_capture.Text();
  const size_t first = printed.find("ValueError: call 2 fails");
  EXPECT_NE(first, std::string::npos) << printed;
  EXPECT_EQ(printed.find("ValueError", first + 1), std::string::npos)
      << printed;
  MayaBridgeSingleton::instance()->unregister_callback(static_cast<uint32_t>(id));
}

// A call that runs an event loop of its own (a modal dialog in a callback)
// sees the calls queued behind it run inside that loop, in order, once each.
TEST_F(Delivery, ANestedEventLoopInsideAnItemGoesOnWithTheQueue) {
  std::vector<std::string> order;  // touched on the main thread only
  zarvel::HostInbox& inbox = MayaBridgeSingleton::instance()->inbox();
  const zarvel::HostInbox::Needs none = zarvel::HostInbox::Needs::kNothing;
  std::promise<void> release = bridge_test::HoldMainThread();
  std::thread poster([&] {
    inbox.Post([&order] { order.push_back("a"); }, none);
    inbox.Post(
        [&order] {
          order.push_back("nested loop starts");
          QCoreApplication::processEvents();
          order.push_back("nested loop ends");
        },
        none);
    inbox.Post([&order] { order.push_back("b"); }, zarvel::HostInbox::Needs::kPython);
    inbox.Post([&order] { order.push_back("c"); }, none);
  });
  poster.join();
  release.set_value();
  host_->RunOnMain([] {});

  EXPECT_EQ(order, (std::vector<std::string>{"a", "nested loop starts", "b",
                                             "c", "nested loop ends"}));
}

// ---------------------------------------------------------------------------
// An inbox of the test's own

using Needs = zarvel::HostInbox::Needs;

// Busy for |duration| without letting go of anything it holds.
void Spin(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
  }
}

// A HostInbox belonging to the host's main thread, with the given slice.
class OwnInbox {
 public:
  explicit OwnInbox(std::chrono::microseconds slice) {
    BridgeHost::Get().RunOnMain(
        [this, slice] { inbox_.reset(new zarvel::HostInbox(nullptr, slice)); });
  }
  ~OwnInbox() {
    BridgeHost::Get().RunOnMain([this] { inbox_.reset(); });
  }
  zarvel::HostInbox& operator*() { return *inbox_; }
  zarvel::HostInbox* operator->() { return inbox_.get(); }

  // Waits until everything posted before has run.
  void Flush() {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    inbox_->Post([done] { done->set_value(); }, Needs::kNothing);
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }

 private:
  std::unique_ptr<zarvel::HostInbox> inbox_;
};

// Posts from several threads at once, each mixing both kinds of work: every
// item runs once, on the inbox's thread, each thread's in its posting order;
// what is posted after another thread's posts were joined runs after them.
TEST(HostInbox, PostsOfEveryThreadRunOnItsThreadInTheirOrder) {
  BridgeHost& host = BridgeHost::Get();
  OwnInbox inbox(zarvel::HostInbox::kDefaultSlice);
  const int kThreads = 4;
  const int kEach = 300;
  // Touched on the main thread only.
  std::vector<std::pair<int, int>> ran;
  bool all_on_main = true;
  std::promise<void> release = bridge_test::HoldMainThread();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        inbox->Post(
            [&, t, i] {
              ran.emplace_back(t, i);
              if (std::this_thread::get_id() != host.main_thread_id())
                all_on_main = false;
            },
            i % 3 == 0 ? Needs::kPython : Needs::kNothing);
      }
    });
  }
  for (std::thread& poster : posters)
    poster.join();
  std::thread last([&] {
    inbox->Post([&] { ran.emplace_back(kThreads, 0); }, Needs::kPython);
  });
  last.join();
  EXPECT_EQ(inbox->PendingForTesting(), static_cast<size_t>(kThreads * kEach + 1));
  release.set_value();
  inbox.Flush();

  EXPECT_TRUE(all_on_main);
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kEach + 1));
  EXPECT_EQ(ran.back(), std::make_pair(kThreads, 0));
  std::vector<int> next(kThreads, 0);
  for (size_t k = 0; k + 1 < ran.size(); ++k) {
    const int t = ran[k].first;
    ASSERT_LT(t, kThreads) << "at " << k;
    EXPECT_EQ(ran[k].second, next[t]++) << "thread " << t;
  }
  EXPECT_EQ(inbox->PendingForTesting(), 0u);
}

// The drain takes what is queued in one go: a nested loop inside one of
// those items runs the rest of them first, then what was posted while it
// ran, each once.
TEST(HostInbox, ANestedLoopRunsWhatWasTakenWithItBeforeLaterPosts) {
  OwnInbox inbox(zarvel::HostInbox::kDefaultSlice);
  std::vector<std::string> order;  // main thread only
  auto add = [&order](const char* what) {
    return [&order, what] { order.push_back(what); };
  };
  // The wait below is for the nested loop's end, not for a flush: a flush's
  // own item may be taken together with the held ones and so run inside
  // the nested loop, before it has finished.
  std::promise<void> nested_done;
  std::future<void> nested_ended = nested_done.get_future();
  std::promise<void> release = bridge_test::HoldMainThread();
  inbox->Post(add("a"), Needs::kNothing);
  inbox->Post(
      [&] {
        order.push_back("nested loop starts");
        std::thread later([&] {
          inbox->Post(add("d"), Needs::kPython);
          inbox->Post(add("e"), Needs::kNothing);
        });
        later.join();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (order.back() != "e" &&
               std::chrono::steady_clock::now() < deadline) {
          QCoreApplication::processEvents();
        }
        order.push_back("nested loop ends");
        nested_done.set_value();
      },
      Needs::kNothing);
  inbox->Post(add("b"), Needs::kPython);
  inbox->Post(add("c"), Needs::kNothing);
  release.set_value();
  ASSERT_EQ(nested_ended.wait_for(std::chrono::seconds(60)),
            std::future_status::ready);
  inbox.Flush();

  EXPECT_EQ(order,
            (std::vector<std::string>{"a", "nested loop starts", "b", "c", "d",
                                      "e", "nested loop ends"}));
  EXPECT_EQ(inbox->PendingForTesting(), 0u);
}

// Under a queue far longer than a slice, a timer of the host's own fires
// before the queue is done, and the queue still finishes in order.
TEST(HostInbox, AHostTimerFiresBetweenSlicesOfALongQueue) {
  OwnInbox inbox(std::chrono::milliseconds(2));
  const int kItems = 200;  // 1 ms each: about a hundred slices
  std::vector<int> ran;    // main thread only
  int ran_when_fired = -1;
  std::unique_ptr<QTimer> timer;
  BridgeHost::Get().RunOnMain([&] {
    timer.reset(new QTimer());
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout,
                     [&] { ran_when_fired = static_cast<int>(ran.size()); });
    for (int i = 0; i < kItems; ++i) {
      inbox->Post(
          [&ran, &timer, i] {
            // Started by the queue's first item: due at the loop's next turn.
            if (i == 0)
              timer->start(0);
            Spin(std::chrono::milliseconds(1));
            ran.push_back(i);
          },
          Needs::kNothing);
    }
  });
  inbox.Flush();
  BridgeHost::Get().RunOnMain([&] { timer.reset(); });

  EXPECT_GE(ran_when_fired, 1) << "the timer never fired";
  EXPECT_LT(ran_when_fired, kItems) << "the timer waited for the whole queue";
  ASSERT_EQ(ran.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i)
    EXPECT_EQ(ran[i], i);
}

// Python work runs with the interpreter lock held (PyGILState_Check on
// Python 3); other work without it, even between two runs of Python work.
TEST(HostInbox, OnlyPythonItemsRunUnderTheInterpreterLock) {
  OwnInbox inbox(std::chrono::seconds(10));  // one slice for everything
  const Needs sequence[] = {Needs::kPython,  Needs::kPython, Needs::kNothing,
                            Needs::kPython,  Needs::kNothing, Needs::kNothing,
                            Needs::kPython};
  std::vector<bool> held;  // main thread only
  std::promise<void> release = bridge_test::HoldMainThread();
  for (Needs needs : sequence)
    inbox->Post([&held] { held.push_back(zarvel_test::HoldsLock()); }, needs);
  release.set_value();
  inbox.Flush();

  ASSERT_EQ(held.size(), sizeof(sequence) / sizeof(sequence[0]));
  for (size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(held[i], sequence[i] == Needs::kPython) << "item " << i;
}

// A run of Python work takes the lock once and keeps it to the run's end.
// The main thread has no thread state of its own: taking the lock makes
// one and letting it go deletes it, so a key left in the thread state's
// dictionary is seen by the items of the same hold only.
TEST(HostInbox, ARunOfPythonItemsTakesTheLockOnce) {
  OwnInbox inbox(std::chrono::seconds(10));  // one slice for everything
  const Needs sequence[] = {Needs::kPython,  Needs::kPython,  Needs::kPython,
                            Needs::kNothing, Needs::kPython,  Needs::kPython,
                            Needs::kNothing, Needs::kNothing, Needs::kPython};
  std::vector<std::string> seen;  // main thread only
  std::promise<void> release = bridge_test::HoldMainThread();
  for (Needs needs : sequence) {
    if (needs == Needs::kNothing) {
      inbox->Post([&seen] { seen.push_back("other"); }, needs);
      continue;
    }
    inbox->Post(
        [&seen] {
          PyObject* dict = PyThreadState_GetDict();
          if (!dict) {
            seen.push_back("no thread state");
            return;
          }
          const bool held_before =
              PyDict_GetItemString(dict, "zv_inbox_hold") != nullptr;
          seen.push_back(held_before ? "same hold" : "new hold");
          PyDict_SetItemString(dict, "zv_inbox_hold", Py_None);
        },
        needs);
  }
  release.set_value();
  inbox.Flush();

  EXPECT_EQ(seen, (std::vector<std::string>{
                      "new hold", "same hold", "same hold", "other",
                      "new hold", "same hold", "other", "other", "new hold"}));
}

}  // namespace
