#include "src/scheme/factory_registry.h"

#include <map>
#include <mutex>
#include <utility>

#include "src/scheme/custom_schemes.h"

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

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first)
    return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

bool SplitSchemeAndHost(const std::string& url,
                        std::string* scheme,
                        std::string* host) {
  // Leading spaces are ignored by URL parsers, so here too.
  size_t begin = 0;
  while (begin < url.size() && (url[begin] == ' ' || url[begin] == '\t'))
    ++begin;
  const size_t colon = url.find(':', begin);
  if (colon == std::string::npos || colon == begin)
    return false;
  for (size_t i = begin; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == begin))
      return false;
  }
  *scheme = ToLowerAscii(url.substr(begin, colon - begin));
  host->clear();
  if (!IsStandardScheme(*scheme))
    return true;

  // Standard URLs: any run of slashes, then the authority up to the path,
  // query or fragment; drop user info and port.
  size_t start = colon + 1;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\'))
    ++start;
  size_t end = url.find_first_of("/\\?#", start);
  if (end == std::string::npos)
    end = url.size();
  std::string authority = url.substr(start, end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close != std::string::npos)
      authority.erase(close + 1);
  } else {
    const size_t port = authority.find(':');
    if (port != std::string::npos)
      authority.erase(port);
  }
  *host = ToLowerAscii(authority);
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
  const std::string domain =
      cef_layer::scheme::IsStandardScheme(scheme)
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
