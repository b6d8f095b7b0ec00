// The CEF layer's browser-process runtime: CefInitialize / CefShutdown, the
// UI thread that owns GLib's default context, the IO thread, task order and
// thread identity, and the Qt event-loop check.
//
// CefInitialize succeeds once per process. The tests of RuntimeTest share
// one runtime, started on first use and shut down when the binary ends;
// every scenario that needs a fresh process (shut-down, refusals) is a
// DISABLED_ test of RuntimeChild that a normal test runs in a new process
// of this same binary.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include "include/cef_app.h"
#include "include/cef_parser.h"
#include "include/cef_task.h"
#include "include/testing/cef_layer_testing.h"
#include "src/runtime/runtime.h"
#include "src/scheme/custom_schemes.h"
#include "src/scheme/resource_loader.h"

// The process environment, a list of "NAME=value" strings ended by a null pointer. RunChildTest
// builds the child's environment from it.
extern char** environ;

namespace {

using test_support::MakeTask;
using test_support::RunOn;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Small helpers

// Counts executions and releases; its destructor notes the releasing thread.
struct TaskLedger {
  // Atomic because tasks may run or be destroyed on runtime threads while the test reads the
  // counts on its own thread.
  std::atomic<int> executed{0};
  std::atomic<int> released{0};
  std::mutex mutex;
  std::vector<std::thread::id> release_threads;
};

// A task that reports its own fate. Since the destructor does the counting, released rises only
// when the last reference is gone, whether or not the task was executed.
class TrackedTask : public CefTask {
 public:
  explicit TrackedTask(TaskLedger* ledger) : ledger_(ledger) {}
  ~TrackedTask() override {
    std::lock_guard<std::mutex> lock(ledger_->mutex);
    // The thread id is stored before the counter is raised, so whoever sees released at n finds at
    // least n ids in the list.
    ledger_->release_threads.push_back(std::this_thread::get_id());
    ++ledger_->released;
  }
  void Execute() override { ++ledger_->executed; }

 private:
  // Borrowed, so the ledger must outlive every task that points to it, including tasks still
  // waiting in a queue.
  TaskLedger* ledger_;
  IMPLEMENT_REFCOUNTING(TrackedTask);
};

// Waits (bounded) until |condition| holds.
bool WaitFor(const std::function<bool()>& condition) {
  // Polls once per millisecond for up to 30 seconds on the steady clock, which wall-clock changes
  // do not affect. A condition that already holds returns true without any sleep.
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (Clock::now() > limit)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Running one test of this binary in a new process

struct ChildResult {
  // Stays -1 when no child could be started, so a check for an expected exit code fails and prints
  // the reason kept in output.
  int exit_code = -1;
  std::string output;
};

// |without_display|: the child gets no DISPLAY, so the page engine does not
// start in it (with the engine, the UI thread outlives CefShutdown by design).
ChildResult RunChildTest(const std::string& test_name,
                         bool without_display = false) {
  ChildResult result;
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry) {
    // Compares eight characters including the equals sign, so "DISPLAY=:0" is dropped while a
    // variable such as "DISPLAYS=1" is kept. Only pointers are copied; the strings stay in the
    // parent's environment.
    if (!without_display || std::strncmp(*entry, "DISPLAY=", 8) != 0)
      environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  int pipe_fds[2];
  // With O_CLOEXEC both pipe ends close themselves when the child executes the binary. The copies
  // made on descriptors 1 and 2 do not inherit that flag and stay open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.output = "pipe2 failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // Callers pass the test name with its DISABLED_ prefix, and the child also needs
  // --gtest_also_run_disabled_tests, or gtest would select the test without running it.
  const std::string filter = "--gtest_filter=RuntimeChild." + test_name;
  const char* argv[] = {"/proc/self/exe", filter.c_str(),
                        "--gtest_also_run_disabled_tests", nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, "/proc/self/exe", &actions, nullptr,
                  const_cast<char* const*>(argv), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end. While it stayed open, the read below would not report
  // end of file after the child has gone.
  close(pipe_fds[1]);
  // posix_spawn returns the error number itself, so zero means success. On failure there is no
  // child to wait for, just the read end to close.
  if (spawned != 0) {
    close(pipe_fds[0]);
    result.output = "posix_spawn failed";
    return result;
  }
  // Read everything; a child that hangs is killed after a generous limit.
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
  char buffer[4096];
  for (;;) {
    // The one-second timeout wakes the loop even when the child prints nothing, so the time limit
    // below is still checked.
    pollfd fd = {pipe_fds[0], POLLIN, 0};
    if (poll(&fd, 1, 1000) > 0) {
      const ssize_t count = read(pipe_fds[0], buffer, sizeof(buffer));
      // When the last writer closes the pipe, poll reports it and read returns 0, which is the
      // normal way out of the loop.
      if (count <= 0)
        break;
      result.output.append(buffer, static_cast<size_t>(count));
    }
    if (Clock::now() > limit) {
      kill(pid, SIGKILL);
      result.output += "\n[child killed: no end after 120 s]\n";
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  // Reaps the child on both ways out of the loop, after a normal end and after the kill, so no
  // zombie process remains.
  waitpid(pid, &status, 0);
  // Follows the shell convention for deaths by signal: a child killed with SIGKILL, signal 9,
  // gives 137, which cannot be confused with the small exit codes the scenarios use.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Needs both a zero exit code and gtest's summary of exactly one passed test, because gtest also
// exits with 0 when no test was run. The child's whole output is shown on failure.
void ExpectChildPasses(const std::string& test_name,
                       bool without_display = false) {
  const ChildResult child = RunChildTest(test_name, without_display);
  EXPECT_EQ(child.exit_code, 0) << child.output;
  // Guards against a filter that matched nothing.
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos)
      << child.output;
}

// ---------------------------------------------------------------------------
// The application object seen by the runtime

class RecordingBrowserHandler : public CefBrowserProcessHandler {
 public:
  // Runs on a runtime thread while the test polls from its own, so the record is written under the
  // mutex that readers take as well.
  void OnContextInitialized() override {
    std::lock_guard<std::mutex> lock(mutex);
    context_initialized_threads.push_back(std::this_thread::get_id());
    on_ui_thread = CefCurrentlyOn(TID_UI);
  }

  std::mutex mutex;
  std::vector<std::thread::id> context_initialized_threads;
  bool on_ui_thread = false;

 private:
  IMPLEMENT_REFCOUNTING(RecordingBrowserHandler);
};

// Records the callbacks made during start-up. The fields have no lock: the tests read them on the
// thread that called CefInitialize, once that call has returned.
class RecordingApp : public CefApp {
 public:
  void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) override {
    process_types.push_back(process_type.ToString());
    // Checks that the switches from argv are already parsed when the application sees the command
    // line. The switch added next is looked up later in the global command line.
    saw_argv_switch = command_line->HasSwitch("from-argv");
    command_line->AppendSwitchWithValue("added-by-app", "yes");
  }

  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    ++register_calls;
    // secure + CORS, not local
    registrar->AddCustomScheme("RtScheme", true, false, false, true, true,
                               false);
    // local, not standard
    registrar->AddCustomScheme("rtlocal", false, true, false, false, false,
                               true);
    // already added: refused
    second_add_result = registrar->AddCustomScheme("rtscheme", true, false,
                                                   false, false, false, false);
    // A scheme name that is built in must be refused like a duplicate. The result is kept here and
    // checked by the test, since this callback runs inside the runtime's start.
    builtin_add_result = registrar->AddCustomScheme(
        "https", true, false, false, true, true, false);
  }

  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return browser_handler;
  }

  std::vector<std::string> process_types;
  bool saw_argv_switch = false;
  int register_calls = 0;
  // Both results start as true although false is expected, so a callback that was not made cannot
  // pass for a refusal.
  bool second_add_result = true;
  bool builtin_add_result = true;
  // Created together with the application and returned on each request, so all notifications land
  // in the one object the tests inspect.
  CefRefPtr<RecordingBrowserHandler> browser_handler =
      new RecordingBrowserHandler();

 private:
  IMPLEMENT_REFCOUNTING(RecordingApp);
};

CefSettings MultiThreadedSettings() {
  CefSettings settings;
  settings.multi_threaded_message_loop = 1;
  // The CefString wraps the string field inside the settings struct, so the assignment writes into
  // settings. SettingsAndApplicationStayReadable reads the same path back from the runtime.
  CefString(&settings.browser_subprocess_path) = "/path/to/helper";
  return settings;
}

// Writable arrays, because argv consists of char* pointers. The tests pass a count of 2, which
// leaves out the closing null pointer.
char g_arg0[] = "test_cef_runtime";
char g_arg1[] = "--from-argv=1";
char* g_argv[] = {g_arg0, g_arg1, nullptr};

// Returns a reference so that SharedRuntime can fill the slot. It holds null until then, so tests
// may use it only after the fixture's SetUp.
CefRefPtr<RecordingApp>& SharedApp() {
  static CefRefPtr<RecordingApp> app;
  return app;
}

// Starts the shared runtime once per process.
bool SharedRuntime() {
  // Runs once and caches the outcome. The application is stored before CefInitialize is called, so
  // it stays referenced by the test for the rest of the process.
  static const bool started = []() {
    SharedApp() = new RecordingApp();
    return CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                         SharedApp().get(), nullptr);
  }();
  return started;
}

// The children started by RunChildTest are this same binary, so the teardown runs there too, for
// some of them after the scenario has already shut the runtime down.
class SharedRuntimeEnvironment : public ::testing::Environment {
 public:
  // Harmless when the runtime never started.
  void TearDown() override { CefShutdown(); }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedRuntimeEnvironment());

// Starts the shared runtime on demand. The RuntimeChild scenarios use plain TEST instead, because
// they must make the first CefInitialize call of their process themselves.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SharedRuntime()); }
};

class RuntimeThreadTest : public RuntimeTest,
                          public ::testing::WithParamInterface<CefThreadId> {};

// Turns the parameter into the last part of the test name, so that a run reads ".../UI" or
// ".../IO" instead of a bare index.
std::string ThreadName(const ::testing::TestParamInfo<CefThreadId>& info) {
  return info.param == TID_UI ? "UI" : "IO";
}

// ---------------------------------------------------------------------------
// Shared-runtime tests

TEST_P(RuntimeThreadTest, TasksFromTwoPostersKeepEachPostersOrder) {
  const CefThreadId target = GetParam();
  const int kPerPoster = 5000;
  struct Arrival {
    int poster;
    int index;
    bool on_target;
  };
  // Shared ownership: each task holds its own copy of the pointers, so tasks that run after a
  // timeout has ended the test still write to live objects.
  auto arrivals = std::make_shared<std::vector<Arrival>>();
  auto all_arrived = std::make_shared<std::promise<void>>();
  std::future<void> done = all_arrived->get_future();
  std::atomic<int> failed_posts{0};

  // Capturing by reference is sound here because both posting threads are joined before the locals
  // go out of scope. The task inside captures by value, since it may outlive this call.
  auto poster = [&](int poster_id) {
    for (int i = 0; i < kPerPoster; ++i) {
      // |arrivals| is only touched on the target thread.
      const bool posted =
          CefPostTask(target, MakeTask([=]() {
            arrivals->push_back({poster_id, i, CefCurrentlyOn(target)});
            // The arrival that brings the total to 10000, twice 5000, fulfils the promise exactly
            // once. Waiting on its future also lets the test read the vector without a lock.
            if (arrivals->size() == 2u * kPerPoster)
              all_arrived->set_value();
          }));
      if (!posted)
        ++failed_posts;
    }
  };
  std::thread first(poster, 0);
  std::thread second(poster, 1);
  first.join();
  second.join();
  ASSERT_EQ(failed_posts.load(), 0);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);

  // Holds, for each poster, the index that must come next. The two sequences may interleave
  // freely: arrivals 0/0, 1/0, 0/1 are fine and leave {2, 1}.
  int next[2] = {0, 0};
  for (const Arrival& arrival : *arrivals) {
    ASSERT_TRUE(arrival.on_target);
    ASSERT_EQ(arrival.index, next[arrival.poster])
        << "poster " << arrival.poster << " out of order";
    ++next[arrival.poster];
  }
  EXPECT_EQ(next[0], kPerPoster);
  EXPECT_EQ(next[1], kPerPoster);
}

TEST_P(RuntimeThreadTest, TasksFromOneThreadRunInPostingOrder) {
  const CefThreadId target = GetParam();
  const int kCount = 10000;
  auto order = std::make_shared<std::vector<int>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(CefPostTask(target, MakeTask([=]() {
      order->push_back(i);
      // The task posted last gives the signal, so finding all 10000 entries afterwards shows that
      // it did not overtake any of the others.
      if (i == kCount - 1)
        finished->set_value();
    })));
  }
  ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(order->size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ((*order)[i], i);
}

TEST_P(RuntimeThreadTest, TaskPostedFromATaskRunsAfterItOnTheTarget) {
  const CefThreadId target = GetParam();
  const CefThreadId other = target == TID_UI ? TID_IO : TID_UI;
  auto log = std::make_shared<std::vector<std::string>>();
  // The log is written from both the target and the other thread, so unlike the single-thread
  // records in the neighbouring tests it needs a mutex.
  auto log_mutex = std::make_shared<std::mutex>();
  auto note = [log, log_mutex](const std::string& entry) {
    std::lock_guard<std::mutex> lock(*log_mutex);
    log->push_back(entry);
  };
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();

  // target: posts to itself and to the other thread, which posts back.
  ASSERT_TRUE(CefPostTask(target, MakeTask([=]() {
    EXPECT_TRUE(CefPostTask(target, MakeTask([=]() {
      note(std::string("self-posted on target=") +
           (CefCurrentlyOn(target) ? "yes" : "no"));
    })));
    EXPECT_TRUE(CefPostTask(other, MakeTask([=]() {
      note(std::string("hop on other=") + (CefCurrentlyOn(other) ? "yes" : "no"));
      EXPECT_TRUE(CefPostTask(target, MakeTask([=]() {
        note(std::string("back on target=") +
             (CefCurrentlyOn(target) ? "yes" : "no"));
        // The self-posted task entered the target's queue before the hop was even posted, so it
        // runs ahead of this one, and all four entries exist when the promise is fulfilled.
        finished->set_value();
      })));
    })));
    note("first task ends");
  })));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::lock_guard<std::mutex> lock(*log_mutex);
  ASSERT_EQ(log->size(), 4u);
  // Returns the index of the entry, or the log size of 4 when it is absent. A task that ran on the
  // wrong thread logs "=no" and therefore also counts as absent.
  auto position = [&log](const std::string& entry) {
    return std::find(log->begin(), log->end(), entry) - log->begin();
  };
  const auto first_end = position("first task ends");
  const auto self_posted = position("self-posted on target=yes");
  const auto hop = position("hop on other=yes");
  const auto back = position("back on target=yes");
  ASSERT_LT(self_posted, 4);
  ASSERT_LT(hop, 4);
  ASSERT_LT(back, 4);
  // A task posted to its own thread runs after the posting task returns.
  EXPECT_LT(first_end, self_posted);
  // The hop is compared only with the task it posts. It runs on another thread, so it may come
  // before or after the end of the first task.
  EXPECT_LT(hop, back);
}

TEST_P(RuntimeThreadTest, DelayedTasksRunNoEarlierThanAskedAndInDueOrder) {
  const CefThreadId target = GetParam();
  struct Record {
    int id;
    Clock::duration after_post;
    bool on_target;
  };
  auto records = std::make_shared<std::vector<Record>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  // Taken before the first post, so the measured time can only be longer than the wait since a
  // task's own post, not shorter.
  const Clock::time_point posted = Clock::now();
  // Posted with decreasing delays: they must run in due-time order.
  const int delays_ms[] = {300, 200, 100};
  for (int id = 0; id < 3; ++id) {
    ASSERT_TRUE(CefPostDelayedTask(target, MakeTask([=]() {
      records->push_back({id, Clock::now() - posted, CefCurrentlyOn(target)});
      if (records->size() == 3)
        finished->set_value();
    }), delays_ms[id]));
  }
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(records->size(), 3u);
  // Ids 0, 1 and 2 wait 300, 200 and 100 ms, so the shortest delay puts id 2 first and id 0 last,
  // the reverse of the posting order.
  const int expected_order[] = {2, 1, 0};
  for (int i = 0; i < 3; ++i) {
    const Record& record = (*records)[i];
    EXPECT_EQ(record.id, expected_order[i]);
    EXPECT_TRUE(record.on_target);
    EXPECT_GE(record.after_post, std::chrono::milliseconds(delays_ms[record.id]))
        << "task " << record.id << " ran before its delay";
  }
}

TEST_P(RuntimeThreadTest, DelayedTasksWithEqualDelaysKeepPostingOrder) {
  const CefThreadId target = GetParam();
  // Fifty quick posts with the same 20 ms delay fall due at almost the same moment. Posting order
  // has to decide whenever due times are equal.
  const int kCount = 50;
  auto order = std::make_shared<std::vector<int>>();
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(CefPostDelayedTask(target, MakeTask([=]() {
      order->push_back(i);
      if (order->size() == static_cast<size_t>(kCount))
        finished->set_value();
    }), 20));
  }
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  for (int i = 0; i < kCount; ++i)
    ASSERT_EQ((*order)[i], i);
}

TEST_P(RuntimeThreadTest, TaskRunnerPostsToItsThread) {
  const CefThreadId target = GetParam();
  CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(target);
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->BelongsToThread(target));
  EXPECT_FALSE(runner->BelongsToCurrentThread());
  // The two runners come from separate calls, so IsSame has to hold for runners of one thread, not
  // merely for one particular pointer.
  EXPECT_TRUE(runner->IsSame(CefTaskRunner::GetForThread(target)));
  EXPECT_FALSE(runner->IsSame(
      CefTaskRunner::GetForThread(target == TID_UI ? TID_IO : TID_UI)));

  auto promise = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = promise->get_future();
  ASSERT_TRUE(runner->PostTask(MakeTask([=]() {
    CefRefPtr<CefTaskRunner> current = CefTaskRunner::GetForCurrentThread();
    // GetForCurrentThread can return null, as it does on the test's own thread, so the pointer is
    // tested before it is used.
    promise->set_value(current && current->IsSame(runner) &&
                       runner->BelongsToCurrentThread());
  })));
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(ran.get());

  // A second promise is needed because each one can be fulfilled only once. This one covers the
  // runner's delayed posting, which must reach the same thread.
  auto delayed = std::make_shared<std::promise<bool>>();
  std::future<bool> delayed_ran = delayed->get_future();
  ASSERT_TRUE(runner->PostDelayedTask(
      MakeTask([=]() { delayed->set_value(CefCurrentlyOn(target)); }), 10));
  ASSERT_EQ(delayed_ran.wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  EXPECT_TRUE(delayed_ran.get());
}

INSTANTIATE_TEST_SUITE_P(UiAndIo,
                         RuntimeThreadTest,
                         ::testing::Values(TID_UI, TID_IO),
                         ThreadName);

TEST_F(RuntimeTest, CurrentlyOnIsTrueOnlyOnThatThread) {
  struct Identity {
    std::thread::id id;
    bool on_ui;
    bool on_io;
    bool on_file;
  };
  // The same probe runs on the UI thread, on the IO thread and directly on the test's thread, so
  // the three results can be compared field by field.
  auto identify = []() {
    return Identity{std::this_thread::get_id(), CefCurrentlyOn(TID_UI),
                    CefCurrentlyOn(TID_IO), CefCurrentlyOn(TID_FILE)};
  };
  const Identity ui = RunOn(TID_UI, identify);
  const Identity io = RunOn(TID_IO, identify);
  const Identity main = identify();

  EXPECT_TRUE(ui.on_ui);
  EXPECT_FALSE(ui.on_io);
  EXPECT_FALSE(io.on_ui);
  EXPECT_TRUE(io.on_io);
  EXPECT_FALSE(main.on_ui);
  EXPECT_FALSE(main.on_io);
  EXPECT_FALSE(ui.on_file || io.on_file || main.on_file);
  EXPECT_NE(ui.id, io.id);
  EXPECT_NE(ui.id, main.id);
  EXPECT_NE(io.id, main.id);
  // A second visit lands on the same threads.
  EXPECT_EQ(RunOn(TID_UI, identify).id, ui.id);
  EXPECT_EQ(RunOn(TID_IO, identify).id, io.id);

  // The test's thread is not run by the runtime and therefore has no task runner; the result is
  // null.
  EXPECT_FALSE(CefTaskRunner::GetForCurrentThread());
}

TEST_F(RuntimeTest, OnlyUiIoAndFileAcceptTasks) {
  // The file thread is a plain task loop of its own, for blocking work.
  const std::thread::id file_thread = RunOn(TID_FILE, []() {
    EXPECT_TRUE(CefCurrentlyOn(TID_FILE));
    EXPECT_FALSE(CefCurrentlyOn(TID_IO));
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
    return std::this_thread::get_id();
  });
  EXPECT_NE(file_thread, std::thread::id());
  EXPECT_NE(file_thread, RunOn(TID_IO, []() { return std::this_thread::get_id(); }));
  EXPECT_NE(file_thread, RunOn(TID_UI, []() { return std::this_thread::get_id(); }));
  EXPECT_NE(file_thread, std::this_thread::get_id());
  EXPECT_TRUE(CefTaskRunner::GetForThread(TID_FILE));
  for (CefThreadId id : {TID_DB, TID_FILE_USER_BLOCKING,
                         TID_PROCESS_LAUNCHER, TID_CACHE, TID_RENDERER}) {
    // A fresh ledger for each id, so the expected count of 2 stands for the immediate and the
    // delayed post of this round.
    TaskLedger ledger;
    EXPECT_FALSE(CefPostTask(id, new TrackedTask(&ledger))) << id;
    EXPECT_FALSE(CefPostDelayedTask(id, new TrackedTask(&ledger), 1)) << id;
    EXPECT_FALSE(CefTaskRunner::GetForThread(id)) << id;
    // Refused tasks are released, not kept.
    EXPECT_EQ(ledger.released.load(), 2);
    EXPECT_EQ(ledger.executed.load(), 0);
  }
  // The UI thread accepts tasks, so it is the null task alone that causes this refusal.
  EXPECT_FALSE(CefPostTask(TID_UI, nullptr));
}

TEST_F(RuntimeTest, UiThreadOwnsGlibDefaultContext) {
  EXPECT_TRUE(RunOn(TID_UI, []() {
    return static_cast<bool>(g_main_context_is_owner(g_main_context_default()));
  }));
  EXPECT_FALSE(RunOn(TID_IO, []() {
    return static_cast<bool>(g_main_context_is_owner(g_main_context_default()));
  }));
  EXPECT_FALSE(g_main_context_is_owner(g_main_context_default()));
  // Nobody else can take it while the runtime runs.
  const bool acquired = g_main_context_acquire(g_main_context_default());
  if (acquired)
    g_main_context_release(g_main_context_default());
  EXPECT_FALSE(acquired);
}

TEST_F(RuntimeTest, GlibIdleCallbackFromAnotherThreadRunsOnUiThread) {
  const std::thread::id ui_thread =
      RunOn(TID_UI, []() { return std::this_thread::get_id(); });
  // The callback receives a single untyped pointer, so the promise travels in a struct on this
  // stack frame. The test waits for the callback before the frame ends.
  struct Seen {
    std::promise<std::thread::id> thread;
  };
  Seen seen;
  std::future<std::thread::id> ran_on = seen.thread.get_future();
  std::thread poster([&seen]() {
    // g_idle_add attaches to GLib's default context, so the callback runs on whichever thread
    // iterates that context, not on the thread that adds it.
    g_idle_add(
        [](gpointer data) -> gboolean {
          static_cast<Seen*>(data)->thread.set_value(std::this_thread::get_id());
          // Removes the source after one run. A second call would try to fulfil the same promise
          // again, which throws.
          return G_SOURCE_REMOVE;
        },
        &seen);
  });
  poster.join();
  ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(ran_on.get(), ui_thread);
}

TEST_F(RuntimeTest, ApplicationCallbacksRanOnceForTheBrowserProcess) {
  RecordingApp& app = *SharedApp();
  ASSERT_EQ(app.process_types.size(), 1u);
  EXPECT_EQ(app.process_types[0], "");
  EXPECT_TRUE(app.saw_argv_switch);
  EXPECT_EQ(app.register_calls, 1);
  // The application added "RtScheme" first and "rtscheme" later, so this refusal shows that scheme
  // names are compared without regard to case.
  EXPECT_FALSE(app.second_add_result);
  EXPECT_FALSE(app.builtin_add_result);

  // The command line the application edited is the process's.
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_TRUE(global);
  EXPECT_EQ(global->GetSwitchValue("added-by-app").ToString(), "yes");
  EXPECT_EQ(global->GetSwitchValue("from-argv").ToString(), "1");

  cef_layer::scheme::CustomSchemeInfo info;
  // The scheme was added as "RtScheme" and is found in lower case, while "rtlocal" is found below
  // in upper case. The lookup ignores case in both directions.
  ASSERT_TRUE(cef_layer::scheme::GetCustomScheme("rtscheme", &info));
  EXPECT_TRUE(info.is_standard);
  EXPECT_TRUE(info.is_secure);
  EXPECT_TRUE(info.is_cors_enabled);
  EXPECT_FALSE(info.is_local);
  EXPECT_FALSE(info.is_csp_bypassing);
  ASSERT_TRUE(cef_layer::scheme::GetCustomScheme("RTLOCAL", &info));
  EXPECT_FALSE(info.is_standard);
  EXPECT_TRUE(info.is_local);
  EXPECT_TRUE(info.is_csp_bypassing);
  EXPECT_FALSE(info.is_secure);
  EXPECT_TRUE(cef_layer::scheme::IsStandardScheme("rtscheme"));
  EXPECT_FALSE(cef_layer::scheme::IsStandardScheme("rtlocal"));
  // URL parsing treats the standard one like http.
  CefURLParts parts;
  // The host is lower-cased and the path is normalised: "/x/../y" drops the "x" segment together
  // with the ".." and leaves "/y".
  ASSERT_TRUE(CefParseURL("RtScheme://Some.Host/x/../y", parts));
  EXPECT_EQ(CefString(&parts.host).ToString(), "some.host");
  EXPECT_EQ(CefString(&parts.path).ToString(), "/y");
}

TEST_F(RuntimeTest, SettingsAndApplicationStayReadable) {
  const CefSettings settings = cef_layer::runtime::GetSettings();
  EXPECT_EQ(settings.multi_threaded_message_loop, 1);
  EXPECT_EQ(CefString(&settings.browser_subprocess_path).ToString(),
            "/path/to/helper");
  // The cast gives both sides the same base-class pointer type, so the comparison shows that the
  // runtime returns the very object it was started with.
  EXPECT_EQ(cef_layer::runtime::GetApplication().get(),
            static_cast<CefApp*>(SharedApp().get()));
}

TEST_F(RuntimeTest, BrowserProcessHandlerHearsContextInitializedOnUiThread) {
  RecordingBrowserHandler& handler = *SharedApp()->browser_handler;
  // The notification may arrive after CefInitialize has returned, so the test polls. The lock is
  // taken anew for each check and is free in between for the callback to record its thread.
  ASSERT_TRUE(WaitFor([&handler]() {
    std::lock_guard<std::mutex> lock(handler.mutex);
    return !handler.context_initialized_threads.empty();
  }));
  const std::thread::id ui_thread =
      RunOn(TID_UI, []() { return std::this_thread::get_id(); });
  // Taken only after the UI thread's id has been fetched, so the test does not hold the handler's
  // lock while it waits for a task on the UI thread.
  std::lock_guard<std::mutex> lock(handler.mutex);
  ASSERT_EQ(handler.context_initialized_threads.size(), 1u);
  EXPECT_EQ(handler.context_initialized_threads[0], ui_thread);
  EXPECT_TRUE(handler.on_ui_thread);
}

TEST_F(RuntimeTest, SecondInitializeIsRefusedAndChangesNothing) {
  // A separate application object, so any callback made by the refused call would show up in its
  // own empty records.
  CefRefPtr<RecordingApp> other = new RecordingApp();
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                             other.get(), nullptr));
  EXPECT_TRUE(other->process_types.empty());
  EXPECT_EQ(other->register_calls, 0);
  EXPECT_TRUE(cef_layer::testing::RuntimeRunning());
  EXPECT_TRUE(RunOn(TID_UI, []() { return CefCurrentlyOn(TID_UI); }));
}

TEST_F(RuntimeTest, RunMessageLoopReturnsAfterQuit) {
  // The UI thread may run this quit before the test's thread enters the loop. The request must
  // still count then, or the next call would not return.
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([]() { CefQuitMessageLoop(); })));
  CefRunMessageLoop();  // returns once the UI task has asked it to
  CefDoMessageLoopWork();  // nothing to pump: must simply return
  SUCCEED();
}

TEST(RuntimeChildProcess, ShutdownJoinsThreadsAndReleasesQueuedTasksUnrun) {
  // Without a display the page engine stays out of the child, so the UI thread can end in
  // CefShutdown, which the scenario checks through its exit flag.
  ExpectChildPasses("DISABLED_Shutdown", /*without_display=*/true);
}

TEST(RuntimeChildProcess, RefusalsLeaveTheRuntimeStartable) {
  ExpectChildPasses("DISABLED_RefusalsLeaveTheRuntimeStartable");
}

TEST(RuntimeChildProcess, QtGlibDispatcherIsRefused) {
  // Runs the child directly instead of through ExpectChildPasses, because the output is also
  // searched for the hint given to the user.
  const ChildResult child = RunChildTest("DISABLED_QtGlibDispatcherIsRefused");
  EXPECT_EQ(child.exit_code, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos)
      << child.output;
  // The refusal tells the user what to do.
  EXPECT_NE(child.output.find("QT_NO_GLIB=1"), std::string::npos)
      << child.output;
}

TEST(RuntimeChildProcess, QtWithoutGlibDispatcherIsAccepted) {
  ExpectChildPasses("DISABLED_QtWithoutGlibDispatcherIsAccepted");
}

// Exit codes of the exit scenarios below, set by their own exit handlers.
enum ExitVerdict {
  // The other verdicts avoid 1, the code of a failed gtest run and also the one the scenario hands
  // to std::exit, so a judgement cannot be mistaken for either.
  kParked = 0,
  kUiThreadStillRuns = 3,
  kParkedInsideATask = 4,
};

TEST(RuntimeChildProcess, ExitWithoutShutdownParksTheUiThreadBetweenTasks) {
  const ChildResult child = RunChildTest("DISABLED_ExitWithoutShutdown");
  // Only the exit code is compared. The scenario leaves the process from within its test body, so
  // gtest prints no summary line to look for.
  EXPECT_EQ(child.exit_code, kParked) << child.output;
}

TEST(RuntimeChildProcess, ExitOnTheUiThreadItselfDoesNotWaitForItself) {
  const ChildResult child = RunChildTest("DISABLED_ExitOnTheUiThread");
  // 7 is the code the scenario passes to std::exit. An exit that blocked on its own thread would
  // end with the kill after 120 seconds and give 137 instead.
  EXPECT_EQ(child.exit_code, 7) << child.output;
}

// ---------------------------------------------------------------------------
// Scenarios run in their own process (see RuntimeChildProcess)

// Marks, at thread exit, that a runtime thread has ended.
struct ThreadExitFlag {
  // Null until a scenario sets it. The object is declared thread_local, so its destructor runs as
  // that thread ends, and it does nothing if no flag was given.
  std::atomic<bool>* flag = nullptr;
  ~ThreadExitFlag() {
    if (flag)
      flag->store(true);
  }
};

// Keeps a load pending for good: ProcessRequest accepts the request but drops the callback that
// would resume it, so the load can end only from outside, by cancellation or timeout.
class NeverContinuingHandler : public CefResourceHandler {
 public:
  explicit NeverContinuingHandler(std::atomic<int>* cancels,
                                  std::atomic<bool>* cancel_on_io)
      : cancels_(cancels), cancel_on_io_(cancel_on_io) {}
  bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) override {
    processing = true;
    return true;  // and never calls Continue()
  }
  // Static because the factory creates the handler out of the test's reach. The scenario waits on
  // this flag to know that a request is really inside a handler.
  static std::atomic<bool> processing;
  void GetResponseHeaders(CefRefPtr<CefResponse>, int64&, CefString&) override {}
  bool ReadResponse(void*, int, int&, CefRefPtr<CefCallback>) override {
    return false;
  }
  void Cancel() override {
    // The count shows that cancellation came exactly once, the flag that it came on the IO thread.
    // Both variables belong to the scenario, which outlives the load.
    ++*cancels_;
    cancel_on_io_->store(CefCurrentlyOn(TID_IO));
  }

 private:
  std::atomic<int>* cancels_;
  std::atomic<bool>* cancel_on_io_;
  IMPLEMENT_REFCOUNTING(NeverContinuingHandler);
};

std::atomic<bool> NeverContinuingHandler::processing{false};

class NeverContinuingFactory : public CefSchemeHandlerFactory {
 public:
  NeverContinuingFactory(std::atomic<int>* cancels,
                         std::atomic<bool>* cancel_on_io)
      : cancels_(cancels), cancel_on_io_(cancel_on_io) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest>) override {
    // Each request gets its own handler, while all of them report to the same two variables.
    return new NeverContinuingHandler(cancels_, cancel_on_io_);
  }

 private:
  std::atomic<int>* cancels_;
  std::atomic<bool>* cancel_on_io_;
  IMPLEMENT_REFCOUNTING(NeverContinuingFactory);
};

// A host that exits without CefShutdown while the UI thread keeps itself
// busy, and is inside a slow task when exit() starts.
std::atomic<long> g_ui_ticks{0};
// Globals, because an exit handler takes no arguments and has no other way to see how far the slow
// task got.
std::atomic<bool> g_slow_task_started{false};
std::atomic<bool> g_slow_task_finished{false};

void TickOnUi() {
  ++g_ui_ticks;
  // Each run posts the next, so the UI queue does not run dry on its own. The result is ignored:
  // once a post is refused, the chain simply ends.
  CefPostTask(TID_UI, MakeTask(&TickOnUi));
}

// Registered before CefInitialize, so it runs after the runtime's own exit
// handler; the verdict is the exit code.
void JudgeTheUiThreadAtExit() {
  // The runtime's exit handler has already returned here. If the slow task is still unfinished,
  // the UI thread was stopped in the middle of it rather than between two tasks.
  if (!g_slow_task_finished.load())
    _exit(kParkedInsideATask);
  // Samples the counter twice, 300 ms apart. A UI thread that still runs keeps posting ticks and
  // changes it, so an equal count means that the thread has stopped.
  const long before = g_ui_ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Ends the process at once, without further exit handlers or static destructors, and replaces
  // the code given to std::exit.
  _exit(g_ui_ticks.load() == before ? kParked : kUiThreadStillRuns);
}

TEST(RuntimeChild, DISABLED_ExitWithoutShutdown) {
  std::atexit(&JudgeTheUiThreadAtExit);
  ASSERT_TRUE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                            new RecordingApp(), nullptr));
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask(&TickOnUi)));
  // Makes sure the chain of ticks is really going; otherwise an unchanged counter at exit would
  // prove nothing.
  ASSERT_TRUE(WaitFor([]() { return g_ui_ticks.load() > 50; }));
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([]() {
    g_slow_task_started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_slow_task_finished = true;
  })));
  // Exit must begin while the task is in its 300 ms sleep, so the test waits for the start flag
  // but not for the finish flag.
  ASSERT_TRUE(WaitFor([]() { return g_slow_task_started.load(); }));
  std::exit(1);  // the judge decides the code
}

TEST(RuntimeChild, DISABLED_ExitOnTheUiThread) {
  ASSERT_TRUE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                            new RecordingApp(), nullptr));
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([]() { std::exit(7); })));
  // Keeps the first thread inside the test while the UI thread calls exit. If that call had no
  // effect, the test would end normally and not with code 7.
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(RuntimeChild, DISABLED_Shutdown) {
  CefRefPtr<RecordingApp> app = new RecordingApp();
  ASSERT_TRUE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                            app.get(), nullptr));

  // Each runtime thread notes when it ends.
  static std::atomic<bool> ui_ended{false};
  // Static, like the UI flag, so the storage is still valid whenever the thread-exit destructors
  // write to it.
  static std::atomic<bool> io_ended{false};
  for (auto entry : {std::make_pair(TID_UI, &ui_ended),
                     std::make_pair(TID_IO, &io_ended)}) {
    std::atomic<bool>* flag = entry.second;
    RunOn(entry.first, [flag]() {
      // One object exists per thread, so running this same lambda on both threads leaves each with
      // its own flag. The destructor sets it when the thread really ends, not when the task does.
      thread_local ThreadExitFlag exit_flag;
      exit_flag.flag = flag;
      return true;
    });
  }

  // A load waiting for its handler when the runtime stops.
  std::atomic<int> handler_cancels{0};
  std::atomic<bool> cancel_on_io{false};
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory(
      "stuck", "", new NeverContinuingFactory(&handler_cancels, &cancel_on_io)));
  // LoadURL blocks until the load ends, so it runs on a thread of its own. The timeout of 60
  // seconds is long enough for the shut-down to be what ends it.
  auto load = std::async(std::launch::async, []() {
    cef_layer::testing::LoadOptions options;
    options.timeout_ms = 60000;
    return cef_layer::testing::LoadURL("stuck:forever", options);
  });
  // The load has to be inside its handler before the IO thread is blocked below, or it would be a
  // second queued load instead of a stuck one.
  ASSERT_TRUE(WaitFor([]() { return NeverContinuingHandler::processing.load(); }));

  // Both threads busy in a task that lasts until the shut-down has begun,
  // with tasks queued behind it and delayed tasks far in the future.
  std::atomic<int> blockers_started{0};
  for (CefThreadId thread : {TID_UI, TID_IO}) {
    ASSERT_TRUE(CefPostTask(thread, MakeTask([&blockers_started]() {
      ++blockers_started;
      // Holds the thread until CefShutdown makes RuntimeRunning false, so nothing queued behind it
      // can run before the shut-down. WaitFor gives up after 30 seconds, so a failure cannot hang
      // the child.
      WaitFor([]() { return !cef_layer::testing::RuntimeRunning(); });
    })));
  }
  // Both blockers must be running before anything else is posted; otherwise a task meant to stay
  // queued might slip through.
  ASSERT_TRUE(WaitFor([&]() { return blockers_started.load() == 2; }));
  // A load whose first task is queued behind the IO blocker.
  std::atomic<int> queued_load_ends{0};
  // Starts as kCompleted, a value the test does not expect, so kShutDown can only come from the
  // completion callback.
  cef_layer::scheme::LoadEnd queued_load_end = cef_layer::scheme::LoadEnd::kCompleted;
  cef_layer::scheme::LoadCallbacks callbacks;
  callbacks.on_complete = [&](cef_layer::scheme::LoadEnd end, const std::string&,
                              const cef_layer::scheme::LoadTrace&) {
    queued_load_end = end;
    ++queued_load_ends;
  };
  CefRefPtr<CefRequest> queued_request = CefRequest::Create();
  queued_request->SetURL("stuck:queued");
  ASSERT_TRUE(cef_layer::scheme::StartLoad(queued_request, nullptr, nullptr, 0,
                                           callbacks));
  TaskLedger ledger;
  for (CefThreadId thread : {TID_UI, TID_IO}) {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(CefPostTask(thread, new TrackedTask(&ledger)));
    // These are due in 60 seconds, long after the shut-down, so they cover release from the store
    // of delayed tasks as well as from the plain queue.
    for (int i = 0; i < 9; ++i)
      ASSERT_TRUE(CefPostDelayedTask(thread, new TrackedTask(&ledger), 60000));
    // An absurd delay is capped, not overflowed into the past.
    ASSERT_TRUE(CefPostDelayedTask(thread, new TrackedTask(&ledger),
                                   std::numeric_limits<int64>::max()));
  }
  // Proves that all tasks are still held before the shut-down, so the releases counted afterwards
  // are its work.
  EXPECT_EQ(ledger.released.load(), 0);

  // Must end the blockers' wait, join both threads and then drop what is left in the queues. The
  // checks below take these effects one by one.
  CefShutdown();

  EXPECT_FALSE(cef_layer::testing::RuntimeRunning());
  EXPECT_TRUE(ui_ended.load()) << "UI thread not joined";
  EXPECT_TRUE(io_ended.load()) << "IO thread not joined";
  EXPECT_EQ(ledger.executed.load(), 0);
  // Each thread got 100 immediate tasks, 9 delayed ones and 1 with the largest possible delay,
  // which makes 110, or 220 for both.
  EXPECT_EQ(ledger.released.load(), 220);
  {
    std::lock_guard<std::mutex> lock(ledger.mutex);
    // Unrun tasks are destroyed on the thread that called CefShutdown, so their destructors cannot
    // rely on being on the UI or IO thread.
    for (const std::thread::id& id : ledger.release_threads)
      EXPECT_EQ(id, std::this_thread::get_id());
  }

  // The stuck load ended, its handler was told on the IO thread.
  ASSERT_EQ(load.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const cef_layer::testing::LoadResult result = load.get();
  // kShutDown tells this end apart from the timeout set above and from a normal completion.
  EXPECT_EQ(result.outcome, cef_layer::testing::LoadOutcome::kShutDown)
      << result.detail;
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(handler_cancels.load(), 1);
  EXPECT_TRUE(cancel_on_io.load());
  // The queued load never reached a handler but its consumer heard the end.
  EXPECT_EQ(queued_load_ends.load(), 1);
  EXPECT_EQ(queued_load_end, cef_layer::scheme::LoadEnd::kShutDown);

  // Nothing runs any more; refused tasks are released at once.
  TaskLedger late;
  EXPECT_FALSE(CefPostTask(TID_UI, new TrackedTask(&late)));
  EXPECT_FALSE(CefPostDelayedTask(TID_IO, new TrackedTask(&late), 1));
  EXPECT_EQ(late.released.load(), 2);
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  // After the shut-down the call returns kNotRunning instead of starting a load that no thread
  // would serve.
  EXPECT_EQ(cef_layer::testing::LoadURL("stuck:again",
                                        cef_layer::testing::LoadOptions())
                .outcome,
            cef_layer::testing::LoadOutcome::kNotRunning);

  // GLib's default context is free again.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  g_main_context_release(g_main_context_default());

  // A second shut-down is harmless; the runtime cannot start again.
  CefShutdown();
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                             app.get(), nullptr));
  // Still 1 from the first start, so the refused second one did not call the application again.
  EXPECT_EQ(app->register_calls, 1);
}

TEST(RuntimeChild, DISABLED_RefusalsLeaveTheRuntimeStartable) {
  // Shutting down a runtime that never started does nothing.
  CefShutdown();
  EXPECT_FALSE(cef_layer::testing::RuntimeRunning());

  CefRefPtr<RecordingApp> app = new RecordingApp();
  CefSettings single_threaded = MultiThreadedSettings();
  // Everything else in the settings matches the later successful start, so this one value is what
  // causes the refusal.
  single_threaded.multi_threaded_message_loop = 0;
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, g_argv), single_threaded,
                             app.get(), nullptr));

  // Another thread (this one) owns GLib's default context.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                             app.get(), nullptr));
  // Must come before the real start below, which needs the default context to be free for the UI
  // thread.
  g_main_context_release(g_main_context_default());

  // Neither refusal reached the application or started anything.
  EXPECT_TRUE(app->process_types.empty());
  EXPECT_EQ(app->register_calls, 0);
  EXPECT_FALSE(cef_layer::testing::RuntimeRunning());
  EXPECT_FALSE(CefPostTask(TID_UI, MakeTask([]() {})));

  ASSERT_TRUE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                            app.get(), nullptr));
  // Exactly one call in total after two refusals and one success: the refused attempts used up
  // nothing that the real start depends on.
  EXPECT_EQ(app->process_types.size(), 1u);
  EXPECT_EQ(app->register_calls, 1);
  EXPECT_TRUE(RunOn(TID_UI, []() { return CefCurrentlyOn(TID_UI); }));
  CefShutdown();
}

TEST(RuntimeChild, DISABLED_QtGlibDispatcherIsRefused) {
  // Has to happen before QCoreApplication is constructed, because Qt reads the variable when it
  // creates the event dispatcher. An inherited value would select the dispatcher without GLib.
  unsetenv("QT_NO_GLIB");
  // A count of 1 shows Qt only the program name and not "--from-argv=1". Qt keeps a reference to
  // this variable, so it must outlive qt_app.
  int argc = 1;
  QCoreApplication qt_app(argc, g_argv);
  QAbstractEventDispatcher* dispatcher =
      QAbstractEventDispatcher::instance(qt_app.thread());
  ASSERT_TRUE(dispatcher);
  // A Qt built without GLib support has nothing to refuse, so the scenario cannot be set up there.
  if (!dispatcher->inherits("QEventDispatcherGlib"))
    GTEST_SKIP() << "this Qt has no GLib event dispatcher";

  CefRefPtr<RecordingApp> app = new RecordingApp();
  // Qt's GLib dispatcher drives the default context from the main thread, while the runtime's UI
  // thread needs to own that same context, so the two cannot run together.
  EXPECT_FALSE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                             app.get(), nullptr));
  EXPECT_FALSE(cef_layer::testing::RuntimeRunning());
  EXPECT_TRUE(app->process_types.empty());
}

TEST(RuntimeChild, DISABLED_QtWithoutGlibDispatcherIsAccepted) {
  // The last argument overwrites an inherited value. As in the previous scenario, the variable
  // must be set before Qt creates its dispatcher.
  setenv("QT_NO_GLIB", "1", 1);
  int argc = 1;
  QCoreApplication qt_app(argc, g_argv);
  QAbstractEventDispatcher* dispatcher =
      QAbstractEventDispatcher::instance(qt_app.thread());
  ASSERT_TRUE(dispatcher);
  EXPECT_FALSE(dispatcher->inherits("QEventDispatcherGlib"));

  CefRefPtr<RecordingApp> app = new RecordingApp();
  ASSERT_TRUE(CefInitialize(CefMainArgs(2, g_argv), MultiThreadedSettings(),
                            app.get(), nullptr));
  // Checks more than a successful start: with a Qt application alive in the process, the default
  // context still belongs to the UI thread.
  EXPECT_TRUE(RunOn(TID_UI, []() {
    return static_cast<bool>(g_main_context_is_owner(g_main_context_default()));
  }));
  CefShutdown();
}

}  // namespace
