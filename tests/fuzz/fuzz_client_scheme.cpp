// libFuzzer target: arbitrary URLs, and arbitrary tool archives, through
// ZarvelClientSchemeHandler's ProcessRequest and the whole delivery that
// follows. Run with -malloc_limit_mb so that any allocation sized from a
// claim in an archive (a member's declared size, a record count) is a
// crash, not a slow run.
//
// Besides crashes (and, under AddressSanitizer, memory errors) it checks
// three things on every input:
//  - every file opened while the request is processed is either a name
//    ending in ".zarvel" or lies inside the internal folder (lexically: no
//    ".." piece after the folder prefix; and, resolved, under the folder);
//  - an answered request continues its callback exactly once, reports
//    status 200 or 404, and delivers exactly the length it announced;
//  - a refused request continues nothing.
// File opens are seen by interposing the C library's open functions in
// this executable, on every thread (the handler reads on the runtime's
// file thread), from ProcessRequest to the end of the body; the callback
// is waited for, as the runtime does, and a streamed body that ends with a
// cancelled callback (a damaged member) is a failed load, not a length
// mismatch.
//
// Start-up: a scratch folder with tool archives (working directory) and an
// internal folder with a few files and a file outside it. Set
// ZARVEL_FUZZ_PLAIN=1 to leave "client" unregistered, so that URLs reach
// the handler unresolved (the handler's own ".." refusal is then all that
// guards the folder).
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <minizip/zip.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_request.h"
#include "include/cef_response.h"
#include "schemes/archive_index.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/internal_folder.h"

namespace {

std::atomic<bool> g_watching{false};
std::mutex g_opened_mutex;
std::vector<std::string>* g_opened = nullptr;

void Record(const char* path) {
  if (g_watching && g_opened && path) {
    std::lock_guard<std::mutex> lock(g_opened_mutex);
    g_opened->push_back(path);
  }
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
  Record(path);
  static auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  Record(path);
  static auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

int open(const char* path, int flags, ...) {
  Record(path);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  Record(path);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  Record(path);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

}  // extern "C"

namespace {

std::string g_internal;           // the folder as CEF_ZARVEL_INTERNAL names it
std::string g_internal_resolved;  // realpath of it

class FuzzApp : public CefApp {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    registrar->AddCustomScheme("client", true, false, false, true, true, false);
  }

 private:
  IMPLEMENT_REFCOUNTING(FuzzApp);
};

// Counts calls from any thread; Wait blocks until |total| calls came.
class CountingCallback : public CefCallback {
 public:
  void Continue() override { Count(&continued); }
  void Cancel() override { Count(&cancelled); }
  bool Wait(int total) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::seconds(30), [&]() {
      return continued + cancelled >= total;
    });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return continued + cancelled;
  }
  int continued = 0;
  int cancelled = 0;

 private:
  void Count(int* counter) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++*counter;
    }
    wake_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  IMPLEMENT_REFCOUNTING(CountingCallback);
};

void Fail(const char* what, const std::string& detail) {
  fprintf(stderr, "fuzz_client_scheme: %s: %s\n", what, detail.c_str());
  abort();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    Fail("cannot write", path);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    Fail("cannot write", path);
  for (const auto& entry : entries) {
    zip_fileinfo info = {};
    zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0,
                          nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    if (!entry.second.empty())
      zipWriteInFileInZip(zip, entry.second.data(),
                          static_cast<unsigned>(entry.second.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

bool HasParentPiece(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2)
      return true;
    start = end + 1;
  }
  return false;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void CheckOpened(const std::string& path) {
  if (EndsWith(path, ".zarvel"))
    return;
  const std::string prefix = g_internal + "/";
  if (path.compare(0, prefix.size(), prefix) != 0)
    Fail("opened a file outside the folder and not a .zarvel", path);
  if (HasParentPiece(path.substr(prefix.size())))
    Fail("opened a path climbing out of the folder", path);
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) {
    const std::string real(resolved);
    if (real != g_internal_resolved &&
        real.compare(0, g_internal_resolved.size() + 1,
                     g_internal_resolved + "/") != 0) {
      Fail("opened a file that resolves outside the folder", path + " -> " + real);
    }
  }
}

std::string g_scratch;

void RemoveScratch() {
  if (!g_scratch.empty()) {
    const std::string command = "rm -rf '" + g_scratch + "'";
    if (system(command.c_str()) != 0)
      fprintf(stderr, "fuzz_client_scheme: could not remove %s\n", g_scratch.c_str());
  }
}

// The target works in a scratch folder (relative archive names resolve
// against the working directory), so relative corpus folders and the file
// flags (artifact prefix, dictionary, ...) are made absolute against the
// folder it was started in.
void AnchorArguments(int* argc, char*** argv, const std::string& start) {
  static const char* const kPathFlags[] = {
      "-artifact_prefix=", "-exact_artifact_path=", "-dict=",
      "-features_dir="};
  static std::vector<std::string> storage;
  static std::vector<char*> anchored;
  bool has_artifact_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/')
      arg = start + "/" + arg;
    for (const char* flag : kPathFlags) {
      const size_t length = strlen(flag);
      if (arg.compare(0, length, flag) != 0)
        continue;
      if (arg.size() > length && arg[length] != '/')
        arg = flag + start + "/" + arg.substr(length);
      has_artifact_prefix |= (strcmp(flag, "-artifact_prefix=") == 0);
      break;
    }
    storage.push_back(arg);
  }
  if (!has_artifact_prefix)
    storage.push_back("-artifact_prefix=" + start + "/");
  for (std::string& arg : storage)
    anchored.push_back(&arg[0]);
  anchored.push_back(nullptr);
  *argc = static_cast<int>(storage.size());
  *argv = anchored.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char start[PATH_MAX];
  if (!getcwd(start, sizeof(start)))
    Fail("getcwd", "");
  AnchorArguments(argc, argv, start);

  char scratch_template[] = "/tmp/zarvel_fuzz_XXXXXX";
  const char* scratch = mkdtemp(scratch_template);
  if (!scratch)
    Fail("mkdtemp", "");
  const std::string root = scratch;
  g_scratch = root;
  atexit(&RemoveScratch);
  if (chdir(scratch) != 0)
    Fail("chdir", root);

  WriteZip(root + "/Tool.zarvel", {{"index.html", "<p>tool</p>"},
                                   {"ui/main.js", "main()"},
                                   {"Images/Logo.PNG", "png"},
                                   {"empty.txt", ""},
                                   {"dir/", ""}});
  WriteZip(root + "/a.zarvel", {{"b.zarvel/c.css", "css"}});
  WriteZip(root + "/My Tool.zarvel", {{"a b/c d.js", "spaced"},
                                      {"Dup.txt", "first"},
                                      {"DUP.TXT", "second"}});
  // Above the size served whole: streamed in chunks.
  WriteZip(root + "/Big.zarvel",
           {{"big.bin", std::string(1536 * 1024, 'b')}, {"x.txt", "x"}});
  WriteFile(root + "/Fake.zarvel", "not a zip");
  WriteFile(root + "/secret.txt", "outside");
  mkdir((root + "/res").c_str(), 0700);
  mkdir((root + "/res/panel").c_str(), 0700);
  WriteFile(root + "/res/panel/main.html", "<p>panel</p>");
  WriteFile(root + "/res/notes.txt", "notes");
  WriteFile(root + "/res/empty.css", "");

  g_internal = root + "/res";
  char resolved[PATH_MAX];
  if (!realpath(g_internal.c_str(), resolved))
    Fail("realpath", g_internal);
  g_internal_resolved = resolved;
  SetEnvironmentVariableA("CEF_ZARVEL_INTERNAL", g_internal.c_str());
  zarvel::LoadInternalFolderSetting();

  static std::vector<std::string> opened;
  g_opened = &opened;

  const char* plain = getenv("ZARVEL_FUZZ_PLAIN");
  if (!(plain && *plain == '1')) {
    CefMainArgs args(*argc, *argv);
    CefSettings settings;
    settings.no_sandbox = true;
    settings.multi_threaded_message_loop = true;
    if (!CefInitialize(args, settings, new FuzzApp(), nullptr))
      Fail("CefInitialize", "");
  }
  return 0;
}

namespace {

void CheckAllOpened() {
  std::vector<std::string> opened;
  {
    std::lock_guard<std::mutex> lock(g_opened_mutex);
    opened.swap(*g_opened);
  }
  for (const std::string& path : opened)
    CheckOpened(path);
}

// One request through the handler, checked as described at the top.
void ServeOne(const std::string& url) {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  CefRefPtr<CountingCallback> callback = new CountingCallback();

  {
    std::lock_guard<std::mutex> lock(g_opened_mutex);
    g_opened->clear();
  }
  g_watching = true;
  const bool handled = handler->ProcessRequest(request, callback.get());

  if (!handled) {
    g_watching = false;
    CheckAllOpened();
    if (callback->Calls() != 0)
      Fail("a refused request touched its callback", url);
    return;
  }
  if (!callback->Wait(1))
    Fail("an answered request never continued", url);
  if (callback->continued != 1 || callback->cancelled != 0)
    Fail("an answered request did not continue exactly once", url);

  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64 length = -1;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  const int status = response->GetStatus();
  if (status != 200 && status != 404)
    Fail("unexpected status", std::to_string(status));
  if (!redirect.empty())
    Fail("a redirect was set", url);

  char buffer[4096];
  int64 delivered = 0;
  bool failed = false;
  for (;;) {
    CefRefPtr<CountingCallback> read_callback = new CountingCallback();
    int bytes_read = -1;
    const bool more = handler->ReadResponse(buffer, sizeof(buffer), bytes_read,
                                            read_callback.get());
    if (!more) {
      failed = read_callback->cancelled > 0;
      break;
    }
    if (bytes_read == 0) {
      // Not ready: the handler answers through the callback.
      if (!read_callback->Wait(1))
        Fail("a pending read never continued", url);
      if (read_callback->cancelled > 0) {
        failed = true;
        break;
      }
      continue;
    }
    if (bytes_read < 0 || bytes_read > static_cast<int>(sizeof(buffer)))
      Fail("a read delivered a wrong count", std::to_string(bytes_read));
    delivered += bytes_read;
  }
  g_watching = false;
  CheckAllOpened();
  if (failed) {
    if (status != 200 || delivered >= length)
      Fail("a failed response was not a short archive member", url);
    return;
  }
  if (delivered != length)
    Fail("delivered length differs from the announced one", url);
}

// Members every archive input is asked for: the names the seed archives
// use, so that mutations of their records are reached.
const char* const kArchiveMembers[] = {
    "index.html", "a.txt", "ui/main.js", "big.bin", "liar.bin", "after.txt",
    "missing.txt"};

}  // namespace

// An input that starts like a ZIP record ("PK") is the bytes of a tool
// archive, whose sizes, offsets and counts are all the fuzzer's: it is
// written to disk and each of kArchiveMembers is served from it. Any other
// input is a URL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.compare(0, 2, "PK") != 0) {
    ServeOne(input);
    return 0;
  }
  // A new archive each time: no index of an earlier input may answer.
  ClearArchiveIndexCacheForTesting();
  WriteFile(g_scratch + "/Fuzzed.zarvel", input);
  for (const char* member : kArchiveMembers)
    ServeOne("client://zarvel/" + g_scratch + "/Fuzzed.zarvel/" + member);
  return 0;
}
