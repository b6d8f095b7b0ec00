// Running test code on the runtime's threads.
#ifndef ZARVEL_TESTS_SUPPORT_RUNTIME_TASKS_H_
#define ZARVEL_TESTS_SUPPORT_RUNTIME_TASKS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/function_task.h"
#include "include/cef_task.h"

namespace test_support {

// The system's own task type, for tests that post with CefPostTask,
// CefPostDelayedTask or a task runner themselves.
inline CefRefPtr<CefTask> MakeTask(std::function<void()> function) {
  return new zarvel::FunctionTask(std::move(function));
}

// Runs |function| on runtime thread |thread| and returns its result;
// everything posted to that thread before has run by then. A thread that
// does not run it within 30 s fails the test (instead of hanging it) and
// gives a default result.
template <class Function>
auto RunOn(CefThreadId thread, Function function) -> decltype(function()) {
  using Result = decltype(function());
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  const bool posted =
      CefPostTask(thread, MakeTask([promise, function]() mutable {
                    if constexpr (std::is_void<Result>::value) {
                      function();
                      promise->set_value();
                    } else {
                      promise->set_value(function());
                    }
                  }));
  EXPECT_TRUE(posted) << "the runtime thread does not take tasks";
  const bool ran = posted && future.wait_for(std::chrono::seconds(30)) ==
                                 std::future_status::ready;
  EXPECT_TRUE(!posted || ran) << "the runtime thread did not run the task";
  if constexpr (std::is_void<Result>::value) {
    if (ran)
      future.get();
  } else {
    return ran ? future.get() : Result();
  }
}

}  // namespace test_support

#endif  // ZARVEL_TESTS_SUPPORT_RUNTIME_TASKS_H_
