// schemes/zip_directory.h on its own: the central directory as ZIP readers
// find it, which entries open, and the one-entry streams that the
// runtime's own ZIP reader inflates.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "crafted_zip.h"
#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "schemes/zip_directory.h"
#include "test_schemes_fixtures.h"

namespace {

using namespace zarvel_scheme_tests;

// Binary mode keeps the archive's bytes exact, since text mode may translate line endings on some
// platforms and shift every offset. A file that can't be opened yields an empty string, which the
// directory read in the caller then has to reject.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// |bytes| must outlive the stream.
CefRefPtr<CefStreamReader> StreamOf(std::string& bytes) {
  // An empty string has no byte to point to, so the stream gets null with size 0. The "nothing"
  // row below takes this path.
  return CefStreamReader::CreateForData(bytes.empty() ? nullptr : &bytes[0],
                                        bytes.size());
}

bool ReadDirectory(std::string& bytes, ZipDirectory* directory) {
  return ReadZipDirectory(StreamOf(bytes), static_cast<int64>(bytes.size()),
                          directory);
}

// The checksum starts from 0 and covers the uncompressed bytes, so empty data gives 0, which is
// what the "ui/" entry is compared with.
uint32 Crc(const std::string& data) {
  return static_cast<uint32>(crc32(0,
                                   reinterpret_cast<const Bytef*>(data.data()),
                                   static_cast<uInt>(data.size())));
}

// A short text, a folder with no data, and a file of 70000 bytes. The last is larger than a 16-bit
// count can hold and than the 8192-byte buffer in Inflate, so reading it back takes at least nine
// calls.
const std::vector<ZipEntry> kEntries = {
    {"index.html", "<p>panel</p>"},
    {"ui/", ""},
    {"ui/App.js", PatternBytes(70000, 3)},
};

TEST(ZipDirectory, EveryEntryInDirectoryOrderWithItsRecord) {
  // Level 0 stores the data as it is (method 0) and the default level deflates it (method 8), so
  // both kinds of entry are covered.
  for (const int level : {0, Z_DEFAULT_COMPRESSION}) {
    SCOPED_TRACE(level);
    TempDir dir;
    WriteZip(dir.path() / "a.zarvel", kEntries, level);
    std::string bytes = ReadAll(dir.path() / "a.zarvel");
    ZipDirectory directory;
    ASSERT_TRUE(ReadDirectory(bytes, &directory));
    ASSERT_EQ(directory.entries.size(), kEntries.size());
    // Moves forward only at entries with data. "ui/App.js" is therefore checked against the end of
    // "index.html", as the empty "ui/" between them leaves the value alone.
    uint64 previous_end = 0;
    for (size_t i = 0; i < kEntries.size(); ++i) {
      const ZipDirectoryEntry& entry = directory.entries[i];
      SCOPED_TRACE(kEntries[i].name);
      EXPECT_EQ(directory.Name(entry), kEntries[i].name);
      EXPECT_EQ(entry.uncompressed_size, kEntries[i].data.size());
      EXPECT_EQ(entry.crc, Crc(kEntries[i].data));
      EXPECT_EQ(entry.method, level == 0 ? 0 : 8);
      if (level == 0) {
        EXPECT_EQ(entry.compressed_size, entry.uncompressed_size);
      }
      // Entries follow each other: each starts where the last one's data
      // ended, and ends inside the archive.
      EXPECT_GE(entry.local_header, previous_end);
      if (!kEntries[i].data.empty()) {
        EXPECT_TRUE(entry.opens);
        // The data follows a local header of 30 bytes, the name and any
        // extra field.
        EXPECT_GE(entry.data_end - entry.compressed_size,
                  entry.local_header + 30 + entry.name_length);
        EXPECT_LE(entry.data_end, bytes.size());
        previous_end = entry.data_end;
      }
    }
  }
}

TEST(ZipDirectory, BytesInFrontOfTheArchiveMoveEveryOffset) {
  TempDir dir;
  WriteZip(dir.path() / "a.zarvel", kEntries);
  std::string plain = ReadAll(dir.path() / "a.zarvel");
  // The offsets written inside the archive still count from its old start, so the reader has to
  // find the shift itself. An entry whose header was at 0 must now be reported at 4097.
  const std::string stub = PatternBytes(4097, 9);
  std::string prefixed = stub + plain;
  ZipDirectory without;
  ZipDirectory with;
  ASSERT_TRUE(ReadDirectory(plain, &without));
  ASSERT_TRUE(ReadDirectory(prefixed, &with));
  ASSERT_EQ(with.entries.size(), without.entries.size());
  EXPECT_EQ(with.names, without.names);
  for (size_t i = 0; i < with.entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(with.entries[i].local_header,
              without.entries[i].local_header + stub.size());
    EXPECT_EQ(with.entries[i].opens, without.entries[i].opens);
    // The end of the data is compared only for entries that open, while the header offset and the
    // verdict itself must match for every entry.
    if (with.entries[i].opens) {
      EXPECT_EQ(with.entries[i].data_end,
                without.entries[i].data_end + stub.size());
    }
  }
}

TEST(ZipDirectory, WithoutAnEndRecordThereIsNoDirectory) {
  TempDir dir;
  WriteZip(dir.path() / "a.zarvel", kEntries);
  const std::string archive = ReadAll(dir.path() / "a.zarvel");
  // The end record sits last and takes 22 bytes when the archive has no comment, so cutting 22
  // bytes removes exactly that record. Keeping the first half loses it too, along with whatever
  // else lies at the back.
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"nothing", ""},
      {"text", "this is no archive at all"},
      {"the end record cut off", archive.substr(0, archive.size() - 22)},
      {"only the first half", archive.substr(0, archive.size() / 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A copy, because the rows are const and the stream needs a mutable buffer that outlives it.
    std::string bytes = row.bytes;
    ZipDirectory directory;
    EXPECT_FALSE(ReadDirectory(bytes, &directory));
  }
}

TEST(ZipDirectory, AnEntryOpensOnlyWhenTheArchiveCanBackItsClaims) {
  const std::string content = PatternBytes(3000, 5);
  struct Row {
    const char* what;
    bool deflate;
    uint64_t declared_uncompressed;  // ~0: the truth
    uint64_t declared_compressed;
    uint16_t flag;
    bool opens;
  };
  const uint64_t truth = ~0ull;
  // The real compressed size sets the two ratio rows on either side of the limit: a claim of
  // exactly this size times kMaxDeflateRatio still opens, and one byte more does not. For stored
  // data there is no ratio to allow for, so a claim of 3001 for 3000 bytes is already refused.
  const uint64_t deflated = crafted_zip::Deflate(content).size();
  const Row rows[] = {
      {"honest deflated", true, truth, truth, 0, true},
      {"honest stored", false, truth, truth, 0, true},
      {"deflated at the ratio limit", true, deflated * kMaxDeflateRatio, truth,
       0, true},
      {"deflated past the ratio limit", true, deflated * kMaxDeflateRatio + 1,
       truth, 0, false},
      {"stored, longer than its data", false, content.size() + 1, truth, 0,
       false},
      {"data past the archive's end", true, truth, 1ull << 40, 0, false},
      {"encrypted", true, truth, truth, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    crafted_zip::Member member;
    member.name = "m.bin";
    member.content = content;
    member.deflate = row.deflate;
    member.declared_uncompressed = row.declared_uncompressed;
    member.declared_compressed = row.declared_compressed;
    member.flag = row.flag;
    crafted_zip::Member neighbour;
    neighbour.name = "after.txt";
    neighbour.content = "still here";
    std::string bytes = crafted_zip::Archive({member, neighbour});
    ZipDirectory directory;
    // A false claim in one entry must not fail the whole directory: the read succeeds and both
    // entries are listed, the bad one with opens unset.
    ASSERT_TRUE(ReadDirectory(bytes, &directory));
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(directory.entries[0].opens, row.opens);
    // Decided for each entry on its own.
    EXPECT_TRUE(directory.entries[1].opens);
  }
}

// What the runtime's ZIP reader finds in |stream|: each file's name and
// inflated bytes.
std::vector<std::pair<std::string, std::string>> Inflate(
    CefRefPtr<CefStreamReader> stream) {
  std::vector<std::pair<std::string, std::string>> files;
  CefRefPtr<CefZipReader> reader = CefZipReader::Create(stream);
  // With no reader or no first file the result is empty, which the caller's check for exactly one
  // file reports.
  if (!reader || !reader->MoveToFirstFile())
    return files;
  do {
    std::string data;
    if (reader->OpenFile(CefString())) {
      char buffer[8192];
      int count;
      // Zero ends the file and a negative count is an error. Both stop the loop, so a failed read
      // shows up as data that is too short.
      while ((count = reader->ReadFile(buffer, sizeof(buffer))) > 0)
        data.append(buffer, static_cast<size_t>(count));
      reader->CloseFile();
    }
    // The name belongs to the reader's current file, so it is taken before moving on. A file that
    // would not open is still listed, with empty data.
    files.emplace_back(reader->GetFileName().ToString(), data);
  } while (reader->MoveToNextFile());
  return files;
}

TEST(SingleEntryStream, TheRuntimesReaderSeesThatEntryAlone) {
  for (const int level : {0, Z_DEFAULT_COMPRESSION}) {
    SCOPED_TRACE(level);
    TempDir dir;
    WriteZip(dir.path() / "a.zarvel", kEntries, level);
    // The 13 bytes in front make the stored offsets wrong by 13, so the single stream is right
    // only if it is built from the corrected ones.
    std::string bytes = "leading bytes" + ReadAll(dir.path() / "a.zarvel");
    ZipDirectory directory;
    ASSERT_TRUE(ReadDirectory(bytes, &directory));
    for (size_t i = 0; i < kEntries.size(); ++i) {
      if (kEntries[i].data.empty())
        continue;
      SCOPED_TRACE(kEntries[i].name);
      CefRefPtr<CefStreamReader> single = CreateSingleEntryStream(
          StreamOf(bytes), static_cast<int64>(bytes.size()),
          directory.entries[i], directory.Name(directory.entries[i]));
      ASSERT_TRUE(single);
      const auto files = Inflate(single);
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].first, kEntries[i].name);
      // Compared as a bool so that a mismatch doesn't print 70000 binary bytes.
      EXPECT_TRUE(files[0].second == kEntries[i].data);
    }
  }
}

TEST(SingleEntryStream, AnEntryOutsideTheArchiveGivesNoStream) {
  TempDir dir;
  WriteZip(dir.path() / "a.zarvel", kEntries);
  std::string bytes = ReadAll(dir.path() / "a.zarvel");
  ZipDirectory directory;
  ASSERT_TRUE(ReadDirectory(bytes, &directory));
  // A copy of a valid entry with only its header offset changed, to 10 bytes past the end, where
  // there is no local header to read.
  ZipDirectoryEntry entry = directory.entries[0];
  entry.local_header = bytes.size() + 10;
  EXPECT_FALSE(CreateSingleEntryStream(
      StreamOf(bytes), static_cast<int64>(bytes.size()), entry, "x"));
}

}  // namespace
