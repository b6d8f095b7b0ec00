// Time and peak heap per request of the "client" scheme, through the
// runtime's scheme machinery (factory and handler on the IO thread, headers,
// body): one 1 KB member from tool archives of 10, 100 and 1,000 entries,
// and from archives of 1 MB and 50 MB in total; one 1 KB internal file for
// comparison.
//
// Peak heap: this program counts the bytes held through malloc and friends;
// before each measured request the peak is reset to the bytes held at that
// moment, so "peak_heap_bytes" is the most the request added at any time
// (across all threads, the IO thread's work included).
//
//   cmake -S . -B build-bench -DZARVEL_BUILD_BENCHMARKS=ON
//         -DZARVEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_client_scheme
//   build-bench/benchmarks/bench_client_scheme
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/testing/cef_layer_testing.h"
#include "schemes/scheme_registration.h"

// --- Heap accounting ------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

void Add(void* pointer) {
  if (!pointer)
    return;
  const int64_t now =
      g_held.fetch_add(static_cast<int64_t>(malloc_usable_size(pointer))) +
      static_cast<int64_t>(malloc_usable_size(pointer));
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Remove(void* pointer) {
  if (pointer)
    g_held.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  void* pointer = __libc_malloc(size);
  Add(pointer);
  return pointer;
}

void* calloc(size_t count, size_t size) {
  void* pointer = __libc_calloc(count, size);
  Add(pointer);
  return pointer;
}

void* realloc(void* old, size_t size) {
  Remove(old);
  void* pointer = __libc_realloc(old, size);
  if (pointer)
    Add(pointer);
  else if (old && size != 0)
    Add(old);  // the old block stays
  return pointer;
}

void free(void* pointer) {
  Remove(pointer);
  __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  Add(pointer);
  return pointer;
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* pointer = memalign(alignment, size);
  if (!pointer)
    return ENOMEM;
  *out = pointer;
  return 0;
}

}  // extern "C"

// --- Fixtures -----------------------------------------------------------

namespace {

namespace fs = std::filesystem;

std::string PatternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Text-like filler: compresses about as well as scripts and pages do.
std::string TextBytes(size_t size, unsigned seed) {
  static const char* const words[] = {"function ", "return ", "const ", "div ",
                                      "class=\"panel\" ", "{ ", "} ", "value",
                                      "=", "; ", "\n", "maya.mel(", "\"ls\")"};
  std::string text;
  text.reserve(size);
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += words[(state >> 16) % (sizeof(words) / sizeof(words[0]))];
  }
  text.resize(size);
  return text;
}

void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  for (const auto& entry : entries) {
    zip_fileinfo info = {};
    zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr,
                          0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1);
    zipWriteInFileInZip(zip, entry.second.data(),
                        static_cast<unsigned>(entry.second.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

fs::path g_root;

// An archive of |entries| 1 KB members, member 0 being the one asked for.
void WriteEntriesArchive(const std::string& name, int entries) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < entries; ++i) {
    members.emplace_back("ui/member" + std::to_string(i) + ".js",
                         TextBytes(1024, static_cast<unsigned>(i + 1)));
  }
  WriteZip((g_root / name).string(), members);
}

// An archive of about |total| bytes on disk: the 1 KB member plus 1 MB
// entries that hold incompressible bytes, so the file really has that size.
void WriteSizedArchive(const std::string& name, size_t total) {
  std::vector<std::pair<std::string, std::string>> members;
  members.emplace_back("ui/member0.js", TextBytes(1024, 1));
  const size_t chunk = 1024 * 1024;
  size_t filled = 1024;
  for (unsigned i = 0; filled < total; ++i) {
    const size_t size = std::min(chunk, total - filled);
    members.emplace_back("assets/blob" + std::to_string(i) + ".bin",
                         PatternBytes(size, i + 7));
    filled += size;
  }
  WriteZip((g_root / name).string(), members);
}

class BenchApp : public CefApp {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    registrar->AddCustomScheme("client", true, false, false, true, true, false);
  }

 private:
  IMPLEMENT_REFCOUNTING(BenchApp);
};

void ServeOne(benchmark::State& state, const std::string& url) {
  cef_layer::testing::LoadOptions options;
  int64_t peak_sum = 0;
  int64_t peak_max = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    g_peak.store(g_held.load());
    const int64_t before = g_held.load();
    const cef_layer::testing::LoadResult result =
        cef_layer::testing::LoadURL(url, options);
    const int64_t peak = g_peak.load() - before;
    if (result.status != 200 || result.body.size() != 1024) {
      state.SkipWithError(("not served: " + result.detail).c_str());
      break;
    }
    peak_sum += peak;
    peak_max = std::max(peak_max, peak);
    bytes += static_cast<int64_t>(result.body.size());
  }
  state.SetBytesProcessed(bytes);
  if (state.iterations() > 0) {
    state.counters["peak_heap_bytes"] = benchmark::Counter(
        static_cast<double>(peak_sum) / static_cast<double>(state.iterations()));
    state.counters["peak_heap_max"] = static_cast<double>(peak_max);
  }
}

void BM_ArchiveEntries(benchmark::State& state) {
  ServeOne(state, "client://zarvel/entries" + std::to_string(state.range(0)) +
                      ".zarvel/ui/member0.js");
}
BENCHMARK(BM_ArchiveEntries)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("entries")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ArchiveTotalSize(benchmark::State& state) {
  ServeOne(state, "client://zarvel/size" + std::to_string(state.range(0)) +
                      "mb.zarvel/ui/member0.js");
}
BENCHMARK(BM_ArchiveTotalSize)
    ->Arg(1)
    ->Arg(50)
    ->ArgName("megabytes")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_InternalFile(benchmark::State& state) {
  ServeOne(state, "client://internal/ui/member0.js");
}
BENCHMARK(BM_InternalFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char scratch_template[] = "/tmp/zarvel_bench_XXXXXX";
  if (!mkdtemp(scratch_template))
    return 1;
  g_root = scratch_template;
  fs::current_path(g_root);
  for (int entries : {10, 100, 1000})
    WriteEntriesArchive("entries" + std::to_string(entries) + ".zarvel", entries);
  WriteSizedArchive("size1mb.zarvel", 1024 * 1024);
  WriteSizedArchive("size50mb.zarvel", 50 * 1024 * 1024);
  fs::create_directories(g_root / "res" / "ui");
  {
    std::ofstream out(g_root / "res" / "ui" / "member0.js", std::ios::binary);
    out << TextBytes(1024, 1);
  }
  SetEnvironmentVariableA("CEF_ZARVEL_INTERNAL", (g_root / "res").c_str());
  for (const char* name : {"entries10.zarvel", "entries100.zarvel",
                           "entries1000.zarvel", "size1mb.zarvel",
                           "size50mb.zarvel"}) {
    fprintf(stderr, "%-20s %10ju bytes on disk\n", name,
            static_cast<uintmax_t>(fs::file_size(g_root / name)));
  }

  CefMainArgs args(argc, argv);
  CefSettings settings;
  settings.no_sandbox = true;
  settings.multi_threaded_message_loop = true;
  if (!CefInitialize(args, settings, new BenchApp(), nullptr)) {
    fprintf(stderr, "CefInitialize failed\n");
    return 1;
  }
  RegisterSchemeHandlerFactories();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  fprintf(stderr, "process peak RSS: %ld KiB\n", usage.ru_maxrss);

  CefShutdown();
  std::error_code ignored;
  fs::current_path("/");
  fs::remove_all(g_root, ignored);
  return 0;
}
