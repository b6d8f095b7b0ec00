// The scheme handler factories registered with
// CefRegisterSchemeHandlerFactory, and how a URL selects one.
#ifndef CEF_LAYER_SRC_SCHEME_FACTORY_REGISTRY_H_
#define CEF_LAYER_SRC_SCHEME_FACTORY_REGISTRY_H_

#include <string>

#include "include/cef_scheme.h"

namespace cef_layer {
namespace scheme {

// The lower-case scheme of |url| and, for standard schemes, its canonical
// host (empty otherwise). False when |url| does not parse.
bool SplitSchemeAndHost(const std::string& url,
                        std::string* scheme,
                        std::string* host);

// The factory serving |url|, or null. Standard schemes match on scheme and
// host (a factory registered with an empty domain serves any host);
// other schemes match on the scheme alone. Sets |scheme| to the lower-case
// scheme of |url|.
CefRefPtr<CefSchemeHandlerFactory> FindFactory(const std::string& url,
                                               std::string* scheme);

}  // namespace scheme
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_SCHEME_FACTORY_REGISTRY_H_
