#include "src/runtime/process_roles.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "src/engine/renderer/web_process.h"
#include "src/runtime/runtime.h"

namespace cef_layer {

namespace {

// Self-pipe: the signal handler only writes one byte, the waiter reads it.
int g_signal_pipe[2] = {-1, -1};
struct sigaction g_previous_term;
struct sigaction g_previous_int;

void OnTerminationSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  ssize_t ignored = write(g_signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

// The thread that runs the renderer role outside a web process.
std::thread::id g_renderer_role_thread;

bool OnRendererRoleThread() {
  return std::this_thread::get_id() == g_renderer_role_thread;
}

}  // namespace

void PrepareForTerminationSignal() {
  if (g_signal_pipe[0] >= 0)
    return;
  if (pipe(g_signal_pipe) != 0) {
    std::perror("cef_layer: renderer: pipe");
    return;
  }
  for (int fd : g_signal_pipe)
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The write end must never block inside the handler.
  fcntl(g_signal_pipe[1], F_SETFL,
        fcntl(g_signal_pipe[1], F_GETFL) | O_NONBLOCK);
  struct sigaction action = {};
  action.sa_handler = &OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &g_previous_term);
  sigaction(SIGINT, &action, &g_previous_int);
}

void WaitForTerminationSignal() {
  if (g_signal_pipe[0] < 0)
    PrepareForTerminationSignal();
  if (g_signal_pipe[0] < 0)
    return;  // could not set up the wait; end at once rather than hang
  char byte = 0;
  for (;;) {
    const ssize_t result = read(g_signal_pipe[0], &byte, 1);
    if (result == 1 || (result < 0 && errno != EINTR) || result == 0)
      break;
  }
  sigaction(SIGTERM, &g_previous_term, nullptr);
  sigaction(SIGINT, &g_previous_int, nullptr);
  close(g_signal_pipe[0]);
  close(g_signal_pipe[1]);
  g_signal_pipe[0] = g_signal_pipe[1] = -1;
}

int RunRendererRole(CefRefPtr<CefApp> application) {
  // Inside one of WebKit's web processes the role hooks into WebKit and
  // returns; WebKit's loop runs the process from there.
  if (engine::WebProcessAttached())
    return engine::RunWebProcessRenderer(application);
  PrepareForTerminationSignal();
  g_renderer_role_thread = std::this_thread::get_id();
  runtime::SetRendererThreadCheck(&OnRendererRoleThread);
  if (application) {
    CefRefPtr<CefRenderProcessHandler> handler =
        application->GetRenderProcessHandler();
    if (handler)
      handler->OnWebKitInitialized();
  }
  WaitForTerminationSignal();
  return 0;
}

}  // namespace cef_layer
