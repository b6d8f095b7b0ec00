// URL parsing and composition, and the encoders of cef_parser.h.
#include <gtest/gtest.h>

#include <string>

#include "include/cef_parser.h"
#include "src/url/url_internal.h"

namespace {

struct UrlCase {
  const char* input;
  bool ok;
  const char* spec;
  const char* scheme;
  const char* username;
  const char* password;
  const char* host;
  const char* port;
  const char* origin;
  const char* path;
  const char* query;
};

std::string Part(const cef_string_t& field) {
  return CefString(&field).ToString();
}

void ExpectParts(const UrlCase& c) {
  SCOPED_TRACE(c.input);
  CefURLParts parts;
  // Start from a filled structure: every part must be overwritten.
  ASSERT_TRUE(CefParseURL("https://u:p@prior.example:8443/old?old", parts));
  EXPECT_EQ(CefParseURL(c.input, parts), c.ok);
  EXPECT_EQ(Part(parts.spec), c.spec);
  EXPECT_EQ(Part(parts.scheme), c.scheme);
  EXPECT_EQ(Part(parts.username), c.username);
  EXPECT_EQ(Part(parts.password), c.password);
  EXPECT_EQ(Part(parts.host), c.host);
  EXPECT_EQ(Part(parts.port), c.port);
  EXPECT_EQ(Part(parts.origin), c.origin);
  EXPECT_EQ(Part(parts.path), c.path);
  EXPECT_EQ(Part(parts.query), c.query);
}

class UrlTest : public ::testing::Test {
 protected:
  void SetUp() override { cef_layer::ResetStandardSchemesForTesting(); }
  void TearDown() override { cef_layer::ResetStandardSchemesForTesting(); }
};

TEST_F(UrlTest, StandardSchemes) {
  const UrlCase cases[] = {
      // input, ok, spec, scheme, username, password, host, port, origin, path, query
      {"http://www.Example.com/a/b?x=1#frag", true,
       "http://www.example.com/a/b?x=1#frag", "http", "", "", "www.example.com",
       "", "http://www.example.com/", "/a/b", "x=1"},
      {"HTTPS://User:Pa%20ss@Host.COM:8443/p", true,
       "https://User:Pa%20ss@host.com:8443/p", "https", "User", "Pa%20ss",
       "host.com", "8443", "https://host.com:8443/", "/p", ""},
      {"http://example.com:80/", true, "http://example.com/", "http", "", "",
       "example.com", "", "http://example.com/", "/", ""},
      {"https://example.com:443", true, "https://example.com/", "https", "", "",
       "example.com", "", "https://example.com/", "/", ""},
      {"https://example.com:80/", true, "https://example.com:80/", "https", "",
       "", "example.com", "80", "https://example.com:80/", "/", ""},
      {"http://example.com:0081/x", true, "http://example.com:81/x", "http", "",
       "", "example.com", "81", "http://example.com:81/", "/x", ""},
      {"http://example.com:/x", true, "http://example.com/x", "http", "", "",
       "example.com", "", "http://example.com/", "/x", ""},
      {"ftp://files.example.com:21/pub", true, "ftp://files.example.com/pub",
       "ftp", "", "", "files.example.com", "", "ftp://files.example.com/", "/pub",
       ""},
      {"ws://h:80/s", true, "ws://h/s", "ws", "", "", "h", "", "ws://h/", "/s", ""},
      {"wss://h:443/s", true, "wss://h/s", "wss", "", "", "h", "", "wss://h/",
       "/s", ""},
      {"http://user@h/", true, "http://user@h/", "http", "user", "", "h", "",
       "http://h/", "/", ""},
      {"http://@h/", true, "http://h/", "http", "", "", "h", "", "http://h/", "/",
       ""},
      {"http://[::1]:8080/", true, "http://[::1]:8080/", "http", "", "", "[::1]",
       "8080", "http://[::1]:8080/", "/", ""},
      {"http://%41.COM./", true, "http://a.com./", "http", "", "", "a.com.", "",
       "http://a.com./", "/", ""},
      // Slashes after the scheme are optional and may be many.
      {"http:example.com/x", true, "http://example.com/x", "http", "", "",
       "example.com", "", "http://example.com/", "/x", ""},
      {"http:///h/x", true, "http://h/x", "http", "", "", "h", "",
       "http://h/", "/x", ""},
  };
  for (const UrlCase& c : cases)
    ExpectParts(c);
}

TEST_F(UrlTest, StandardPaths) {
  struct PathCase {
    const char* input;
    const char* path;
  };
  const PathCase cases[] = {
      {"http://h", "/"},
      {"http://h?q", "/"},
      {"http://h/a/./b/../c/%2e%2E/d", "/a/d"},
      {"http://h/a/b/..", "/a/"},
      {"http://h/a/.", "/a/"},
      {"http://h/../../x", "/x"},
      {"http://h/..", "/"},
      {"http://h/a//b/", "/a//b/"},
      {"http://h\\a\\b\\..\\c", "/a/c"},
      {"http://h/a b/c\"d<e>`{}", "/a%20b/c%22d%3Ce%3E%60%7B%7D"},
      {"http://h/My%20Tool/%41b%7e%2F", "/My%20Tool/Ab~%2F"},
      {"http://h/100%/%zz", "/100%/%zz"},
      {"http://h/caf\xC3\xA9", "/caf%C3%A9"},
      {"http://h/\x01x\x7F", "/%01x%7F"},
      {"  http://h/x \n ", "/x"},
      {"http://h/a\tb\nc\rd", "/abcd"},
      {"http://h/%2e./x", "/x"},
      {"http://h/.../x", "/.../x"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    cef_layer::ParsedUrl parsed;
    ASSERT_TRUE(cef_layer::ParseUrl(c.input, &parsed));
    EXPECT_EQ(parsed.path, c.path);
    EXPECT_EQ(parsed.spec, "http://h" + parsed.path +
                               (parsed.query.empty() ? "" : "?" + parsed.query));
  }
}

TEST_F(UrlTest, QueryAndFragment) {
  cef_layer::ParsedUrl parsed;
  ASSERT_TRUE(cef_layer::ParseUrl("http://h/p?q=a b&r=\"x\"#f g", &parsed));
  EXPECT_EQ(parsed.query, "q=a%20b&r=%22x%22");
  EXPECT_EQ(parsed.ref, "f%20g");
  EXPECT_EQ(parsed.spec, "http://h/p?q=a%20b&r=%22x%22#f%20g");

  // An empty query keeps its "?" in the canonical URL; "?" inside the fragment is
  // part of the fragment.
  ASSERT_TRUE(cef_layer::ParseUrl("http://h?#a?b", &parsed));
  EXPECT_EQ(parsed.query, "");
  EXPECT_EQ(parsed.ref, "a?b");
  EXPECT_EQ(parsed.spec, "http://h/?#a?b");

  // The fragment never reaches CefURLParts.
  CefURLParts parts;
  ASSERT_TRUE(CefParseURL("client://internal/x.html?a=1#sec", parts));
  EXPECT_EQ(Part(parts.path), "//internal/x.html");
  EXPECT_EQ(Part(parts.query), "a=1");
  EXPECT_EQ(Part(parts.spec), "client://internal/x.html?a=1#sec");
}

TEST_F(UrlTest, FileUrls) {
  const UrlCase cases[] = {
      {"file:///tmp/a/../b.txt", true, "file:///tmp/b.txt", "file", "", "", "",
       "", "file:///", "/tmp/b.txt", ""},
      {"FILE://Server/share/x", true, "file://server/share/x", "file", "", "",
       "server", "", "file://server/", "/share/x", ""},
      {"file:/tmp/a", true, "file:///tmp/a", "file", "", "", "", "", "file:///",
       "/tmp/a", ""},
      {"file:///C:/Users/x%20y/", true, "file:///C:/Users/x%20y/", "file", "", "",
       "", "", "file:///", "/C:/Users/x%20y/", ""},
      {"file://", true, "file:///", "file", "", "", "", "", "file:///", "/", ""},
  };
  for (const UrlCase& c : cases)
    ExpectParts(c);
}

TEST_F(UrlTest, NonStandardSchemesKeepThePathAsWritten) {
  const UrlCase cases[] = {
      {"client://internal/a/b.html", true, "client://internal/a/b.html",
       "client", "", "", "", "", "", "//internal/a/b.html", ""},
      {"client://zarvel/My%20Tool.zarvel/index.html?x=1#top", true,
       "client://zarvel/My%20Tool.zarvel/index.html?x=1#top", "client", "", "",
       "", "", "", "//zarvel/My%20Tool.zarvel/index.html", "x=1"},
      {"CLIENT://Internal/./A/../B", true, "client://Internal/./A/../B",
       "client", "", "", "", "", "", "//Internal/./A/../B", ""},
      {"client://internal/panel/..\\x.txt", true,
       "client://internal/panel/..\\x.txt", "client", "", "", "", "", "",
       "//internal/panel/..\\x.txt", ""},
      {"client://internal//a///b", true, "client://internal//a///b", "client",
       "", "", "", "", "", "//internal//a///b", ""},
      {"client://internal/a b", true, "client://internal/a b", "client", "", "",
       "", "", "", "//internal/a b", ""},
      {"client://internal/caf\xC3\xA9\x01z", true,
       "client://internal/caf%C3%A9%01z", "client", "", "", "", "", "",
       "//internal/caf%C3%A9%01z", ""},
      {"about:blank", true, "about:blank", "about", "", "", "", "", "", "blank",
       ""},
      {"mailto:", true, "mailto:", "mailto", "", "", "", "", "", "", ""},
      {"javascript:alert(1)", true, "javascript:alert(1)", "javascript", "", "",
       "", "", "", "alert(1)", ""},
      {"C:\\dir\\file", true, "c:\\dir\\file", "c", "", "", "", "", "",
       "\\dir\\file", ""},
      {"view-source+x.1:abc", true, "view-source+x.1:abc", "view-source+x.1", "",
       "", "", "", "", "abc", ""},
  };
  for (const UrlCase& c : cases)
    ExpectParts(c);
}

TEST_F(UrlTest, UnparsableInputLeavesEveryPartEmpty) {
  const char* const inputs[] = {
      "",
      "   ",
      "example.com/path",
      ":foo",
      "1http://x",
      "ht tp://x",
      "ht_tp://x",
      "http://",
      "http:///",
      "http:",
      "http://:80/",
      "http://user@/",
      "http://h:99999/",
      "http://h:8a/",
      "http://h:-1/",
      "http://a b/",
      "http://h%zz/",
      "http://exa<mple/",
      "http://caf\xC3\xA9.com/",
      "http://[::1/",
      "http://[::g]/",
  };
  for (const char* input : inputs) {
    ExpectParts({input, false, "", "", "", "", "", "", "", "", ""});
    cef_layer::ParsedUrl parsed;
    EXPECT_FALSE(cef_layer::ParseUrl(input, &parsed));
    EXPECT_TRUE(parsed.ref.empty());
  }
}

TEST_F(UrlTest, CustomSchemeRegisteredAsStandard) {
  const char* url = "client://ZARVEL/Tool.zarvel/./a/../index.html";
  ExpectParts({url, true, "client://ZARVEL/Tool.zarvel/./a/../index.html",
               "client", "", "", "", "", "",
               "//ZARVEL/Tool.zarvel/./a/../index.html", ""});

  EXPECT_FALSE(cef_layer::IsStandardScheme("client"));
  cef_layer::RegisterStandardScheme("CLIENT");
  EXPECT_TRUE(cef_layer::IsStandardScheme("client"));
  EXPECT_TRUE(cef_layer::IsStandardScheme("Client"));

  const UrlCase cases[] = {
      {url, true, "client://zarvel/Tool.zarvel/index.html", "client", "", "",
       "zarvel", "", "client://zarvel/", "/Tool.zarvel/index.html", ""},
      {"client://internal/panel/..\\x.txt", true, "client://internal/x.txt",
       "client", "", "", "internal", "", "client://internal/", "/x.txt", ""},
      // No default port is known for a custom scheme.
      {"client://zarvel:8080/x?y", true, "client://zarvel:8080/x?y", "client",
       "", "", "zarvel", "8080", "client://zarvel:8080/", "/x", "y"},
      {"client://", false, "", "", "", "", "", "", "", "", ""},
  };
  for (const UrlCase& c : cases)
    ExpectParts(c);

  cef_layer::RegisterStandardScheme("bad scheme");  // ignored
  EXPECT_FALSE(cef_layer::IsStandardScheme("bad scheme"));

  cef_layer::ResetStandardSchemesForTesting();
  EXPECT_FALSE(cef_layer::IsStandardScheme("client"));
  EXPECT_TRUE(cef_layer::IsStandardScheme("http"));
  ExpectParts({url, true, "client://ZARVEL/Tool.zarvel/./a/../index.html",
               "client", "", "", "", "", "",
               "//ZARVEL/Tool.zarvel/./a/../index.html", ""});
}

TEST_F(UrlTest, CreateUrlFromSpecOrParts) {
  struct Parts {
    const char* spec;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    bool ok;
    const char* url;
  };
  const Parts cases[] = {
      {"HTTP://Example.com/a/../b", "", "", "", "", "", "", "", true,
       "http://example.com/b"},
      // The spec wins over the other parts.
      {"http://a/", "https", "", "", "b", "", "/c", "", true, "http://a/"},
      {"", "https", "", "", "Host", "8443", "/p a", "x=1", true,
       "https://host:8443/p%20a?x=1"},
      {"", "http", "u", "pw", "h", "80", "/", "", true, "http://u:pw@h/"},
      {"", "http", "", "pw", "h", "", "", "", true, "http://h/"},
      {"", "file", "", "", "", "", "/tmp/x", "", true, "file:///tmp/x"},
      {"", "client", "", "", "", "", "//internal/a.html", "q", true,
       "client://internal/a.html?q"},
      {"", "", "", "", "h", "", "/", "", false, ""},
      {"", "http", "", "", "", "", "/x", "", false, ""},
      {"", "client", "", "", "", "", "", "", false, ""},
      {"", "", "", "", "", "", "", "", false, ""},
      {"not a url", "", "", "", "", "", "", "", false, ""},
      {"", "http", "", "", "h", "99999", "/", "", false, ""},
  };
  for (const Parts& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + "|" + c.scheme + "|" + c.host + "|" +
                 c.path);
    CefURLParts parts;
    CefString(&parts.spec) = c.spec;
    CefString(&parts.scheme) = c.scheme;
    CefString(&parts.username) = c.username;
    CefString(&parts.password) = c.password;
    CefString(&parts.host) = c.host;
    CefString(&parts.port) = c.port;
    CefString(&parts.path) = c.path;
    CefString(&parts.query) = c.query;
    CefString url("unchanged");
    EXPECT_EQ(CefCreateURL(parts, url), c.ok);
    EXPECT_EQ(url.ToString(), c.ok ? c.url : "unchanged");
  }
}

TEST_F(UrlTest, ParsedPartsComposeBackToTheSameUrl) {
  const char* const urls[] = {
      "https://user:pw@example.com:8443/a/b?c=d",
      "http://example.com/",
      "file:///tmp/a%20b",
      "client://internal/panel/main.html?x",
      "about:blank",
  };
  for (const char* input : urls) {
    SCOPED_TRACE(input);
    CefURLParts parts;
    ASSERT_TRUE(CefParseURL(input, parts));
    CefString(&parts.spec) = "";
    CefString url;
    ASSERT_TRUE(CefCreateURL(parts, url));
    EXPECT_EQ(url.ToString(), input);
  }
}

TEST(CefBase64, EncodeAndDecodeRoundTrip) {
  struct Vector {
    const char* plain;
    const char* encoded;
  };
  const Vector vectors[] = {
      {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.plain);
    std::string plain(v.plain);
    EXPECT_EQ(CefBase64Encode(plain.data(), plain.size()).ToString(),
              v.encoded);
    CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(v.encoded);
    ASSERT_TRUE(decoded);
    std::string bytes(decoded->GetSize(), '\0');
    decoded->GetData(&bytes[0], bytes.size(), 0);
    EXPECT_EQ(bytes, plain);
  }
  EXPECT_TRUE(CefBase64Encode("x", 0).empty());
  EXPECT_TRUE(CefBase64Encode(nullptr, 3).empty());

  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  CefRefPtr<CefBinaryValue> back =
      CefBase64Decode(CefBase64Encode(all.data(), all.size()));
  ASSERT_TRUE(back);
  std::string bytes(back->GetSize(), '\0');
  back->GetData(&bytes[0], bytes.size(), 0);
  EXPECT_EQ(bytes, all);
}

TEST(CefBase64, DecodeRefusesMalformedText) {
  CefRefPtr<CefBinaryValue> unpadded = CefBase64Decode("Zm8");
  ASSERT_TRUE(unpadded);
  EXPECT_EQ(unpadded->GetSize(), 2u);
  for (const char* bad : {"", "Z", "Zm9v!", "Zm9=v", "Zg=", "Zh==", "Zm 9v",
                          "====", "Zg==Zg=="}) {
    EXPECT_FALSE(CefBase64Decode(bad)) << bad;
  }
}

TEST(CefURIEncode, EscapesLikeEncodeURIComponent) {
  EXPECT_EQ(CefURIEncode("a b&c=d/\xC3\xA9", false).ToString(),
            "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(CefURIEncode("a b+c", true).ToString(), "a+b%2Bc");
  EXPECT_EQ(CefURIEncode("AZaz09-_.!~*'()", false).ToString(),
            "AZaz09-_.!~*'()");
  EXPECT_EQ(CefURIEncode("%#?", false).ToString(), "%25%23%3F");
  EXPECT_TRUE(CefURIEncode("", true).empty());
}

}  // namespace
