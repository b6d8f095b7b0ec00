// Tool archives through the process's archive index: what a request sees
// when archives change on disk, duplicates and the stop rule, streaming of
// large members, members that lie about their size, decoded paths, and
// many threads at once. The handler is driven directly (no runtime runs in
// this binary, so its blocking work runs on the calling thread).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "include/cef_stream.h"
#include "include/wrapper/cef_zip_archive.h"
#include "crafted_zip.h"
#include "schemes/archive_index.h"
#include "schemes/zip_directory.h"
#include "test_schemes_fixtures.h"

namespace zarvel_scheme_tests {
namespace {

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

void Put32At(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Rewrites the uncompressed size that the local header and the directory
// record of |name| declare.
void DeclareSize(const fs::path& path, const std::string& name,
                 uint32_t size) {
  std::string bytes = ReadFileBytes(path);
  const std::string local = std::string("PK\3\4");
  const std::string central = std::string("PK\1\2");
  int patched = 0;
  for (size_t at = bytes.find(local); at != std::string::npos;
       at = bytes.find(local, at + 1)) {
    if (bytes.compare(at + 30, name.size(), name) == 0) {
      Put32At(&bytes, at + 22, size);
      ++patched;
    }
  }
  for (size_t at = bytes.find(central); at != std::string::npos;
       at = bytes.find(central, at + 1)) {
    if (bytes.compare(at + 46, name.size(), name) == 0) {
      Put32At(&bytes, at + 24, size);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2) << name;
  WriteBytes(path, bytes);
}

// Replaces the first occurrence of |from| in the file with |to| (same
// length): damages a stored member's bytes behind its checksum.
void ReplaceBytes(const fs::path& path, const std::string& from,
                  const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = ReadFileBytes(path);
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
  WriteBytes(path, bytes);
}

// Adds an entry flagged as encrypted, which cannot be opened without a
// password.
void WriteZipWithEncryptedEntry(const fs::path& path,
                                const std::vector<ZipEntry>& before,
                                const std::string& encrypted_name,
                                const std::vector<ZipEntry>& after) {
  zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  auto plain = [&](const ZipEntry& entry) {
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0,
                                    nullptr, 0, nullptr, 0, 0, 0),
              ZIP_OK);
    if (!entry.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(),
                                    static_cast<unsigned>(entry.data.size())),
                ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  };
  for (const ZipEntry& entry : before)
    plain(entry);
  zip_fileinfo info = {};
  const std::string sealed = "twelve bytes" "sealed body";
  ASSERT_EQ(zipOpenNewFileInZip4_64(zip, encrypted_name.c_str(), &info,
                                    nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                    -MAX_WBITS, DEF_MEM_LEVEL,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1, 0),
            ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zip, sealed.data(),
                                static_cast<unsigned>(sealed.size())),
            ZIP_OK);
  ASSERT_EQ(zipCloseFileInZipRaw64(zip, 11, 0x12345678), ZIP_OK);
  for (const ZipEntry& entry : after)
    plain(entry);
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

Answer Serve(const std::string& path, int chunk_size = 65536) {
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  return Drive(
      handler,
      [&](CefRefPtr<CefCallback> callback) {
        return handler->ServeFromArchive(path, callback);
      },
      chunk_size);
}

Answer ServeInternal(const std::string& path) {
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
    return handler->ServeFromInternalFolder(path, callback);
  });
}

// What the runtime's whole-archive reading makes of |member|: its bytes,
// or nothing.
std::optional<std::string> WholeReading(const fs::path& archive,
                                        const std::string& member) {
  CefRefPtr<CefZipArchive> loaded(new CefZipArchive());
  loaded->Load(CefStreamReader::CreateForFile(archive.string()), CefString(),
               false);
  CefRefPtr<CefZipArchive::File> file = loaded->GetFile(member);
  if (!file)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(file->GetData()),
                     file->GetDataSize());
}

class ArchiveIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearArchiveIndexCacheForTesting();
    cwd_.emplace(dir_.path());
  }
  void TearDown() override { ClearArchiveIndexCacheForTesting(); }

  void ExpectServed(const std::string& path, const std::string& body) {
    SCOPED_TRACE(path);
    const Answer answer = Serve(path);
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, body);
    EXPECT_EQ(answer.length, static_cast<int64>(body.size()));
  }
  void ExpectNotFound(const std::string& path, const std::string& name) {
    SCOPED_TRACE(path);
    const Answer answer = Serve(path);
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, NotFoundPage(name));
  }

  TempDir dir_;
  std::optional<ScopedCwd> cwd_;
};

// --- The cache follows the archive on disk ---------------------------------

TEST_F(ArchiveIndexTest, LaterRequestsUseTheIndexReadOnce) {
  WriteZip(dir_.path() / "Tool.zarvel",
           {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const uint64 reads = GetArchiveIndexCacheStatsForTesting().reads;
  ExpectServed("//zarvel/Tool.zarvel/a.txt", "alpha");
  ExpectServed("//zarvel/Tool.zarvel/B.TXT", "beta");
  ExpectNotFound("//zarvel/Tool.zarvel/c.txt", "Tool.zarvel/c.txt");
  ExpectServed("//zarvel/Tool.zarvel/a.txt", "alpha");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().reads, reads + 1);
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().archives, 1u);
}

TEST_F(ArchiveIndexTest, AReplacedArchiveIsReadAfresh) {
  const fs::path archive = dir_.path() / "Tool.zarvel";
  const fs::path staged = dir_.path() / "staged.tmp";
  struct Row {
    const char* how;
    std::function<void(const std::string& content)> replace;
  };
  // The new content always has the size of the old, and the file keeps
  // its modification time: only the change time or the file id differ.
  const Row rows[] = {
      {"rewritten in place",
       [&](const std::string& content) {
         const auto modified = fs::last_write_time(archive);
         WriteZip(archive, {{"v.txt", content}}, 0);
         fs::last_write_time(archive, modified);
       }},
      {"renamed over",
       [&](const std::string& content) {
         const auto modified = fs::last_write_time(archive);
         WriteZip(staged, {{"v.txt", content}}, 0);
         fs::last_write_time(staged, modified);
         fs::rename(staged, archive);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    WriteZip(archive, {{"v.txt", "one"}}, 0);
    ExpectServed("//zarvel/Tool.zarvel/v.txt", "one");
    const uintmax_t size = fs::file_size(archive);
    row.replace("two");
    ASSERT_EQ(fs::file_size(archive), size);
    ExpectServed("//zarvel/Tool.zarvel/v.txt", "two");
  }
  // A different size, and another member list.
  WriteZip(archive, {{"w.txt", "three!"}});
  ExpectNotFound("//zarvel/Tool.zarvel/v.txt", "Tool.zarvel/v.txt");
  ExpectServed("//zarvel/Tool.zarvel/w.txt", "three!");
}

TEST_F(ArchiveIndexTest, ADeletedArchiveIsNotFound) {
  WriteZip(dir_.path() / "Tool.zarvel", {{"a.txt", "alpha"}});
  ExpectServed("//zarvel/Tool.zarvel/a.txt", "alpha");
  fs::remove(dir_.path() / "Tool.zarvel");
  ExpectNotFound("//zarvel/Tool.zarvel/a.txt", "Tool.zarvel/a.txt");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().archives, 0u);
  // A folder of that name is no archive either.
  fs::create_directories(dir_.path() / "Tool.zarvel");
  ExpectNotFound("//zarvel/Tool.zarvel/a.txt", "Tool.zarvel/a.txt");
}

TEST_F(ArchiveIndexTest, ArchivesWithTheSameMemberNamesStayApart) {
  WriteZip(dir_.path() / "One.zarvel", {{"index.html", "one"}});
  WriteZip(dir_.path() / "sub" / "One.zarvel", {{"index.html", "sub one"}});
  WriteZip(dir_.path() / "Two.zarvel", {{"INDEX.html", "two"}});
  for (int round = 0; round < 2; ++round) {
    ExpectServed("//zarvel/One.zarvel/index.html", "one");
    ExpectServed("//zarvel/Two.zarvel/index.html", "two");
    ExpectServed("//zarvel/sub/One.zarvel/index.html", "sub one");
    ExpectServed("//zarvel/" + (dir_.path() / "One.zarvel").string() +
                     "/index.html",
                 "one");
  }
}

TEST_F(ArchiveIndexTest, TheCacheIsBoundedAndDropsTheLeastRecentlyUsed) {
  SetArchiveIndexCacheLimitsForTesting(2, 1u << 20);
  for (const char* name : {"A", "B", "C"})
    WriteZip(dir_.path() / (std::string(name) + ".zarvel"), {{"x", name}});
  ExpectServed("//zarvel/A.zarvel/x", "A");
  ExpectServed("//zarvel/B.zarvel/x", "B");
  ExpectServed("//zarvel/A.zarvel/x", "A");  // B is now the oldest
  ExpectServed("//zarvel/C.zarvel/x", "C");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().archives, 2u);
  uint64 reads = GetArchiveIndexCacheStatsForTesting().reads;
  ExpectServed("//zarvel/A.zarvel/x", "A");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().reads, reads);
  ExpectServed("//zarvel/B.zarvel/x", "B");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().reads, reads + 1);

  // An index bigger than the memory allowed is used, but not kept.
  SetArchiveIndexCacheLimitsForTesting(2, 16);
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().archives, 0u);
  reads = GetArchiveIndexCacheStatsForTesting().reads;
  ExpectServed("//zarvel/A.zarvel/x", "A");
  ExpectServed("//zarvel/A.zarvel/x", "A");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().reads, reads + 2);
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().archives, 0u);
  SetArchiveIndexCacheLimitsForTesting(32, 32u << 20);
}

// The byte bound holds what an index really takes: every member's name and
// record, counted from the buffers that hold them.
TEST_F(ArchiveIndexTest, AnIndexCountsTheBytesItHolds) {
  std::vector<ZipEntry> entries;
  const size_t kMembers = 2000;
  const std::string tail(180, 'n');
  for (size_t i = 0; i < kMembers; ++i)
    entries.push_back({"m/" + std::to_string(i) + tail, "x"});
  WriteZip(dir_.path() / "Many.zarvel", entries, 0);
  ExpectServed("//zarvel/Many.zarvel/m/1999" + tail, "x");
  const size_t held = GetArchiveIndexCacheStatsForTesting().memory;
  EXPECT_GE(held, kMembers * (tail.size() + sizeof(IndexedMember)));
  EXPECT_LE(held, 2 * kMembers * (2 * (tail.size() + 6) + sizeof(IndexedMember)));
  // Below its size the bound keeps nothing, and the member is still served.
  SetArchiveIndexCacheLimitsForTesting(32, held - 1);
  ExpectServed("//zarvel/Many.zarvel/m/7" + tail, "x");
  EXPECT_EQ(GetArchiveIndexCacheStatsForTesting().memory, 0u);
  SetArchiveIndexCacheLimitsForTesting(32, 32u << 20);
}

// --- The index shows what a whole reading shows ----------------------------

// Duplicates and damage are decided as a whole reading decides them. An
// encrypted entry is where a whole reading stops; the index leaves out that
// entry alone, so the members after it are still served.
TEST_F(ArchiveIndexTest, DuplicatesAndDamageMatchAWholeReading) {
  const fs::path archive = dir_.path() / "Tool.zarvel";
  WriteZipWithEncryptedEntry(
      archive,
      {{"Readme.txt", "first"},
       {"README.TXT", "second"},
       {"empty.txt", ""},
       {"folder/", ""},
       {"dup.txt", "damaged-first-copy"},
       {"DUP.TXT", "intact second copy"},
       {"big.bin", PatternBytes(300000, 7)}},
      "locked.txt", {{"after.txt", "after the locked entry"}});
  ReplaceBytes(archive, "damaged-first-copy", "DAMAGED-FIRST-COPY");
  const char* members[] = {"readme.txt", "README.txt", "empty.txt", "folder/",
                           "folder", "dup.txt", "Dup.Txt", "big.bin",
                           "locked.txt", "after.txt", "missing"};
  for (int round = 0; round < 2; ++round) {
    for (const char* member : members) {
      SCOPED_TRACE(member);
      const std::optional<std::string> expected =
          std::string(member) == "after.txt"
              ? std::optional<std::string>("after the locked entry")
              : WholeReading(archive, member);
      const std::string path = std::string("//zarvel/Tool.zarvel/") + member;
      if (expected)
        ExpectServed(path, *expected);
      else
        ExpectNotFound(path, std::string("Tool.zarvel/") + member);
    }
  }
  // The table above is no tautology: these are what the rules give.
  EXPECT_EQ(WholeReading(archive, "readme.txt"), std::string("first"));
  EXPECT_EQ(WholeReading(archive, "dup.txt"), std::string("intact second copy"));
  EXPECT_EQ(WholeReading(archive, "after.txt"), std::nullopt);
  EXPECT_EQ(WholeReading(archive, "locked.txt"), std::nullopt);
}

TEST_F(ArchiveIndexTest, ALocalHeaderAtOddsWithTheDirectoryIsLeftOutAlone) {
  const fs::path archive = dir_.path() / "Odd.zarvel";
  WriteZip(archive, {{"first.txt", "first"},
                     {"odd.txt", "odd"},
                     {"later.txt", "later"}},
           0);
  // The local header of odd.txt claims another checksum.
  std::string bytes = ReadFileBytes(archive);
  const size_t at = bytes.find(std::string("PK\3\4", 4), 1);
  ASSERT_EQ(bytes.compare(at + 30, 7, "odd.txt"), 0);
  bytes[at + 14] = static_cast<char>(bytes[at + 14] ^ 0x55);
  WriteBytes(archive, bytes);
  ExpectServed("//zarvel/Odd.zarvel/first.txt", "first");
  ExpectNotFound("//zarvel/Odd.zarvel/odd.txt", "Odd.zarvel/odd.txt");
  ExpectServed("//zarvel/Odd.zarvel/later.txt", "later");
}

// ZIP64 records, as Info-ZIP's "zip -fz" and Python's zipfile write them
// even for small members: served with their true sizes.
TEST_F(ArchiveIndexTest, Zip64MembersAreServed) {
  WriteBytes(dir_.path() / "src" / "ui" / "a.js", "zip64 member a");
  WriteBytes(dir_.path() / "src" / "b.txt", PatternBytes(1500000, 4));
  const std::string info_zip = "cd '" + (dir_.path() / "src").string() +
                               "' && zip -q -fz -r ../InfoZip.zarvel ui b.txt";
  const std::string python =
      "/usr/bin/python3 -c \"import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  for n in ('ui/a.js', 'b.txt'):\n"
      "    with z.open(n, 'w', force_zip64=True) as f:\n"
      "      f.write(open(sys.argv[2] + '/' + n, 'rb').read())\" '" +
      (dir_.path() / "Python.zarvel").string() + "' '" +
      (dir_.path() / "src").string() + "'";
  const std::string b = ReadFileBytes(dir_.path() / "src" / "b.txt");
  for (const auto& maker : {std::make_pair("InfoZip.zarvel", info_zip),
                            std::make_pair("Python.zarvel", python)}) {
    SCOPED_TRACE(maker.first);
    if (std::system(maker.second.c_str()) != 0) {
      ADD_FAILURE() << "could not write " << maker.first;
      continue;
    }
    const std::string archive = std::string("//zarvel/") + maker.first;
    ExpectServed(archive + "/ui/a.js", "zip64 member a");
    ExpectServed(archive + "/b.txt", b);
  }
}

// --- Large members and members that lie ----------------------------------

TEST_F(ArchiveIndexTest, ALargeMemberIsStreamedInChunks) {
  const std::string big = PatternBytes(3 * 1024 * 1024 + 12345, 3);
  WriteZip(dir_.path() / "Tool.zarvel",
           {{"small.txt", "small"}, {"big.bin", big}, {"after.txt", "x"}});
  const Answer answer = Serve("//zarvel/Tool.zarvel/big.bin", 65536);
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.length, static_cast<int64>(big.size()));
  EXPECT_TRUE(answer.body == big);
  ASSERT_GT(answer.chunks.size(), 1u);
  for (int chunk : answer.chunks)
    EXPECT_LE(chunk, ZarvelClientSchemeHandler::kStreamChunkSize);
  EXPECT_EQ(answer.final_bytes_read, 0);
  // Read with smaller wants, the same bytes arrive.
  EXPECT_TRUE(Serve("//zarvel/Tool.zarvel/big.bin", 10000).body == big);
}

TEST_F(ArchiveIndexTest, AHighlyCompressedMemberIsServedWhole) {
  const std::string zeros(20 * 1024 * 1024, '\0');
  WriteZip(dir_.path() / "Tool.zarvel", {{"zeros.bin", zeros}});
  ASSERT_LT(fs::file_size(dir_.path() / "Tool.zarvel"), 200000u);
  const Answer answer = Serve("//zarvel/Tool.zarvel/zeros.bin");
  EXPECT_EQ(answer.length, static_cast<int64>(zeros.size()));
  EXPECT_TRUE(answer.body == zeros);
}

// A member whose bytes do not match its declared size never ends like a
// whole one: below the streaming limit it is not found (nothing was sent
// yet); above it the response stops and the runtime's callback is
// cancelled, so the page sees a failed load, not a short file.
TEST_F(ArchiveIndexTest, AMemberThatLiesAboutItsSizeIsCutOff) {
  const int64 limit = ZarvelClientSchemeHandler::kWholeMemberLimit;
  struct Row {
    const char* what;
    size_t actual;
    uint32_t declared;
    bool streamed;
  };
  const Row rows[] = {
      {"small, inflates past its size", 5000, 1000, false},
      {"small, ends short", 1000, 5000, false},
      {"large, inflates past its size", 4 * limit, 2 * limit, true},
      {"large, ends short", 2 * limit, 3 * limit, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearArchiveIndexCacheForTesting();
    const fs::path archive = dir_.path() / "Liar.zarvel";
    // Incompressible bytes: each claim stays one the data could back.
    WriteZip(archive, {{"liar.bin", PatternBytes(row.actual, 5)},
                       {"ok.txt", "fine"}});
    DeclareSize(archive, "liar.bin", row.declared);
    ExpectServed("//zarvel/Liar.zarvel/ok.txt", "fine");
    if (!row.streamed) {
      ExpectNotFound("//zarvel/Liar.zarvel/liar.bin", "Liar.zarvel/liar.bin");
      continue;
    }
    CefRefPtr<ZarvelClientSchemeHandler> handler =
        new ZarvelClientSchemeHandler();
    CefRefPtr<RecordingCallback> start = new RecordingCallback();
    ASSERT_TRUE(handler->ServeFromArchive("//zarvel/Liar.zarvel/liar.bin",
                                          start.get()));
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = 0;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(length, static_cast<int64>(row.declared));
    std::vector<char> buffer(65536);
    CefRefPtr<RecordingCallback> reads = new RecordingCallback();
    size_t delivered = 0;
    int bytes_read = 0;
    while (handler->ReadResponse(buffer.data(), 65536, bytes_read,
                                 reads.get())) {
      ASSERT_GT(bytes_read, 0);
      delivered += static_cast<size_t>(bytes_read);
    }
    EXPECT_LT(delivered, row.declared);
    EXPECT_EQ(reads->cancelled, 1);
  }
}

// --- Claims the archive cannot hold -----------------------------------------

// Sizes and offsets in an archive are claims. A member whose claims its
// archive cannot back is refused on its own before anything is sized from
// it (a 1 TiB claim in a 300-byte archive once sized a buffer); the members
// around it are served.
TEST_F(ArchiveIndexTest, ClaimsTheArchiveCannotBackAreRefusedAlone) {
  const uint64_t kTiB = 1ull << 40;
  crafted_zip::Member liar;
  liar.name = "liar.bin";
  liar.content = "a member of a few bytes";
  struct Row {
    const char* what;
    std::function<void(crafted_zip::Member*)> lie;
  };
  const Row rows[] = {
      {"deflated, claims 1 TiB",
       [&](crafted_zip::Member* m) { m->declared_uncompressed = kTiB; }},
      {"deflated, claims 2^62",
       [](crafted_zip::Member* m) { m->declared_uncompressed = 1ull << 62; }},
      {"deflated, claims 2^64 - 2",
       [](crafted_zip::Member* m) { m->declared_uncompressed = ~1ull; }},
      {"deflated, claims just past what deflate can give",
       [](crafted_zip::Member* m) {
         m->declared_uncompressed =
             kMaxDeflateRatio * crafted_zip::Deflate(m->content).size() + 1;
       }},
      {"stored, claims more than its data",
       [](crafted_zip::Member* m) {
         m->deflate = false;
         m->declared_uncompressed = m->content.size() + 1;
       }},
      {"data claimed to run past the archive's end",
       [&](crafted_zip::Member* m) { m->declared_compressed = kTiB; }},
      {"local header claimed past the archive's end",
       [&](crafted_zip::Member* m) { m->declared_offset = kTiB; }},
      {"encrypted", [](crafted_zip::Member* m) { m->flag = 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearArchiveIndexCacheForTesting();
    crafted_zip::Member lying = liar;
    row.lie(&lying);
    crafted_zip::Member before, after;
    before.name = "before.txt";
    before.content = "served before the liar";
    after.name = "after.txt";
    after.content = "served after the liar";
    const std::string bytes = crafted_zip::Archive({before, lying, after});
    ASSERT_LT(bytes.size(), 700u);
    WriteBytes(dir_.path() / "Tiny.zarvel", bytes);
    ExpectNotFound("//zarvel/Tiny.zarvel/liar.bin", "Tiny.zarvel/liar.bin");
    ExpectServed("//zarvel/Tiny.zarvel/before.txt", before.content);
    ExpectServed("//zarvel/Tiny.zarvel/after.txt", after.content);
  }
  // The same member told truthfully is served: the rows fail on their lie.
  WriteBytes(dir_.path() / "Tiny.zarvel", crafted_zip::Archive({liar}));
  ClearArchiveIndexCacheForTesting();
  ExpectServed("//zarvel/Tiny.zarvel/liar.bin", liar.content);
}

// --- Decoded paths ---------------------------------------------------------

TEST_F(ArchiveIndexTest, PathsAreDecodedAndCheckedAfterDecoding) {
  WriteZip(dir_.path() / "My Tools" / "Tool Kit.zarvel",
           {{"ui/a b.js", "a b"}, {"100%.txt", "percent"}});
  WriteZip(dir_.path() / "x.zarvel", {{"index.html", "x"}});
  const fs::path internal = dir_.path() / "res";
  WriteBytes(internal / "my panel" / "main page.html", "main page");
  WriteBytes(internal / "notes.txt", "notes");
  WriteBytes(dir_.path() / "secret.txt", "outside the folder");
  ScopedEnv folder("CEF_ZARVEL_INTERNAL", internal.string());
  const std::string r = internal.string();

  const std::string kit = "//zarvel/My%20Tools/Tool%20Kit.zarvel/";
  const Answer js = Serve(kit + "ui/a%20b.js");
  EXPECT_EQ(js.body, "a b");
  EXPECT_EQ(js.mime_type, "application/javascript");
  ExpectServed(kit + "ui%2Fa%20b.js", "a b");  // inside the archive only
  ExpectServed(kit + "100%25.txt", "percent");
  ExpectServed(kit + "100%.txt", "percent");
  ExpectNotFound(kit + "a%00b", "My%20Tools/Tool%20Kit.zarvel/a%00b");
  ExpectNotFound("//zarvel/x%00.zarvel/index.html", "x%00.zarvel/index.html");
  ExpectNotFound("//zarvel/My%2520Tools/Tool%2520Kit.zarvel/100%25.txt",
                 "My%2520Tools/Tool%2520Kit.zarvel/100%25.txt");

  const struct {
    const char* path;
    const char* body;  // null: not found, naming the path as spelled
  } rows[] = {
      {"//internal/my%20panel/main%20page.html", "main page"},
      {"//internal/my%20panel%2Fmain%20page.html", "main page"},
      {"//internal/notes%2Etxt", "notes"},
      {"//internal/%2E%2E/secret.txt", nullptr},
      {"//internal/%2e%2e%2fsecret.txt", nullptr},
      {"//internal/my%20panel/%2e%2e%2f%2e%2e%2fsecret.txt", nullptr},
      {"//internal/my%20panel%2F..%2F..%2Fsecret.txt", nullptr},
      {"//internal/x%5C..%5C..%5Csecret.txt", nullptr},
      {"//internal/.%2E%20/secret.txt", nullptr},
      {"//internal/notes.txt%00.html", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Answer answer = ServeInternal(row.path);
    ASSERT_TRUE(answer.handled);
    if (row.body) {
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.body, row.body);
    } else {
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.body,
                NotFoundPage(r + "/" + std::string(row.path).substr(11)));
    }
  }
}

// --- Many threads ----------------------------------------------------------

TEST_F(ArchiveIndexTest, ConcurrentRequestsToOneArchiveAllGetTheirMember) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back({"m" + std::to_string(i) + ".txt",
                       "member " + std::to_string(i)});
  const std::string big = PatternBytes(1536 * 1024, 9);
  entries.push_back({"big.bin", big});
  WriteZip(dir_.path() / "Tool.zarvel", entries);

  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t]() {
      for (int n = 0; n < 40; ++n) {
        const int i = (t * 37 + n * 11) % 200;
        const Answer answer = Serve("//zarvel/Tool.zarvel/M" +
                                    std::to_string(i) + ".TXT");
        if (answer.body != "member " + std::to_string(i))
          ++wrong;
        if (n % 10 == t && !(Serve("//zarvel/Tool.zarvel/big.bin").body == big))
          ++wrong;
      }
    });
  }
  // Meanwhile the cache keeps being emptied, so indexes are read again
  // while others are in use.
  std::thread clearer([&]() {
    while (!done) {
      ClearArchiveIndexCacheForTesting();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (std::thread& thread : threads)
    thread.join();
  done = true;
  clearer.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zarvel_scheme_tests
