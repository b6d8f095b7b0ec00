// schemes/client_routes.h: the routes table, which route serves a page
// and which pages are privileged.
#include <gtest/gtest.h>

#include <string>

#include "schemes/client_routes.h"

namespace {

TEST(ClientRoutes, TheTwoRoutesAreServedAndBothArePrivileged) {
  const struct {
    const char* host;
    zarvel::RouteServer server;
    zarvel::RoutePrivilege privilege;
  } expected[] = {
      {"internal", zarvel::RouteServer::kInternalFolder,
       zarvel::RoutePrivilege::kBridge},
      {"zarvel", zarvel::RouteServer::kArchive,
       zarvel::RoutePrivilege::kBridge},
  };
  // The loop below indexes expected by kClientRouteCount, so a size mismatch has to end the test
  // here; a longer table would otherwise read beyond the array. Rows are compared by position,
  // which makes the table's order part of what is checked.
  ASSERT_EQ(zarvel::kClientRouteCount, sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < zarvel::kClientRouteCount; ++i) {
    const zarvel::ClientRoute& route = zarvel::kClientRoutes[i];
    SCOPED_TRACE(route.host);
    EXPECT_STREQ(route.host, expected[i].host);
    EXPECT_EQ(route.prefix, "//" + std::string(route.host) + "/");
    EXPECT_EQ(route.origin, "client://" + std::string(route.host));
    EXPECT_EQ(route.server, expected[i].server);
    EXPECT_EQ(route.privilege, expected[i].privilege);
    // Compares addresses, so the lookup has to return the table's own row and not an equal copy.
    // It also means no two rows can share a server, since the lookup could match only one of them.
    EXPECT_EQ(zarvel::RouteServedBy(route.server), &route);
  }
}

// A row written without the column gets no bridge.
TEST(ClientRoutes, ARouteIsPrivilegedOnlyWhenItsRowSaysSo) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  const zarvel::ClientRoute unmarked = {"new", "//new/", "client://new",
                                        zarvel::RouteServer::kInternalFolder};
#pragma GCC diagnostic pop
  EXPECT_EQ(unmarked.privilege, zarvel::RoutePrivilege::kNoBridge);
  // A field left out of an aggregate initialiser without a default of its own is zeroed, so the
  // unprivileged value has to be the one equal to 0.
  EXPECT_EQ(static_cast<int>(zarvel::RoutePrivilege::kNoBridge), 0);
}

TEST(ClientRoutes, PagesArePrivilegedByTheirRoute) {
  const struct {
    const char* url;
    const char* route;  // host of the page's route, or null
  } rows[] = {
      {"client://zarvel/C:/t.zarvel/index.html", "zarvel"},
      {"client://internal/panel.html", "internal"},
      {"CLIENT://Internal/panel.html", "internal"},
      {"Client://ZARVEL/x.zarvel/a.html", "zarvel"},
      {"client://zarvel", "zarvel"},
      {"client://internal?x=1", "internal"},
      {"client://internal#top", "internal"},
      {"client://other/page.html", nullptr},
      {"client://zarvel.example.com/x.zarvel/a", nullptr},
      {"client://zarvel:8080/x.zarvel/a", nullptr},
      {"client://user@zarvel/x.zarvel/a", nullptr},
      {"client://", nullptr},
      {"client:x", nullptr},
      {"client:zarvel/x.zarvel/a", nullptr},
      {"clientx://zarvel/x.zarvel/a", nullptr},
      {"http://zarvel/x.zarvel/a", nullptr},
      {" client://internal/", nullptr},
      {"", nullptr},
  };
  // Scheme and host match without regard to case and may be followed by a path, "?", "#" or
  // nothing. A port, user info, a longer host or a leading space leaves the page without a route.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const zarvel::ClientRoute* route = zarvel::RouteOfPage(row.url);
    if (!row.route) {
      EXPECT_EQ(route, nullptr);
      EXPECT_FALSE(zarvel::IsPrivilegedPage(row.url));
      continue;
    }
    // Stops the test before the dereferences below if no route was found.
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->host, row.route);
    // Compares with the route's own privilege column rather than with true, so the row stays valid
    // if a route without the bridge is added.
    EXPECT_EQ(zarvel::IsPrivilegedPage(row.url),
              route->privilege == zarvel::RoutePrivilege::kBridge);
  }
}

TEST(ClientSchemeTest, RecognisesOnlyTheClientScheme) {
  struct Row {
    const char* url;
    bool client;
  };
  const Row rows[] = {
      {"client://zarvel/C:/t.zarvel/index.html", true},
      {"client://internal/panel.html", true},
      {"CLIENT://internal/panel.html", true},
      {"Client:x", true},
      {"client:", true},
      {"clientx://zarvel/index.html", false},
      {"client", false},
      {"clien:", false},
      {"", false},
      {" client://internal/", false},
      {"xclient://internal/", false},
      {"http://client/", false},
      {"https://example.com/client:", false},
      {"file:///C:/client/index.html", false},
      {"about:blank", false},
      {"chrome-devtools://devtools/bundled/inspector.html", false},
      {"blob:client://zarvel/0f1e", false},
      {"data:text/html,client:", false},
      {"cl\xC3\xAF" "ent://internal/", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(zarvel::HasClientScheme(row.url), row.client) << row.url;
}

}  // namespace
