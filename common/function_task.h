// Posting a function to one of the runtime's threads: the one task type of
// the system (and of its tests).
#ifndef ZARVEL_COMMON_FUNCTION_TASK_H_
#define ZARVEL_COMMON_FUNCTION_TASK_H_

#include <functional>
#include <utility>

#include "include/cef_task.h"

namespace zarvel {

// Runs |function| once when executed. A task the runtime drops unrun (or
// refuses) destroys the function, and what it captured, on the dropping
// thread.
class FunctionTask : public CefTask {
 public:
  explicit FunctionTask(std::function<void()> function)
      : function_(std::move(function)) {}
  void Execute() override { function_(); }

 private:
  std::function<void()> function_;
  IMPLEMENT_REFCOUNTING(FunctionTask);
  DISALLOW_COPY_AND_ASSIGN(FunctionTask);
};

// Posts |function| to runtime thread |thread|; false when the thread takes
// no tasks (the runtime is not running there, or has shut down). Tasks
// posted to one thread run in posting order.
inline bool PostFunction(CefThreadId thread, std::function<void()> function) {
  return CefPostTask(thread, new FunctionTask(std::move(function)));
}

}  // namespace zarvel

#endif  // ZARVEL_COMMON_FUNCTION_TASK_H_
