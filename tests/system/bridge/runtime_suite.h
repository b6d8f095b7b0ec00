// A running runtime (CefInitialize with its own threads) for the tests of
// one suite, so that the other tests of the binary keep a process without
// one. Death tests of the suite start theirs in the child as well.
#ifndef ZARVEL_TESTS_SYSTEM_BRIDGE_RUNTIME_SUITE_H_
#define ZARVEL_TESTS_SYSTEM_BRIDGE_RUNTIME_SUITE_H_

#include <gtest/gtest.h>

#include <functional>

#include "include/cef_app.h"
#include "support/runtime_tasks.h"

namespace runtime_suite {

class RuntimeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(0, nullptr), settings, nullptr,
                              nullptr));
  }
  static void TearDownTestSuite() { CefShutdown(); }
};

// Runs |work| on the UI thread and waits; everything posted before it has
// run when this returns.
inline void RunOnUi(std::function<void()> work) {
  test_support::RunOn(TID_UI, work);
}

}  // namespace runtime_suite

#endif  // ZARVEL_TESTS_SYSTEM_BRIDGE_RUNTIME_SUITE_H_
