// Time and peak heap per request of the "client" scheme, through the
// runtime's scheme machinery (factory and handler on the IO thread, headers,
// body): one 1 KB member from tool archives of 10, 100, 1,000 and 10,000
// entries, on a later request (the archive unchanged since the one before)
// and on the first request after the archive changed on disk (its
// modification time is moved before every iteration, outside the timing);
// the same member read with bare minizip (open, locate, inflate); one 1 KB
// member from archives of 1 MB and 50 MB in total; one 1 KB internal file
// for comparison; the two readers alone (no thread hops); and the peak heap while one big member (default 500 MB,
// ZARVEL_BENCH_BIG_MB) and one zip bomb (default 1024 MB of zeros in about
// 1 MB, ZARVEL_BENCH_BOMB_MB) are served, their bodies counted, not kept.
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
#include <fcntl.h>
#include <malloc.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "schemes/resource_readers.h"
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

// One member of |megabytes| MiB: |zeros| gives a zip bomb (deflated zeros),
// otherwise incompressible bytes, stored.
void WriteBigArchive(const std::string& path, size_t megabytes, bool zeros) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(1);
  }
  zip_fileinfo info = {};
  zipOpenNewFileInZip64(zip, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr,
                        zeros ? Z_DEFLATED : 0, zeros ? 9 : 0, 1);
  for (size_t i = 0; i < megabytes; ++i) {
    const std::string chunk = zeros ? std::string(1 << 20, '\0')
                                    : PatternBytes(1 << 20, 100 + i);
    zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(chunk.size()));
  }
  zipCloseFileInZip(zip);
  zipClose(zip, nullptr);
}

size_t EnvMegabytes(const char* name, size_t fallback) {
  const char* value = getenv(name);
  return value && atoi(value) > 0 ? static_cast<size_t>(atoi(value)) : fallback;
}

size_t g_big_mb = 500;
size_t g_bomb_mb = 1024;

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

// Moves the file's modification time on by one second (the archive then
// counts as changed); the bytes stay.
void Touch(const std::string& path) {
  static long shift = 0;
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[1] = times[0];
  times[1].tv_sec += ++shift;
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ServeOne(benchmark::State& state,
              const std::string& url,
              int64_t expected_size = 1024,
              const std::string& touch = std::string()) {
  cef_layer::testing::LoadOptions options;
  options.keep_body = expected_size <= 1024 * 1024;
  options.timeout_ms = 600000;
  int64_t peak_sum = 0;
  int64_t peak_max = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!touch.empty()) {
      state.PauseTiming();
      Touch(touch);
      state.ResumeTiming();
    }
    g_peak.store(g_held.load());
    const int64_t before = g_held.load();
    const cef_layer::testing::LoadResult result =
        cef_layer::testing::LoadURL(url, options);
    const int64_t peak = g_peak.load() - before;
    if (result.status != 200 || result.body_size != expected_size) {
      state.SkipWithError(("not served: " + result.detail).c_str());
      break;
    }
    peak_sum += peak;
    peak_max = std::max(peak_max, peak);
    bytes += result.body_size;
  }
  state.SetBytesProcessed(bytes);
  if (state.iterations() > 0) {
    state.counters["peak_heap_bytes"] = benchmark::Counter(
        static_cast<double>(peak_sum) / static_cast<double>(state.iterations()));
    state.counters["peak_heap_max"] = static_cast<double>(peak_max);
  }
}

std::string EntriesArchive(int64_t entries) {
  return "entries" + std::to_string(entries) + ".zarvel";
}

// Later requests: the archive was served once before the timing starts.
void BM_ArchiveEntries(benchmark::State& state) {
  const std::string url =
      "client://zarvel/" + EntriesArchive(state.range(0)) + "/ui/member0.js";
  cef_layer::testing::LoadURL(url, cef_layer::testing::LoadOptions());
  ServeOne(state, url);
}
BENCHMARK(BM_ArchiveEntries)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("entries")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// First requests: the archive changed on disk before each.
void BM_ArchiveEntriesFirst(benchmark::State& state) {
  const std::string archive = EntriesArchive(state.range(0));
  ServeOne(state, "client://zarvel/" + archive + "/ui/member0.js", 1024,
           archive);
}
BENCHMARK(BM_ArchiveEntriesFirst)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("entries")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same member with bare minizip, no scheme machinery.
void BM_BareMinizip(benchmark::State& state) {
  const std::string archive = EntriesArchive(state.range(0));
  char buffer[4096];
  for (auto _ : state) {
    unzFile zip = unzOpen64(archive.c_str());
    int read = -1;
    if (zip && unzLocateFile(zip, "ui/member0.js", 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
      read = unzReadCurrentFile(zip, buffer, sizeof(buffer));
      unzCloseCurrentFile(zip);
    }
    if (zip)
      unzClose(zip);
    if (read != 1024) {
      state.SkipWithError("bare read failed");
      break;
    }
  }
}
BENCHMARK(BM_BareMinizip)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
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

// The readers alone, on the calling thread, without the scheme machinery's
// thread hops: a later read of the member, and the internal file.
void BM_ReadArchiveMember(benchmark::State& state) {
  const std::string archive = EntriesArchive(state.range(0));
  std::string body;
  ReadArchiveMemberForTesting(archive, "ui/member0.js", &body);
  for (auto _ : state) {
    body.clear();
    if (!ReadArchiveMemberForTesting(archive, "ui/member0.js", &body) ||
        body.size() != 1024) {
      state.SkipWithError("not read");
      break;
    }
  }
}
BENCHMARK(BM_ReadArchiveMember)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("entries")
    ->Unit(benchmark::kMicrosecond);

void BM_ReadInternalFile(benchmark::State& state) {
  const std::string path = (g_root / "res" / "ui" / "member0.js").string();
  std::string body;
  std::string mime_type;
  for (auto _ : state) {
    body.clear();
    if (!ReadInternalFile(path, &mime_type, &body) || body.size() != 1024) {
      state.SkipWithError("not read");
      break;
    }
  }
}
BENCHMARK(BM_ReadInternalFile)->Unit(benchmark::kMicrosecond);

// Peak heap while one big member, or a zip bomb, is served.
void BM_BigMember(benchmark::State& state) {
  ServeOne(state, "client://zarvel/big.zarvel/big.bin",
           static_cast<int64_t>(g_big_mb) << 20);
}
BENCHMARK(BM_BigMember)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipBomb(benchmark::State& state) {
  ServeOne(state, "client://zarvel/bomb.zarvel/big.bin",
           static_cast<int64_t>(g_bomb_mb) << 20);
}
BENCHMARK(BM_ZipBomb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char scratch_template[] = "/tmp/zarvel_bench_XXXXXX";
  if (!mkdtemp(scratch_template))
    return 1;
  g_root = scratch_template;
  fs::current_path(g_root);
  for (int entries : {10, 100, 1000, 10000})
    WriteEntriesArchive(EntriesArchive(entries), entries);
  g_big_mb = EnvMegabytes("ZARVEL_BENCH_BIG_MB", g_big_mb);
  g_bomb_mb = EnvMegabytes("ZARVEL_BENCH_BOMB_MB", g_bomb_mb);
  WriteBigArchive("big.zarvel", g_big_mb, false);
  WriteBigArchive("bomb.zarvel", g_bomb_mb, true);
  WriteSizedArchive("size1mb.zarvel", 1024 * 1024);
  WriteSizedArchive("size50mb.zarvel", 50 * 1024 * 1024);
  fs::create_directories(g_root / "res" / "ui");
  {
    std::ofstream out(g_root / "res" / "ui" / "member0.js", std::ios::binary);
    out << TextBytes(1024, 1);
  }
  SetEnvironmentVariableA("CEF_ZARVEL_INTERNAL", (g_root / "res").c_str());
  for (const char* name : {"entries10.zarvel", "entries100.zarvel",
                           "entries1000.zarvel", "entries10000.zarvel",
                           "size1mb.zarvel", "size50mb.zarvel", "big.zarvel",
                           "bomb.zarvel"}) {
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
