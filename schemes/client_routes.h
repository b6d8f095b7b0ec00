// The "client" scheme's routes, in one place: the scheme's name, and for
// each route its host, the prefix of the routing text it serves, the origin
// its pages have, and whether its pages are privileged.
//
// Privileged pages get the page bridge: their scripts may call maya.mel,
// maya.python and maya.call_python_callback, which run code in the host.
// Both ends check it: the renderer before it sends a call, the browser
// process before it hands one on. Today both routes are privileged:
//   client://zarvel/...    tool archives        privileged
//   client://internal/...  the internal folder  privileged
// A route is privileged only when its row says kBridge; a row that leaves
// the column out gets kNoBridge.
#ifndef ZARVEL_SCHEMES_CLIENT_ROUTES_H_
#define ZARVEL_SCHEMES_CLIENT_ROUTES_H_

#include <cstddef>
#include <string>

namespace zarvel {

// The custom scheme of the system's own pages.
const char kClientScheme[] = "client";

// What ends an archive's path in an archive route.
const char kArchiveSuffix[] = ".zarvel";

// What serves a route's requests (ZarvelClientSchemeHandler).
enum class RouteServer {
  // "//zarvel/<archive path ending .zarvel>/<member path>": a member of a
  // tool archive. The routing text must also hold kArchiveSuffix.
  kArchive,
  // "//internal/<relative path>": a file of the folder named by
  // CEF_ZARVEL_INTERNAL.
  kInternalFolder,
};

// Whether a route's pages get the page bridge. kNoBridge is the zero value,
// so a row without the column is not privileged.
enum class RoutePrivilege { kNoBridge = 0, kBridge };

struct ClientRoute {
  const char* host;    // the URL's host, lower case
  const char* prefix;  // "//" + host + "/": the routing text begins so
  const char* origin;  // the origin of the route's pages
  RouteServer server;
  RoutePrivilege privilege;
};

// In registration order: one handler factory per row.
extern const ClientRoute kClientRoutes[];
extern const size_t kClientRouteCount;

// The first route served by |server|; null when there is none.
const ClientRoute* RouteServedBy(RouteServer server);

// The route whose prefix begins |routing_text| (compared byte for byte,
// case respected) and whose other conditions hold; null when none serves
// it.
const ClientRoute* RouteForRoutingText(const std::string& routing_text);

// True when |url| has the scheme "client": it starts with "client:",
// compared without regard to ASCII case. "clientx:", "client" without a
// colon and URLs with anything in front of the scheme do not match.
bool HasClientScheme(const std::string& url);

// The route of a page at |url|: "client://<host>" (scheme and host without
// regard to ASCII case) followed by the end, "/", "?" or "#", where <host>
// is a route's host. Null for any other URL (another host, a port, user
// information, another scheme).
const ClientRoute* RouteOfPage(const std::string& url);

// True when a page at |url| may use the page bridge: its route is marked
// kBridge.
bool IsPrivilegedPage(const std::string& url);

// |origin| itself when it is the origin of a route, so a response may be
// read by the pages of the scheme's routes; empty otherwise.
std::string AllowedOriginFor(const std::string& origin);

}  // namespace zarvel

#endif  // ZARVEL_SCHEMES_CLIENT_ROUTES_H_
