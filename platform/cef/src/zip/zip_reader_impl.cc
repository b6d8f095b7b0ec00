// CefZipReader on minizip, reading the archive through a CefStreamReader so
// that files, memory and client handlers all work.
//
// Debian's minizip is built without decryption, so entries encrypted with
// the traditional PKWARE scheme are read raw through minizip, decrypted here
// and inflated with zlib.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unzip.h>
#include <zlib.h>

#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"

namespace {

// ---------------------------------------------------------------------------
// minizip I/O over a CefStreamReader. The stream is passed as |opaque| and
// returned as the "file" handle; it stays owned by the reader object.

voidpf ZCALLBACK StreamOpen(voidpf opaque, const void* /*name*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
    return NULL;
  return opaque;
}

uLong ZCALLBACK StreamRead(voidpf /*opaque*/,
                           voidpf stream,
                           void* buf,
                           uLong size) {
  return static_cast<uLong>(
      static_cast<CefStreamReader*>(stream)->Read(buf, 1, size));
}

uLong ZCALLBACK StreamWrite(voidpf, voidpf, const void*, uLong) {
  return 0;  // Read only.
}

ZPOS64_T ZCALLBACK StreamTell(voidpf /*opaque*/, voidpf stream) {
  const int64 pos = static_cast<CefStreamReader*>(stream)->Tell();
  return pos < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(pos);
}

long ZCALLBACK StreamSeek(voidpf /*opaque*/,
                          voidpf stream,
                          ZPOS64_T offset,
                          int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      whence = SEEK_SET;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  if (offset > static_cast<ZPOS64_T>(std::numeric_limits<int64>::max()))
    return -1;
  return static_cast<CefStreamReader*>(stream)->Seek(static_cast<int64>(offset),
                                                     whence) == 0
             ? 0
             : -1;
}

int ZCALLBACK StreamClose(voidpf, voidpf) {
  return 0;
}

// minizip asks only after a record field came back short. Reporting an
// error there makes a truncated record fail; otherwise minizip reads it as
// end-of-file, which it treats like success, and uses an unset value.
int ZCALLBACK StreamError(voidpf, voidpf) {
  return 1;
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64 DaysFromCivil(int64 y, int m, int d) {
  y -= m <= 2;
  const int64 era = (y >= 0 ? y : y - 399) / 400;
  const int64 yoe = y - era * 400;
  const int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// ---------------------------------------------------------------------------
// Traditional PKWARE decryption.

class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(const std::string& password)
      : crc_table_(get_crc_table()),
        key0_(0x12345678u),
        key1_(0x23456789u),
        key2_(0x34567890u) {
    for (unsigned char c : password)
      Update(c);
  }

  unsigned char Decrypt(unsigned char c) {
    const uint32 temp = (key2_ | 2u) & 0xffffu;
    const unsigned char plain =
        static_cast<unsigned char>(c ^ ((temp * (temp ^ 1u)) >> 8));
    Update(plain);
    return plain;
  }

  void Decrypt(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i)
      data[i] = Decrypt(data[i]);
  }

 private:
  uint32 Crc(uint32 crc, unsigned char c) const {
    return static_cast<uint32>(crc_table_[(crc ^ c) & 0xffu]) ^ (crc >> 8);
  }

  void Update(unsigned char c) {
    key0_ = Crc(key0_, c);
    key1_ = (key1_ + (key0_ & 0xffu)) * 134775813u + 1u;
    key2_ = Crc(key2_, static_cast<unsigned char>(key1_ >> 24));
  }

  const z_crc_t* crc_table_;
  uint32 key0_;
  uint32 key1_;
  uint32 key2_;
};

const size_t kCryptHeaderSize = 12;

// Reads the current entry of |zip| (opened raw by Open) and returns its
// plain contents. Mirrors unzReadCurrentFile: never more than the declared
// uncompressed size, 0 at the end, < 0 on error.
class EncryptedEntryReader {
 public:
  EncryptedEntryReader() : zip_(NULL), inflating_(false) {}
  ~EncryptedEntryReader() { Close(); }

  // False if the entry cannot be opened or |password| fails the header's
  // check byte.
  bool Open(unzFile zip,
            const unz_file_info64& info,
            const std::string& password) {
    Close();
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
      return false;
    if (unzOpenCurrentFile2(zip, NULL, NULL, 1) != UNZ_OK)
      return false;
    zip_ = zip;
    keys_.reset(new ZipCryptoKeys(password));
    unsigned char header[kCryptHeaderSize];
    if (unzReadCurrentFile(zip_, header, kCryptHeaderSize) !=
        static_cast<int>(kCryptHeaderSize)) {
      Close();
      return false;
    }
    keys_->Decrypt(header, kCryptHeaderSize);
    // With a trailing data descriptor the CRC is not known when the header
    // is written, so the check byte comes from the modification time.
    const unsigned char expected =
        (info.flag & 8) ? static_cast<unsigned char>((info.dosDate >> 8) & 0xff)
                        : static_cast<unsigned char>((info.crc >> 24) & 0xff);
    if (header[kCryptHeaderSize - 1] != expected) {
      Close();
      return false;
    }
    deflated_ = info.compression_method == Z_DEFLATED;
    if (deflated_) {
      memset(&stream_, 0, sizeof(stream_));
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
        Close();
        return false;
      }
      inflating_ = true;
    }
    remaining_ = info.uncompressed_size;
    expected_crc_ = info.crc;
    crc_ = crc32(0L, Z_NULL, 0);
    total_out_ = 0;
    error_ = false;
    stream_end_ = false;
    return true;
  }

  bool IsOpen() const { return zip_ != NULL; }

  int Read(void* buffer, unsigned len) {
    if (!zip_ || error_)
      return UNZ_PARAMERROR;
    if (len > remaining_)
      len = static_cast<unsigned>(remaining_);
    if (len == 0)
      return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    unsigned produced = 0;
    if (!deflated_) {
      const int n = unzReadCurrentFile(zip_, out, len);
      if (n < 0)
        return Fail(n);
      keys_->Decrypt(out, static_cast<size_t>(n));
      produced = static_cast<unsigned>(n);
    } else {
      stream_.next_out = out;
      stream_.avail_out = len;
      while (stream_.avail_out > 0 && !stream_end_) {
        if (stream_.avail_in == 0) {
          const int n = unzReadCurrentFile(zip_, input_, sizeof(input_));
          if (n < 0)
            return Fail(n);
          if (n == 0)
            break;  // Compressed data used up: the entry is short.
          keys_->Decrypt(input_, static_cast<size_t>(n));
          stream_.next_in = input_;
          stream_.avail_in = static_cast<uInt>(n);
        }
        const uInt before = stream_.avail_out;
        const int rv = inflate(&stream_, Z_SYNC_FLUSH);
        if (rv == Z_STREAM_END) {
          stream_end_ = true;
        } else if (rv == Z_BUF_ERROR) {
          if (stream_.avail_out == before && stream_.avail_in > 0)
            return Fail(Z_DATA_ERROR);
        } else if (rv != Z_OK) {
          return Fail(rv == Z_MEM_ERROR ? UNZ_INTERNALERROR : Z_DATA_ERROR);
        }
      }
      produced = len - stream_.avail_out;
    }
    crc_ = crc32(crc_, out, produced);
    remaining_ -= produced;
    total_out_ += produced;
    return static_cast<int>(produced);
  }

  int64 Tell() const { return static_cast<int64>(total_out_); }
  bool Eof() const { return remaining_ == 0; }

  // False after a read error, or when everything was read and the checksum
  // does not match.
  bool Close() {
    if (!zip_)
      return false;
    if (inflating_)
      inflateEnd(&stream_);
    inflating_ = false;
    unzCloseCurrentFile(zip_);
    zip_ = NULL;
    keys_.reset();
    return !error_ && (remaining_ != 0 || crc_ == expected_crc_);
  }

 private:
  int Fail(int code) {
    error_ = true;
    return code;
  }

  unzFile zip_;
  std::unique_ptr<ZipCryptoKeys> keys_;
  bool deflated_ = false;
  bool inflating_;
  z_stream stream_;
  unsigned char input_[16384];
  ZPOS64_T remaining_ = 0;
  ZPOS64_T total_out_ = 0;
  uLong crc_ = 0;
  uLong expected_crc_ = 0;
  bool error_ = false;
  bool stream_end_ = false;
};

// Largest read handed to minizip at once: it counts in int.
const unsigned kMaxReadChunk = 1u << 30;

class CefZipReaderImpl : public CefZipReader {
 public:
  CefZipReaderImpl() : zip_(NULL), file_open_(false), has_info_(false) {}
  ~CefZipReaderImpl() override { Close(); }

  bool Initialize(CefRefPtr<CefStreamReader> stream) {
    zlib_filefunc64_def funcs;
    memset(&funcs, 0, sizeof(funcs));
    funcs.zopen64_file = StreamOpen;
    funcs.zread_file = StreamRead;
    funcs.zwrite_file = StreamWrite;
    funcs.ztell64_file = StreamTell;
    funcs.zseek64_file = StreamSeek;
    funcs.zclose_file = StreamClose;
    funcs.zerror_file = StreamError;
    funcs.opaque = stream.get();
    // minizip wants a name; the callbacks ignore it.
    zip_ = unzOpen2_64("stream", &funcs);
    if (!zip_)
      return false;
    stream_ = stream;
    return true;
  }

  bool MoveToFirstFile() override {
    if (!zip_)
      return false;
    CloseCurrentFile();
    has_info_ = false;
    return unzGoToFirstFile(zip_) == UNZ_OK;
  }

  bool MoveToNextFile() override {
    if (!zip_)
      return false;
    CloseCurrentFile();
    has_info_ = false;
    return unzGoToNextFile(zip_) == UNZ_OK;
  }

  // Walks the directory itself instead of unzLocateFile, which refuses
  // names of 256 bytes or more. The cursor stays put when nothing matches.
  bool MoveToFile(const CefString& fileName, bool caseSensitive) override {
    if (!zip_)
      return false;
    CloseCurrentFile();
    const std::string wanted =
        caseSensitive ? fileName.ToString() : AsciiLower(fileName.ToString());
    unz64_file_pos saved;
    const bool have_saved = unzGetFilePos64(zip_, &saved) == UNZ_OK;
    for (int rv = unzGoToFirstFile(zip_); rv == UNZ_OK;
         rv = unzGoToNextFile(zip_)) {
      has_info_ = false;
      if (!LoadInfo())
        break;
      const std::string& name = caseSensitive ? name_ : AsciiLower(name_);
      if (name == wanted)
        return true;
    }
    has_info_ = false;
    if (have_saved)
      unzGoToFilePos64(zip_, &saved);
    return false;
  }

  bool Close() override {
    if (!zip_)
      return false;
    CloseCurrentFile();
    const bool ok = unzClose(zip_) == UNZ_OK;
    zip_ = NULL;
    stream_ = NULL;
    has_info_ = false;
    return ok;
  }

  CefString GetFileName() override {
    if (!LoadInfo())
      return CefString();
    return CefString(name_);
  }

  int64 GetFileSize() override {
    if (!LoadInfo())
      return 0;
    // Sizes beyond int64 can only come from a corrupt archive.
    if (info_.uncompressed_size >
        static_cast<ZPOS64_T>(std::numeric_limits<int64>::max()))
      return std::numeric_limits<int64>::max();
    return static_cast<int64>(info_.uncompressed_size);
  }

  CefTime GetFileLastModified() override {
    CefTime time;
    if (!LoadInfo())
      return time;
    const tm_unz& t = info_.tmu_date;
    time.year = static_cast<int>(t.tm_year);
    time.month = static_cast<int>(t.tm_mon) + 1;
    time.day_of_month = static_cast<int>(t.tm_mday);
    time.hour = static_cast<int>(t.tm_hour);
    time.minute = static_cast<int>(t.tm_min);
    time.second = static_cast<int>(t.tm_sec);
    time.millisecond = 0;
    if (time.month >= 1 && time.month <= 12 && time.day_of_month >= 1) {
      // 1970-01-01 was a Thursday.
      const int64 days =
          DaysFromCivil(time.year, time.month, time.day_of_month);
      time.day_of_week = static_cast<int>(((days % 7) + 7 + 4) % 7);
    }
    return time;
  }

  bool OpenFile(const CefString& password) override {
    if (!zip_ || !LoadInfo())
      return false;
    CloseCurrentFile();
    if ((info_.flag & 1) == 0) {
      // Not encrypted: any password is irrelevant.
      file_open_ = unzOpenCurrentFile(zip_) == UNZ_OK;
      return file_open_;
    }
    if (password.empty())
      return false;
    const std::string secret = password.ToString();
    // The check byte lets one wrong password in 256 through; a full
    // decoding pass with a checksum test catches those, so a wrong password
    // never opens.
    if (!VerifyEncryptedEntry(secret))
      return false;
    if (!encrypted_.Open(zip_, info_, secret))
      return false;
    file_open_ = true;
    return true;
  }

  bool CloseFile() override {
    if (!file_open_)
      return false;
    return CloseCurrentFile();
  }

  int ReadFile(void* buffer, size_t bufferSize) override {
    if (!file_open_ || !buffer)
      return UNZ_PARAMERROR;
    const unsigned len =
        static_cast<unsigned>(std::min<size_t>(bufferSize, kMaxReadChunk));
    if (encrypted_.IsOpen())
      return encrypted_.Read(buffer, len);
    return unzReadCurrentFile(zip_, buffer, len);
  }

  int64 Tell() override {
    if (!file_open_)
      return -1;
    if (encrypted_.IsOpen())
      return encrypted_.Tell();
    return static_cast<int64>(unztell64(zip_));
  }

  bool Eof() override {
    if (!file_open_)
      return true;
    if (encrypted_.IsOpen())
      return encrypted_.Eof();
    return unzeof(zip_) == 1;
  }

 private:
  // Reads the current entry's directory record, once per cursor position.
  bool LoadInfo() {
    if (has_info_)
      return true;
    if (!zip_)
      return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip_, &info, NULL, 0, NULL, 0, NULL, 0) !=
        UNZ_OK)
      return false;
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip_, &info, name.data(),
                                static_cast<uLong>(name.size()), NULL, 0, NULL,
                                0) != UNZ_OK)
      return false;
    info_ = info;
    name_.assign(name.data(), info.size_filename);
    has_info_ = true;
    return true;
  }

  bool VerifyEncryptedEntry(const std::string& password) {
    EncryptedEntryReader check;
    if (!check.Open(zip_, info_, password))
      return false;
    std::vector<unsigned char> scratch(64 * 1024);
    int n;
    do {
      n = check.Read(scratch.data(), static_cast<unsigned>(scratch.size()));
    } while (n > 0);
    const bool complete = n == 0 && check.Eof();
    return check.Close() && complete;
  }

  bool CloseCurrentFile() {
    if (!file_open_)
      return true;
    file_open_ = false;
    if (encrypted_.IsOpen())
      return encrypted_.Close();
    return unzCloseCurrentFile(zip_) == UNZ_OK;
  }

  unzFile zip_;
  CefRefPtr<CefStreamReader> stream_;
  bool file_open_;
  bool has_info_;
  unz_file_info64 info_;
  std::string name_;
  EncryptedEntryReader encrypted_;

  IMPLEMENT_REFCOUNTING(CefZipReaderImpl);
  DISALLOW_COPY_AND_ASSIGN(CefZipReaderImpl);
};

}  // namespace

// static
CefRefPtr<CefZipReader> CefZipReader::Create(
    CefRefPtr<CefStreamReader> stream) {
  if (!stream)
    return NULL;
  CefRefPtr<CefZipReaderImpl> reader(new CefZipReaderImpl());
  if (!reader->Initialize(stream))
    return NULL;
  return reader.get();
}
