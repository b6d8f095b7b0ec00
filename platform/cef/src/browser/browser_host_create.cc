// Browser creation on the page engine (WebKitGTK on the runtime's UI
// thread).
#include <cstdio>
#include <memory>
#include <string>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_task.h"
#include "src/engine/ui/ui_engine.h"
#include "src/runtime/runtime.h"

namespace {

CefRefPtr<CefBrowser> CreateOnUiThread(const CefWindowInfo& window_info,
                                       CefRefPtr<CefClient> client,
                                       const std::string& url,
                                       const CefBrowserSettings& settings) {
  using namespace cef_layer::engine;
  std::string error;
  WebKitWebContext* context = EnsureEngine(&error);
  if (!context) {
    std::fprintf(stderr, "cef_layer: cannot create a browser: %s\n",
                 error.c_str());
    return nullptr;
  }
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(client, settings, nullptr);
  if (!browser->Create(context, window_info, url, &error)) {
    std::fprintf(stderr, "cef_layer: cannot create a browser: %s\n",
                 error.c_str());
    return nullptr;
  }
  if (client) {
    if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
      handler->OnAfterCreated(browser.get());
  }
  return browser.get();
}

}  // namespace

// static
bool CefBrowserHost::CreateBrowser(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  if (!cef_layer::runtime::IsRunning())
    return false;
  // Copies (both types have explicit copy constructors).
  auto window_info = std::make_shared<CefWindowInfo>(windowInfo);
  auto browser_settings = std::make_shared<CefBrowserSettings>(settings);
  const std::string target = url.ToString();
  // The client hears of the new browser through OnAfterCreated.
  return cef_layer::runtime::PostFunction(
      TID_UI,
      [window_info, client, target, browser_settings]() {
        CreateOnUiThread(*window_info, client, target, *browser_settings);
      },
      0);
}

// static
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  if (!CefCurrentlyOn(TID_UI)) {
    std::fprintf(stderr,
                 "cef_layer: CreateBrowserSync must be called on the UI "
                 "thread\n");
    return nullptr;
  }
  return CreateOnUiThread(windowInfo, client, url.ToString(), settings);
}
