// The CEF layer's include/wrapper/cef_helpers.h: the thread check behind
// CEF_REQUIRE_*_THREAD(), the macros themselves (silent with NDEBUG, fatal
// without), thread-bound deletion and the argv copy.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/runtime_tasks.h"

#include "include/base/cef_ref_counted.h"
#include "include/cef_app.h"
#include "include/wrapper/cef_helpers.h"

namespace {

using test_support::RunOn;

// Starts the runtime once per process (also in a death test's child).
bool SharedRuntime() {
  // The function-local static runs the lambda on the first call and keeps its result, so a failed
  // start is remembered too and CefInitialize is not tried again by later tests.
  static const bool started = []() {
    // The arguments are passed as char*, so this is a writable array rather than a literal, and
    // static storage keeps it valid after the lambda has returned.
    static char arg0[] = "test_cef_helpers";
    static char* argv[] = {arg0, nullptr};
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    return CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr);
  }();
  return started;
}

// gtest runs this after the last test. It shuts down unconditionally, so CefShutdown is also
// called when a filter picked tests that do not start the runtime.
class ShutdownEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { CefShutdown(); }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment());

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fork copies just the calling thread, so a plainly forked child would lack the UI and IO
    // threads. The threadsafe style runs the binary afresh, and the child starts its own runtime
    // through SetUp.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(SharedRuntime());
  }
};

TEST_F(HelpersTest, RequireThreadPassesSilentlyOnItsThread) {
  for (CefThreadId thread : {TID_UI, TID_IO}) {
    // gtest redirects the stderr descriptor of the whole process, so text written on the UI or IO
    // thread is captured as well.
    testing::internal::CaptureStderr();
    const bool passed = RunOn(thread, [thread]() {
      return cef_layer::RequireThread(thread, "CHECK", __FILE__, __LINE__);
    });
    EXPECT_TRUE(passed) << "thread " << thread;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(HelpersTest, RequireThreadAbortsNamingBothThreadsAndTheCallSite) {
  struct Case {
    CefThreadId expected;
    CefThreadId caller;  // TID_RENDERER: the test's own thread
    const char* message;
  };
  // The messages are regular expressions, hence the escaped parentheses. The prefix "here.cc:7"
  // comes from the file and line arguments passed in the call below, not from this source file.
  const Case cases[] = {
      {TID_UI, TID_IO,
       "here.cc:7: CEF_REQUIRE_UI_THREAD\\(\\) failed: called on the IO "
       "thread, not on the UI thread"},
      {TID_IO, TID_UI,
       "here.cc:7: CEF_REQUIRE_IO_THREAD\\(\\) failed: called on the UI "
       "thread, not on the IO thread"},
      {TID_UI, TID_RENDERER,
       "CEF_REQUIRE_UI_THREAD\\(\\) failed: called on a thread the runtime "
       "does not run, not on the UI thread"},
      {TID_RENDERER, TID_RENDERER,
       "CEF_REQUIRE_RENDERER_THREAD\\(\\) failed: called on a thread the "
       "runtime does not run, not on the renderer thread"},
      {TID_FILE, TID_UI,
       "CEF_REQUIRE_FILE_THREAD\\(\\) failed: called on the UI thread, not "
       "on the FILE thread"},
  };
  for (const Case& c : cases) {
    const char* check = c.expected == TID_UI   ? "CEF_REQUIRE_UI_THREAD()"
                        : c.expected == TID_IO ? "CEF_REQUIRE_IO_THREAD()"
                        : c.expected == TID_FILE
                            ? "CEF_REQUIRE_FILE_THREAD()"
                            : "CEF_REQUIRE_RENDERER_THREAD()";
    auto call = [&c, check]() {
      cef_layer::RequireThread(c.expected, check, "here.cc", 7);
    };
    // An abort on a runtime thread ends the whole child process, so EXPECT_DEATH sees it even
    // though RunOn makes the failing call on another thread.
    if (c.caller == TID_RENDERER) {
      EXPECT_DEATH(call(), c.message);
    } else {
      EXPECT_DEATH(RunOn(c.caller, call), c.message);
    }
  }
}

#if defined(NDEBUG)
TEST_F(HelpersTest, MacrosAreSilentNoOpsInReleaseBuilds) {
  // Off every runtime thread: each check would fail if it ran.
  testing::internal::CaptureStderr();
  CEF_REQUIRE_UI_THREAD();
  CEF_REQUIRE_IO_THREAD();
  CEF_REQUIRE_FILE_THREAD();
  CEF_REQUIRE_RENDERER_THREAD();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
#else
TEST_F(HelpersTest, MacrosAbortOffTheirThreadInDebugBuilds) {
  EXPECT_DEATH({ CEF_REQUIRE_UI_THREAD(); }, "CEF_REQUIRE_UI_THREAD\\(\\)");
  EXPECT_DEATH({ CEF_REQUIRE_IO_THREAD(); }, "CEF_REQUIRE_IO_THREAD\\(\\)");
  EXPECT_DEATH({ CEF_REQUIRE_RENDERER_THREAD(); },
               "CEF_REQUIRE_RENDERER_THREAD\\(\\)");
}
#endif

TEST_F(HelpersTest, MacrosPassOnTheirThreadInEveryBuild) {
  testing::internal::CaptureStderr();
  RunOn(TID_UI, []() { CEF_REQUIRE_UI_THREAD(); });
  RunOn(TID_IO, []() { CEF_REQUIRE_IO_THREAD(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Records the thread its destructor ran on.
struct Deletions {
  // Both fields are atomic because the destructor writes them on the UI thread while the test
  // reads them on its own.
  std::atomic<int> count{0};
  std::atomic<bool> on_ui{false};
};

// The Traits argument decides how the object is destroyed once its last reference goes, so one
// class serves both the UI and the renderer case.
template <typename Traits>
class Tracked : public base::RefCountedThreadSafe<Tracked<Traits>, Traits> {
 public:
  explicit Tracked(Deletions* deletions) : deletions_(deletions) {}

 private:
  // The destructor is private, so a plain delete elsewhere does not compile. The deleters and the
  // reference-counting base need friendship to reach it.
  friend struct CefDeleteOnThread<TID_UI>;
  friend struct CefDeleteOnThread<TID_RENDERER>;
  friend class base::RefCountedThreadSafe<Tracked<Traits>, Traits>;
  ~Tracked() {
    deletions_->on_ui = CefCurrentlyOn(TID_UI);
    ++deletions_->count;
  }
  // Borrowed: the Deletions object must outlive the tracked object, which writes to it while being
  // destroyed.
  Deletions* deletions_;
};

TEST_F(HelpersTest, DeleteOnUIThreadDeletesThereFromAnyThread) {
  for (bool release_on_ui : {false, true}) {
    Deletions deletions;
    auto* object = new Tracked<CefDeleteOnUIThread>(&deletions);
    // Takes the count from zero to one, so the single Release that follows is the last one and
    // triggers the deletion.
    object->AddRef();
    if (release_on_ui)
      RunOn(TID_UI, [object]() { object->Release(); });
    else
      object->Release();
    // Anything posted to the UI thread has run once this returns.
    RunOn(TID_UI, []() {});
    EXPECT_EQ(deletions.count, 1) << "released on UI: " << release_on_ui;
    EXPECT_TRUE(deletions.on_ui) << "released on UI: " << release_on_ui;
  }
}

TEST_F(HelpersTest, DeleteOnAThreadThatDoesNotRunLeavesTheObjectAlone) {
  // The browser process runs no renderer thread: the object is leaked, not
  // deleted on a thread it does not belong to.
  Deletions deletions;
  auto* object = new Tracked<CefDeleteOnRendererThread>(&deletions);
  object->AddRef();
  object->Release();
  // A deletion wrongly posted to the UI thread would have run by the time this returns, which
  // gives the zero count below its meaning.
  RunOn(TID_UI, []() {});
  EXPECT_EQ(deletions.count, 0);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(object);  // leaked on purpose, as said above
#endif
}

TEST(ScopedArgArrayTest, OwnsACopyEndedByNull) {
  char a[] = "helper";
  char b[] = "--type=renderer";
  char* argv[] = {a, b, nullptr};
  CefScopedArgArray copy(2, argv);
  // Overwrites the source string and then clears a source pointer, so a copy that shared either
  // would show it. "change" is as long as "helper", so it fits the array.
  std::strcpy(a, "change");
  argv[1] = nullptr;
  char** array = copy.array();
  ASSERT_NE(array, nullptr);
  EXPECT_STREQ(array[0], "helper");
  EXPECT_STREQ(array[1], "--type=renderer");
  EXPECT_EQ(array[2], nullptr);
  // A caller may reorder the array; the strings stay owned by |copy|.
  std::swap(array[0], array[1]);
  EXPECT_STREQ(array[0], "--type=renderer");
}

TEST(ScopedArgArrayTest, NullEntriesAndBadCountsGiveAValidArray) {
  char a[] = "x";
  char* with_null[] = {a, nullptr, nullptr};
  // The count covers two entries, the second of them null. It becomes an empty string instead of
  // ending the array early, so later indexes keep their positions.
  CefScopedArgArray copy(2, with_null);
  EXPECT_STREQ(copy.array()[0], "x");
  EXPECT_STREQ(copy.array()[1], "");
  EXPECT_EQ(copy.array()[2], nullptr);

  // A negative count acts like zero, and so does a positive count without an argv: array() still
  // returns a readable array whose first entry is the terminator.
  CefScopedArgArray negative(-3, with_null);
  EXPECT_EQ(negative.array()[0], nullptr);
  CefScopedArgArray no_argv(4, nullptr);
  EXPECT_EQ(no_argv.array()[0], nullptr);
}

}  // namespace
