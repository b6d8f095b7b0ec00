// Shared pieces of the "client" scheme tests: temporary folders and files,
// ZIP archives written with minizip, the environment, and a recorder that
// drives one resource handler through its whole life.
#ifndef ZARVEL_TESTS_TEST_SCHEMES_FIXTURES_H_
#define ZARVEL_TESTS_TEST_SCHEMES_FIXTURES_H_

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_response.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/internal_folder.h"

namespace zarvel_scheme_tests {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (fs::temp_directory_path() / "zarvel_schemes_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

struct ZipEntry {
  std::string name;  // a trailing "/" makes a folder entry
  std::string data;
};

// Writes a ZIP archive with |entries| in order. |level| 0 stores them.
inline void WriteZip(const fs::path& path,
                     const std::vector<ZipEntry>& entries,
                     int level = Z_DEFAULT_COMPRESSION) {
  fs::create_directories(path.parent_path());
  zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr) << path;
  for (const ZipEntry& entry : entries) {
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0,
                                    nullptr, 0, nullptr,
                                    level == 0 ? 0 : Z_DEFLATED, level, 0),
              ZIP_OK)
        << entry.name;
    if (!entry.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(),
                                    static_cast<unsigned>(entry.data.size())),
                ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Bytes that differ from position to position, so that a wrong offset or
// a swapped chunk shows.
inline std::string PatternBytes(size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Sets (or, with nullopt, removes) an environment variable for a scope, as
// the host's interpreter does: through the environment API, telling the
// scheme's kept setting (schemes/internal_folder.h).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : name_(name) {
    if (const char* old = getenv(name))
      old_ = std::string(old);
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    SetEnvironmentVariableA(name_.c_str(), value ? value->c_str() : nullptr);
    zarvel::NoteEnvironmentWrite(name_.c_str(),
                                 value ? value->c_str() : nullptr);
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Makes |dir| the process's working directory for a scope; relative
// archive paths resolve against it.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class RecordingCallback : public CefCallback {
 public:
  void Continue() override { ++continued; }
  void Cancel() override { ++cancelled; }
  int continued = 0;
  int cancelled = 0;

 private:
  IMPLEMENT_REFCOUNTING(RecordingCallback);
};

// Everything a handler told the runtime about one request.
struct Answer {
  bool handled = false;
  int continued = 0;
  int status = 0;
  std::string status_text;
  std::string mime_type;
  int64 length = -2;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::vector<int> chunks;  // bytes per ReadResponse call that returned true
  int final_bytes_read = -1;  // bytes_read of the call that returned false
};

// Drives |handler| the way the runtime does after |start| (ProcessRequest
// or a route) has run: headers, then the body |chunk_size| bytes a call.
inline Answer Drive(CefRefPtr<ZarvelClientSchemeHandler> handler,
                    const std::function<bool(CefRefPtr<CefCallback>)>& start,
                    int chunk_size = 65536) {
  Answer answer;
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  answer.handled = start(callback.get());
  answer.continued = callback->continued;
  if (!answer.handled)
    return answer;

  CefRefPtr<CefResponse> response = CefResponse::Create();
  CefString redirect;
  int64 length = -2;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_TRUE(redirect.empty());
  answer.length = length;
  answer.status = response->GetStatus();
  answer.status_text = response->GetStatusText().ToString();
  answer.mime_type = response->GetMimeType().ToString();
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  for (const auto& header : headers)
    answer.headers.emplace(header.first.ToString(), header.second.ToString());

  std::vector<char> buffer(static_cast<size_t>(chunk_size));
  for (int calls = 0; calls < 1000000; ++calls) {
    int bytes_read = -1;
    CefRefPtr<RecordingCallback> read_callback = new RecordingCallback();
    const bool more =
        handler->ReadResponse(buffer.data(), chunk_size, bytes_read,
                              read_callback.get());
    if (!more) {
      answer.final_bytes_read = bytes_read;
      break;
    }
    answer.chunks.push_back(bytes_read);
    answer.body.append(buffer.data(), static_cast<size_t>(bytes_read));
  }
  return answer;
}

inline std::string NotFoundPage(const std::string& name) {
  return "<html><head><title>Not Found File</title></head>"
         "<body bgcolor=\"white\">Cannot Serve File:" +
         name + "</body>";
}


// ---------------------------------------------------------------------------
// The routing tables. Each row gives the outcome when "client" is parsed as
// a plain (non-standard) scheme, where the whole "//host/path" reaches the
// handler unresolved, and when it is registered as a standard scheme, where
// the URL parser lower-cases the host, turns backslashes into slashes and
// resolves "." and ".." before the handler sees the path, and the runtime
// picks the factory by host. {W} stands for the working directory, {R} for
// the internal folder.

enum class Outcome {
  kServed,
  kNotFound,
  kRefused,    // the handler's ProcessRequest returns false
  kNoHandler,  // the runtime finds no factory: no handler is ever created
};

struct Expectation {
  Outcome outcome;
  std::string text;  // served body, or the name the not-found page shows
  std::string mime_type = "";  // served resources only
};

struct RouteRow {
  std::string url;
  Expectation plain;
  Expectation standard;
  // Why the standard registration answers otherwise than the plain parse;
  // empty where both answer alike.
  std::string standard_parse_change = "";
};

inline Expectation Served(const std::string& body, const std::string& mime) {
  return {Outcome::kServed, body, mime};
}
inline Expectation NotFound(const std::string& name) {
  return {Outcome::kNotFound, name};
}
inline Expectation Refused() { return {Outcome::kRefused, ""}; }
inline Expectation NoHandler() { return {Outcome::kNoHandler, ""}; }

inline bool SameOutcome(const Expectation& a, const Expectation& b) {
  return a.outcome == b.outcome && a.text == b.text &&
         a.mime_type == b.mime_type;
}

inline std::vector<RouteRow> ArchiveRouteRows() {
  const Expectation tool_index = Served("tool index", "text/html");
  return {
      {"client://zarvel/Tool.zarvel/index.html", tool_index, tool_index},
      {"client://zarvel/C:/Studio/Tool.zarvel/ui/main.js",
       Served("studio main", "application/javascript"),
       Served("studio main", "application/javascript")},
      {"client://zarvel/a.zarvel/b.zarvel/c.css", Served("a-b-c", "text/css"),
       Served("a-b-c", "text/css")},
      {"client://zarvel/Tool.zarvel/missing.html",
       NotFound("Tool.zarvel/missing.html"),
       NotFound("Tool.zarvel/missing.html")},
      {"client://zarvel/Tool.zarvel/", NotFound("Tool.zarvel"),
       NotFound("Tool.zarvel")},
      {"client://zarvel/Tool.zarvel", NotFound("Tool.zarvel"),
       NotFound("Tool.zarvel")},
      {"client://zarvel/My%20Tool.zarvel/index.html",
       Served("my tool index", "text/html"),
       Served("my tool index", "text/html")},
      {"client://zarvel/Tools/index.html", Refused(), Refused()},
      {"client://Zarvel/Tool.zarvel/index.html", Refused(), tool_index,
       "the parser lower-cases the host, so the prefix matches"},
      // Further rows. Unresolved, "x/../Tool.zarvel" goes to the file
      // system as it is and fails there, since no folder x exists.
      {"client://zarvel/x/../Tool.zarvel/index.html",
       NotFound("x/../Tool.zarvel/index.html"), tool_index,
       "the parser resolves /../ before the handler sees the path"},
      {"client://zarvel/Tool.zarvel/ui/../index.html",
       NotFound("Tool.zarvel/ui/../index.html"), tool_index, "the parser resolves /../ before the handler sees the path"},
      {"client://zarvel/Tool.zarvel\\index.html",
       NotFound("Tool.zarvel\\index.html"), tool_index,
       "the parser turns the backslash into a slash"},
      {"client://zarvel/Tool.zarvel/index.html?x=1#top", tool_index,
       tool_index},
      {"client://zarvel/{W}/Abs.zarvel/index.html",
       Served("absolute index", "text/html"),
       Served("absolute index", "text/html")},
      {"client://zarvel/Tool.zarvel/IMAGES/Logo.PNG",
       Served("png bytes", "image/png"), Served("png bytes", "image/png")},
  };
}

inline std::vector<RouteRow> InternalRouteRows() {
  const Expectation panel_main = Served("panel main", "text/html");
  const Expectation notes = Served("notes", "text/plain");
  return {
      {"client://internal/panel/main.html", panel_main, panel_main},
      {"client://internal//panel///main.html", panel_main, panel_main},
      {"client://internal/", NotFound("{R}/"), NotFound("{R}/")},
      {"client://internal/panel/../notes.txt",
       NotFound("{R}/panel/../notes.txt"), notes,
       "the parser resolves /../ inside the URL, so the handler sees "
       "//internal/notes.txt"},
      {"client://internal/panel/..\\notes.txt",
       NotFound("{R}/panel/..\\notes.txt"), notes,
       "the parser turns ..\\ into ../ and resolves it, so the handler sees "
       "//internal/notes.txt"},
      {"client://internal", Refused(), NotFound("{R}/"),
       "a URL with a host always has a path, at least /, so the prefix "
       "//internal/ is complete"},
      {"client://other/page.html", Refused(), NoHandler(),
       "factories of a standard scheme are looked up by host and none is "
       "registered for other; the browser gets nothing either way"},
      {"", Refused(), NoHandler(),
       "no factory matches a URL without a scheme, so no handler is "
       "created; the browser gets nothing either way"},
      {"not a url", Refused(), NoHandler(),
       "no factory matches a URL without a scheme, so no handler is "
       "created; the browser gets nothing either way"},
      // Further rows. Nothing outside the folder is ever served.
      {"client://INTERNAL/panel/main.html", Refused(), panel_main,
       "the parser lower-cases the host, so the prefix matches"},
      {"client://internal/../secret.txt", NotFound("{R}/../secret.txt"),
       NotFound("{R}/secret.txt"),
       "the parser drops a .. that would climb above the host; the page "
       "names the resolved path"},
      {"client://internal/panel/../../secret.txt",
       NotFound("{R}/panel/../../secret.txt"), NotFound("{R}/secret.txt"),
       "the parser drops a .. that would climb above the host; the page "
       "names the resolved path"},
      {"client://internal/%2e%2e/secret.txt", NotFound("{R}/%2e%2e/secret.txt"),
       NotFound("{R}/secret.txt"),
       "the parser reads %2e%2e as .. and drops it; the page names the "
       "resolved path"},
      {"client://internal/panel/main.html?v=2", panel_main, panel_main},
  };
}

inline std::string Substitute(std::string text, const std::string& key,
                              const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// The folders and archives the tables speak of, under |root| (which becomes
// {W}); returns the internal folder ({R}).
inline fs::path BuildRoutingFixtures(const fs::path& root) {
  WriteZip(root / "Tool.zarvel",
           {{"index.html", "tool index"}, {"images/logo.png", "png bytes"}});
  WriteZip(root / "C:" / "Studio" / "Tool.zarvel",
           {{"ui/main.js", "studio main"}});
  WriteZip(root / "a.zarvel", {{"b.zarvel/c.css", "a-b-c"}});
  // The URL spells it My%20Tool.zarvel; the escape is decoded.
  WriteZip(root / "My Tool.zarvel", {{"index.html", "my tool index"}});
  WriteZip(root / "Abs.zarvel", {{"index.html", "absolute index"}});
  WriteBytes(root / "Tools" / "index.html", "plain tools index");
  WriteBytes(root / "secret.txt", "outside the folder");
  const fs::path internal = root / "res";
  WriteBytes(internal / "panel" / "main.html", "panel main");
  WriteBytes(internal / "notes.txt", "notes");
  return internal;
}

// Checks one answer against |expected|.
inline void ExpectAnswer(const Answer& answer, const Expectation& expected,
                         const std::string& w, const std::string& r) {
  switch (expected.outcome) {
    case Outcome::kRefused:
      EXPECT_FALSE(answer.handled);
      EXPECT_EQ(answer.continued, 0);
      break;
    case Outcome::kNoHandler:
      ADD_FAILURE() << "a handler called directly always exists";
      break;
    case Outcome::kServed:
      ASSERT_TRUE(answer.handled);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.mime_type, expected.mime_type);
      EXPECT_EQ(answer.body, expected.text);
      EXPECT_EQ(answer.length, static_cast<int64>(expected.text.size()));
      break;
    case Outcome::kNotFound: {
      ASSERT_TRUE(answer.handled);
      const std::string name =
          Substitute(Substitute(expected.text, "{W}", w), "{R}", r);
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.status_text, "Not Found");
      EXPECT_EQ(answer.mime_type, "text/html");
      EXPECT_EQ(answer.body, NotFoundPage(name));
      EXPECT_EQ(answer.length, static_cast<int64>(answer.body.size()));
      break;
    }
  }
}

}  // namespace zarvel_scheme_tests

#endif  // ZARVEL_TESTS_TEST_SCHEMES_FIXTURES_H_
