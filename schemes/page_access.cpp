#include "schemes/page_access.h"

#include "schemes/client_routes.h"

namespace zarvel {

bool MayNavigate(const std::string& frame_url,
                 const std::string& target_url,
                 bool host_initiated,
                 bool is_redirect) {
  if (!HasClientScheme(target_url))
    return true;
  // A redirect is chosen by whatever served the first URL; the client
  // scheme itself never redirects.
  if (is_redirect)
    return false;
  return host_initiated || IsPrivilegedPage(frame_url);
}

bool MayLoadSubresource(const std::string& document_url,
                        const std::string& target_url) {
  return !HasClientScheme(target_url) || IsPrivilegedPage(document_url);
}

}  // namespace zarvel
