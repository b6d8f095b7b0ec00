// The runtime's threads. The UI thread owns GLib's global default main
// context and iterates it, so a GTK-based page engine can live on it; the IO
// and file threads are plain task loops. Each runs posted tasks in posting
// order.
#ifndef CEF_LAYER_SRC_RUNTIME_TASK_LOOP_H_
#define CEF_LAYER_SRC_RUNTIME_TASK_LOOP_H_

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "include/cef_task.h"

namespace cef_layer {
namespace runtime {

class TaskLoop {
 public:
  virtual ~TaskLoop() = default;

  // Queues |task|; false when the loop is not accepting tasks. A delay of
  // zero or less means "as soon as possible, in posting order".
  virtual bool Post(CefRefPtr<CefTask> task, int64 delay_ms) = 0;

  // True only on this loop's own thread while it runs.
  bool BelongsToCurrentThread() const;

  // The loop whose thread is the calling thread, or null.
  static TaskLoop* Current();

 protected:
  // Marks the calling thread as this loop's (or clears the mark).
  void BindCurrentThread(bool bind);
};

// Stops the loop and hands back the tasks that never ran; the caller
// releases them outside any lock.
typedef std::vector<CefRefPtr<CefTask>> TaskList;

class UiLoop : public TaskLoop {
 public:
  // Starts the thread. It fails (with |error| set) when another thread
  // already owns GLib's default context.
  bool Start(std::string* error);
  // Stops accepting and running tasks at once, without waiting.
  void RequestQuit();
  // RequestQuit, then waits until the thread stops running tasks and
  // collects what never ran. The thread is joined, unless it was asked to
  // stay (see KeepThreadAfterStop).
  void Stop(TaskList* leftovers);
  // Called on the UI thread by a toolkit that made it its main thread and
  // cannot follow it anywhere else: after Stop the thread runs no more
  // tasks, runs |on_stop| once, and then serves GLib's default context for
  // the rest of the process instead of exiting.
  void KeepThreadAfterStop(std::function<void()> on_stop);
  // For the process's exit: asks the thread, running or kept, to stop where
  // it touches nothing (between two iterations of GLib's context) and to
  // block there until the process ends. Waits up to |timeout| for it; true
  // when the thread is parked or gone. On the thread itself it only marks
  // the thread as parked.
  bool Park(std::chrono::milliseconds timeout);
  bool Post(CefRefPtr<CefTask> task, int64 delay_ms) override;

 private:
  void Run(std::promise<bool>* started);
  // Parks the calling (UI) thread if asked to; never returns then.
  void ParkIfAsked();
  void NotifyStopped();
  static gboolean DispatchNext(gpointer data);
  static gboolean DispatchDelayed(gpointer data);
  // Drops our reference to a source that GLib is dispatching.
  bool ForgetSource(GSource* source);

  std::mutex mutex_;
  std::condition_variable stopped_wake_;
  std::condition_variable parked_wake_;
  bool stopped_ = false;
  bool keep_thread_ = false;
  // True from a successful Start until Run returns.
  bool thread_alive_ = false;
  std::atomic<bool> park_requested_{false};
  bool parked_ = false;
  std::function<void()> on_stop_;
  bool accepting_ = false;
  std::atomic<bool> quit_{false};
  GMainContext* context_ = nullptr;
  std::thread thread_;
  // Each posted task gets one idle source; each dispatch takes the FRONT of
  // this queue, so the order never depends on how GLib orders its sources.
  std::deque<CefRefPtr<CefTask>> queue_;
  // Delayed tasks keyed by (due time in GLib monotonic microseconds, post
  // sequence number), each with one timeout source.
  typedef std::pair<gint64, uint64> DelayKey;
  std::map<DelayKey, CefRefPtr<CefTask>> delayed_;
  uint64 sequence_ = 0;
  // Sources still attached, each holding one reference of ours; for
  // timeout sources also the key of their task.
  std::unordered_map<GSource*, DelayKey> sources_;
};

class IoLoop : public TaskLoop {
 public:
  // Runs when the loop has stopped, on the IO thread, before it exits.
  void Start(std::function<void()> on_exit);
  void RequestQuit();
  void Stop(TaskList* leftovers);
  bool Post(CefRefPtr<CefTask> task, int64 delay_ms) override;

 private:
  void Run();

  typedef std::chrono::steady_clock Clock;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool accepting_ = false;
  bool quit_ = false;
  std::thread thread_;
  std::function<void()> on_exit_;
  std::deque<CefRefPtr<CefTask>> queue_;
  std::map<std::pair<Clock::time_point, uint64>, CefRefPtr<CefTask>> delayed_;
  uint64 sequence_ = 0;
};

}  // namespace runtime
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_RUNTIME_TASK_LOOP_H_
