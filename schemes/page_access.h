// Which pages may reach client: content. A page of a privileged route runs
// host code through the bridge (schemes/client_routes.h), so reaching one
// is itself a privilege: only the host and privileged pages ("client
// pages" below; today every route's pages) may navigate a frame to a
// client: URL, and only client pages may load client: content into
// themselves (scripts, images, style sheets, fetches, frames).
//
//   navigation to a client: URL     allowed when
//     started by the host           always (the host chose the page)
//     from a client page            yes (the page's own navigation)
//     from any other document       never (http, https, file, data,
//                                   about:blank, a route without the
//                                   bridge, no document)
//     a redirect                    never
//   client: subresource             only into a client page
//
// Every target that is not a client: URL is allowed: pages of every kind
// navigate to and load everything else as the engine allows. The caller
// passes the document that speaks for a frame (its parent's for a frame
// that shows none yet or about:blank: bridge/client_handler.cpp).
#ifndef ZARVEL_SCHEMES_PAGE_ACCESS_H_
#define ZARVEL_SCHEMES_PAGE_ACCESS_H_

#include <string>

namespace zarvel {

// Whether a frame whose current document is at |frame_url| may navigate to
// |target_url|. |host_initiated| is true for a load the host started
// (CreateBrowser's URL, LoadURL, LoadRequest, Reload); |is_redirect| for a
// server redirect of a navigation.
bool MayNavigate(const std::string& frame_url,
                 const std::string& target_url,
                 bool host_initiated,
                 bool is_redirect);

// Whether a document at |document_url| may load |target_url| as a
// subresource (not a navigation of a frame).
bool MayLoadSubresource(const std::string& document_url,
                        const std::string& target_url);

}  // namespace zarvel

#endif  // ZARVEL_SCHEMES_PAGE_ACCESS_H_
