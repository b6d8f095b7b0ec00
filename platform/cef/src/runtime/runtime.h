// Internal view of the browser-process runtime: whether it runs, the
// settings it was started with, and posting plain functions to its threads.
//
// Lifecycle at shutdown and exit. Hosts must call CefShutdown on the thread
// that called CefInitialize, before they exit (the real runtime's rule, and
// the one documented for hosts). This layer also survives hosts that break
// it, by construction rather than by timing:
// - The page engine (GTK, WebKit) makes the UI thread its main thread, and
//   WebKit's clean-up waits for work on that thread's GLib context, so the
//   thread is never joined once the engine started.
// - CefInitialize starts the engine on the UI thread while the host's thread
//   waits, so GTK reads the environment while the host cannot change it.
// - CefShutdown stops the UI and IO threads from running tasks, then lets
//   the engine quiesce on the UI thread: every view, window and inspector is
//   destroyed without a word to the client, the WebKit context is released
//   (its web and network processes end), the X connection is flushed and
//   GDK's event source leaves the context. The thread then serves only
//   WebKit's own GLib work; no X event is read and no client is called.
// - An exit handler, registered by the first CefInitialize before the
//   toolkit exists, runs after the toolkit's own exit handlers (which may
//   still need the UI thread) and before every library destructor (Xlib
//   frees its global lock in one). It parks the UI thread between two
//   iterations of its context, where it holds no toolkit lock, waiting for
//   a task in progress to end (at most 10 s). This covers hosts that exit
//   without CefShutdown, exit while the engine is still starting, or exit
//   right after CefShutdown. os._exit and _exit run no handler and need
//   none: nothing runs after them.
// - One GDK error trap stays pushed on the engine's display connection, so
//   an X error there (the host destroying windows under a view, at any
//   time up to its exit) is recorded, never fatal to the host.
#ifndef CEF_LAYER_SRC_RUNTIME_RUNTIME_H_
#define CEF_LAYER_SRC_RUNTIME_RUNTIME_H_

#include <functional>
#include <string>

#include "include/cef_app.h"
#include "include/cef_task.h"

namespace cef_layer {
namespace runtime {

// True between a successful CefInitialize and CefShutdown.
bool IsRunning();

// A copy of the settings given to CefInitialize (all empty before).
CefSettings GetSettings();

// The application given to CefInitialize (null before, and after
// CefShutdown).
CefRefPtr<CefApp> GetApplication();

// Runs |function| on runtime thread |thread_id| (TID_UI, TID_IO or
// TID_FILE); false
// when that thread does not run. The function is dropped unrun if the
// runtime shuts down first.
bool PostFunction(CefThreadId thread_id,
                  std::function<void()> function,
                  int64 delay_ms);

// Called on the UI thread by a toolkit that made it its main thread: from
// CefShutdown on, the thread runs no tasks, runs |on_shutdown| once, and
// keeps serving GLib's default context until the process ends.
void KeepUiThreadAfterShutdown(std::function<void()> on_shutdown);

// Wraps |function| as a task.
CefRefPtr<CefTask> MakeTask(std::function<void()> function);

// Makes |on_renderer_thread| answer CefCurrentlyOn(TID_RENDERER); the page
// engine's renderer sets it when the role starts. Until then it is false.
void SetRendererThreadCheck(bool (*on_renderer_thread)());

}  // namespace runtime
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_RUNTIME_RUNTIME_H_
