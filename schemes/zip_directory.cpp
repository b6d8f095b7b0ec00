#include "schemes/zip_directory.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

namespace {

const uint32 kEndSignature = 0x06054b50;
const uint32 kEnd64Signature = 0x06064b50;
const uint32 kLocatorSignature = 0x07064b50;
const uint32 kCentralSignature = 0x02014b50;
const uint32 kLocalSignature = 0x04034b50;
const size_t kLocalSize = 30;
const size_t kEndSize = 22;
const size_t kEnd64Size = 56;
const size_t kLocatorSize = 20;
const size_t kCentralSize = 46;
const uint32 kMax32 = 0xffffffffu;
const uint16_t kZip64ExtraId = 0x0001;
// The end record sits within the last 64 KiB (its comment is at most that).
const size_t kEndSearch = 0xffff + kEndSize;
const size_t kWindow = 64 * 1024;

uint16_t Get16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32 Get32(const unsigned char* p) {
  return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
         (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}
uint64 Get64(const unsigned char* p) {
  return static_cast<uint64>(Get32(p)) |
         (static_cast<uint64>(Get32(p + 4)) << 32);
}
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32 v) {
  Put16(out, static_cast<uint16_t>(v & 0xffff));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string* out, uint64 v) {
  Put32(out, static_cast<uint32>(v & kMax32));
  Put32(out, static_cast<uint32>(v >> 32));
}

// Reads through a window, since the directory is read front to back in
// small records.
class WindowedReader {
 public:
  WindowedReader(CefStreamReader* stream, int64 size)
      : stream_(stream), size_(size), start_(0) {}

  uint64 size() const { return static_cast<uint64>(size_); }

  bool Read(uint64 offset, size_t length, unsigned char* out) {
    if (length == 0)
      return true;
    if (offset > static_cast<uint64>(size_) ||
        length > static_cast<uint64>(size_) - offset)
      return false;
    if (offset >= start_ && offset + length <= start_ + window_.size()) {
      memcpy(out, window_.data() + (offset - start_), length);
      return true;
    }
    if (length > kWindow)
      return ReadDirect(offset, length, out);
    const size_t fill = static_cast<size_t>(
        std::min<uint64>(kWindow, static_cast<uint64>(size_) - offset));
    window_.resize(fill);
    if (!ReadDirect(offset, fill, window_.data())) {
      window_.clear();
      return false;
    }
    start_ = offset;
    memcpy(out, window_.data(), length);
    return true;
  }

 private:
  bool ReadDirect(uint64 offset, size_t length, unsigned char* out) {
    if (stream_->Seek(static_cast<int64>(offset), SEEK_SET) != 0)
      return false;
    return stream_->Read(out, 1, length) == length;
  }

  CefStreamReader* stream_;
  const int64 size_;
  uint64 start_;
  std::vector<unsigned char> window_;
};

// The last occurrence of |signature| in the archive's tail, as ZIP
// readers search for their end records; false if none.
bool FindLast(WindowedReader* reader,
              int64 size,
              uint32 signature,
              uint64* position) {
  const size_t tail = static_cast<size_t>(
      std::min<uint64>(static_cast<uint64>(size), kEndSearch));
  if (tail < 4)
    return false;
  std::vector<unsigned char> bytes(tail);
  const uint64 tail_start = static_cast<uint64>(size) - tail;
  if (!reader->Read(tail_start, tail, bytes.data()))
    return false;
  for (size_t i = tail - 4 + 1; i-- > 0;) {
    if (Get32(&bytes[i]) == signature) {
      *position = tail_start + i;
      return true;
    }
  }
  return false;
}

// Stored, deflated, or bzip2 (which a reader without it opens raw, and
// then fails to read whole).
bool KnownMethod(uint16_t method) {
  return method == 0 || method == 8 || method == 12;
}

// Stored data is its own content. A reader without bzip2 reads it raw, so
// it cannot give more than its compressed bytes either.
bool SizeCanComeFrom(uint16_t method, uint64 compressed, uint64 uncompressed) {
  if (uncompressed > static_cast<uint64>(0x7fffffffffffffffLL))
    return false;  // no stream position could reach it
  if (method != 8)
    return uncompressed <= compressed;
  return compressed >= ~static_cast<uint64>(0) / kMaxDeflateRatio ||
         uncompressed <= compressed * kMaxDeflateRatio;
}

bool LocalHeaderAgrees(WindowedReader* reader, ZipDirectoryEntry* entry_out) {
  const ZipDirectoryEntry& entry = *entry_out;
  if ((entry.flag & 1) != 0 || !KnownMethod(entry.method))
    return false;  // encrypted: no password is given
  unsigned char local[kLocalSize];
  if (!reader->Read(entry.local_header, kLocalSize, local) ||
      Get32(local) != kLocalSignature || Get16(local + 8) != entry.method ||
      Get16(local + 26) != entry.name_length)
    return false;
  // Sizes and checksum follow the data when flag bit 3 is set locally.
  if ((Get16(local + 6) & 8) == 0) {
    const uint32 compressed = Get32(local + 18);
    const uint32 uncompressed = Get32(local + 22);
    if (Get32(local + 14) != entry.crc ||
        (compressed != kMax32 && compressed != entry.compressed_size) ||
        (uncompressed != kMax32 && uncompressed != entry.uncompressed_size))
      return false;
  }
  const uint64 data =
      entry.local_header + kLocalSize + Get16(local + 26) + Get16(local + 28);
  if (data > reader->size() || entry.compressed_size > reader->size() - data)
    return false;  // the data would run past the end of the archive
  if (!SizeCanComeFrom(entry.method, entry.compressed_size,
                       entry.uncompressed_size))
    return false;
  entry_out->data_end = data + entry.compressed_size;
  return true;
}

}  // namespace

bool ReadZipDirectory(CefRefPtr<CefStreamReader> stream,
                      int64 stream_size,
                      ZipDirectory* directory) {
  std::vector<ZipDirectoryEntry>* entries = &directory->entries;
  entries->clear();
  directory->names.clear();
  if (!stream || stream_size <= 0)
    return false;
  WindowedReader reader(stream.get(), stream_size);
  uint64 directory_position = 0;  // where the (ZIP64) end record starts
  uint64 entry_count = 0;
  uint64 directory_size = 0;
  uint64 directory_offset = 0;
  bool counted = true;  // false: a 32-bit count of 0xffff does not limit
  bool zip64 = false;
  uint64 locator_position = 0;
  unsigned char locator[kLocatorSize];
  if (FindLast(&reader, stream_size, kLocatorSignature, &locator_position) &&
      reader.Read(locator_position, kLocatorSize, locator) &&
      Get32(locator + 4) == 0 && Get32(locator + 16) == 1) {
    const uint64 end64_position = Get64(locator + 8);
    unsigned char end64[kEnd64Size];
    if (reader.Read(end64_position, kEnd64Size, end64) &&
        Get32(end64) == kEnd64Signature) {
      zip64 = true;
      if (Get32(end64 + 16) != 0 || Get32(end64 + 20) != 0 ||
          Get64(end64 + 24) != Get64(end64 + 32))
        return false;
      directory_position = end64_position;
      entry_count = Get64(end64 + 32);
      directory_size = Get64(end64 + 40);
      directory_offset = Get64(end64 + 48);
    }
  }
  if (!zip64) {
    uint64 end_position = 0;
    unsigned char end[kEndSize];
    if (!FindLast(&reader, stream_size, kEndSignature, &end_position) ||
        !reader.Read(end_position, kEndSize, end))
      return false;
    directory_position = end_position;
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0 ||
        Get16(end + 8) != Get16(end + 10))
      return false;
    entry_count = Get16(end + 10);
    counted = entry_count != 0xffff;
    directory_size = Get32(end + 12);
    directory_offset = Get32(end + 16);
  }
  if (directory_offset > directory_position ||
      directory_size > directory_position - directory_offset)
    return false;
  // Bytes in front of the archive (a self-extractor's stub, for instance).
  const uint64 leading =
      directory_position - (directory_offset + directory_size);

  uint64 position = directory_offset + leading;
  // The count is a claim; the directory's size, checked against the file
  // above, bounds how many records there can be.
  entries->reserve(static_cast<size_t>(
      std::min<uint64>(counted ? entry_count : ~static_cast<uint64>(0),
                       directory_size / kCentralSize)));
  std::vector<unsigned char> variable;
  for (uint64 index = 0; index == 0 || !counted || index < entry_count;
       ++index) {
    unsigned char record[kCentralSize];
    if (!reader.Read(position, kCentralSize, record) ||
        Get32(record) != kCentralSignature)
      break;
    ZipDirectoryEntry entry;
    entry.version_made = Get16(record + 4);
    entry.version_needed = Get16(record + 6);
    entry.flag = Get16(record + 8);
    entry.method = Get16(record + 10);
    entry.time = Get16(record + 12);
    entry.date = Get16(record + 14);
    entry.crc = Get32(record + 16);
    entry.compressed_size = Get32(record + 20);
    entry.uncompressed_size = Get32(record + 24);
    const size_t name_length = Get16(record + 28);
    const size_t extra_length = Get16(record + 30);
    const size_t comment_length = Get16(record + 32);
    const uint16_t disk = Get16(record + 34);
    uint64 local = Get32(record + 42);

    variable.resize(name_length + extra_length);
    if (!reader.Read(position + kCentralSize, variable.size(), variable.data()))
      break;
    entry.name_offset = directory->names.size();
    entry.name_length = static_cast<uint16_t>(name_length);
    directory->names.append(reinterpret_cast<const char*>(variable.data()),
                            name_length);
    // ZIP64 extra: the 64-bit values of the fields that hold all ones,
    // in this order.
    const unsigned char* extra = variable.data() + name_length;
    size_t at = 0;
    while (at + 4 <= extra_length) {
      const uint16_t id = Get16(extra + at);
      const size_t size = Get16(extra + at + 2);
      const unsigned char* data = extra + at + 4;
      const size_t end = std::min(at + 4 + size, extra_length);
      if (id == kZip64ExtraId) {
        const unsigned char* cursor = data;
        const unsigned char* limit = extra + end;
        if (entry.uncompressed_size == kMax32 && cursor + 8 <= limit) {
          entry.uncompressed_size = Get64(cursor);
          cursor += 8;
        }
        if (entry.compressed_size == kMax32 && cursor + 8 <= limit) {
          entry.compressed_size = Get64(cursor);
          cursor += 8;
        }
        if (local == kMax32 && cursor + 8 <= limit)
          local = Get64(cursor);
      }
      at += 4 + size;
    }
    (void)disk;
    position += kCentralSize + name_length + extra_length + comment_length;
    // A local header claimed past the end: this entry cannot open, the
    // records after it still can.
    if (local >= static_cast<uint64>(stream_size) - leading)
      local = static_cast<uint64>(stream_size) - leading;
    entry.local_header = local + leading;
    entries->push_back(entry);
  }

  // The checks a ZIP reader makes when it opens an entry. An entry that
  // fails them (encrypted, damaged, or claiming what it cannot hold) is
  // left out alone; the entries after it keep their own chances.
  for (size_t i = 0; i < entries->size(); ++i) {
    ZipDirectoryEntry& entry = (*entries)[i];
    if (entry.uncompressed_size != 0)
      entry.opens = LocalHeaderAgrees(&reader, &entry);
  }
  return true;
}

namespace {

// The archive's bytes from one offset on, then a prepared tail.
class SingleEntryReadHandler : public CefReadHandler {
 public:
  SingleEntryReadHandler(CefRefPtr<CefStreamReader> archive,
                         int64 base,
                         int64 window,
                         std::string tail)
      : archive_(archive),
        base_(base),
        window_(window),
        tail_(std::move(tail)),
        position_(0),
        archive_position_(-1) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    if (!ptr || size == 0 || n == 0 || n > static_cast<size_t>(-1) / size)
      return 0;
    const int64 total = window_ + static_cast<int64>(tail_.size());
    if (position_ >= total)
      return 0;
    const uint64 wanted = std::min<uint64>(
        static_cast<uint64>(size) * n, static_cast<uint64>(total - position_));
    unsigned char* out = static_cast<unsigned char*>(ptr);
    uint64 done = 0;
    if (position_ < window_) {
      const size_t from_archive = static_cast<size_t>(
          std::min<uint64>(wanted, static_cast<uint64>(window_ - position_)));
      if (archive_position_ != base_ + position_) {
        if (archive_->Seek(base_ + position_, SEEK_SET) != 0) {
          archive_position_ = -1;
          return 0;
        }
      }
      const size_t got = archive_->Read(out, 1, from_archive);
      archive_position_ = base_ + position_ + static_cast<int64>(got);
      done = got;
      position_ += static_cast<int64>(got);
      if (got < from_archive)
        return static_cast<size_t>(done / size);  // the archive got shorter
    }
    if (done < wanted && position_ >= window_) {
      const size_t offset = static_cast<size_t>(position_ - window_);
      const size_t count = static_cast<size_t>(wanted - done);
      memcpy(out + done, tail_.data() + offset, count);
      done += count;
      position_ += static_cast<int64>(count);
    }
    return static_cast<size_t>(done / size);
  }

  int Seek(int64 offset, int whence) override {
    const int64 total = window_ + static_cast<int64>(tail_.size());
    int64 target;
    switch (whence) {
      case SEEK_SET:
        target = offset;
        break;
      case SEEK_CUR:
        target = position_ + offset;
        break;
      case SEEK_END:
        target = total + offset;
        break;
      default:
        return -1;
    }
    if (target < 0)
      return -1;
    position_ = target;
    return 0;
  }

  int64 Tell() override { return position_; }
  int Eof() override {
    return position_ >= window_ + static_cast<int64>(tail_.size()) ? 1 : 0;
  }
  bool MayBlock() override { return true; }

 private:
  CefRefPtr<CefStreamReader> archive_;
  const int64 base_;
  const int64 window_;
  const std::string tail_;
  int64 position_;
  int64 archive_position_;

  IMPLEMENT_REFCOUNTING(SingleEntryReadHandler);
  DISALLOW_COPY_AND_ASSIGN(SingleEntryReadHandler);
};

// A one-entry directory for |entry| with its local header at offset 0,
// placed at |directory_offset|, closed by ZIP64 end records (so that the
// locator a reader looks for is always ours) and a plain end record.
std::string BuildTail(const ZipDirectoryEntry& entry,
                      const std::string& name,
                      uint64 directory_offset,
                      size_t padding) {
  std::string tail(padding, '\0');
  const bool big_uncompressed = entry.uncompressed_size >= kMax32;
  const bool big_compressed = entry.compressed_size >= kMax32;
  std::string extra;
  if (big_uncompressed || big_compressed) {
    Put16(&extra, kZip64ExtraId);
    Put16(&extra, static_cast<uint16_t>(8 * ((big_uncompressed ? 1 : 0) +
                                             (big_compressed ? 1 : 0))));
    if (big_uncompressed)
      Put64(&extra, entry.uncompressed_size);
    if (big_compressed)
      Put64(&extra, entry.compressed_size);
  }
  std::string record;
  Put32(&record, kCentralSignature);
  Put16(&record, entry.version_made);
  Put16(&record, entry.version_needed);
  Put16(&record, entry.flag);
  Put16(&record, entry.method);
  Put16(&record, entry.time);
  Put16(&record, entry.date);
  Put32(&record, entry.crc);
  Put32(&record,
        big_compressed ? kMax32 : static_cast<uint32>(entry.compressed_size));
  Put32(&record, big_uncompressed
                     ? kMax32
                     : static_cast<uint32>(entry.uncompressed_size));
  Put16(&record, static_cast<uint16_t>(name.size()));
  Put16(&record, static_cast<uint16_t>(extra.size()));
  Put16(&record, 0);  // comment
  Put16(&record, 0);  // disk
  Put16(&record, 0);  // internal attributes
  Put32(&record, 0);  // external attributes
  Put32(&record, 0);  // local header offset
  record += name;
  record += extra;
  tail += record;

  const uint64 end64_position = directory_offset + record.size();
  Put32(&tail, kEnd64Signature);
  Put64(&tail, kEnd64Size - 12);
  Put16(&tail, 45);
  Put16(&tail, 45);
  Put32(&tail, 0);
  Put32(&tail, 0);
  Put64(&tail, 1);
  Put64(&tail, 1);
  Put64(&tail, record.size());
  Put64(&tail, directory_offset);
  Put32(&tail, kLocatorSignature);
  Put32(&tail, 0);
  Put64(&tail, end64_position);
  Put32(&tail, 1);
  Put32(&tail, kEndSignature);
  Put16(&tail, 0);
  Put16(&tail, 0);
  Put16(&tail, 1);
  Put16(&tail, 1);
  Put32(&tail, static_cast<uint32>(record.size()));
  Put32(&tail, kMax32);
  Put16(&tail, 0);
  return tail;
}

}  // namespace

CefRefPtr<CefStreamReader> CreateSingleEntryStream(
    CefRefPtr<CefStreamReader> archive,
    int64 archive_size,
    const ZipDirectoryEntry& entry,
    const std::string& name) {
  if (!archive || archive_size <= 0 ||
      entry.local_header >= static_cast<uint64>(archive_size) ||
      name.size() > 0xffff)
    return NULL;
  const int64 base = static_cast<int64>(entry.local_header);
  // The window ends with the entry's data where that is known, so that
  // finding the directory reads nothing of the archive's other members.
  const int64 window =
      entry.data_end > entry.local_header &&
              entry.data_end <= static_cast<uint64>(archive_size)
          ? static_cast<int64>(entry.data_end) - base
          : archive_size - base;
  // A reader takes the LAST end and locator signatures it finds; none may
  // appear inside our own records. Padding before the directory moves the
  // offsets that could spell one.
  const char signature[] = {'P', 'K', 5, 6};
  const char locator_signature[] = {'P', 'K', 6, 7};
  for (size_t padding = 0; padding < 8; ++padding) {
    std::string tail =
        BuildTail(entry, name, static_cast<uint64>(window) + padding, padding);
    const size_t end_start = tail.size() - kEndSize;
    const size_t locator_start = end_start - kLocatorSize;
    if (tail.find(std::string(signature, 4), end_start + 1) !=
            std::string::npos ||
        tail.find(std::string(locator_signature, 4), locator_start + 1) !=
            std::string::npos)
      continue;
    return CefStreamReader::CreateForHandler(
        new SingleEntryReadHandler(archive, base, window, std::move(tail)));
  }
  return NULL;
}
