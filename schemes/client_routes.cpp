/*
 * Looks up routes in one constant table, scanning its rows in order so that the first match wins.
 * Routing text is matched by prefix, page URLs by their host, and origins by exact equality. The
 * privilege check goes through the page lookup, so a URL without a route is not privileged.
 * Returned pointers refer to rows of the static table and are not the caller's to free.
 */
#include "schemes/client_routes.h"

#include <cstring>

#include "common/ascii.h"

namespace zarvel {

const ClientRoute kClientRoutes[] = {
    {"internal", "//internal/", "client://internal",
     RouteServer::kInternalFolder, RoutePrivilege::kBridge},
    {"zarvel", "//zarvel/", "client://zarvel", RouteServer::kArchive,
     RoutePrivilege::kBridge},
};

// Derived from the array, so the loops below take in a new row by themselves.
const size_t kClientRouteCount =
    sizeof(kClientRoutes) / sizeof(kClientRoutes[0]);

const ClientRoute* RouteServedBy(RouteServer server) {
  for (size_t i = 0; i < kClientRouteCount; ++i) {
    if (kClientRoutes[i].server == server)
      return &kClientRoutes[i];
  }
  return nullptr;
}

const ClientRoute* RouteForRoutingText(const std::string& routing_text) {
  for (size_t i = 0; i < kClientRouteCount; ++i) {
    const ClientRoute& route = kClientRoutes[i];
    // Text shorter than the prefix is clamped by compare and simply differs.
    if (routing_text.compare(0, std::strlen(route.prefix), route.prefix) != 0)
      continue;
    // "//zarvel/a.zarvel/b.html" passes; "//zarvel/b.html" does not, as the prefix itself has no
    // ".zarvel".
    if (route.server == RouteServer::kArchive &&
        routing_text.find(kArchiveSuffix) == std::string::npos) {
      continue;
    }
    return &route;
  }
  return nullptr;
}

bool HasClientScheme(const std::string& url) {
  return StartsWithAsciiNoCase(url, (std::string(kClientScheme) + ":").c_str());
}

const ClientRoute* RouteOfPage(const std::string& url) {
  const std::string start = std::string(kClientScheme) + "://";
  if (!StartsWithAsciiNoCase(url, start.c_str()))
    return nullptr;
  const size_t host_end = url.find_first_of("/?#", start.size());
  const std::string host = url.substr(
      start.size(), host_end == std::string::npos ? std::string::npos
                                                  : host_end - start.size());
  for (size_t i = 0; i < kClientRouteCount; ++i) {
    if (EqualsAsciiNoCase(host, kClientRoutes[i].host))
      return &kClientRoutes[i];
  }
  return nullptr;
}

bool IsPrivilegedPage(const std::string& url) {
  const ClientRoute* route = RouteOfPage(url);
  return route && route->privilege == RoutePrivilege::kBridge;
}

std::string AllowedOriginFor(const std::string& origin) {
  for (size_t i = 0; i < kClientRouteCount; ++i) {
    if (origin == kClientRoutes[i].origin)
      return origin;
  }
  return std::string();
}

}  // namespace zarvel
