// The global request context. Without a page engine there is no network
// stack or preference store behind it: it has no preferences, an empty
// host cache, and nothing to clear. Scheme handler factories registered on
// it are the process-wide ones (CefRegisterSchemeHandlerFactory), which is
// what registering on the global context means.
#include <vector>

#include "include/cef_request_context.h"
#include "include/cef_scheme.h"

namespace {

class GlobalRequestContext : public CefRequestContext {
 public:
  bool IsSame(CefRefPtr<CefRequestContext> other) override {
    return other.get() == this;
  }
  bool IsSharingWith(CefRefPtr<CefRequestContext> other) override {
    return IsSame(other);
  }
  bool IsGlobal() override { return true; }
  CefString GetCachePath() override { return CefString(); }

  bool RegisterSchemeHandlerFactory(
      const CefString& scheme_name,
      const CefString& domain_name,
      CefRefPtr<CefSchemeHandlerFactory> factory) override {
    return CefRegisterSchemeHandlerFactory(scheme_name, domain_name, factory);
  }
  bool ClearSchemeHandlerFactories() override {
    return CefClearSchemeHandlerFactories();
  }

  void PurgePluginListCache(bool reload_pages) override {}

  bool HasPreference(const CefString& name) override { return false; }
  CefRefPtr<CefValue> GetPreference(const CefString& name) override {
    return nullptr;
  }
  CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) override {
    return CefDictionaryValue::Create();
  }
  bool CanSetPreference(const CefString& name) override { return false; }
  bool SetPreference(const CefString& name,
                     CefRefPtr<CefValue> value,
                     CefString& error) override {
    error = "no preference named \"" + name.ToString() + "\" is registered";
    return false;
  }

  // Nothing is held, so the work is done at once.
  void ClearCertificateExceptions(
      CefRefPtr<CefCompletionCallback> callback) override {
    if (callback)
      callback->OnComplete();
  }
  void CloseAllConnections(CefRefPtr<CefCompletionCallback> callback) override {
    if (callback)
      callback->OnComplete();
  }

  void ResolveHost(const CefString& origin,
                   CefRefPtr<CefResolveCallback> callback) override {
    if (callback)
      callback->OnResolveCompleted(ERR_NOT_IMPLEMENTED,
                                   std::vector<CefString>());
  }
  cef_errorcode_t ResolveHostCached(
      const CefString& origin,
      std::vector<CefString>& resolved_ips) override {
    resolved_ips.clear();
    return ERR_NAME_NOT_RESOLVED;
  }

 private:
  IMPLEMENT_REFCOUNTING(GlobalRequestContext);
};

}  // namespace

// static
CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  // Created on first use and kept for the life of the process.
  static CefRefPtr<CefRequestContext> context = new GlobalRequestContext();
  return context;
}
