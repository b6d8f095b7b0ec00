// Streams, CefZipReader and CefZipArchive of the CEF layer. Archives are
// written at test time with minizip's writer; encrypted entries are made by
// a small encoder below, and checked against one archive made by Info-ZIP
// (fixtures/zip/encrypted.zip in this folder, made by make_encrypted_zip.sh).
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <minizip/zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "include/wrapper/cef_zip_archive.h"

namespace fs = std::filesystem;

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies by the string's length, so embedded NULs survive.
Bytes ToBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

std::string ToStr(const unsigned char* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// ---------------------------------------------------------------------------
// Traditional PKWARE encryption, written independently of the layer's
// decoder (own CRC table) so that the two do not share a mistake.

class TestCipher {
 public:
  // Mixes the password into the three keys. The state then moves on with every byte processed, so
  // one object serves one entry from its first header byte on; another entry or another attempt
  // needs a fresh one.
  explicit TestCipher(const std::string& password) {
    for (unsigned char c : password)
      Update(c);
  }

  unsigned char Encrypt(unsigned char plain) {
    // The key byte is taken before the state moves on, and the state is fed the plain byte.
    // Decrypt does the same, which keeps both directions in step.
    const unsigned char c = plain ^ KeyByte();
    Update(plain);
    return c;
  }

  unsigned char Decrypt(unsigned char cipher) {
    const unsigned char p = cipher ^ KeyByte();
    Update(p);
    return p;
  }

 private:
  // Table for the reflected CRC-32 polynomial, built on the first call and shared by all ciphers.
  // Entry 1, for example, comes out as 0x77073096.
  static const std::array<uint32_t, 256>& Table() {
    static const std::array<uint32_t, 256> table = [] {
      std::array<uint32_t, 256> t{};
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
          c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
      }
      return t;
    }();
    return table;
  }

  // One table step, without the inversion before and after that zlib's crc32 adds. The cipher
  // needs this raw form, so crc32 can't simply stand in for it.
  static uint32_t Crc(uint32_t crc, unsigned char b) {
    return Table()[(crc ^ b) & 0xff] ^ (crc >> 8);
  }

  // Derives the next stream byte from the low 16 bits of k2_ without changing any key. With the
  // starting value 0x34567890, t is 0x7892, and bits 8 to 15 of 0x7892 * 0x7893 give 0xAB. The
  // product of two 16-bit numbers fits in 32 bits.
  unsigned char KeyByte() const {
    const uint32_t t = (k2_ | 2u) & 0xffffu;
    return static_cast<unsigned char>((t * (t ^ 1u)) >> 8);
  }

  // The order matters: k1_ uses the k0_ just computed, and k2_ uses the top byte of the new k1_.
  // The additions and the multiplication wrap modulo 2^32 as the cipher requires.
  void Update(unsigned char p) {
    k0_ = Crc(k0_, p);
    k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1u;
    k2_ = Crc(k2_, static_cast<unsigned char>(k1_ >> 24));
  }

  // The starting values of the three keys are fixed by the encryption scheme. Any other value
  // would yield archives that no reader can open.
  uint32_t k0_ = 0x12345678u;
  uint32_t k1_ = 0x23456789u;
  uint32_t k2_ = 0x34567890u;
};

uint32_t Crc32(const std::string& data) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uInt>(data.size())));
}

std::string RawDeflate(const std::string& data) {
  z_stream s{};
  // Negative window bits ask zlib for a bare deflate stream, without the zlib header and checksum,
  // which is how ZIP stores deflated data.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives the worst-case size, so the single call with Z_FINISH below can end the
  // stream. The buffer is trimmed to the bytes really written afterwards.
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The 12-byte header that starts an encrypted entry; its last byte is the
// top byte of the CRC (no data descriptor is written here).
std::string CryptHeader(uint32_t crc, unsigned seed) {
  // The first eleven bytes are filler computed from the seed, not random, so archives are the same
  // on every run and a test can rebuild a header. Seed 1 starts with 0x2c, then 0x8d.
  std::string header(12, '\0');
  for (int i = 0; i < 11; ++i)
    header[i] = static_cast<char>((seed * 31u + i * 97u + 13u) & 0xff);
  header[11] = static_cast<char>(crc >> 24);
  return header;
}

// ---------------------------------------------------------------------------
// Archive writer.

struct Entry {
  // One archive member to be written. The name is used as it stands, so a trailing slash makes a
  // folder entry.
  std::string name;
  std::string data;
  // Z_DEFLATED to compress, 0 to store the bytes as they are.
  int method = Z_DEFLATED;
  std::string password;  // Non-empty: encrypted.
};

Entry Plain(const std::string& name,
            const std::string& data,
            int method = Z_DEFLATED) {
  Entry e;
  e.name = name;
  e.data = data;
  e.method = method;
  return e;
}

Entry Encrypted(const std::string& name,
                const std::string& data,
                const std::string& password,
                int method = Z_DEFLATED) {
  // Builds on Plain. An empty password would leave the entry unencrypted, because WriteZip decides
  // by whether it is empty.
  Entry e = Plain(name, data, method);
  e.password = password;
  return e;
}

zip_fileinfo FixedTime() {
  zip_fileinfo info{};
  // 2021-03-04 05:06:08, a Thursday. DOS times have 2-second resolution.
  info.tmz_date.tm_year = 2021;
  // Months count from zero in this structure, so 2 is March.
  info.tmz_date.tm_mon = 2;
  info.tmz_date.tm_mday = 4;
  info.tmz_date.tm_hour = 5;
  info.tmz_date.tm_min = 6;
  info.tmz_date.tm_sec = 8;
  return info;
}

// Reads the whole file as raw bytes. A file that can't be opened gives an empty vector, not an
// error.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when the function returns, so the file can be
// opened right after.
void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Writes |entries| in order to |path| and returns the archive's bytes.
Bytes WriteZip(const fs::path& path, const std::vector<Entry>& entries) {
  // Entries keep the order of the list, which the tests rely on for first-match and stop-at-entry
  // behaviour. If the file can't be created, the failure is recorded and an empty vector returned.
  zipFile zf = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  if (!zf)
    return Bytes();
  const zip_fileinfo info = FixedTime();
  // Counts encrypted entries only, so the first one gets header seed 1 wherever it stands.
  // WrongPasswordPassingTheCheckByteStillFails relies on this.
  unsigned seed = 1;
  for (const Entry& e : entries) {
    const int level = e.method == Z_DEFLATED ? 9 : 0;
    if (e.password.empty()) {
      EXPECT_EQ(zipOpenNewFileInZip3_64(zf, e.name.c_str(), &info, nullptr, 0,
                                        nullptr, 0, nullptr, e.method, level, 0,
                                        -MAX_WBITS, DEF_MEM_LEVEL,
                                        Z_DEFAULT_STRATEGY, nullptr, 0, 0),
                ZIP_OK);
      // Folders and empty files have no data to write; the entry is only opened and closed.
      if (!e.data.empty()) {
        EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(),
                                      static_cast<unsigned>(e.data.size())),
                  ZIP_OK);
      }
      EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
      continue;
    }
    // Encrypted: written raw with the encryption flag set.
    const uint32_t crc = Crc32(e.data);
    // The body is the 12-byte header followed by the data, already compressed if the method asks
    // for it. Compression must come first, since encrypted bytes hardly shrink.
    const std::string body =
        CryptHeader(crc, seed++) +
        (e.method == Z_DEFLATED ? RawDeflate(e.data) : e.data);
    // A new cipher for each entry, running over header and data in one go so that the header's
    // bytes also stir the keys.
    TestCipher cipher(e.password);
    std::string sealed(body.size(), '\0');
    for (size_t i = 0; i < body.size(); ++i)
      sealed[i] = static_cast<char>(
          cipher.Encrypt(static_cast<unsigned char>(body[i])));
    // Raw mode tells minizip to store the bytes untouched, and the flag bit set to 1 marks the
    // entry as encrypted. No password is passed, since the sealing is already done here.
    EXPECT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0,
                                      nullptr, 0, nullptr, e.method, level, 1,
                                      -MAX_WBITS, DEF_MEM_LEVEL,
                                      Z_DEFAULT_STRATEGY, nullptr, 0, 0, 1, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zf, sealed.data(),
                                  static_cast<unsigned>(sealed.size())),
              ZIP_OK);
    // In raw mode minizip sees only sealed bytes, so it has to be told the plain size and the CRC
    // of the plain data.
    EXPECT_EQ(zipCloseFileInZipRaw64(zf, e.data.size(), crc), ZIP_OK);
  }
  // Closing writes the central directory, so the file must not be read back before this.
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  return ReadAll(path);
}

// ---------------------------------------------------------------------------
// Raw edits of an archive's records, for hostile inputs.

uint32_t Get32(const Bytes& b, size_t at) {
  // Low byte first, as in all ZIP records. The top byte is widened to unsigned before the shift
  // because 0x80 or more shifted by 24 would not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t Get16(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

size_t FindEndOfCentralDirectory(const Bytes& b) {
  // Starts 22 bytes from the end, the size of the record without a comment, and steps back until
  // the signature matches. The input must hold at least 22 bytes. The test for 0 comes before the
  // decrement, which would otherwise wrap around.
  for (size_t at = b.size() - 22;; --at) {
    if (Get32(b, at) == 0x06054b50u)
      return at;
    if (at == 0)
      break;
  }
  ADD_FAILURE() << "no end of central directory";
  return 0;
}

// Where one entry's three parts lie in the archive, as byte offsets from its start.
struct EntryRecords {
  size_t central;  // Offset of the central directory record.
  size_t local;    // Offset of the local header.
  size_t data;     // Offset of the (compressed) data.
};

EntryRecords FindEntry(const Bytes& b, size_t index) {
  const size_t eocd = FindEndOfCentralDirectory(b);
  // The directory's offset stands at byte 16 of the end record. Each directory record is 46 bytes
  // plus its name, extra field and comment, so those three lengths are added to reach the next.
  size_t at = Get32(b, eocd + 16);
  for (size_t i = 0; i < index; ++i)
    at += 46 + Get16(b, at + 28) + Get16(b, at + 30) + Get16(b, at + 32);
  // Checks that the walk landed on a directory record, which catches an index past the last entry.
  EXPECT_EQ(Get32(b, at), 0x02014b50u);
  EntryRecords r;
  r.central = at;
  r.local = Get32(b, at + 42);
  // The data follows the 30-byte local header, its name and its extra field. The lengths come from
  // the local header itself because they may differ from those in the directory.
  r.data = r.local + 30 + Get16(b, r.local + 26) + Get16(b, r.local + 28);
  return r;
}

// Sets the sizes an entry declares, in both of its records.
void DeclareSizes(Bytes& b,
                  size_t index,
                  uint32_t compressed,
                  uint32_t uncompressed) {
  const EntryRecords r = FindEntry(b, index);
  // The two records hold the same pair of sizes at different places: bytes 20 and 24 in the
  // directory record, 18 and 22 in the local header.
  Put32(b, r.central + 20, compressed);
  Put32(b, r.central + 24, uncompressed);
  Put32(b, r.local + 18, compressed);
  Put32(b, r.local + 22, uncompressed);
}

// ---------------------------------------------------------------------------
// Content used by several tests.

std::string EveryByteValue() {
  // Gives 4 * 256 + 16 = 1040 bytes. The NULs at the end would be lost if any step treated the
  // content as a C string, and FileStreamReaderOutlivesTheArchive reads them back by seeking.
  std::string s;
  for (int round = 0; round < 4; ++round)
    for (int c = 0; c < 256; ++c)
      s.push_back(static_cast<char>(c));
  s += std::string(16, '\0');
  return s;
}

// Repeats 97 different lines and cuts the last one off at the exact size. It depends on the size
// alone, so a test can call it again for the expected content.
std::string Compressible(size_t size) {
  std::string s;
  s.reserve(size);
  for (size_t i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i % 97) + " of a compressible member\n";
  s.resize(size);
  return s;
}

// A fixed seed gives the same bytes each time, so tests recompute the expected content instead of
// keeping it. Such data barely compresses, the opposite of Compressible.
std::string Random(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s)
    c = static_cast<char>(gen() & 0xff);
  return s;
}

// 5 + 300 + 4 = 309 characters, more than a 256-byte name buffer would hold.
const std::string kLongName = "deep/" + std::string(300, 'n') + ".txt";

// UTF-8 names: "Ünïcode/ÄB.txt", its key (only ASCII letters are lowered),
// the same in ASCII capitals, and fully lowered.
const char kUnicodeName[] =
    "\xC3\x9Cn\xC3\xAF"
    "code/\xC3\x84"
    "B.txt";
// The literals are split after the hex escapes because a following c, C, b or B would be read as
// another hex digit of the escape.
const char kUnicodeKey[] =
    "\xC3\x9Cn\xC3\xAF"
    "code/\xC3\x84"
    "b.txt";
const char kUnicodeUpper[] =
    "\xC3\x9CN\xC3\xAF"
    "CODE/\xC3\x84"
    "B.TXT";
const char kUnicodeLower[] =
    "\xC3\xBCn\xC3\xAF"
    "code/\xC3\xA4"
    "b.txt";

// Folders, empty files, case duplicates, binary and large members.
std::vector<Entry> MixedEntries() {
  // Twelve entries. Three are empty (two folders and empty.txt), which leaves nine with data;
  // three of those are the same name in different case, so seven distinct keys remain. The load
  // counts in the archive tests come from these numbers.
  return {
      Plain("Docs/", ""),
      Plain("Docs/Index.HTML", "<html>index</html>"),
      Plain("empty.txt", ""),
      Plain("Images/Logo.PNG", EveryByteValue()),
      Plain("Readme.TXT", "first"),
      Plain("big/Compressible.bin", Compressible(1 << 20)),
      Plain("README.txt", "second", 0),
      Plain("random.bin", Random(1 << 20, 7)),
      Plain("readme.txt", "third"),
      Plain(kUnicodeName, "non-ascii"),
      Plain("Sub/Empty/", ""),
      Plain(kLongName, "long name"),
  };
}

// Plain and encrypted entries interleaved, the same layout as the Info-ZIP
// fixture: a plain, b "secret", c plain (stored), d "other" (stored), e plain.
std::vector<Entry> EncryptedEntries() {
  // The contents of d.txt need the explicit length of 19: without it the string would end at the
  // NUL after six characters.
  return {
      Plain("a.txt", "alpha alpha alpha alpha alpha\n"),
      Encrypted("b.txt", Compressible(1400), "secret"),
      Plain("c.txt", "charlie\n", 0),
      Encrypted("d.txt", std::string("delta \0 with a NUL\n", 19), "other", 0),
      Plain("e.txt", "echo echo echo echo echo\n"),
  };
}

// A fresh folder for one test, deleted with everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (fs::temp_directory_path() / "cef_zip_test.XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so the pattern holds the
    // folder's real name afterwards.
    char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps the destructor from throwing if the removal fails.
    fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

CefRefPtr<CefStreamReader> DataReader(const Bytes& bytes) {
  // The cast is only there because the parameter is not const. The reader works on its own copy,
  // so the vector may go away once this returns.
  return CefStreamReader::CreateForData(
      const_cast<unsigned char*>(bytes.data()), bytes.size());
}

// A client handler over a byte vector, so the handler path is exercised.
class VectorReadHandler : public CefReadHandler {
 public:
  explicit VectorReadHandler(Bytes bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    ++reads;
    // Returns early because the next line divides by the item size.
    if (size == 0)
      return 0;
    // Counts whole items only: with five bytes left and items of two bytes, at most two are read
    // and the last byte stays unread.
    const size_t items = std::min(n, (bytes_.size() - pos_) / size);
    memcpy(ptr, bytes_.data() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64 offset, int whence) override {
    // Any origin other than start or current position counts as the end here.
    const int64 base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64>(pos_)
                                            : static_cast<int64>(bytes_.size());
    // A target before the start or beyond the end is refused and the position stays put. The end
    // itself is allowed.
    if (base + offset < 0 || base + offset > static_cast<int64>(bytes_.size()))
      return -1;
    pos_ = static_cast<size_t>(base + offset);
    return 0;
  }
  int64 Tell() override { return static_cast<int64>(pos_); }
  // True as soon as the position is at the end, without a read having to fail first.
  // RunStreamScript can therefore treat this handler like the memory reader.
  int Eof() override { return pos_ >= bytes_.size(); }
  bool MayBlock() override { return may_block; }

  // Public so that tests can see that calls get through, and can change the MayBlock answer while
  // a reader is using the handler.
  int reads = 0;
  bool may_block = true;

 private:
  Bytes bytes_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(VectorReadHandler);
};

// The three ways to feed an archive in. ZipArchiveTest runs each of its tests once with each.
enum class Source { kFile, kData, kHandler };

// Supplies the suffix of the generated test names, so the strings must be distinct and made of
// letters, digits or underscores.
const char* SourceName(Source s) {
  switch (s) {
    case Source::kFile:
      return "File";
    case Source::kData:
      return "Data";
    case Source::kHandler:
      return "Handler";
  }
  return "?";
}

// A reader over an archive written to |path|, through the chosen kind of
// stream.
CefRefPtr<CefStreamReader> OpenArchive(Source source,
                                       const fs::path& path,
                                       const Bytes& bytes) {
  // Only the file case uses the path, the other two work from the bytes. Both must describe the
  // same archive, as WriteZip's argument and result do.
  switch (source) {
    case Source::kFile:
      return CefStreamReader::CreateForFile(path.string());
    case Source::kData:
      return DataReader(bytes);
    case Source::kHandler:
      return CefStreamReader::CreateForHandler(new VectorReadHandler(bytes));
  }
  return nullptr;
}

// Copies the loaded files into a plain map from key to content, so that a whole archive can be
// compared in one expectation.
std::map<std::string, std::string> Contents(CefRefPtr<CefZipArchive> archive) {
  CefZipArchive::FileMap files;
  archive->GetFiles(files);
  std::map<std::string, std::string> out;
  for (const auto& it : files)
    out[it.first.ToString()] =
        ToStr(it.second->GetData(), it.second->GetDataSize());
  return out;
}

std::set<std::string> Keys(CefRefPtr<CefZipArchive> archive) {
  std::set<std::string> keys;
  for (const auto& it : Contents(archive))
    keys.insert(it.first);
  return keys;
}

// The highest resident size the process has reached, which Linux reports in KiB. It does not fall
// when memory is released, so a difference of two calls shows only growth of the peak.
long PeakRssKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// ===========================================================================
// CefStreamReader

// One step of a read/seek script and what must hold after it. Where the
// memory reader and the file reader legitimately differ (end-of-file is
// "at the end" for memory, "a read hit the end" for stdio) both are listed.
struct StreamStep {
  // For a read, size, n and got apply; for a seek, offset and whence. The position and end-of-file
  // columns are checked after both.
  enum Op { kRead, kSeek } op;
  int64 offset;     // kSeek
  int whence;       // kSeek
  size_t size, n;   // kRead
  int64 result;     // Items read, or Seek's return value.
  std::string got;  // Bytes read.
  int64 tell;
  int eof_data;
  int eof_file;
};

// Rows depend on each other: each starts where the previous one left the position. On ten digits,
// reading 3 leaves 3, seeking 2 on gives 5, and two 2-byte items "5678" lead to 9. Reading the "9"
// ends the data for memory, but stdio notices only when the next read finds nothing. A failed seek
// changes neither the position nor the end-of-file state.
const StreamStep kStreamScript[] = {
    {StreamStep::kRead, 0, 0, 1, 3, 3, "012", 3, 0, 0},
    {StreamStep::kSeek, 2, SEEK_CUR, 0, 0, 0, "", 5, 0, 0},
    {StreamStep::kRead, 0, 0, 2, 2, 2, "5678", 9, 0, 0},
    {StreamStep::kRead, 0, 0, 1, 1, 1, "9", 10, 1, 0},
    {StreamStep::kRead, 0, 0, 1, 5, 0, "", 10, 1, 1},
    {StreamStep::kSeek, 0, SEEK_SET, 0, 0, 0, "", 0, 0, 0},
    {StreamStep::kSeek, -3, SEEK_END, 0, 0, 0, "", 7, 0, 0},
    {StreamStep::kRead, 0, 0, 1, 100, 3, "789", 10, 1, 1},
    {StreamStep::kSeek, -1, SEEK_SET, 0, 0, -1, "", 10, 1, 1},
    {StreamStep::kSeek, -11, SEEK_CUR, 0, 0, -1, "", 10, 1, 1},
    {StreamStep::kSeek, 4, SEEK_SET, 0, 0, 0, "", 4, 0, 0},
    {StreamStep::kSeek, -2, SEEK_CUR, 0, 0, 0, "", 2, 0, 0},
    {StreamStep::kRead, 0, 0, 0, 4, 0, "", 2, 0, 0},
    {StreamStep::kRead, 0, 0, 4, 0, 0, "", 2, 0, 0},
    {StreamStep::kRead, 0, 0, 4, 2, 2, "23456789", 10, 1, 0},
    {StreamStep::kSeek, 0, SEEK_END, 0, 0, 0, "", 10, 1, 0},
};

void RunStreamScript(CefRefPtr<CefStreamReader> reader, bool memory) {
  ASSERT_TRUE(reader);
  int row = 0;
  for (const StreamStep& step : kStreamScript) {
    SCOPED_TRACE("step " + std::to_string(row++));
    if (step.op == StreamStep::kRead) {
      // The extra byte keeps the buffer non-empty for the rows where size or n is 0.
      std::string buffer(step.size * step.n + 1, '#');
      const size_t items = reader->Read(&buffer[0], step.size, step.n);
      EXPECT_EQ(static_cast<int64>(items), step.result);
      EXPECT_EQ(buffer.substr(0, items * step.size), step.got);
    } else {
      EXPECT_EQ(reader->Seek(step.offset, step.whence), step.result);
    }
    EXPECT_EQ(reader->Tell(), step.tell);
    // Eof only promises zero or non-zero, so both sides are reduced to a truth value before
    // comparing.
    EXPECT_EQ(reader->Eof() != 0,
              (memory ? step.eof_data : step.eof_file) != 0);
  }
}

TEST(CefStreamReader, ScriptOnData) {
  std::string digits = "0123456789";
  RunStreamScript(CefStreamReader::CreateForData(&digits[0], digits.size()),
                  true);
}

TEST(CefStreamReader, ScriptOnFile) {
  TempDir dir;
  WriteAll(dir / "digits.bin", ToBytes("0123456789"));
  RunStreamScript(CefStreamReader::CreateForFile((dir / "digits.bin").string()),
                  false);
}

TEST(CefStreamReader, ScriptOnHandlerForwardsEveryCall) {
  // The test keeps its own reference, so it can read the counter and flip the flag while the
  // reader holds the handler.
  CefRefPtr<VectorReadHandler> handler =
      new VectorReadHandler(ToBytes("0123456789"));
  CefRefPtr<CefStreamReader> reader =
      CefStreamReader::CreateForHandler(handler.get());
  // The handler behaves like the memory reader.
  RunStreamScript(reader, true);
  EXPECT_GT(handler->reads, 0);
  EXPECT_TRUE(reader->MayBlock());
  handler->may_block = false;
  // The changed answer shows that MayBlock is asked of the handler on each call and not remembered
  // from creation.
  EXPECT_FALSE(reader->MayBlock());
}

TEST(CefStreamReader, DataCopiesAndRejectsOutOfRangeSeeks) {
  std::string text = "abcdef";
  CefRefPtr<CefStreamReader> reader =
      CefStreamReader::CreateForData(&text[0], text.size());
  text.assign("XXXXXX");  // The reader holds its own copy.
  char buf[6];
  EXPECT_EQ(reader->Read(buf, 1, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "abcdef");
  EXPECT_FALSE(reader->MayBlock());

  // Beyond the end is refused (stdio would allow it) and nothing moves.
  EXPECT_EQ(reader->Seek(1, SEEK_END), -1);
  EXPECT_EQ(reader->Seek(7, SEEK_SET), -1);
  // An unknown origin is refused like a target out of range.
  EXPECT_EQ(reader->Seek(3, 12345), -1);
  // From position 6 this sum would overflow a signed 64-bit number, so the range check has to cope
  // without simply adding.
  EXPECT_EQ(reader->Seek(INT64_MAX, SEEK_CUR), -1);
  EXPECT_EQ(reader->Tell(), 6);

  // Only whole items: a trailing partial item stays unread.
  ASSERT_EQ(reader->Seek(2, SEEK_SET), 0);
  // Four bytes are left from position 2, enough for one item of three. The position stops at 5,
  // with "f" still to read.
  EXPECT_EQ(reader->Read(buf, 3, 2), 1u);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(reader->Tell(), 5);
  // SIZE_MAX * 2 doesn't fit in size_t. A reader that trusted the wrapped product could copy far
  // too much; here nothing is read and the position stays.
  EXPECT_EQ(reader->Read(buf, SIZE_MAX, 2), 0u);
  EXPECT_EQ(reader->Tell(), 5);
}

TEST(CefStreamReader, FileFollowsStdio) {
  TempDir dir;
  WriteAll(dir / "f.bin", ToBytes("abcdef"));
  CefRefPtr<CefStreamReader> reader =
      CefStreamReader::CreateForFile((dir / "f.bin").string());
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->MayBlock());
  char buf[6];
  // A partial item is consumed, as fread does.
  ASSERT_EQ(reader->Seek(2, SEEK_SET), 0);
  EXPECT_EQ(reader->Read(buf, 3, 2), 1u);
  // Only one whole item was reported, but the fourth byte was consumed too, so the position is 6
  // where the memory reader stops at 5.
  EXPECT_EQ(reader->Tell(), 6);
  // Seeking beyond the end is allowed for files.
  EXPECT_EQ(reader->Seek(4, SEEK_END), 0);
  // Four beyond the six-byte file. The seek succeeds, and only the read that follows finds that
  // there is nothing there.
  EXPECT_EQ(reader->Tell(), 10);
  EXPECT_EQ(reader->Read(buf, 1, 1), 0u);
  EXPECT_NE(reader->Eof(), 0);
}

TEST(CefStreamReader, EmptyAndNullSources) {
  TempDir dir;
  struct Case {
    const char* what;
    CefRefPtr<CefStreamReader> reader;
    bool expect_reader;
  };
  // Must be written before the table, because the table's initialisers open their readers right
  // away.
  WriteAll(dir / "empty.bin", Bytes());
  const Case cases[] = {
      {"empty path", CefStreamReader::CreateForFile(CefString()), false},
      {"missing file",
       CefStreamReader::CreateForFile((dir / "missing.bin").string()), false},
      {"missing folder",
       CefStreamReader::CreateForFile((dir / "no/such/file").string()), false},
      {"directory", CefStreamReader::CreateForFile(dir.path().string()), false},
      {"null handler", CefStreamReader::CreateForHandler(nullptr), false},
      {"null data with a size", CefStreamReader::CreateForData(nullptr, 4),
       false},
      {"null data, size 0", CefStreamReader::CreateForData(nullptr, 0), true},
      {"empty file",
       CefStreamReader::CreateForFile((dir / "empty.bin").string()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(static_cast<bool>(c.reader), c.expect_reader);
    if (c.reader) {
      char b;
      // The read comes before the Eof check because a file reports its end only after a read has
      // met it.
      EXPECT_EQ(c.reader->Read(&b, 1, 1), 0u);
      EXPECT_NE(c.reader->Eof(), 0);
      EXPECT_EQ(c.reader->Tell(), 0);
    }
  }
}

// ===========================================================================
// CefStreamWriter

class VectorWriteHandler : public CefWriteHandler {
 public:
  // Accepts everything and returns the number of items, not bytes, as fwrite does.
  size_t Write(const void* ptr, size_t size, size_t n) override {
    const char* p = static_cast<const char*>(ptr);
    written.append(p, size * n);
    return n;
  }
  // Refuses every seek, so the test can tell that the handler's own answer comes back through the
  // writer.
  int Seek(int64, int) override { return -1; }
  int64 Tell() override { return static_cast<int64>(written.size()); }
  int Flush() override {
    ++flushes;
    return 0;
  }
  bool MayBlock() override { return false; }

  std::string written;
  int flushes = 0;
  IMPLEMENT_REFCOUNTING(VectorWriteHandler);
};

TEST(CefStreamWriter, FileAndHandler) {
  TempDir dir;
  {
    CefRefPtr<CefStreamWriter> writer =
        CefStreamWriter::CreateForFile((dir / "out.bin").string());
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->MayBlock());
    EXPECT_EQ(writer->Write("abc\0def", 1, 7), 7u);
    EXPECT_EQ(writer->Tell(), 7);
    // Seeking back overwrites in place: "B" replaces the second byte, the file stays seven bytes
    // long and the NUL in the middle survives.
    EXPECT_EQ(writer->Seek(1, SEEK_SET), 0);
    EXPECT_EQ(writer->Write("B", 1, 1), 1u);
    EXPECT_EQ(writer->Flush(), 0);
  }
  // Read only after the scope has released the writer, so the file is complete by then.
  EXPECT_EQ(ReadAll(dir / "out.bin"), ToBytes(std::string("aBc\0def", 7)));
  EXPECT_FALSE(CefStreamWriter::CreateForFile((dir / "no/dir/x").string()));
  EXPECT_FALSE(CefStreamWriter::CreateForFile(CefString()));
  EXPECT_FALSE(CefStreamWriter::CreateForHandler(nullptr));

  CefRefPtr<VectorWriteHandler> handler = new VectorWriteHandler();
  CefRefPtr<CefStreamWriter> writer =
      CefStreamWriter::CreateForHandler(handler.get());
  // One item of three bytes, so the result is 1 while the handler holds all three characters.
  EXPECT_EQ(writer->Write("xyz", 3, 1), 1u);
  EXPECT_EQ(writer->Flush(), 0);
  EXPECT_EQ(handler->written, "xyz");
  EXPECT_EQ(handler->flushes, 1);
  EXPECT_EQ(writer->Tell(), 3);
  EXPECT_EQ(writer->Seek(0, SEEK_SET), -1);
  EXPECT_FALSE(writer->MayBlock());
}

// ===========================================================================
// CefZipReader

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = WriteZip(dir_ / "mixed.zip", MixedEntries());
    ASSERT_FALSE(bytes_.empty());
    // The bytes go through the memory reader, so no file stays open while the tests run.
    reader_ = CefZipReader::Create(DataReader(bytes_));
    ASSERT_TRUE(reader_);
  }

  // Reads the open entry to its end in pieces of at most the given size. ReadFile returns 0 at the
  // end and a negative number on error, so the last value tells the two apart. An entry must be
  // open and the size above zero.
  std::string ReadCurrent(size_t chunk) {
    std::string out;
    std::vector<char> buf(chunk);
    int n;
    while ((n = reader_->ReadFile(buf.data(), buf.size())) > 0)
      out.append(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    return out;
  }

  TempDir dir_;
  Bytes bytes_;
  CefRefPtr<CefZipReader> reader_;
};

TEST_F(ZipReaderTest, WalksEveryEntryInOrderWithExactContents) {
  const std::vector<Entry> entries = MixedEntries();
  ASSERT_TRUE(reader_->MoveToFirstFile());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(reader_->GetFileName().ToString(), entries[i].name);
    EXPECT_EQ(reader_->GetFileSize(),
              static_cast<int64>(entries[i].data.size()));
    ASSERT_TRUE(reader_->OpenFile(CefString()));
    EXPECT_EQ(reader_->Tell(), 0);
    // 4093 does not divide the 1 MiB members: 256 pieces make 1047808 bytes and 768 remain, so a
    // partly filled last piece is tested too.
    EXPECT_EQ(ReadCurrent(4093), entries[i].data);
    EXPECT_TRUE(reader_->Eof());
    EXPECT_EQ(reader_->Tell(), static_cast<int64>(entries[i].data.size()));
    EXPECT_TRUE(reader_->CloseFile());
    // Moving on succeeds except after the last entry, which also proves that the archive holds no
    // extra entries.
    EXPECT_EQ(reader_->MoveToNextFile(), i + 1 < entries.size());
  }
}

TEST_F(ZipReaderTest, TellAndEofFollowPartialReads) {
  ASSERT_TRUE(reader_->MoveToFile("Docs/Index.HTML", true));
  ASSERT_TRUE(reader_->OpenFile(CefString()));
  char buf[5];
  EXPECT_EQ(reader_->ReadFile(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "<html");
  EXPECT_EQ(reader_->Tell(), 5);
  EXPECT_FALSE(reader_->Eof());
  // The content has 18 bytes, so 13 are left. Pieces of three end with a single byte.
  std::string rest = ReadCurrent(3);
  EXPECT_EQ(rest, ">index</html>");
  EXPECT_TRUE(reader_->Eof());
  // Reading at the end of an open entry gives 0. After CloseFile the same call gives a negative
  // number, so callers can tell the two states apart.
  EXPECT_EQ(reader_->ReadFile(buf, 5), 0);
  EXPECT_TRUE(reader_->CloseFile());
  // Nothing is open any more.
  EXPECT_LT(reader_->ReadFile(buf, 5), 0);
  EXPECT_FALSE(reader_->CloseFile());
}

TEST_F(ZipReaderTest, MoveToFile) {
  struct Case {
    std::string wanted;
    bool case_sensitive;
    bool found;
    std::string lands_on;  // Name under the cursor afterwards.
  };
  // Docs/Index.HTML lies before the starting entry Images/Logo.PNG and is still found, so the
  // search covers the whole archive and not just what follows the cursor.
  const Case cases[] = {
      {"readme.txt", true, true, "readme.txt"},
      {"README.txt", true, true, "README.txt"},
      {"README.TXT", true, false, "Images/Logo.PNG"},
      {"README.TXT", false, true, "Readme.TXT"},  // First match wins.
      {"docs/index.html", false, true, "Docs/Index.HTML"},
      {"docs/index.html", true, false, "Images/Logo.PNG"},
      {"missing.txt", false, false, "Images/Logo.PNG"},
      {"", false, false, "Images/Logo.PNG"},
      {kLongName, true, true, kLongName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted + (c.case_sensitive ? " (sensitive)" : ""));
    // Start each case from a known entry: a miss leaves the cursor there.
    ASSERT_TRUE(reader_->MoveToFile("Images/Logo.PNG", true));
    EXPECT_EQ(reader_->MoveToFile(c.wanted, c.case_sensitive), c.found);
    EXPECT_EQ(reader_->GetFileName().ToString(), c.lands_on);
  }
  // The case-blind match must be Readme.TXT, the first of the three; reading "first" proves that
  // the cursor and the name agree.
  ASSERT_TRUE(reader_->MoveToFile("README.TXT", false));
  ASSERT_TRUE(reader_->OpenFile(CefString()));
  EXPECT_EQ(ReadCurrent(100), "first");
}

TEST_F(ZipReaderTest, LastModified) {
  ASSERT_TRUE(reader_->MoveToFirstFile());
  // The archive stores only date and time, so the weekday has to be computed, and milliseconds can
  // only be 0. The month is 3 here although FixedTime passes 2, since CefTime counts from 1.
  const CefTime t = reader_->GetFileLastModified();
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day_of_month, 4);
  EXPECT_EQ(t.day_of_week, 4);  // Thursday.
  EXPECT_EQ(t.hour, 5);
  EXPECT_EQ(t.minute, 6);
  EXPECT_EQ(t.second, 8);
  EXPECT_EQ(t.millisecond, 0);
}

TEST_F(ZipReaderTest, CloseEndsEverything) {
  // Only the first Close succeeds. Afterwards the moves and OpenFile fail, while the getters give
  // an empty name and size 0 instead of old values.
  EXPECT_TRUE(reader_->Close());
  EXPECT_FALSE(reader_->Close());
  EXPECT_FALSE(reader_->MoveToFirstFile());
  EXPECT_FALSE(reader_->MoveToNextFile());
  EXPECT_FALSE(reader_->MoveToFile("readme.txt", false));
  EXPECT_TRUE(reader_->GetFileName().empty());
  EXPECT_EQ(reader_->GetFileSize(), 0);
  EXPECT_FALSE(reader_->OpenFile(CefString()));
}

TEST(CefZipReader, CreateRefusesWhatIsNotAnArchive) {
  TempDir dir;
  const Bytes good = WriteZip(dir / "good.zip", {Plain("a.txt", "abc")});
  // The last two rows are cut from a valid archive. The first 30 bytes are just the fixed part of
  // a local header, and dropping the final byte leaves the end record incomplete.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", Bytes()},
      {"text", ToBytes("this is not a zip archive at all, just text\n")},
      {"random", ToBytes(Random(4096, 3))},
      {"local header only", Bytes(good.begin(), good.begin() + 30)},
      {"without its last byte", Bytes(good.begin(), good.end() - 1)},
  };
  EXPECT_FALSE(CefZipReader::Create(nullptr));
  // The same archive uncut must open, otherwise the refusals below would prove nothing.
  EXPECT_TRUE(CefZipReader::Create(DataReader(good)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CefZipReader::Create(DataReader(c.bytes)));
  }
}

TEST(CefZipReader, CrcMismatchFailsCloseFile) {
  TempDir dir;
  Bytes bytes = WriteZip(dir / "z.zip", {Plain("s.txt", "stored data", 0)});
  // The entry is stored, so the flipped bit appears directly in the output. In deflated data it
  // could break the decompression before the checksum came into play.
  bytes[FindEntry(bytes, 0).data + 2] ^= 0x20;  // "stOred data"
  CefRefPtr<CefZipReader> reader = CefZipReader::Create(DataReader(bytes));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->OpenFile(CefString()));
  char buf[64];
  // Reading reports no error, since the CRC can be compared only after all data has passed.
  // CloseFile delivers that verdict, so its result must not be ignored.
  EXPECT_EQ(reader->ReadFile(buf, sizeof(buf)), 11);
  EXPECT_EQ(std::string(buf, 11), "stOred data");
  EXPECT_FALSE(reader->CloseFile());
}

TEST(CefZipReader, EncryptedEntriesNeedTheirPassword) {
  TempDir dir;
  const Bytes bytes = WriteZip(dir / "enc.zip", EncryptedEntries());
  CefRefPtr<CefZipReader> reader = CefZipReader::Create(DataReader(bytes));
  ASSERT_TRUE(reader);
  // A password given for a plain entry is ignored. One that belongs to another entry is refused,
  // as is one that differs only in case. The same reader is used for all rows, so a refused entry
  // must not block later ones.
  const struct {
    const char* entry;
    const char* password;
    bool opens;
  } cases[] = {
      {"a.txt", "", true},       {"a.txt", "anything", true},
      {"b.txt", "", false},      {"b.txt", "Secret", false},
      {"b.txt", "secret", true}, {"d.txt", "secret", false},
      {"d.txt", "other", true},
  };
  std::map<std::string, std::string> expected;
  for (const Entry& e : EncryptedEntries())
    expected[e.name] = e.data;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / '" + c.password + "'");
    ASSERT_TRUE(reader->MoveToFile(c.entry, true));
    EXPECT_EQ(reader->OpenFile(c.password), c.opens);
    if (!c.opens)
      continue;
    std::string got;
    char buf[100];
    int n;
    while ((n = reader->ReadFile(buf, sizeof(buf))) > 0)
      got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, expected[c.entry]);
    EXPECT_TRUE(reader->Eof());
    EXPECT_EQ(reader->Tell(), static_cast<int64>(got.size()));
    EXPECT_TRUE(reader->CloseFile());
  }
}

// ===========================================================================
// CefZipArchive::Load

class ZipArchiveTest : public ::testing::TestWithParam<Source> {
 protected:
  // Writes the entries to a file and loads them through the kind of stream under test. Returns
  // Load's count, which includes replacements and so can exceed the number of files held.
  size_t Load(CefRefPtr<CefZipArchive> archive,
              const std::string& file,
              const std::vector<Entry>& entries,
              const std::string& password,
              bool overwrite) {
    const fs::path path = dir_ / file;
    const Bytes bytes = WriteZip(path, entries);
    return archive->Load(OpenArchive(GetParam(), path, bytes), password,
                         overwrite);
  }

  TempDir dir_;
};

TEST_P(ZipArchiveTest, KeysAreLowerCaseAndEmptyEntriesSkipped) {
  const struct {
    bool overwrite;
    size_t loaded;
    const char* readme;
  } cases[] = {
      // The first of the case duplicates wins unless overwriting, in which
      // case each duplicate replaces the previous one and counts.
      {false, 7, "first"},
      {true, 9, "third"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overwrite ? "overwrite" : "keep");
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    EXPECT_EQ(Load(archive, "mixed.zip", MixedEntries(), "", c.overwrite),
              c.loaded);
    const std::set<std::string> keys = {
        "docs/index.html",
        "images/logo.png",
        "readme.txt",
        "big/compressible.bin",
        "random.bin",
        kUnicodeKey,
        "deep/" + std::string(300, 'n') + ".txt",
    };
    EXPECT_EQ(Keys(archive), keys);
    // Seven files in both modes: overwriting raises the count Load returns to nine, but the three
    // readme entries still share one key.
    EXPECT_EQ(archive->GetFileCount(), keys.size());
    const std::map<std::string, std::string> contents = Contents(archive);
    EXPECT_EQ(contents.at("readme.txt"), c.readme);
    EXPECT_EQ(contents.at("docs/index.html"), "<html>index</html>");
    EXPECT_EQ(contents.at("images/logo.png"), EveryByteValue());
    EXPECT_EQ(contents.at("big/compressible.bin"), Compressible(1 << 20));
    EXPECT_EQ(contents.at("random.bin"), Random(1 << 20, 7));
  }
}

TEST_P(ZipArchiveTest, LoadingStopsAtTheFirstEntryThePasswordCannotOpen) {
  // "secret" opens b.txt, passes the plain c.txt and stops at d.txt, so e.txt is missing although
  // it needs no password. "other" would open d.txt, but loading has already ended at b.txt.
  const struct {
    const char* password;
    std::set<std::string> loaded;
  } cases[] = {
      {"", {"a.txt"}},
      {"wrong", {"a.txt"}},
      {"SECRET", {"a.txt"}},
      {"other", {"a.txt"}},
      {"secret", {"a.txt", "b.txt", "c.txt"}},
  };
  std::map<std::string, std::string> data;
  for (const Entry& e : EncryptedEntries())
    data[e.name] = e.data;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("password '") + c.password + "'");
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    EXPECT_EQ(Load(archive, "enc.zip", EncryptedEntries(), c.password, false),
              c.loaded.size());
    EXPECT_EQ(Keys(archive), c.loaded);
    for (const auto& it : Contents(archive))
      EXPECT_EQ(it.second, data[it.first]) << it.first;
  }
}

// A wrong password passes the header's one-byte check one time in 256; it
// must still not open the entry.
TEST_P(ZipArchiveTest, WrongPasswordPassingTheCheckByteStillFails) {
  const std::vector<Entry> entries = EncryptedEntries();
  const Entry& b = entries[1];
  // Rebuilds the plain header WriteZip gives b.txt. The seed must be 1 because b.txt is the first
  // encrypted entry of the list.
  const std::string header = CryptHeader(Crc32(b.data), 1);
  std::string sealed_header;
  {
    // Sealing the header with the right password yields the bytes that stand in the archive,
    // without having to look them up there.
    TestCipher cipher(b.password);
    for (char c : header)
      sealed_header.push_back(
          static_cast<char>(cipher.Encrypt(static_cast<unsigned char>(c))));
  }
  std::string impostor;
  // About one candidate in 256 passes, so 100000 tries are ample, and the loop ends at the first
  // hit.
  for (int i = 0; i < 100000 && impostor.empty(); ++i) {
    const std::string candidate = "guess" + std::to_string(i);
    TestCipher cipher(candidate);
    unsigned char last = 0;
    // All twelve bytes are decrypted because each changes the keys for the next. Only the last is
    // kept, as it is the one the check looks at.
    for (char c : sealed_header)
      last = cipher.Decrypt(static_cast<unsigned char>(c));
    if (last == static_cast<unsigned char>(header[11]))
      impostor = candidate;
  }
  ASSERT_FALSE(impostor.empty());
  CefRefPtr<CefZipArchive> archive = new CefZipArchive();
  // The impostor gets past the header, but the rest decrypts to nonsense. Loading must end there,
  // leaving just a.txt.
  EXPECT_EQ(Load(archive, "enc.zip", entries, impostor, false), 1u);
  EXPECT_EQ(Keys(archive), std::set<std::string>{"a.txt"});
}

TEST_P(ZipArchiveTest, LaterLoadsKeepOrReplaceExistingFiles) {
  CefRefPtr<CefZipArchive> archive = new CefZipArchive();
  EXPECT_EQ(
      Load(archive, "one.zip",
           {Plain("Shared.txt", "one"), Plain("only-one.txt", "1")}, "", false),
      2u);
  // Names are compared without regard to case, so SHARED.TXT is already present and is neither
  // replaced nor counted.
  EXPECT_EQ(
      Load(archive, "two.zip",
           {Plain("SHARED.TXT", "two"), Plain("only-two.txt", "2")}, "", false),
      1u);
  EXPECT_EQ(Contents(archive).at("shared.txt"), "one");
  EXPECT_EQ(
      Load(archive, "three.zip", {Plain("shared.TXT", "three")}, "", true), 1u);
  // Files from all three loads live side by side; a later load does not clear the earlier ones.
  EXPECT_EQ(Contents(archive),
            (std::map<std::string, std::string>{{"shared.txt", "three"},
                                                {"only-one.txt", "1"},
                                                {"only-two.txt", "2"}}));
}

INSTANTIATE_TEST_SUITE_P(Streams,
                         ZipArchiveTest,
                         ::testing::Values(Source::kFile,
                                           Source::kData,
                                           Source::kHandler),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return std::string(SourceName(info.param));
                         });

// The committed archive made by Info-ZIP: its encrypted entries carry a data
// descriptor, so their check byte comes from the modification time.
TEST(CefZipArchive, InfoZipEncryptedFixture) {
  const std::string path = std::string(ZARVEL_SOURCE_DIR) +
                           "/platform/cef/tests/fixtures/zip/encrypted.zip";
  // The contents make_encrypted_zip.sh wrote.
  std::string bravo;
  // Forty lines of 35 characters make 1400 bytes. The content must match the script's output
  // exactly, spaces and two-digit numbers included.
  for (int i = 0; i < 40; ++i) {
    char line[64];
    snprintf(line, sizeof(line), "bravo line %02d of the secret member\n", i);
    bravo += line;
  }
  const std::map<std::string, std::string> all = {
      {"a.txt", "alpha alpha alpha alpha alpha\n"},
      {"b.txt", bravo},
      {"c.txt", "charlie\n"},
      {"d.txt", std::string("delta \0 with a NUL\n", 19)},
      {"e.txt", "echo echo echo echo echo\n"},
  };
  const struct {
    const char* password;
    std::vector<std::string> loaded;
  } cases[] = {
      {"", {"a.txt"}},
      {"wrong", {"a.txt"}},
      {"other", {"a.txt"}},
      {"secret", {"a.txt", "b.txt", "c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("password '") + c.password + "'");
    // Each row opens the file anew, so no load starts from a position left by the one before.
    CefRefPtr<CefStreamReader> stream = CefStreamReader::CreateForFile(path);
    ASSERT_TRUE(stream) << path;
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    EXPECT_EQ(archive->Load(stream, c.password, false), c.loaded.size());
    std::map<std::string, std::string> expected;
    for (const std::string& name : c.loaded)
      expected[name] = all.at(name);
    EXPECT_EQ(Contents(archive), expected);
  }
  // Each encrypted entry opens with its own password through the reader.
  CefRefPtr<CefZipReader> reader =
      CefZipReader::Create(CefStreamReader::CreateForFile(path));
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->MoveToFile("d.txt", true));
  // A password refused for this entry must not prevent the right one from opening it on the next
  // call.
  EXPECT_FALSE(reader->OpenFile("secret"));
  ASSERT_TRUE(reader->OpenFile("other"));
  char buf[64];
  // The buffer is larger than the 19 bytes of the member, so one call can return all of it,
  // including the NUL.
  const int n = reader->ReadFile(buf, sizeof(buf));
  ASSERT_EQ(n, 19);
  EXPECT_EQ(std::string(buf, 19), all.at("d.txt"));
  EXPECT_TRUE(reader->CloseFile());
}

// ===========================================================================
// Bad input

TEST(CefZipArchive, MissingOrUnreadableSourcesLoadNothing) {
  TempDir dir;
  WriteAll(dir / "garbage.zip", ToBytes(Random(10000, 11)));
  // Begins with the signature of a local header but has no central directory, so a matching start
  // alone must not be enough.
  WriteAll(dir / "text.zip", ToBytes("PK\x03\x04 but nothing else follows"));
  WriteAll(dir / "empty.zip", Bytes());
  const fs::path missing = dir / "missing.zip";
  EXPECT_FALSE(CefStreamReader::CreateForFile(missing.string()));

  // One archive takes all the failed loads, so the count of 0 at the end covers every one of them.
  CefRefPtr<CefZipArchive> archive = new CefZipArchive();
  EXPECT_EQ(archive->Load(nullptr, "", false), 0u);
  EXPECT_EQ(archive->Load(CefStreamReader::CreateForFile(missing.string()), "",
                          false),
            0u);
  for (const char* name : {"garbage.zip", "text.zip", "empty.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(
        archive->Load(CefStreamReader::CreateForFile((dir / name).string()), "",
                      true),
        0u);
  }
  EXPECT_EQ(archive->GetFileCount(), 0u);
}

TEST(CefZipArchive, TruncatedArchivesLoadNothing) {
  TempDir dir;
  const Bytes whole = WriteZip(
      dir / "t.zip", {Plain("a.txt", Compressible(5000)),
                      Plain("b.bin", Random(3000, 5), 0), Plain("c.txt", "c")});
  // Keeps the fixed cut at 100 inside the archive and n - 60 from wrapping below zero.
  ASSERT_GT(whole.size(), 100u);
  const size_t n = whole.size();
  // The cuts sit at record borders: 4 bytes are a signature, 29 and 30 lie just before and at the
  // end of the first fixed header, and n - 22 removes exactly the end record. At n - 21 one byte
  // of that record remains.
  const size_t cuts[] = {1,     4,      29,     30,     100,
                         n / 2, n - 60, n - 22, n - 21, n - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE("first " + std::to_string(cut) + " bytes");
    const Bytes part(whole.begin(), whole.begin() + cut);
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    EXPECT_EQ(archive->Load(DataReader(part), "", false), 0u);
    EXPECT_EQ(archive->GetFileCount(), 0u);
  }
  CefRefPtr<CefZipArchive> archive = new CefZipArchive();
  // The uncut archive loads all three entries, which shows that the zeros above come from the
  // cuts.
  EXPECT_EQ(archive->Load(DataReader(whole), "", false), 3u);
}

// Hostile sizes and counts in the records: the damaged entry is left out,
// the others load, and nothing near the declared sizes is allocated.
TEST(CefZipArchive, LyingRecordsDoNotCrashOrAllocateWhatTheyClaim) {
  TempDir dir;
  const std::vector<Entry> entries = {
      Plain("ok1.txt", "fine one"),
      Plain("bomb.txt", Compressible(100000)),
      Plain("stored.txt", "stored bytes", 0),
      Plain("ok2.txt", "fine two"),
  };
  const Bytes good = WriteZip(dir / "good.zip", entries);
  // Close to the 32-bit maximum but not 0xFFFFFFFF, which ZIP reserves to say that the real size
  // is in a ZIP64 field.
  const uint32_t kHuge = 0xFFFFFFF0u;
  const EntryRecords bomb = FindEntry(good, 1);
  // The true compressed size, kept in the rows that change only the uncompressed size or the data.
  const uint32_t bomb_csize = Get32(good, bomb.central + 20);

  struct Case {
    const char* what;
    Bytes bytes;
    std::set<std::string> loaded;
  };
  std::vector<Case> cases;
  {
    Bytes b = good;
    DeclareSizes(b, 1, bomb_csize, kHuge);  // Inflates to far less.
    cases.push_back(
        {"huge uncompressed size", b, {"ok1.txt", "stored.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    // The compressed size stays true, so the contradiction is only between the two sizes, which
    // must be equal for a stored entry.
    DeclareSizes(b, 2, Get32(b, FindEntry(b, 2).central + 20), kHuge);
    cases.push_back({"stored entry claims a huge size",
                     b,
                     {"ok1.txt", "bomb.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    DeclareSizes(b, 2, kHuge, kHuge);  // Data would run past the end.
    cases.push_back({"huge compressed and uncompressed sizes",
                     b,
                     {"ok1.txt", "bomb.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    // The member really has 100000 bytes. It is left out as a whole and not loaded cut to 1000.
    DeclareSizes(b, 1, bomb_csize, 1000);  // Inflates to more.
    cases.push_back({"too small an uncompressed size",
                     b,
                     {"ok1.txt", "stored.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    // Halfway into the compressed data, so decompression starts normally and the failure shows
    // later, either as invalid data or as a wrong checksum.
    b[bomb.data + bomb_csize / 2] ^= 0xff;  // Corrupt deflate data.
    b[bomb.data + bomb_csize / 2 + 1] ^= 0x55;
    cases.push_back(
        {"corrupt compressed data", b, {"ok1.txt", "stored.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    const size_t eocd = FindEndOfCentralDirectory(b);
    // The records themselves are intact, so all four entries still load although the count
    // promises far more.
    Put16(b, eocd + 8, 0xFFFF);   // Entries on this disk.
    Put16(b, eocd + 10, 0xFFFF);  // Entries in total.
    cases.push_back({"entry count far too large",
                     b,
                     {"ok1.txt", "bomb.txt", "stored.txt", "ok2.txt"}});
  }
  {
    Bytes b = good;
    const size_t eocd = FindEndOfCentralDirectory(b);
    // Without the directory no entry can be located, so nothing loads even though the local
    // headers are undamaged.
    Put32(b, eocd + 16, 0x7FFFFFF0u);  // Directory offset past the end.
    cases.push_back({"directory offset past the end", b, {}});
  }

  // Taken after the test archives have been built, so the difference covers only growth caused by
  // the loads.
  const long before = PeakRssKiB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    EXPECT_EQ(archive->Load(DataReader(c.bytes), "", false), c.loaded.size());
    EXPECT_EQ(Keys(archive), c.loaded);
  }
  // Trusting 0xFFFFFFF0 would take 4 GiB; the real data is under 1 MiB.
  EXPECT_LT(PeakRssKiB() - before, 512L * 1024);
}

// Random damage to a valid archive: whatever loads must be the exact
// contents of one of the original entries (the checksum catches the rest).
TEST(CefZipArchive, DamagedArchivesNeverYieldWrongContents) {
  TempDir dir;
  std::vector<Entry> entries = EncryptedEntries();
  entries.push_back(Plain("Big.txt", Compressible(20000)));
  entries.push_back(Plain("r.bin", Random(3000, 9), 0));
  const Bytes good = WriteZip(dir / "f.zip", entries);
  // Holds contents without names, because the checksum does not cover names: a damaged name may
  // lead to correct data under another key, and that is accepted.
  std::set<std::string> originals;
  for (const Entry& e : entries)
    originals.insert(e.data);
  // The fixed seed makes a failing round repeatable, and the message below gives its number.
  std::mt19937 gen(42);
  size_t loaded = 0;
  for (int round = 0; round < 500; ++round) {
    Bytes b = good;
    // One to four edits in each round, anywhere in the archive: a random new byte, or one flipped
    // bit.
    for (unsigned m = 1 + gen() % 4; m > 0; --m) {
      const size_t at = gen() % b.size();
      b[at] = (gen() % 2) ? static_cast<unsigned char>(gen())
                          : static_cast<unsigned char>(b[at] ^ 0x10);
    }
    // About one round in five also cuts the archive short, possibly down to nothing.
    if (gen() % 5 == 0)
      b.resize(gen() % b.size());
    CefRefPtr<CefZipArchive> archive = new CefZipArchive();
    loaded += archive->Load(DataReader(b), (gen() % 2) ? "secret" : "other",
                            gen() % 2 == 0);
    for (const auto& it : Contents(archive))
      ASSERT_EQ(originals.count(it.second), 1u)
          << "round " << round << ", " << it.first;
  }
  // Most damage hits data that is not needed, so much still loads.
  EXPECT_GT(loaded, 0u);
}

// ===========================================================================
// CefZipArchive lookups

class ZipArchiveLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes bytes = WriteZip(dir_ / "mixed.zip", MixedEntries());
    archive_ = new CefZipArchive();
    // Loaded without overwriting, so readme.txt holds "first" and the seven keys are those of
    // MixedEntries.
    ASSERT_EQ(archive_->Load(DataReader(bytes), "", false), 7u);
  }

  TempDir dir_;
  CefRefPtr<CefZipArchive> archive_;
};

TEST_F(ZipArchiveLookupTest, LookupsIgnoreAsciiCase) {
  const struct {
    std::string query;
    const char* content;  // Null: not found.
  } cases[] = {
      {"docs/index.html", "<html>index</html>"},
      {"Docs/Index.HTML", "<html>index</html>"},
      {"DOCS/INDEX.HTML", "<html>index</html>"},
      {"dOcS/iNdEx.HtMl", "<html>index</html>"},
      {"README.TXT", "first"},
      {kUnicodeUpper, "non-ascii"},
      {kUnicodeLower, nullptr},  // Only ASCII letters are lowered.
      {"docs/index.htm", nullptr},
      {"/docs/index.html", nullptr},
      {"docs\\index.html", nullptr},
      {"Docs/", nullptr},
      {"empty.txt", nullptr},
      {"Sub/Empty/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    CefRefPtr<CefZipArchive::File> file = archive_->GetFile(c.query);
    // HasFile and GetFile must agree on each query, whether it is found or not.
    EXPECT_EQ(archive_->HasFile(c.query), c.content != nullptr);
    ASSERT_EQ(static_cast<bool>(file), c.content != nullptr);
    if (file) {
      EXPECT_EQ(ToStr(file->GetData(), file->GetDataSize()), c.content);
    }
  }
}

TEST_F(ZipArchiveLookupTest, FileStreamReaderOutlivesTheArchive) {
  // The file object returned by GetFile is only held within this statement, so after Clear the
  // stream must keep the data alive by itself.
  CefRefPtr<CefStreamReader> stream =
      archive_->GetFile("IMAGES/LOGO.PNG")->GetStreamReader();
  ASSERT_TRUE(stream);
  archive_->Clear();
  EXPECT_EQ(archive_->GetFileCount(), 0u);
  EXPECT_FALSE(archive_->HasFile("images/logo.png"));
  const std::string expected = EveryByteValue();
  std::string got(expected.size(), '\0');
  EXPECT_EQ(stream->Read(&got[0], 1, got.size()), expected.size());
  EXPECT_EQ(got, expected);
  EXPECT_NE(stream->Eof(), 0);
  // The content ends in 16 NULs, so the last 16 bytes are a known value. Seeking back also shows
  // that the stream still works after reaching its end.
  EXPECT_EQ(stream->Seek(-16, SEEK_END), 0);
  char tail[16];
  EXPECT_EQ(stream->Read(tail, 16, 1), 1u);
  EXPECT_EQ(std::string(tail, 16), std::string(16, '\0'));
}

TEST_F(ZipArchiveLookupTest, RemoveAndGetFiles) {
  // Removal ignores case like the lookups. The second attempt fails because the file is already
  // gone.
  EXPECT_TRUE(archive_->RemoveFile("RANDOM.BIN"));
  EXPECT_FALSE(archive_->RemoveFile("random.bin"));
  EXPECT_FALSE(archive_->HasFile("random.bin"));
  EXPECT_EQ(archive_->GetFileCount(), 6u);

  CefZipArchive::FileMap files;
  files["stale"] = nullptr;  // Replaced, not merged.
  EXPECT_EQ(archive_->GetFiles(files), 6u);
  EXPECT_EQ(files.size(), 6u);
  EXPECT_EQ(files.count("stale"), 0u);
  // The map shares the archive's files.
  EXPECT_EQ(files.at("readme.txt").get(),
            archive_->GetFile("readme.txt").get());
}

}  // namespace
