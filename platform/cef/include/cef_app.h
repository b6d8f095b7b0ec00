// Process start-up and shut-down, and the application object through which
// the runtime asks the client for per-process handlers.
#ifndef CEF_INCLUDE_CEF_APP_H_
#define CEF_INCLUDE_CEF_APP_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_resource_bundle_handler.h"
#include "include/cef_scheme.h"

class CefApp;

// Entry point of every sub-process (renderer, GPU, utility). Returns -1 at
// once in the browser process (no "--type=" switch), otherwise runs that
// process's role and returns its exit code.
int CefExecuteProcess(const CefMainArgs& args,
                      CefRefPtr<CefApp> application,
                      void* windows_sandbox_info);

// Starts the runtime in the browser process. Succeeds at most once per
// process.
bool CefInitialize(const CefMainArgs& args,
                   const CefSettings& settings,
                   CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);

// Stops the runtime's threads; call on the thread that called CefInitialize.
void CefShutdown();

// Message-loop integration for hosts that do not let the runtime own its
// threads.
void CefDoMessageLoopWork();
void CefRunMessageLoop();
void CefQuitMessageLoop();

#if defined(OS_WIN)
// Tells the runtime that a modal Windows message loop is running.
void CefSetOSModalLoop(bool osModalLoop);
#endif

void CefEnableHighDPISupport();

class CefApp : public virtual CefBaseRefCounted {
 public:
  // Lets the application change the command line before the runtime reads
  // it. |process_type| is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) {}

  // Called in every process, once, to add custom schemes.
  virtual void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) {}

  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() {
    return NULL;
  }

  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() {
    return NULL;
  }

  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() {
    return NULL;
  }
};

#endif  // CEF_INCLUDE_CEF_APP_H_
