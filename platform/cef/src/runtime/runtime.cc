// CefInitialize / CefShutdown, the message-loop functions and the task API
// of the browser-process runtime.
#include "src/runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "src/engine/ui/engine_start.h"
#include "src/runtime/host_check.h"
#include "src/runtime/process_setup.h"
#include "src/runtime/task_loop.h"
#include "src/scheme/resource_loader.h"

namespace cef_layer {
namespace runtime {

namespace {

enum class Phase { kNotStarted, kRunning, kShutDown };

// Initialisation and shut-down are serialised by |lifecycle_mutex|; the
// fields are read under |mutex|.
struct State {
  std::mutex lifecycle_mutex;
  std::mutex mutex;
  Phase phase = Phase::kNotStarted;
  CefSettings settings;
  CefRefPtr<CefApp> app;
  // CefRunMessageLoop waits here until CefQuitMessageLoop or CefShutdown.
  std::condition_variable run_loop_wake;
  bool quit_requested = false;
};

State& GetState() {
  // Never destroyed: the runtime's threads may outlive static destruction
  // if a host forgets CefShutdown.
  static State* state = new State();
  return *state;
}

UiLoop& Ui() {
  static UiLoop* loop = new UiLoop();
  return *loop;
}

IoLoop& Io() {
  static IoLoop* loop = new IoLoop();
  return *loop;
}

// The file thread: blocking disk work, off the IO thread, as in the real
// runtime. A plain task loop like the IO thread.
IoLoop& File() {
  static IoLoop* loop = new IoLoop();
  return *loop;
}

TaskLoop* LoopFor(CefThreadId thread_id) {
  switch (thread_id) {
    case TID_UI:
      return &Ui();
    case TID_IO:
      return &Io();
    case TID_FILE:
      return &File();
    default:
      return nullptr;
  }
}

bool ThreadIdOf(TaskLoop* loop, CefThreadId* thread_id) {
  if (loop == &Ui()) {
    *thread_id = TID_UI;
    return true;
  }
  if (loop == &Io()) {
    *thread_id = TID_IO;
    return true;
  }
  if (loop == &File()) {
    *thread_id = TID_FILE;
    return true;
  }
  return false;
}

// The real runtime's rule is that a host calls CefShutdown, on the thread
// that called CefInitialize, before it exits. Hosts break it (a script that
// ends, sys.exit, a crash handler), and then the UI thread would go on
// running GTK and WebKit while exit() tears down the libraries under it.
// This handler is registered before the UI thread starts the toolkit, so it
// runs after the toolkit's own exit handlers (which may still need the
// thread) and before any library destructor (Xlib frees its locks in one):
// it parks the thread between two iterations of GLib's context, where it
// holds no toolkit lock and touches neither X nor WebKit, for good.
void ParkUiThreadAtExit() {
  if (!Ui().Park(std::chrono::seconds(10))) {
    std::fprintf(stderr,
                 "cef_layer: the UI thread did not stop within 10 s of "
                 "exit\n");
  }
}

void Refuse(const char* what) {
  std::fprintf(stderr, "cef_layer: CefInitialize refused: %s\n", what);
}

class FunctionTask : public CefTask {
 public:
  explicit FunctionTask(std::function<void()> function)
      : function_(std::move(function)) {}
  void Execute() override {
    if (function_)
      function_();
  }

 private:
  std::function<void()> function_;
  IMPLEMENT_REFCOUNTING(FunctionTask);
};

class TaskRunnerImpl : public CefTaskRunner {
 public:
  explicit TaskRunnerImpl(CefThreadId thread_id) : thread_id_(thread_id) {}

  bool IsSame(CefRefPtr<CefTaskRunner> that) override {
    auto* other = dynamic_cast<TaskRunnerImpl*>(that.get());
    return other && other->thread_id_ == thread_id_;
  }
  bool BelongsToCurrentThread() override { return CefCurrentlyOn(thread_id_); }
  bool BelongsToThread(CefThreadId thread_id) override {
    return thread_id == thread_id_;
  }
  bool PostTask(CefRefPtr<CefTask> task) override {
    return CefPostTask(thread_id_, task);
  }
  bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) override {
    return CefPostDelayedTask(thread_id_, task, delay_ms);
  }

 private:
  const CefThreadId thread_id_;
  IMPLEMENT_REFCOUNTING(TaskRunnerImpl);
};

}  // namespace

bool IsRunning() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.phase == Phase::kRunning;
}

CefSettings GetSettings() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.settings;
}

CefRefPtr<CefApp> GetApplication() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.app;
}

bool PostFunction(CefThreadId thread_id,
                  std::function<void()> function,
                  int64 delay_ms) {
  TaskLoop* loop = LoopFor(thread_id);
  return loop && loop->Post(MakeTask(std::move(function)), delay_ms);
}

CefRefPtr<CefTask> MakeTask(std::function<void()> function) {
  return new FunctionTask(std::move(function));
}

void KeepUiThreadAfterShutdown(std::function<void()> on_shutdown) {
  Ui().KeepThreadAfterStop(std::move(on_shutdown));
}

}  // namespace runtime
}  // namespace cef_layer

using cef_layer::runtime::GetState;
using cef_layer::runtime::Phase;
using cef_layer::runtime::State;

bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info) {
  using namespace cef_layer::runtime;
  State& state = GetState();
  std::lock_guard<std::mutex> lifecycle(state.lifecycle_mutex);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.phase == Phase::kRunning) {
      Refuse("the runtime is already initialized (once per process)");
      return false;
    }
    if (state.phase == Phase::kShutDown) {
      Refuse(
          "the runtime was shut down and cannot be started again in the same "
          "process");
      return false;
    }
  }
  if (!settings.multi_threaded_message_loop) {
    Refuse(
        "only multi_threaded_message_loop = 1 is supported (the runtime runs "
        "its own UI thread)");
    return false;
  }
  const std::string host_problem = cef_layer::HostEventLoopProblem();
  if (!host_problem.empty()) {
    Refuse(host_problem.c_str());
    return false;
  }
  // Software rendering keeps the web processes small and works on any X
  // server, Xvfb included; WebKit reads this for the views it makes itself
  // (the inspector) too. Set here, on the host's thread before the
  // runtime's threads exist, so none of ours can read the environment while
  // it changes.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  static std::once_flag exit_handler;
  std::call_once(exit_handler, []() { std::atexit(&ParkUiThreadAtExit); });
  std::string error;
  if (!Ui().Start(&error)) {
    Refuse(error.c_str());
    return false;
  }

  // The browser process has an empty process type.
  cef_layer::ApplyProcessPolicy(args, CefString(), application);

  Io().Start(&cef_layer::scheme::AbortAllLoadsOnIoThread);
  File().Start(nullptr);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.settings = settings;
    state.app = application;
    state.quit_requested = false;
    state.phase = Phase::kRunning;
  }

  // The toolkit starts now, while the host's thread waits inside
  // CefInitialize: GTK reads the process environment as it starts, and a
  // host (holding its interpreter lock here) cannot change it meanwhile.
  {
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> done = started->get_future();
    if (PostFunction(
            TID_UI,
            [started]() {
              cef_layer::engine::StartEngineOnUiThread();
              started->set_value();
            },
            0)) {
      done.wait_for(std::chrono::seconds(30));
    }
  }

  // As the real runtime: the browser-process handler hears on the UI thread
  // that the context is ready.
  if (application) {
    CefRefPtr<CefBrowserProcessHandler> handler =
        application->GetBrowserProcessHandler();
    if (handler) {
      PostFunction(
          TID_UI, [handler]() { handler->OnContextInitialized(); }, 0);
    }
  }
  return true;
}

void CefShutdown() {
  using namespace cef_layer::runtime;
  State& state = GetState();
  if (CefCurrentlyOn(TID_UI) || CefCurrentlyOn(TID_IO) ||
      CefCurrentlyOn(TID_FILE)) {
    std::fprintf(stderr,
                 "cef_layer: CefShutdown must not be called on a runtime "
                 "thread; ignored\n");
    return;
  }
  TaskList leftovers;
  CefRefPtr<CefApp> app;
  {
    std::lock_guard<std::mutex> lifecycle(state.lifecycle_mutex);
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.phase != Phase::kRunning)
        return;  // never initialized, or already shut down
      // Both threads stop taking tasks before either is joined, so nothing
      // queued runs from here on; only then does the runtime report that it
      // no longer runs.
      Io().RequestQuit();
      File().RequestQuit();
      Ui().RequestQuit();
      state.phase = Phase::kShutDown;
    }
    // IO first: its exit aborts running loads (on the IO thread).
    Io().Stop(&leftovers);
    File().Stop(&leftovers);
    Ui().Stop(&leftovers);
    std::lock_guard<std::mutex> lock(state.mutex);
    app.swap(state.app);
  }
  state.run_loop_wake.notify_all();
  // Tasks that never ran are released here, on the calling thread, with no
  // lock held (their destructors may call back into the runtime).
  leftovers.clear();
  app = nullptr;
}

void CefDoMessageLoopWork() {
  // The runtime's UI thread runs its own loop; there is no work to pump on
  // the caller's thread.
}

void CefRunMessageLoop() {
  // Blocks the caller until CefQuitMessageLoop (or CefShutdown on another
  // thread); the runtime's work keeps running on its own threads.
  State& state = GetState();
  std::unique_lock<std::mutex> lock(state.mutex);
  state.run_loop_wake.wait(lock, [&state]() {
    return state.quit_requested || state.phase != Phase::kRunning;
  });
  state.quit_requested = false;
}

void CefQuitMessageLoop() {
  State& state = GetState();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.quit_requested = true;
  }
  state.run_loop_wake.notify_all();
}

void CefEnableHighDPISupport() {
  // Only meaningful on Windows; nothing to do here.
}

namespace {
std::atomic<bool (*)()> g_on_renderer_thread{nullptr};
}  // namespace

void cef_layer::runtime::SetRendererThreadCheck(bool (*on_renderer_thread)()) {
  g_on_renderer_thread.store(on_renderer_thread);
}

bool CefCurrentlyOn(CefThreadId threadId) {
  if (threadId == TID_RENDERER) {
    bool (*on_renderer_thread)() = g_on_renderer_thread.load();
    return on_renderer_thread && on_renderer_thread();
  }
  cef_layer::runtime::TaskLoop* loop = cef_layer::runtime::LoopFor(threadId);
  return loop && loop->BelongsToCurrentThread();
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
  cef_layer::runtime::TaskLoop* loop = cef_layer::runtime::LoopFor(threadId);
  return loop && loop->Post(task, 0);
}

bool CefPostDelayedTask(CefThreadId threadId,
                        CefRefPtr<CefTask> task,
                        int64 delay_ms) {
  cef_layer::runtime::TaskLoop* loop = cef_layer::runtime::LoopFor(threadId);
  return loop && loop->Post(task, delay_ms);
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForCurrentThread() {
  CefThreadId thread_id;
  if (!cef_layer::runtime::ThreadIdOf(cef_layer::runtime::TaskLoop::Current(),
                                      &thread_id)) {
    return nullptr;
  }
  return new cef_layer::runtime::TaskRunnerImpl(thread_id);
}

CefRefPtr<CefTaskRunner> CefTaskRunner::GetForThread(CefThreadId threadId) {
  if (!cef_layer::runtime::LoopFor(threadId))
    return nullptr;
  return new cef_layer::runtime::TaskRunnerImpl(threadId);
}
