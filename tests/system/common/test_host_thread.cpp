// The host-thread check and ZARVEL_DCHECK as debug builds compile them:
// this file turns the checks on whatever the build type, so they are
// exercised in release builds too.
#undef NDEBUG
#include "common/host_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace release_checks {
int DcheckEvaluations();
void HostThreadCheckOnOtherThread();
}  // namespace release_checks

namespace {

bool OnOtherThread() {
  bool on = false;
  std::thread other([&on] { on = zarvel::OnHostThread(); });
  other.join();
  return on;
}

void CheckOnOtherThread() {
  std::thread other([] { ZARVEL_DCHECK_HOST_THREAD(); });
  other.join();
}

class HostThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Death tests start this program afresh and run the one test there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zarvel::UnbindHostThreadForTesting();
  }
  void TearDown() override { zarvel::UnbindHostThreadForTesting(); }
};

TEST_F(HostThreadTest, BeforeBindingEveryThreadPasses) {
  EXPECT_TRUE(zarvel::OnHostThread());
  EXPECT_TRUE(OnOtherThread());
  ZARVEL_DCHECK_HOST_THREAD();
  CheckOnOtherThread();
}

TEST_F(HostThreadTest, OnlyTheBoundThreadPasses) {
  struct Row {
    bool bind_here;  // else a worker binds, and stays alive meanwhile
    bool here;       // what the test's thread sees
    bool other;      // what a third thread sees
  };
  const Row rows[] = {
      {true, true, false},
      {false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bind_here ? "bound here" : "bound by a worker");
    std::promise<void> bound;
    std::promise<void> done;
    std::thread worker;
    if (row.bind_here) {
      zarvel::BindHostThread();
    } else {
      // A finished thread's id may be given to the next one started.
      std::shared_future<void> released = done.get_future().share();
      worker = std::thread([&bound, released] {
        zarvel::BindHostThread();
        bound.set_value();
        released.wait();
      });
      bound.get_future().wait();
    }
    EXPECT_EQ(zarvel::OnHostThread(), row.here);
    EXPECT_EQ(OnOtherThread(), row.other);
    done.set_value();
    if (worker.joinable())
      worker.join();
    zarvel::UnbindHostThreadForTesting();
    EXPECT_TRUE(zarvel::OnHostThread());
    EXPECT_TRUE(OnOtherThread());
  }
}

TEST_F(HostThreadTest, TheCheckPassesOnTheBoundThread) {
  zarvel::BindHostThread();
  ZARVEL_DCHECK_HOST_THREAD();
  EXPECT_TRUE(zarvel::internal::CheckHostThread(__FILE__, __LINE__));
}

TEST_F(HostThreadTest, TheCheckAbortsOffTheBoundThreadNamingTheCallSite) {
  zarvel::BindHostThread();
  EXPECT_DEATH(CheckOnOtherThread(),
               "test_host_thread\\.cpp:[0-9]+: ZARVEL_DCHECK_HOST_THREAD\\(\\) "
               "failed: .*not on the host's main thread");
}

TEST_F(HostThreadTest, TheCheckAbortsOnTheHostWhenAnotherThreadBound) {
  std::thread worker([] { zarvel::BindHostThread(); });
  worker.join();
  EXPECT_DEATH(ZARVEL_DCHECK_HOST_THREAD(), "not on the host's main thread");
}

TEST(DcheckDeathTest, AFalseConditionAbortsNamingItAndTheCallSite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int answer = 41;
  EXPECT_DEATH(ZARVEL_DCHECK(answer == 42),
               "test_host_thread\\.cpp:[0-9]+: ZARVEL_DCHECK\\(answer == 42\\) "
               "failed");
}

TEST(Dcheck, ATrueConditionIsEvaluatedOnceAndPasses) {
  int evaluations = 0;
  ZARVEL_DCHECK(++evaluations == 1);
  EXPECT_EQ(evaluations, 1);
}

TEST_F(HostThreadTest, ReleaseBuildsCheckNothing) {
  // A failing condition is not even evaluated, and the thread check lets
  // any thread through.
  zarvel::BindHostThread();
  EXPECT_EQ(release_checks::DcheckEvaluations(), 0);
  release_checks::HostThreadCheckOnOtherThread();
  EXPECT_FALSE(OnOtherThread());
}

}  // namespace
