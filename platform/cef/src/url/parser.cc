#include <string>

#include "include/cef_parser.h"
#include "src/url/url_internal.h"

namespace {

void SetPart(cef_string_t* field, const std::string& value) {
  CefString(field).FromString(value);
}

std::string GetPart(const cef_string_t& field) {
  return CefString(&field).ToString();
}

const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

}  // namespace

bool CefParseURL(const CefString& url, CefURLParts& parts) {
  cef_layer::ParsedUrl parsed;
  bool ok = cef_layer::ParseUrl(url.ToString(), &parsed);
  // On failure |parsed| is all empty, which clears every part.
  SetPart(&parts.spec, parsed.spec);
  SetPart(&parts.scheme, parsed.scheme);
  SetPart(&parts.username, parsed.username);
  SetPart(&parts.password, parsed.password);
  SetPart(&parts.host, parsed.host);
  SetPart(&parts.port, parsed.port);
  SetPart(&parts.origin, parsed.origin);
  SetPart(&parts.path, parsed.path);
  SetPart(&parts.query, parsed.query);
  return ok;
}

bool CefCreateURL(const CefURLParts& parts, CefString& url) {
  std::string text = GetPart(parts.spec);
  if (text.empty()) {
    std::string scheme = GetPart(parts.scheme);
    std::string host = GetPart(parts.host);
    std::string path = GetPart(parts.path);
    if (scheme.empty())
      return false;
    if (!host.empty()) {
      text = scheme + "://";
      std::string username = GetPart(parts.username);
      std::string password = GetPart(parts.password);
      if (!username.empty()) {
        text += username;
        if (!password.empty())
          text += ":" + password;
        text += "@";
      }
      text += host;
      std::string port = GetPart(parts.port);
      if (!port.empty())
        text += ":" + port;
    } else {
      // Without a host only schemes that need none can be composed.
      if (path.empty() ||
          (cef_layer::IsStandardScheme(scheme) && scheme != "file")) {
        return false;
      }
      text = scheme + ":";
    }
    text += path;
    std::string query = GetPart(parts.query);
    if (!query.empty())
      text += "?" + query;
  }
  cef_layer::ParsedUrl parsed;
  if (!cef_layer::ParseUrl(text, &parsed))
    return false;
  url = parsed.spec;
  return true;
}

CefString CefBase64Encode(const void* data, size_t data_size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::string out;
  if (!bytes)
    return out;
  out.reserve((data_size + 2) / 3 * 4);
  for (size_t i = 0; i < data_size; i += 3) {
    unsigned int chunk = bytes[i] << 16;
    if (i + 1 < data_size)
      chunk |= bytes[i + 1] << 8;
    if (i + 2 < data_size)
      chunk |= bytes[i + 2];
    out.push_back(kBase64Alphabet[(chunk >> 18) & 63]);
    out.push_back(kBase64Alphabet[(chunk >> 12) & 63]);
    out.push_back(i + 1 < data_size ? kBase64Alphabet[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < data_size ? kBase64Alphabet[chunk & 63] : '=');
  }
  return out;
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  std::string text = data.ToString();
  // Padding, if present, must complete the last group of four.
  size_t end = text.size();
  if (end % 4 == 0 && end > 0 && text[end - 1] == '=') {
    --end;
    if (text[end - 1] == '=')
      --end;
  }
  if (end % 4 == 1)
    return nullptr;
  std::string bytes;
  unsigned int bits = 0;
  int count = 0;
  for (size_t i = 0; i < end; ++i) {
    int value = Base64Value(text[i]);
    if (value < 0)
      return nullptr;
    bits = (bits << 6) | static_cast<unsigned int>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Leftover bits of a short final group must be zero.
  if (count > 0 && (bits & ((1u << count) - 1)) != 0)
    return nullptr;
  return CefBinaryValue::Create(bytes.data(), bytes.size());
}

CefString CefURIEncode(const CefString& text, bool use_plus) {
  static const char kHex[] = "0123456789ABCDEF";
  static const char kKept[] = "-_.!~*'()";
  std::string out;
  for (unsigned char c : text.ToString()) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                (c >= '0' && c <= '9');
    for (const char* p = kKept; !keep && *p; ++p)
      keep = c == static_cast<unsigned char>(*p);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if (use_plus && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}
