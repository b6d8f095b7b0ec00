#include "src/scheme/factory_registry.h"

#include <map>
#include <mutex>
#include <utility>

#include "src/scheme/custom_schemes.h"
#include "src/url/url_internal.h"

namespace cef_layer {
namespace scheme {

namespace {

typedef std::pair<std::string, std::string> FactoryKey;  // scheme, domain

std::mutex g_mutex;

std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>>& Factories() {
  static auto* factories =
      new std::map<FactoryKey, CefRefPtr<CefSchemeHandlerFactory>>();
  return *factories;
}

}  // namespace

bool SplitSchemeAndHost(const std::string& url,
                        std::string* scheme,
                        std::string* host) {
  // The same parser as everywhere else in the runtime, so hosts compare in
  // canonical form (lower case, no user info or port).
  ParsedUrl parsed;
  if (!ParseUrl(url, &parsed) || parsed.scheme.empty())
    return false;
  *scheme = parsed.scheme;
  *host = parsed.standard ? parsed.host : std::string();
  return true;
}

CefRefPtr<CefSchemeHandlerFactory> FindFactory(const std::string& url,
                                               std::string* scheme) {
  std::string host;
  if (!SplitSchemeAndHost(url, scheme, &host))
    return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& factories = Factories();
  if (IsStandardScheme(*scheme)) {
    auto it = factories.find(FactoryKey(*scheme, host));
    if (it != factories.end())
      return it->second;
  }
  auto it = factories.find(FactoryKey(*scheme, std::string()));
  return it != factories.end() ? it->second : nullptr;
}

}  // namespace scheme
}  // namespace cef_layer

bool CefRegisterSchemeHandlerFactory(
    const CefString& scheme_name,
    const CefString& domain_name,
    CefRefPtr<CefSchemeHandlerFactory> factory) {
  using cef_layer::scheme::ToLowerAscii;
  const std::string scheme = ToLowerAscii(scheme_name.ToString());
  if (scheme.empty())
    return false;
  // The domain only means something for standard schemes.
  const std::string domain = cef_layer::scheme::IsStandardScheme(scheme)
                                 ? ToLowerAscii(domain_name.ToString())
                                 : std::string();
  CefRefPtr<CefSchemeHandlerFactory> previous;
  {
    std::lock_guard<std::mutex> lock(cef_layer::scheme::g_mutex);
    auto& factories = cef_layer::scheme::Factories();
    const cef_layer::scheme::FactoryKey key(scheme, domain);
    auto it = factories.find(key);
    if (it != factories.end()) {
      previous = it->second;
      factories.erase(it);
    }
    if (factory)
      factories.emplace(key, factory);
  }
  // |previous| is released here, outside the lock, in case its destructor
  // registers or clears factories itself.
  return true;
}

bool CefClearSchemeHandlerFactories() {
  std::map<cef_layer::scheme::FactoryKey, CefRefPtr<CefSchemeHandlerFactory>>
      released;
  {
    std::lock_guard<std::mutex> lock(cef_layer::scheme::g_mutex);
    released.swap(cef_layer::scheme::Factories());
  }
  return true;
}
