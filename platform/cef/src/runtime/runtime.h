// Internal view of the browser-process runtime: whether it runs, the
// settings it was started with, and posting plain functions to its threads.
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

// Runs |function| on runtime thread |thread_id| (TID_UI or TID_IO); false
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
