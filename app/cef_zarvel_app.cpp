#include "app/cef_zarvel_app.h"

#include "app/common/invoke_extension.h"
#include "app/common/maya_extension.h"
#include "app/renderer/invoke_handler.h"
#include "app/renderer/v8_function_handler.h"
#include "common/process_environment.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace {

const char kDisableWebSecuritySwitch[] = "disable-web-security";

}  // namespace

CefZarvelApp::CefZarvelApp(bool disable_web_security)
    : disable_web_security_(disable_web_security) {}

void CefZarvelApp::OnBeforeCommandLineProcessing(
    const CefString& process_type,
    CefRefPtr<CefCommandLine> command_line) {
  // No thread check: each process's main thread calls this before the
  // runtime's threads exist.
  if (!command_line)
    return;

  // A child follows the browser's choice, which arrives on its command
  // line; the browser process decides alone.
  const bool web_security_off =
      disable_web_security_ ||
      (!process_type.empty() &&
       command_line->HasSwitch(kDisableWebSecuritySwitch));

  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
  if (web_security_off)
    command_line->AppendSwitch(kDisableWebSecuritySwitch);
  const CefString user_data = zarvel::UserDataFolder();
  if (!user_data.empty())
    command_line->AppendSwitchWithValue("user-data-dir", user_data);
}

void CefZarvelApp::OnRegisterCustomSchemes(
    CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar)
    return;
  // Standard (host and path, a real origin), not local, display isolated
  // (only client: pages may show client: URLs, in frames, images, scripts
  // or navigations: schemes/page_access.h), secure, CORS-enabled, no CSP
  // bypass.
  registrar->AddCustomScheme(zarvel::kClientScheme, true, false, true, true,
                             true, false);
}

CefRefPtr<CefBrowserProcessHandler> CefZarvelApp::GetBrowserProcessHandler() {
  return this;
}

CefRefPtr<CefRenderProcessHandler> CefZarvelApp::GetRenderProcessHandler() {
  return this;
}

void CefZarvelApp::OnBeforeChildProcessLaunch(
    CefRefPtr<CefCommandLine> command_line) {
  // No thread check: the UI thread launches renderers, the IO thread GPU
  // and plugin processes.
  if (command_line && disable_web_security_)
    command_line->AppendSwitch(kDisableWebSecuritySwitch);
}

void CefZarvelApp::OnWebKitInitialized() {
  CEF_REQUIRE_RENDERER_THREAD();
  // The extension keeps the handler, and the handler keeps this object, for
  // the life of the renderer process. The result has nowhere to go.
  CefRefPtr<V8FunctionHandler> calls = new V8FunctionHandler(this);
  CefRegisterExtension(zarvel::kMayaExtensionName, zarvel::kMayaExtensionCode,
                       calls.get());
  // The table's further calls go beside the fixed text, not into it.
  if (zarvel::kHasCallsExtension) {
    CefRegisterExtension(zarvel::kCallsExtensionName,
                         zarvel::kCallsExtensionCode, calls.get());
  }
  // After "v8/maya": it adds to the object that one creates.
  invoke_handler_ = new InvokeHandler();
  CefRegisterExtension(zarvel::kInvokeExtensionName,
                       zarvel::kInvokeExtensionCode, invoke_handler_.get());
}

void CefZarvelApp::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
  CEF_REQUIRE_RENDERER_THREAD();
  // Nothing to do: the extension reaches every new context by itself.
}

void CefZarvelApp::OnContextReleased(CefRefPtr<CefBrowser> /*browser*/,
                                     CefRefPtr<CefFrame> /*frame*/,
                                     CefRefPtr<CefV8Context> context) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (invoke_handler_)
    invoke_handler_->OnContextReleased(context);
}

bool CefZarvelApp::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefProcessId /*source_process*/,
    CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_RENDERER_THREAD();
  return invoke_handler_ &&
         invoke_handler_->OnProcessMessageReceived(browser, message);
}

CefRefPtr<InvokeHandler> CefZarvelApp::invoke_handler() const {
  return invoke_handler_;
}
