// The network/storage context a browser loads its pages in. Implemented by
// the runtime. The cookie-manager and request-context-handler parts of the
// 3163 interface are not declared here.
#ifndef CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
#define CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
#pragma once

#include <vector>

#include "include/cef_callback.h"
#include "include/cef_values.h"

class CefSchemeHandlerFactory;

// Implemented by the client: the outcome of CefRequestContext::ResolveHost.
class CefResolveCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnResolveCompleted(
      cef_errorcode_t result,
      const std::vector<CefString>& resolved_ips) = 0;
};

class CefRequestContext : public virtual CefBaseRefCounted {
 public:
  // The context browsers use when none is given. Browser process only.
  static CefRefPtr<CefRequestContext> GetGlobalContext();

  // Same object, or the same underlying storage.
  virtual bool IsSame(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsSharingWith(CefRefPtr<CefRequestContext> other) = 0;
  virtual bool IsGlobal() = 0;
  // Empty for an in-memory context.
  virtual CefString GetCachePath() = 0;

  // Like CefRegisterSchemeHandlerFactory, but only for this context.
  virtual bool RegisterSchemeHandlerFactory(
      const CefString& scheme_name,
      const CefString& domain_name,
      CefRefPtr<CefSchemeHandlerFactory> factory) = 0;
  virtual bool ClearSchemeHandlerFactories() = 0;

  virtual void PurgePluginListCache(bool reload_pages) = 0;

  // Preferences are addressed by dotted names ("a.b.c").
  virtual bool HasPreference(const CefString& name) = 0;
  virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
  virtual CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) = 0;
  virtual bool CanSetPreference(const CefString& name) = 0;
  // On failure |error| says why.
  virtual bool SetPreference(const CefString& name,
                             CefRefPtr<CefValue> value,
                             CefString& error) = 0;

  virtual void ClearCertificateExceptions(
      CefRefPtr<CefCompletionCallback> callback) = 0;
  virtual void CloseAllConnections(
      CefRefPtr<CefCompletionCallback> callback) = 0;
  virtual void ResolveHost(const CefString& origin,
                           CefRefPtr<CefResolveCallback> callback) = 0;
  virtual cef_errorcode_t ResolveHostCached(
      const CefString& origin,
      std::vector<CefString>& resolved_ips) = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_CONTEXT_H_
