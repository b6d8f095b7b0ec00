// The layer's URL parser, for its own runtime (scheme handler lookup, the
// scheme registrar) and for CefParseURL. Not part of the CEF interface.
//
// Follows Chromium's URL canonicalisation where it matters here:
// - standard schemes (http, https, ws, wss, ftp, file and any scheme
//   registered as standard) get a lower-cased scheme and host, userinfo,
//   a port that is empty when it is the scheme's default, a path with "."
//   and ".." resolved, backslashes read as slashes, unsafe characters
//   percent-escaped and escaped unreserved characters decoded, and an
//   origin "scheme://host[:port]/"; a host is required except for file;
// - other schemes keep everything after "scheme:" up to "?" or "#" as the
//   path, unchanged apart from escaping control and non-ASCII bytes, and
//   have no host or origin.
// Simplifications: non-ASCII host names (IDN) are refused, and IPv4 and
// IPv6 host literals are not rewritten into canonical form.
#ifndef CEF_LAYER_SRC_URL_URL_INTERNAL_H_
#define CEF_LAYER_SRC_URL_URL_INTERNAL_H_

#include <string>

namespace cef_layer {

struct ParsedUrl {
  std::string spec;  // the canonical URL, fragment included
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string port;    // empty when absent or the scheme's default
  std::string origin;  // empty for non-standard schemes
  std::string path;
  std::string query;  // without "?"
  std::string ref;    // the fragment, without "#"
  bool standard = false;
};

// Parses UTF-8 |url|. On failure returns false and leaves |out| all empty.
bool ParseUrl(const std::string& url, ParsedUrl* out);

// Makes |scheme| (case-insensitive) parse as a standard scheme from now on;
// called for custom schemes registered with is_standard. Thread-safe.
void RegisterStandardScheme(const std::string& scheme);
bool IsStandardScheme(const std::string& scheme);
// Forgets every registered custom standard scheme.
void ResetStandardSchemesForTesting();

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_URL_URL_INTERNAL_H_
