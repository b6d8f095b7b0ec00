// Custom schemes added through CefApp::OnRegisterCustomSchemes, with their
// flags, readable by the page engine (secure, CORS, local ...).
#ifndef CEF_LAYER_SRC_SCHEME_CUSTOM_SCHEMES_H_
#define CEF_LAYER_SRC_SCHEME_CUSTOM_SCHEMES_H_

#include <string>
#include <vector>

#include "include/cef_scheme.h"

namespace cef_layer {
namespace scheme {

struct CustomSchemeInfo {
  std::string name;  // lower case
  bool is_standard = false;
  bool is_local = false;
  bool is_display_isolated = false;
  bool is_secure = false;
  bool is_cors_enabled = false;
  bool is_csp_bypassing = false;
};

// Records |info|. False (with a line on stderr) for an invalid name, a
// built-in scheme, or one added before.
bool AddCustomScheme(const CustomSchemeInfo& info);

// The flags of custom scheme |name| (any case); false when not added.
bool GetCustomScheme(const std::string& name, CustomSchemeInfo* info);
std::vector<CustomSchemeInfo> GetCustomSchemes();

// Built-in standard schemes (http, https, ...) and custom ones added as
// standard: their URLs have a host.
bool IsStandardScheme(const std::string& name);

// Lower-cases ASCII letters (scheme names and hosts).
std::string ToLowerAscii(std::string text);

// The registrar handed to CefApp::OnRegisterCustomSchemes.
class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name,
                       bool is_standard,
                       bool is_local,
                       bool is_display_isolated,
                       bool is_secure,
                       bool is_cors_enabled,
                       bool is_csp_bypassing) override;
};

}  // namespace scheme
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_SCHEME_CUSTOM_SCHEMES_H_
