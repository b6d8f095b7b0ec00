// Custom URL schemes: registering their properties at start-up and the
// factories that create a resource handler per request.
#ifndef CEF_INCLUDE_CEF_SCHEME_H_
#define CEF_INCLUDE_CEF_SCHEME_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_request.h"
#include "include/cef_resource_handler.h"
#include "include/cef_response.h"

class CefSchemeHandlerFactory;

// Serves requests for |scheme_name| (and, for standard schemes, host
// |domain_name|; empty means any host) with |factory|. A later call for the
// same pair replaces the earlier one; a null |factory| removes it.
bool CefRegisterSchemeHandlerFactory(
    const CefString& scheme_name,
    const CefString& domain_name,
    CefRefPtr<CefSchemeHandlerFactory> factory);

// Removes every registered factory.
bool CefClearSchemeHandlerFactories();

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar : public CefBaseScoped {
 public:
  // Standard schemes are parsed like http (authority, host, path). Returns
  // false when the scheme is built in or was already added.
  virtual bool AddCustomScheme(const CefString& scheme_name,
                               bool is_standard,
                               bool is_local,
                               bool is_display_isolated,
                               bool is_secure,
                               bool is_cors_enabled,
                               bool is_csp_bypassing) = 0;
};

class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
 public:
  // Called on the IO thread. |browser| and |frame| may be null. A null
  // result lets the request fall through (it then fails).
  virtual CefRefPtr<CefResourceHandler> Create(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      const CefString& scheme_name,
      CefRefPtr<CefRequest> request) = 0;
};

#endif  // CEF_INCLUDE_CEF_SCHEME_H_
