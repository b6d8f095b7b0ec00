#include "src/runtime/task_loop.h"

#include <unistd.h>

#include <algorithm>

namespace cef_layer {
namespace runtime {

namespace {

thread_local TaskLoop* g_current_loop = nullptr;

// Longer delays (about 49 days) are capped, which also keeps the due-time
// arithmetic from overflowing.
const int64 kMaxDelayMs = G_MAXUINT;

}  // namespace

bool TaskLoop::BelongsToCurrentThread() const {
  return g_current_loop == this;
}

TaskLoop* TaskLoop::Current() {
  return g_current_loop;
}

void TaskLoop::BindCurrentThread(bool bind) {
  g_current_loop = bind ? this : nullptr;
}

// ---------------------------------------------------------------------------
// UiLoop

bool UiLoop::Start(std::string* error) {
  quit_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
  }
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  thread_ = std::thread(&UiLoop::Run, this, &started);
  if (!result.get()) {
    thread_.join();
    if (error) {
      *error =
          "another thread already owns GLib's default main context "
          "(g_main_context_default()); the runtime's UI thread must own it";
    }
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = true;
  thread_alive_ = true;
  return true;
}

void UiLoop::Run(std::promise<bool>* started) {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) {
    started->set_value(false);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = context;
  }
  BindCurrentThread(true);
  started->set_value(true);
  while (!quit_.load()) {
    ParkIfAsked();
    g_main_context_iteration(context, TRUE);
  }
  BindCurrentThread(false);
  bool keep = false;
  std::function<void()> on_stop;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keep = keep_thread_;
    on_stop.swap(on_stop_);
  }
  if (!keep) {
    g_main_context_release(context);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      thread_alive_ = false;
    }
    NotifyStopped();
    return;
  }
  ParkIfAsked();
  if (on_stop)
    on_stop();
  NotifyStopped();
  // A toolkit whose main thread this is keeps posting its own work here
  // (clean-up of its helper threads) and waits for it. Its thread-exit
  // handlers would wait for that work as well, so the thread never exits;
  // at process exit it parks.
  for (;;) {
    ParkIfAsked();
    g_main_context_iteration(context, TRUE);
  }
}

void UiLoop::ParkIfAsked() {
  if (!park_requested_.load())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parked_ = true;
  }
  parked_wake_.notify_all();
  // Nothing of the toolkit runs here any more; the process ends the thread.
  for (;;)
    pause();
}

bool UiLoop::Park(std::chrono::milliseconds timeout) {
  if (BelongsToCurrentThread()) {
    park_requested_ = true;
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_alive_)
    return true;
  park_requested_ = true;
  accepting_ = false;
  // Remembered by GLib if the thread is not polling yet.
  g_main_context_wakeup(g_main_context_default());
  return parked_wake_.wait_for(lock, timeout, [this]() { return parked_; });
}

void UiLoop::NotifyStopped() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stopped_wake_.notify_all();
}

void UiLoop::KeepThreadAfterStop(std::function<void()> on_stop) {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_thread_ = true;
  on_stop_ = std::move(on_stop);
}

void UiLoop::RequestQuit() {
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_ = false;
  if (!context_)
    return;
  quit_ = true;
  // The wake-up is remembered by GLib, so it also works when the thread is
  // between its quit check and the poll.
  g_main_context_wakeup(context_);
}

void UiLoop::Stop(TaskList* leftovers) {
  RequestQuit();
  if (!thread_.joinable())
    return;
  bool keep = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread parked by an exit on another thread never reports a stop.
    stopped_wake_.wait(lock, [this]() { return stopped_ || parked_; });
    keep = keep_thread_;
  }
  if (keep)
    thread_.detach();
  else
    thread_.join();

  // A kept thread may still iterate the context; destroying sources from
  // here is safe in GLib, and their callbacks see |quit_| and run nothing.
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : sources_) {
    g_source_destroy(entry.first);
    g_source_unref(entry.first);
  }
  sources_.clear();
  for (auto& task : queue_)
    leftovers->push_back(std::move(task));
  queue_.clear();
  for (auto& entry : delayed_)
    leftovers->push_back(std::move(entry.second));
  delayed_.clear();
  context_ = nullptr;
}

bool UiLoop::Post(CefRefPtr<CefTask> task, int64 delay_ms) {
  if (!task)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepting_)
    return false;
  GSource* source = nullptr;
  if (delay_ms <= 0) {
    queue_.push_back(task);
    source = g_idle_source_new();
    g_source_set_callback(source, &UiLoop::DispatchNext, this, nullptr);
    sources_.emplace(source, DelayKey(0, 0));
  } else {
    delay_ms = std::min(delay_ms, kMaxDelayMs);
    // Computed before the source exists, so never later than its expiry.
    const DelayKey key(g_get_monotonic_time() + delay_ms * 1000, ++sequence_);
    delayed_.emplace(key, task);
    source = g_timeout_source_new(static_cast<guint>(delay_ms));
    g_source_set_callback(source, &UiLoop::DispatchDelayed, this, nullptr);
    sources_.emplace(source, key);
  }
  // Tasks compete with ordinary events, not below them (idle sources
  // default to a lower priority than a toolkit's redraws).
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // Keep our own reference (released in ForgetSource or Stop).
  g_source_attach(source, context_);
  return true;
}

bool UiLoop::ForgetSource(GSource* source) {
  auto it = sources_.find(source);
  if (it == sources_.end())
    return false;
  sources_.erase(it);
  // GLib holds its own reference while it dispatches the source.
  g_source_unref(source);
  return true;
}

gboolean UiLoop::DispatchNext(gpointer data) {
  UiLoop* loop = static_cast<UiLoop*>(data);
  CefRefPtr<CefTask> task;
  {
    std::lock_guard<std::mutex> lock(loop->mutex_);
    loop->ForgetSource(g_main_current_source());
    // Another thread iterating the context after we stopped must not take
    // tasks; Stop releases them.
    if (!loop->BelongsToCurrentThread() || loop->quit_.load() ||
        loop->queue_.empty()) {
      return G_SOURCE_REMOVE;
    }
    task = std::move(loop->queue_.front());
    loop->queue_.pop_front();
  }
  task->Execute();
  return G_SOURCE_REMOVE;
}

gboolean UiLoop::DispatchDelayed(gpointer data) {
  UiLoop* loop = static_cast<UiLoop*>(data);
  std::vector<CefRefPtr<CefTask>> due;
  {
    std::lock_guard<std::mutex> lock(loop->mutex_);
    GSource* self = g_main_current_source();
    auto it = loop->sources_.find(self);
    const DelayKey own =
        it != loop->sources_.end() ? it->second : DelayKey(0, 0);
    loop->ForgetSource(self);
    if (!loop->BelongsToCurrentThread() || loop->quit_.load())
      return G_SOURCE_REMOVE;
    // Everything due by now (or by this source's own due time) runs, in
    // due-time then posting order; their own sources then find nothing.
    const gint64 limit = std::max(g_get_monotonic_time(), own.first);
    while (!loop->delayed_.empty() &&
           loop->delayed_.begin()->first.first <= limit) {
      due.push_back(std::move(loop->delayed_.begin()->second));
      loop->delayed_.erase(loop->delayed_.begin());
    }
  }
  for (auto& task : due) {
    if (!loop->quit_.load())
      task->Execute();
    task = nullptr;
  }
  return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------------------
// IoLoop

void IoLoop::Start(std::function<void()> on_exit) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_exit_ = std::move(on_exit);
  quit_ = false;
  accepting_ = true;
  thread_ = std::thread(&IoLoop::Run, this);
}

void IoLoop::Run() {
  BindCurrentThread(true);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_)
      break;
    // Due delayed tasks join the end of the queue in due-time order.
    const Clock::time_point now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
      queue_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!queue_.empty()) {
      CefRefPtr<CefTask> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task->Execute();
      task = nullptr;  // released on this thread, outside the lock
      lock.lock();
      continue;
    }
    if (delayed_.empty())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, delayed_.begin()->first.first);
  }
  std::function<void()> on_exit = on_exit_;
  lock.unlock();
  if (on_exit)
    on_exit();
  BindCurrentThread(false);
}

void IoLoop::RequestQuit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    quit_ = true;
  }
  wake_.notify_all();
}

void IoLoop::Stop(TaskList* leftovers) {
  RequestQuit();
  if (thread_.joinable())
    thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& task : queue_)
    leftovers->push_back(std::move(task));
  queue_.clear();
  for (auto& entry : delayed_)
    leftovers->push_back(std::move(entry.second));
  delayed_.clear();
}

bool IoLoop::Post(CefRefPtr<CefTask> task, int64 delay_ms) {
  if (!task)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_)
      return false;
    if (delay_ms <= 0) {
      queue_.push_back(task);
    } else {
      delayed_.emplace(
          std::make_pair(Clock::now() + std::chrono::milliseconds(
                                            std::min(delay_ms, kMaxDelayMs)),
                         ++sequence_),
          task);
    }
  }
  wake_.notify_one();
  return true;
}

}  // namespace runtime
}  // namespace cef_layer
