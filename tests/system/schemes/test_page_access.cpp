// Which documents may navigate to and load client: URLs: the decision
// table of schemes/page_access.h, for every kind of initiator and target.
#include <gtest/gtest.h>

#include <string>

#include "schemes/page_access.h"

namespace {

const char kTool[] = "client://zarvel//opt/Rig.zarvel/index.html";
const char kOtherTool[] = "client://zarvel//opt/Other.zarvel/page.html";
const char kInternal[] = "client://internal/panel/main.html";

// Documents that are not client pages, each refused the same way.
const char* const kForeign[] = {
    "http://example.com/",
    "https://example.com/tool.html",
    "file:///opt/Rig/index.html",
    "data:text/html,<p>x</p>",
    "about:blank",
    "",
    "blob:http://example.com/0b1c",
    "chrome-devtools://devtools/bundled/inspector.html",
    "clientx://zarvel/x.zarvel/a.html",      // another scheme
    "client://other/page.html",              // no route
    "client://zarvel:80/x.zarvel/a.html",    // a port: no route
    "client://user@zarvel/x.zarvel/a.html",  // user information: no route
};

// Client targets of every shape: pages, members, no route, odd case.
const char* const kClientTargets[] = {
    kTool,
    kInternal,
    "client://internal/data.json",
    "CLIENT://Internal/panel/main.html",
    "client://other/x",
    "client:nothing",
};

TEST(PageAccessRules, ClientPagesNavigateAndLoadAnyClientUrl) {
  for (const char* from : {kTool, kOtherTool, kInternal,
                           "Client://ZARVEL//opt/Rig.zarvel/a.html"}) {
    for (const char* to : kClientTargets) {
      SCOPED_TRACE(std::string(from) + " -> " + to);
      EXPECT_TRUE(zarvel::MayNavigate(from, to, false, false));
      EXPECT_TRUE(zarvel::MayLoadSubresource(from, to));
    }
  }
}

TEST(PageAccessRules, OtherDocumentsReachNoClientUrlUnlessTheHostNavigates) {
  for (const char* from : kForeign) {
    for (const char* to : kClientTargets) {
      SCOPED_TRACE(std::string(from) + " -> " + to);
      EXPECT_FALSE(zarvel::MayNavigate(from, to, false, false));
      EXPECT_FALSE(zarvel::MayLoadSubresource(from, to));
      // The host's own load goes anywhere.
      EXPECT_TRUE(zarvel::MayNavigate(from, to, true, false));
    }
  }
}

TEST(PageAccessRules, NoRedirectLeadsIntoClient) {
  for (const char* from : {kTool, kInternal, "http://example.com/", ""}) {
    for (bool host : {false, true}) {
      SCOPED_TRACE(std::string(from) + (host ? " (host)" : ""));
      EXPECT_FALSE(zarvel::MayNavigate(from, kTool, host, true));
      EXPECT_TRUE(
          zarvel::MayNavigate(from, "https://example.com/", host, true));
    }
  }
}

TEST(PageAccessRules, EverythingElseStaysOpenToEveryDocument) {
  const char* const targets[] = {
      "http://example.com/",   "https://example.com/a.js",
      "file:///tmp/a.png",     "data:image/png;base64,AAAA",
      "about:blank",           "clientx://zarvel/x.zarvel/a.html",
      "javascript:void(0)",    "",
  };
  for (const char* from : kForeign) {
    for (const char* to : targets) {
      SCOPED_TRACE(std::string(from) + " -> " + to);
      EXPECT_TRUE(zarvel::MayNavigate(from, to, false, false));
      EXPECT_TRUE(zarvel::MayLoadSubresource(from, to));
    }
  }
  // Client pages leave for anywhere too.
  EXPECT_TRUE(zarvel::MayNavigate(kTool, "https://example.com/", false, false));
}

}  // namespace
