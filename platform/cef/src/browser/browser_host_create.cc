// Browser creation. This layer has no page engine yet, so no browser can be
// created: both calls report failure (false / NULL) without touching their
// arguments, and callers take their documented failure path. A later engine
// replaces this file.
#include "include/cef_browser.h"
#include "include/cef_client.h"

// static
bool CefBrowserHost::CreateBrowser(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  return false;
}

// static
CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(
    const CefWindowInfo& windowInfo,
    CefRefPtr<CefClient> client,
    const CefString& url,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context) {
  return nullptr;
}
