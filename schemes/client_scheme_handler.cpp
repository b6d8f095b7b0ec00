#include "schemes/client_scheme_handler.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/function_task.h"
#include "common/host_thread.h"
#include "include/cef_parser.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/archive_index.h"
#include "schemes/client_routes.h"
#include "schemes/internal_folder.h"
#include "schemes/mime_types.h"
#include "schemes/resource_readers.h"

namespace {

using zarvel::kArchiveSuffix;
const char kNotFoundPrefix[] =
    "<html><head><title>Not Found File</title></head>"
    "<body bgcolor=\"white\">Cannot Serve File:";
const char kNotFoundSuffix[] = "</body>";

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
    if (zarvel::EqualsAsciiNoCase(it->first.ToString(), name))
      return it->second.ToString();
  }
  return std::string();
}

// Runs |work| on the runtime's file thread, so that the IO thread, which
// carries all of the browser's network traffic, never waits for a disk.
// Where no file thread runs (outside a browser process's runtime) the work
// runs at once on the calling thread; false then.
bool RunBlocking(const std::function<void()>& work) {
  if (zarvel::PostFunction(TID_FILE, [work]() {
        CEF_REQUIRE_FILE_THREAD();
        work();
      }))
    return true;
  work();
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

const int64 ZarvelClientSchemeHandler::kWholeMemberLimit;
const int ZarvelClientSchemeHandler::kStreamChunkSize;

// A large member on its way to the runtime: the reader lives here between
// chunks, the IO thread takes the inflated bytes from |buffer|. At most
// one chunk is read at a time.
class ZarvelClientSchemeHandler::MemberStream {
 public:
  // From the file thread, once the member is open. A request cancelled
  // meanwhile drops it.
  void Attach(std::unique_ptr<ArchiveMemberReader> reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cancelled_)
      reader_ = std::move(reader);
  }

  // Blocking: inflates the next chunk. |callback| (if any) hears when the
  // chunk is there (Continue) or the member proved damaged (Cancel).
  // True when the stream failed.
  bool Fill(CefRefPtr<CefCallback> callback) {
    std::unique_ptr<ArchiveMemberReader> reader;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only after TakeBytes asked for it: two fills at once would read
      // chunks out of order.
      ZARVEL_DCHECK(filling_);
      reader = std::move(reader_);
    }
    std::vector<char> chunk;
    bool ok = false;
    bool end = true;
    if (reader) {
      chunk.resize(kStreamChunkSize);
      const int count = reader->Read(&chunk[0], chunk.size());
      ok = count > 0;
      chunk.resize(ok ? static_cast<size_t>(count) : 0);
      end = !ok || reader->delivered() == reader->size();
      // The checksum is tested before the last bytes are handed on, so a
      // damaged member never ends like a whole one.
      if (ok && end)
        ok = reader->Finish();
    }
    bool failed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      filling_ = false;
      if (!ok || cancelled_) {
        failed_ = true;
      } else {
        buffer_.assign(chunk.begin(), chunk.end());
        offset_ = 0;
        ended_ = end;
        if (!end)
          reader_ = std::move(reader);
      }
      failed = failed_;
    }
    reader.reset();
    if (callback) {
      if (failed)
        callback->Cancel();
      else
        callback->Continue();
    }
    return failed;
  }

  enum Take { kCopied, kNeedFill, kPending, kFinished };

  // On the IO thread: copies buffered bytes, or says what is to happen.
  Take TakeBytes(void* out, int wanted, int* copied) {
    std::lock_guard<std::mutex> lock(mutex_);
    *copied = 0;
    if (failed_ || cancelled_)
      return kFinished;
    if (offset_ < buffer_.size()) {
      const size_t count =
          std::min(buffer_.size() - offset_, static_cast<size_t>(wanted));
      memcpy(out, buffer_.data() + offset_, count);
      offset_ += count;
      *copied = static_cast<int>(count);
      return kCopied;
    }
    if (ended_)
      return kFinished;
    if (filling_)
      return kPending;
    filling_ = true;
    return kNeedFill;
  }

  void Cancel() {
    std::unique_ptr<ArchiveMemberReader> reader;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      reader = std::move(reader_);
      std::string().swap(buffer_);
    }
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<ArchiveMemberReader> reader_;  // null while a fill runs
  std::string buffer_;
  size_t offset_ = 0;
  bool filling_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
};

ZarvelClientSchemeHandler::ZarvelClientSchemeHandler()
    : offset_(0), status_(200), streaming_(false), stream_size_(0) {}

ZarvelClientSchemeHandler::~ZarvelClientSchemeHandler() {}

std::string ZarvelClientSchemeHandler::DecodePercentEscapes(
    const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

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
  return zarvel::AllowedOriginFor(origin);
}

bool ZarvelClientSchemeHandler::ProcessRequest(
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefCallback> callback) {
  CEF_REQUIRE_IO_THREAD();
  const std::string path = RoutingTextForURL(request->GetURL().ToString());

  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  allowed_origin_ = AllowedOriginFor(FindHeader(headers, "origin"));

  const zarvel::ClientRoute* route = zarvel::RouteForRoutingText(path);
  if (!route)
    return false;
  switch (route->server) {
    case zarvel::RouteServer::kArchive:
      return ServeFromArchive(path, callback);
    case zarvel::RouteServer::kInternalFolder:
      return ServeFromInternalFolder(path, callback);
  }
  return false;
}

bool ZarvelClientSchemeHandler::ServeFromArchive(
    std::string path,
    CefRefPtr<CefCallback> callback) {
  const size_t prefix_length =
      strlen(zarvel::RouteServedBy(zarvel::RouteServer::kArchive)->prefix);
  const size_t divider = path.find(std::string(kArchiveSuffix) + "/");
  const size_t mark_length = sizeof(kArchiveSuffix) - 1;

  // Routing works on the URL's text; the paths are decoded afterwards and
  // every check runs on the decoded text. The not-found page names the
  // archive and the member asked for as the URL spells them, so a page
  // author sees which of the two is wrong.
  std::string shown_name;
  std::string archive_path;
  std::string member_path;
  if (divider != std::string::npos && divider >= prefix_length) {
    shown_name =
        path.substr(prefix_length, divider + mark_length - prefix_length);
    archive_path = DecodePercentEscapes(shown_name);
    member_path = DecodePercentEscapes(path.substr(divider + mark_length + 1));
    mime_type_ = MimeTypeForName(member_path);
    if (!member_path.empty())
      shown_name = path.substr(prefix_length);
  } else {
    // ".zarvel" without a slash after it: an archive, but no member.
    shown_name = path.size() > prefix_length ? path.substr(prefix_length)
                                             : std::string();
  }

  stream_ = std::make_shared<MemberStream>();
  CefRefPtr<ZarvelClientSchemeHandler> self(this);
  RunBlocking([self, archive_path, member_path, shown_name, callback]() {
    self->PrepareArchiveMember(archive_path, member_path, shown_name);
    callback->Continue();
  });
  return true;
}

void ZarvelClientSchemeHandler::PrepareArchiveMember(
    const std::string& archive_path,
    const std::string& member_path,
    const std::string& shown_name) {
  PreparedMember prepared;
  if (member_path.empty() ||
      !::PrepareArchiveMember(archive_path, member_path, kWholeMemberLimit,
                              &prepared)) {
    SetNotFoundResponse(shown_name);
    return;
  }
  if (prepared.reader) {
    stream_size_ = prepared.size;
    streaming_ = true;
    stream_->Attach(std::move(prepared.reader));
  } else {
    data_.swap(prepared.body);
  }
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

  // Taken for every request, so a changed setting takes effect at once.
  const std::string folder = zarvel::InternalFolderSetting();
  // The page names the path as the URL spells it; the file system gets
  // the decoded one, and the checks run on exactly that text.
  const std::string shown_path = folder + "/" + relative_path;
  const std::string decoded_path = DecodePercentEscapes(relative_path);
  const std::string composed_path = folder + "/" + decoded_path;

  // The URL parser already resolves "." and ".." for the standard scheme;
  // refusing them here as well keeps every file inside the folder whatever
  // the parse. Backslashes separate names on Windows; a decoded slash or
  // backslash separates like any other.
  bool refused = folder.empty() || decoded_path.find('\0') != std::string::npos;
  const std::vector<std::string> names = SplitNonEmpty(decoded_path, "/\\");
  for (size_t i = 0; i < names.size() && !refused; ++i)
    refused = IsParentReference(names[i]);

  CefRefPtr<ZarvelClientSchemeHandler> self(this);
  RunBlocking([self, refused, folder, composed_path, shown_path, callback]() {
    if (refused || !ReadInternalFileInside(folder, composed_path,
                                           &self->mime_type_, &self->data_))
      self->SetNotFoundResponse(shown_path);
    callback->Continue();
  });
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
  response_length =
      streaming_ ? stream_size_ : static_cast<int64>(data_.size());
}

bool ZarvelClientSchemeHandler::ReadResponse(void* data_out,
                                             int bytes_to_read,
                                             int& bytes_read,
                                             CefRefPtr<CefCallback> callback) {
  CEF_REQUIRE_IO_THREAD();
  bytes_read = 0;
  // Returning true with nothing copied would make the runtime wait for a
  // Continue that never comes; a request for no bytes ends the body.
  if (!data_out || bytes_to_read <= 0)
    return false;

  if (streaming_) {
    int copied = 0;
    switch (stream_->TakeBytes(data_out, bytes_to_read, &copied)) {
      case MemberStream::kCopied:
        bytes_read = copied;
        return true;
      case MemberStream::kPending:
        return true;  // the fill under way continues the callback
      case MemberStream::kFinished:
        return false;
      case MemberStream::kNeedFill:
        break;
    }
    std::shared_ptr<MemberStream> stream = stream_;
    if (zarvel::PostFunction(TID_FILE, [stream, callback]() {
          CEF_REQUIRE_FILE_THREAD();
          stream->Fill(callback);
        })) {
      return true;  // bytes_read 0: the callback continues when they come
    }
    // No file thread: fill here and hand the chunk over now. A damaged
    // member ends the response as failed, not as complete.
    if (stream_->Fill(NULL)) {
      callback->Cancel();
      return false;
    }
    if (stream_->TakeBytes(data_out, bytes_to_read, &copied) !=
        MemberStream::kCopied)
      return false;
    bytes_read = copied;
    return true;
  }

  if (offset_ >= data_.size())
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
  // A member being streamed stops; its reader goes now, or with the chunk
  // being read.
  if (stream_)
    stream_->Cancel();
}
