#include "app/cef_zarvel_app.h"

#include "app/maya_extension.h"
#include "app/process_environment.h"
#include "app/v8_function_handler.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// True when the browser process published the opt-in for its children.
bool PublishedWebSecurityOptIn() {
  CefString value;
  return zarvel::ReadEnvironmentVariable(zarvel::kDisableWebSecurityVariable,
                                         &value) &&
         value.ToString() == "1";
}

// Makes the environment that children inherit carry exactly |enabled|.
void PublishWebSecurityOptIn(bool enabled) {
  if (enabled) {
    const CefString on("1");
    zarvel::WriteEnvironmentVariable(zarvel::kDisableWebSecurityVariable, &on);
  } else {
    zarvel::WriteEnvironmentVariable(zarvel::kDisableWebSecurityVariable,
                                     nullptr);
  }
}

}  // namespace

CefZarvelApp::CefZarvelApp(bool disable_web_security)
    : disable_web_security_(disable_web_security) {}

void CefZarvelApp::OnBeforeCommandLineProcessing(
    const CefString& process_type,
    CefRefPtr<CefCommandLine> command_line) {
  if (!command_line)
    return;

  bool web_security_off = disable_web_security_;
  if (process_type.empty())
    PublishWebSecurityOptIn(disable_web_security_);
  else
    web_security_off = web_security_off || PublishedWebSecurityOptIn();

  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
  if (web_security_off)
    command_line->AppendSwitch("disable-web-security");
  const CefString user_data = zarvel::UserDataFolder();
  if (!user_data.empty())
    command_line->AppendSwitchWithValue("user-data-dir", user_data);
}

void CefZarvelApp::OnRegisterCustomSchemes(
    CefRawPtr<CefSchemeRegistrar> registrar) {
  if (!registrar)
    return;
  // Standard (host and path, a real origin), not local, not display
  // isolated, secure, CORS-enabled, no CSP bypass.
  registrar->AddCustomScheme(zarvel::kClientScheme, true, false, false, true,
                             true, false);
}

CefRefPtr<CefRenderProcessHandler> CefZarvelApp::GetRenderProcessHandler() {
  return this;
}

void CefZarvelApp::OnWebKitInitialized() {
  CEF_REQUIRE_RENDERER_THREAD();
  // The extension keeps the handler, and the handler keeps this object, for
  // the life of the renderer process. The result has nowhere to go.
  CefRegisterExtension(zarvel::kMayaExtensionName, zarvel::kMayaExtensionCode,
                       new V8FunctionHandler(this));
}

void CefZarvelApp::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
  CEF_REQUIRE_RENDERER_THREAD();
  // Nothing to do: the extension reaches every new context by itself.
}
