#include "src/scheme/custom_schemes.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "src/url/url_internal.h"

namespace cef_layer {
namespace scheme {

namespace {

std::mutex g_mutex;

std::map<std::string, CustomSchemeInfo>& Registry() {
  static auto* registry = new std::map<std::string, CustomSchemeInfo>();
  return *registry;
}

// Schemes the browser itself handles; custom registration cannot redefine
// them.
bool IsBuiltIn(const std::string& name) {
  static const char* const kBuiltIn[] = {
      "http",  "https", "ws",   "wss",        "ftp",        "file",
      "about", "blob",  "data", "filesystem", "javascript", "mailto"};
  for (const char* scheme : kBuiltIn) {
    if (name == scheme)
      return true;
  }
  return false;
}

// RFC 3986: a letter followed by letters, digits, '+', '-' or '.'.
bool IsValidSchemeName(const std::string& name) {
  if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z')))
    return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok)
      return false;
  }
  return true;
}

}  // namespace

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool AddCustomScheme(const CustomSchemeInfo& info) {
  CustomSchemeInfo entry = info;
  entry.name = ToLowerAscii(info.name);
  if (!IsValidSchemeName(entry.name)) {
    std::fprintf(stderr,
                 "cef_layer: AddCustomScheme: invalid scheme name \"%s\"\n",
                 info.name.c_str());
    return false;
  }
  if (IsBuiltIn(entry.name)) {
    std::fprintf(stderr,
                 "cef_layer: AddCustomScheme: \"%s\" is a built-in scheme\n",
                 entry.name.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!Registry().emplace(entry.name, entry).second) {
    std::fprintf(stderr,
                 "cef_layer: AddCustomScheme: \"%s\" was already added\n",
                 entry.name.c_str());
    return false;
  }
  return true;
}

bool GetCustomScheme(const std::string& name, CustomSchemeInfo* info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Registry().find(ToLowerAscii(name));
  if (it == Registry().end())
    return false;
  if (info)
    *info = it->second;
  return true;
}

std::vector<CustomSchemeInfo> GetCustomSchemes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<CustomSchemeInfo> result;
  for (const auto& entry : Registry())
    result.push_back(entry.second);
  return result;
}

bool IsStandardScheme(const std::string& name) {
  // The URL parser holds the one list of standard schemes.
  return cef_layer::IsStandardScheme(name);
}

bool SchemeRegistrarImpl::AddCustomScheme(const CefString& scheme_name,
                                          bool is_standard,
                                          bool is_local,
                                          bool is_display_isolated,
                                          bool is_secure,
                                          bool is_cors_enabled,
                                          bool is_csp_bypassing) {
  CustomSchemeInfo info;
  info.name = scheme_name.ToString();
  info.is_standard = is_standard;
  info.is_local = is_local;
  info.is_display_isolated = is_display_isolated;
  info.is_secure = is_secure;
  info.is_cors_enabled = is_cors_enabled;
  info.is_csp_bypassing = is_csp_bypassing;
  if (!scheme::AddCustomScheme(info))
    return false;
  // From now on URLs of this scheme parse like http ones (with a host).
  if (is_standard)
    RegisterStandardScheme(ToLowerAscii(info.name));
  return true;
}

}  // namespace scheme
}  // namespace cef_layer
