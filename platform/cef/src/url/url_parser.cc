#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/url/url_internal.h"

namespace cef_layer {
namespace {

std::mutex g_schemes_mutex;
std::set<std::string>& CustomStandardSchemes() {
  static std::set<std::string>* schemes = new std::set<std::string>();
  return *schemes;
}

const char* const kBuiltinStandardSchemes[] = {"http", "https", "ws",
                                               "wss",  "ftp",   "file"};

struct DefaultPort {
  const char* scheme;
  const char* port;
};
const DefaultPort kDefaultPorts[] = {{"http", "80"},
                                     {"https", "443"},
                                     {"ws", "80"},
                                     {"wss", "443"},
                                     {"ftp", "21"}};

char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(const std::string& s) {
  std::string out(s);
  for (char& c : out)
    c = ToLowerAscii(c);
  return out;
}

bool IsAlpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

int HexValue(unsigned char c) {
  if (IsDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The byte value of a valid "%XX" at |s[i]|, or -1.
int EscapedValueAt(const std::string& s, size_t i) {
  if (i + 2 >= s.size() || s[i] != '%')
    return -1;
  int hi = HexValue(static_cast<unsigned char>(s[i + 1]));
  int lo = HexValue(static_cast<unsigned char>(s[i + 2]));
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

bool IsUnreserved(unsigned char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

void AppendEscaped(unsigned char c, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// Escapes the bytes for which |must_escape| holds; keeps the rest,
// including existing escapes.
template <typename Pred>
std::string EscapeWhere(const std::string& in, Pred must_escape) {
  std::string out;
  for (unsigned char c : in) {
    if (must_escape(c))
      AppendEscaped(c, &out);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

bool PathMustEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' ||
         c == '`' || c == '{' || c == '}';
}

bool QueryMustEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>';
}

bool RefMustEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`';
}

bool UserinfoMustEscape(unsigned char c) {
  static const char kSpecial[] = "\"#<>?`{}/:;=@[\\]^|";
  if (c <= 0x20 || c >= 0x7F)
    return true;
  for (const char* p = kSpecial; *p; ++p) {
    if (c == static_cast<unsigned char>(*p))
      return true;
  }
  return false;
}

// One path segment of a standard URL: unsafe bytes escaped, escaped
// unreserved characters decoded, other escapes kept as written.
std::string CanonicalSegment(const std::string& segment) {
  std::string out;
  for (size_t i = 0; i < segment.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(segment[i]);
    if (c == '%') {
      int value = EscapedValueAt(segment, i);
      if (value >= 0 && IsUnreserved(static_cast<unsigned char>(value))) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
      out.push_back('%');
    } else if (PathMustEscape(c)) {
      AppendEscaped(c, &out);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The path of a standard URL: rooted, "\" read as "/", "." and ".."
// segments resolved without climbing above the root.
std::string CanonicalStandardPath(const std::string& raw) {
  std::string path(raw);
  for (char& c : path) {
    if (c == '\\')
      c = '/';
  }
  if (path.empty() || path[0] != '/')
    path.insert(path.begin(), '/');

  std::vector<std::string> out;
  bool trailing_slash = false;
  size_t start = 1;
  while (true) {
    size_t slash = path.find('/', start);
    bool last = slash == std::string::npos;
    std::string segment = CanonicalSegment(
        path.substr(start, last ? std::string::npos : slash - start));
    trailing_slash = false;
    if (segment == ".") {
      trailing_slash = true;
    } else if (segment == "..") {
      if (!out.empty())
        out.pop_back();
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    if (last)
      break;
    start = slash + 1;
  }

  std::string result;
  for (const std::string& segment : out)
    result += "/" + segment;
  if (result.empty() || trailing_slash)
    result += "/";
  return result;
}

// A host name: escapes decoded, lower-cased, checked. Empty on failure.
bool CanonicalHost(const std::string& raw, std::string* host) {
  host->clear();
  if (raw.empty())
    return true;
  if (raw[0] == '[') {
    // An IPv6 literal, kept as written apart from case.
    if (raw.size() < 3 || raw.back() != ']')
      return false;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(raw[i]);
      if (HexValue(c) < 0 && c != ':' && c != '.')
        return false;
    }
    *host = ToLowerAscii(raw);
    return true;
  }
  static const char kForbidden[] = " #%/:<>?@[\\]^|";
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '%') {
      int value = EscapedValueAt(raw, i);
      if (value < 0)
        return false;
      c = static_cast<unsigned char>(value);
      i += 2;
    }
    // Non-ASCII names would need IDN conversion, which is not supported.
    if (c < 0x20 || c >= 0x7F)
      return false;
    for (const char* p = kForbidden; *p; ++p) {
      if (c == static_cast<unsigned char>(*p))
        return false;
    }
    out.push_back(ToLowerAscii(static_cast<char>(c)));
  }
  *host = out;
  return true;
}

// Digits only, at most 65535; leading zeros dropped; the scheme's default
// gives an empty port.
bool CanonicalPort(const std::string& raw,
                   const std::string& scheme,
                   std::string* port) {
  port->clear();
  if (raw.empty())
    return true;
  unsigned long value = 0;
  for (unsigned char c : raw) {
    if (!IsDigit(c))
      return false;
    value = value * 10 + (c - '0');
    if (value > 65535)
      return false;
  }
  std::string digits = std::to_string(value);
  for (const DefaultPort& entry : kDefaultPorts) {
    if (scheme == entry.scheme && digits == entry.port)
      return true;
  }
  *port = digits;
  return true;
}

bool ValidScheme(const std::string& scheme) {
  if (scheme.empty() || !IsAlpha(static_cast<unsigned char>(scheme[0])))
    return false;
  for (unsigned char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return true;
}

// Drops tabs and line breaks anywhere, then control characters and blanks
// at both ends.
std::string CleanInput(const std::string& url) {
  std::string out;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r')
      out.push_back(c);
  }
  size_t begin = 0;
  while (begin < out.size() && static_cast<unsigned char>(out[begin]) <= 0x20)
    ++begin;
  size_t end = out.size();
  while (end > begin && static_cast<unsigned char>(out[end - 1]) <= 0x20)
    --end;
  return out.substr(begin, end - begin);
}

// Splits "path?query#ref" (each part optional).
void SplitPathQueryRef(const std::string& rest,
                       std::string* path,
                       std::string* query,
                       bool* has_query,
                       std::string* ref,
                       bool* has_ref) {
  size_t hash = rest.find('#');
  *has_ref = hash != std::string::npos;
  *ref = *has_ref ? rest.substr(hash + 1) : std::string();
  std::string before = rest.substr(0, hash);
  size_t question = before.find('?');
  *has_query = question != std::string::npos;
  *query = *has_query ? before.substr(question + 1) : std::string();
  *path = before.substr(0, question);
}

bool IsSlash(char c) {
  return c == '/' || c == '\\';
}

bool ParseStandard(const std::string& scheme,
                   const std::string& rest,
                   ParsedUrl* out) {
  const bool is_file = scheme == "file";
  size_t slashes = 0;
  while (slashes < rest.size() && IsSlash(rest[slashes]))
    ++slashes;

  std::string authority;
  std::string after_authority;
  if (!is_file || slashes == 2) {
    size_t end = rest.find_first_of("/\\?#", slashes);
    if (end == std::string::npos)
      end = rest.size();
    authority = rest.substr(slashes, end - slashes);
    after_authority = rest.substr(end);
  } else if (slashes > 2) {
    // "file:///path": no host; the path starts at the third slash.
    after_authority = rest.substr(2);
  } else {
    after_authority = rest;
  }

  std::string userinfo, hostport;
  size_t at = is_file ? std::string::npos : authority.rfind('@');
  if (at != std::string::npos) {
    userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
  } else {
    hostport = authority;
  }

  std::string raw_host = hostport, raw_port;
  bool has_port = false;
  if (!is_file) {
    size_t colon = hostport.rfind(':');
    size_t bracket = hostport.rfind(']');
    if (colon != std::string::npos &&
        (bracket == std::string::npos || colon > bracket)) {
      raw_host = hostport.substr(0, colon);
      raw_port = hostport.substr(colon + 1);
      has_port = true;
    }
  }

  std::string host, port;
  if (!CanonicalHost(raw_host, &host))
    return false;
  if (host.empty() && !is_file)
    return false;
  if (has_port && !CanonicalPort(raw_port, scheme, &port))
    return false;

  std::string username, password;
  if (!userinfo.empty()) {
    size_t colon = userinfo.find(':');
    username = EscapeWhere(userinfo.substr(0, colon), UserinfoMustEscape);
    if (colon != std::string::npos)
      password = EscapeWhere(userinfo.substr(colon + 1), UserinfoMustEscape);
  }

  std::string raw_path, raw_query, raw_ref;
  bool has_query = false, has_ref = false;
  SplitPathQueryRef(after_authority, &raw_path, &raw_query, &has_query,
                    &raw_ref, &has_ref);

  out->scheme = scheme;
  out->username = username;
  out->password = password;
  out->host = host;
  out->port = port;
  out->path = CanonicalStandardPath(raw_path);
  out->query = EscapeWhere(raw_query, QueryMustEscape);
  out->ref = EscapeWhere(raw_ref, RefMustEscape);
  out->standard = true;

  std::string host_and_port = host + (port.empty() ? "" : ":" + port);
  out->origin = scheme + "://" + host_and_port + "/";
  std::string spec = scheme + "://";
  if (!username.empty() || !password.empty()) {
    spec += username;
    if (!password.empty())
      spec += ":" + password;
    spec += "@";
  }
  spec += host_and_port + out->path;
  if (has_query)
    spec += "?" + out->query;
  if (has_ref)
    spec += "#" + out->ref;
  out->spec = spec;
  return true;
}

bool PathUrlMustEscape(unsigned char c) {
  return c < 0x20 || c >= 0x7F;
}

void ParseNonStandard(const std::string& scheme,
                      const std::string& rest,
                      ParsedUrl* out) {
  std::string raw_path, raw_query, raw_ref;
  bool has_query = false, has_ref = false;
  SplitPathQueryRef(rest, &raw_path, &raw_query, &has_query, &raw_ref,
                    &has_ref);
  out->scheme = scheme;
  out->path = EscapeWhere(raw_path, PathUrlMustEscape);
  out->query = EscapeWhere(raw_query, QueryMustEscape);
  out->ref = EscapeWhere(raw_ref, RefMustEscape);
  out->standard = false;
  out->spec = scheme + ":" + out->path;
  if (has_query)
    out->spec += "?" + out->query;
  if (has_ref)
    out->spec += "#" + out->ref;
}

}  // namespace

bool ParseUrl(const std::string& url, ParsedUrl* out) {
  *out = ParsedUrl();
  std::string input = CleanInput(url);
  size_t colon = input.find(':');
  if (colon == std::string::npos)
    return false;
  std::string scheme = input.substr(0, colon);
  if (!ValidScheme(scheme))
    return false;
  scheme = ToLowerAscii(scheme);
  std::string rest = input.substr(colon + 1);

  if (IsStandardScheme(scheme)) {
    ParsedUrl parsed;
    if (!ParseStandard(scheme, rest, &parsed))
      return false;
    *out = parsed;
  } else {
    ParseNonStandard(scheme, rest, out);
  }
  return true;
}

void RegisterStandardScheme(const std::string& scheme) {
  std::string name = ToLowerAscii(scheme);
  if (!ValidScheme(name))
    return;
  std::lock_guard<std::mutex> lock(g_schemes_mutex);
  CustomStandardSchemes().insert(name);
}

bool IsStandardScheme(const std::string& scheme) {
  std::string name = ToLowerAscii(scheme);
  for (const char* builtin : kBuiltinStandardSchemes) {
    if (name == builtin)
      return true;
  }
  std::lock_guard<std::mutex> lock(g_schemes_mutex);
  return CustomStandardSchemes().count(name) > 0;
}

void ResetStandardSchemesForTesting() {
  std::lock_guard<std::mutex> lock(g_schemes_mutex);
  CustomStandardSchemes().clear();
}

}  // namespace cef_layer
