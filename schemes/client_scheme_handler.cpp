#include "schemes/client_scheme_handler.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "include/cef_parser.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/mime_types.h"
#include "schemes/resource_readers.h"

namespace {

const char kArchivePrefix[] = "//zarvel/";
const char kInternalPrefix[] = "//internal/";
const char kArchiveMark[] = ".zarvel";
const char kArchiveDivider[] = ".zarvel/";
const char kNotFoundPrefix[] =
    "<html><head><title>Not Found File</title></head>"
    "<body bgcolor=\"white\">Cannot Serve File:";
const char kNotFoundSuffix[] = "</body>";

// The only origins that can hold pages of this scheme.
const char* const kClientOrigins[] = {"client://zarvel", "client://internal"};

bool StartsWith(const std::string& text, const char* prefix) {
  const size_t length = strlen(prefix);
  return text.size() >= length && text.compare(0, length, prefix) == 0;
}

// Pieces of |text| between separators, empty pieces dropped.
std::vector<std::string> SplitNonEmpty(const std::string& text,
                                       const char* separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos)
      end = text.size();
    if (end > start)
      pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// ".." climbs out of the folder. Windows also trims trailing dots and
// spaces from names, so any piece made only of dots and spaces with two or
// more dots ("...", ".. ") is refused as well.
bool IsParentReference(const std::string& piece) {
  size_t dots = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '.')
      ++dots;
    else if (piece[i] != ' ')
      return false;
  }
  return dots >= 2;
}

std::string FindHeader(CefRequest::HeaderMap& headers, const char* name) {
  for (CefRequest::HeaderMap::const_iterator it = headers.begin();
       it != headers.end(); ++it) {
    const std::string key = it->first.ToString();
    if (key.size() != strlen(name))
      continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) {
      char c = key[i];
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
      same = (c == name[i]);
    }
    if (same)
      return it->second.ToString();
  }
  return std::string();
}

}  // namespace

ZarvelClientSchemeHandler::ZarvelClientSchemeHandler()
    : offset_(0), status_(200) {}

std::string ZarvelClientSchemeHandler::RoutingTextForURL(
    const std::string& url) {
  // An unparsable URL leaves every part empty and so yields no route.
  CefURLParts parts;
  CefParseURL(CefString(url), parts);
  const std::string host = CefString(&parts.host).ToString();
  const std::string path = CefString(&parts.path).ToString();
  // Registered as a standard scheme, "client" parses into a host and a
  // path with dot segments resolved; routing works on "//" + host + path.
  // Should a process parse it as a non-standard scheme, the path alone
  // already has that form.
  if (host.empty())
    return path;
  return "//" + host + path;
}

std::string ZarvelClientSchemeHandler::AllowedOriginFor(
    const std::string& origin) {
  for (size_t i = 0; i < sizeof(kClientOrigins) / sizeof(kClientOrigins[0]);
       ++i) {
    if (origin == kClientOrigins[i])
      return origin;
  }
  return std::string();
}

bool ZarvelClientSchemeHandler::ProcessRequest(
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefCallback> callback) {
  CEF_REQUIRE_IO_THREAD();
  const std::string path = RoutingTextForURL(request->GetURL().ToString());

  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  allowed_origin_ = AllowedOriginFor(FindHeader(headers, "origin"));

  if (StartsWith(path, kArchivePrefix) &&
      path.find(kArchiveMark) != std::string::npos) {
    return ServeFromArchive(path, callback);
  }
  if (StartsWith(path, kInternalPrefix))
    return ServeFromInternalFolder(path, callback);
  return false;
}

bool ZarvelClientSchemeHandler::ServeFromArchive(
    std::string path,
    CefRefPtr<CefCallback> callback) {
  const size_t prefix_length = sizeof(kArchivePrefix) - 1;
  const size_t divider = path.find(kArchiveDivider);
  const size_t mark_length = sizeof(kArchiveMark) - 1;

  std::string archive_path;
  bool found = false;
  if (divider != std::string::npos && divider >= prefix_length) {
    archive_path =
        path.substr(prefix_length, divider + mark_length - prefix_length);
    const std::string member_path = path.substr(divider + mark_length + 1);
    mime_type_ = MimeTypeForName(member_path);
    found = ReadArchiveMember(archive_path, member_path, &data_);
  } else {
    // ".zarvel" without a slash after it: an archive, but no member.
    archive_path = path.size() > prefix_length ? path.substr(prefix_length)
                                               : std::string();
  }

  if (!found)
    SetNotFoundResponse(archive_path);
  callback->Continue();
  return true;
}

bool ZarvelClientSchemeHandler::ServeFromInternalFolder(
    std::string path,
    CefRefPtr<CefCallback> callback) {
  std::vector<std::string> pieces = SplitNonEmpty(path, "/");
  // The first piece names the route ("internal").
  if (!pieces.empty())
    pieces.erase(pieces.begin());

  std::string relative_path;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0)
      relative_path += '/';
    relative_path += pieces[i];
  }

  // Read afresh for every request, so a changed setting takes effect at once.
  const std::string folder = ReadInternalFolderSetting();
  const std::string composed_path = folder + "/" + relative_path;

  // The URL parser already resolves "." and ".." for the standard scheme;
  // refusing them here as well keeps every file inside the folder whatever
  // the parse. Backslashes separate names on Windows.
  bool refused = folder.empty() ||
                 relative_path.find('\0') != std::string::npos;
  const std::vector<std::string> names = SplitNonEmpty(relative_path, "/\\");
  for (size_t i = 0; i < names.size() && !refused; ++i)
    refused = IsParentReference(names[i]);

  if (refused || !ReadInternalFile(composed_path, &mime_type_, &data_))
    SetNotFoundResponse(composed_path);
  callback->Continue();
  return true;
}

std::string ZarvelClientSchemeHandler::NotFoundBody(const std::string& name) {
  std::string body = kNotFoundPrefix;
  for (size_t i = 0; i < name.size(); ++i) {
    switch (name[i]) {
      case '&':
        body += "&amp;";
        break;
      case '<':
        body += "&lt;";
        break;
      case '>':
        body += "&gt;";
        break;
      case '"':
        body += "&quot;";
        break;
      case '\'':
        body += "&#39;";
        break;
      default:
        body += name[i];
        break;
    }
  }
  body += kNotFoundSuffix;
  return body;
}

void ZarvelClientSchemeHandler::SetNotFoundResponse(const std::string& name) {
  status_ = 404;
  mime_type_ = "text/html";
  data_ = NotFoundBody(name);
}

void ZarvelClientSchemeHandler::GetResponseHeaders(
    CefRefPtr<CefResponse> response,
    int64& response_length,
    CefString& redirectUrl) {
  CEF_REQUIRE_IO_THREAD();
  response->SetMimeType(mime_type_);
  response->SetStatus(status_);
  response->SetStatusText(status_ == 404 ? "Not Found" : "OK");
  if (!allowed_origin_.empty()) {
    // Only pages of this scheme may read its responses across origins.
    CefResponse::HeaderMap headers;
    headers.insert(std::make_pair(CefString("Access-Control-Allow-Origin"),
                                  CefString(allowed_origin_)));
    headers.insert(std::make_pair(CefString("Vary"), CefString("Origin")));
    response->SetHeaderMap(headers);
  }
  response_length = static_cast<int64>(data_.size());
}

bool ZarvelClientSchemeHandler::ReadResponse(void* data_out,
                                             int bytes_to_read,
                                             int& bytes_read,
                                             CefRefPtr<CefCallback> callback) {
  CEF_REQUIRE_IO_THREAD();
  bytes_read = 0;
  // Returning true with nothing copied would make the runtime wait for a
  // Continue that never comes; a request for no bytes ends the body.
  if (!data_out || bytes_to_read <= 0 || offset_ >= data_.size())
    return false;

  const uint64 remaining = data_.size() - offset_;
  const int count = static_cast<int>(
      std::min<uint64>(remaining, static_cast<uint64>(bytes_to_read)));
  memcpy(data_out, data_.data() + offset_, count);
  offset_ += count;
  bytes_read = count;
  return true;
}

void ZarvelClientSchemeHandler::Cancel() {
  CEF_REQUIRE_IO_THREAD();
  // Everything lives in memory; the runtime releases the handler.
}
