// The application object that both deliverables give the runtime: the
// extension module in the browser process (CefInitialize) and the helper
// executable in every renderer, GPU and utility process (CefExecuteProcess).
//
// Command-line policy, applied in every process, in this order:
//   1. "disable-gpu"
//   2. "disable-gpu-compositing"
//   3. "disable-web-security", only when the host opted in (see below)
//   4. "user-data-dir" = the user's profile folder + "cef_zarvel"
//      (USERPROFILE on Windows, HOME on Linux; see UserDataFolder()). When
//      the variable is unset or empty the switch is left out and the
//      runtime keeps its own default, in every process alike.
// Nothing is read from the command line first: a switch that is already
// present is appended again.
//
// Web-security opt-in. Off by default. The extension module turns it on
// when the dictionary given to Initialize holds a true value under
// kDisableWebSecurityKey ("disable_web_security"), by constructing the
// object with |disable_web_security| true. The runtime copies only its own
// switches to the command lines of child processes, so the browser process
// hands the choice on itself: as its browser-process handler, the object
// appends "disable-web-security" to every child's command line
// (OnBeforeChildProcessLaunch), and a child applies the switch exactly when
// the command line it was started with carries it (or its own object was
// constructed with the opt-in). Nothing goes through the environment: the
// host's environment is never changed, and nothing inherited can turn the
// opt-in on.
//
// Custom schemes: "client" is registered as a standard, secure,
// CORS-enabled scheme, identically in every process, so tool pages have a
// real origin (client://zarvel, client://internal) and can fetch their own
// resources.
//
// Renderer processes: OnWebKitInitialized registers the "v8/maya"
// extension with one V8FunctionHandler, which holds a reference to this
// object, and after it the "v8/maya_invoke" extension with the process's
// InvokeHandler, which gets the answers and events from the browser process
// (OnProcessMessageReceived) and forgets a context when it is released.
#ifndef ZARVEL_APP_CEF_ZARVEL_APP_H_
#define ZARVEL_APP_CEF_ZARVEL_APP_H_

#include "include/cef_app.h"

#include "app/renderer/invoke_handler.h"

namespace zarvel {

// Optional key of the Initialize dictionary that turns the opt-in on.
const char kDisableWebSecurityKey[] = "disable_web_security";

}  // namespace zarvel

class CefZarvelApp : public CefApp,
                     public CefBrowserProcessHandler,
                     public CefRenderProcessHandler {
 public:
  explicit CefZarvelApp(bool disable_web_security = false);

  // The constructor's choice (the browser-side opt-in).
  bool disable_web_security() const { return disable_web_security_; }

  // Any thread: in each process's main thread, before the runtime's own
  // threads exist, or wherever the runtime asks for the handler.
  // CefApp:
  void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // CefBrowserProcessHandler: hands the opt-in to the child.
  void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) override;

  // Renderer thread members.
  // CefRenderProcessHandler:
  void OnWebKitInitialized() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // The renderer's InvokeHandler; null until OnWebKitInitialized.
  CefRefPtr<InvokeHandler> invoke_handler() const;

 protected:
  // Only the reference count deletes the object.
  ~CefZarvelApp() override {}

 private:
  const bool disable_web_security_;
  // Renderer thread only.
  CefRefPtr<InvokeHandler> invoke_handler_;

  IMPLEMENT_REFCOUNTING(CefZarvelApp);
  DISALLOW_COPY_AND_ASSIGN(CefZarvelApp);
};

#endif  // ZARVEL_APP_CEF_ZARVEL_APP_H_
