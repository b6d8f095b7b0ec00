// Implemented by the client: browser-process notifications, called on the
// browser process UI thread unless noted.
#ifndef CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_command_line.h"
#include "include/cef_print_handler.h"
#include "include/cef_values.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // The global context exists; browsers may be created from now on.
  virtual void OnContextInitialized() {}

  // Lets the client add switches for a child process about to start.
  virtual void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) {}

  // IO thread. Whatever is put into |extra_info| reaches
  // CefRenderProcessHandler::OnRenderThreadCreated in the new renderer.
  virtual void OnRenderProcessThreadCreated(
      CefRefPtr<CefListValue> extra_info) {}

  virtual CefRefPtr<CefPrintHandler> GetPrintHandler() { return NULL; }

  // With an external message pump: asks for CefDoMessageLoopWork to be
  // called after |delay_ms| (at once when <= 0). May come from any thread.
  virtual void OnScheduleMessagePumpWork(int64 delay_ms) {}
};

#endif  // CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
