// Stream readers and writers over files (stdio), memory and client handlers.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include "include/base/cef_lock.h"
#include "include/cef_stream.h"
#include "src/stream/stream_internal.h"

namespace {

// Opens |fileName| with stdio; refuses empty paths and directories (fopen
// accepts a directory for reading on Linux, and every read then fails).
FILE* OpenFile(const CefString& fileName, const char* mode) {
  if (fileName.empty())
    return NULL;
  const std::string path = fileName.ToString();
  if (path.empty() || path.find('\0') != std::string::npos)
    return NULL;
  FILE* file = fopen(path.c_str(), mode);
  if (!file)
    return NULL;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    fclose(file);
    return NULL;
  }
  return file;
}

// fseeko with the runtime's result convention (0 or -1), refusing offsets
// that off_t cannot hold.
int SeekFile(FILE* file, int64 offset, int whence) {
  if (offset > std::numeric_limits<off_t>::max() ||
      offset < std::numeric_limits<off_t>::min())
    return -1;
  return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

class FileReader : public CefStreamReader {
 public:
  explicit FileReader(FILE* file) : file_(file) {}
  ~FileReader() override { fclose(file_); }

  size_t Read(void* ptr, size_t size, size_t n) override {
    base::AutoLock lock(lock_);
    if (!ptr || size == 0 || n == 0)
      return 0;
    return fread(ptr, size, n, file_);
  }

  int Seek(int64 offset, int whence) override {
    base::AutoLock lock(lock_);
    return SeekFile(file_, offset, whence);
  }

  int64 Tell() override {
    base::AutoLock lock(lock_);
    return ftello(file_);
  }

  int Eof() override {
    base::AutoLock lock(lock_);
    return feof(file_) ? 1 : 0;
  }

  bool MayBlock() override { return true; }

 private:
  FILE* const file_;
  base::Lock lock_;

  IMPLEMENT_REFCOUNTING(FileReader);
  DISALLOW_COPY_AND_ASSIGN(FileReader);
};

// A reader over bytes it owns (CreateForData), or over bytes that |owner|
// keeps alive and unchanged.
class BytesReader : public CefStreamReader {
 public:
  explicit BytesReader(std::vector<unsigned char> bytes)
      : owned_(std::move(bytes)),
        data_(owned_.data()),
        size_(owned_.size()),
        offset_(0) {}

  BytesReader(const unsigned char* data,
              size_t size,
              CefRefPtr<const CefBaseRefCounted> owner)
      : owner_(owner), data_(data), size_(size), offset_(0) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    base::AutoLock lock(lock_);
    if (!ptr || size == 0 || n == 0)
      return 0;
    // Only whole items are returned; a trailing partial item stays unread.
    const size_t available = (size_ - offset_) / size;
    const size_t items = n < available ? n : available;
    if (items > 0) {
      memcpy(ptr, data_ + offset_, items * size);
      offset_ += items * size;
    }
    return items;
  }

  // Positions outside [0, size] are refused and leave the offset unchanged.
  int Seek(int64 offset, int whence) override {
    base::AutoLock lock(lock_);
    int64 base_offset;
    switch (whence) {
      case SEEK_SET:
        base_offset = 0;
        break;
      case SEEK_CUR:
        base_offset = static_cast<int64>(offset_);
        break;
      case SEEK_END:
        base_offset = static_cast<int64>(size_);
        break;
      default:
        return -1;
    }
    // Both operands are within [-2^63, 2^63) and base_offset >= 0, so only
    // a positive offset can overflow.
    if (offset > 0 && offset > std::numeric_limits<int64>::max() - base_offset)
      return -1;
    const int64 target = base_offset + offset;
    if (target < 0 || static_cast<uint64>(target) > size_)
      return -1;
    offset_ = static_cast<size_t>(target);
    return 0;
  }

  int64 Tell() override {
    base::AutoLock lock(lock_);
    return static_cast<int64>(offset_);
  }

  int Eof() override {
    base::AutoLock lock(lock_);
    return offset_ >= size_ ? 1 : 0;
  }

  bool MayBlock() override { return false; }

 private:
  const std::vector<unsigned char> owned_;
  const CefRefPtr<const CefBaseRefCounted> owner_;
  const unsigned char* const data_;
  const size_t size_;
  size_t offset_;
  base::Lock lock_;

  IMPLEMENT_REFCOUNTING(BytesReader);
  DISALLOW_COPY_AND_ASSIGN(BytesReader);
};

class HandlerReader : public CefStreamReader {
 public:
  explicit HandlerReader(CefRefPtr<CefReadHandler> handler)
      : handler_(handler) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    return handler_->Read(ptr, size, n);
  }
  int Seek(int64 offset, int whence) override {
    return handler_->Seek(offset, whence);
  }
  int64 Tell() override { return handler_->Tell(); }
  int Eof() override { return handler_->Eof(); }
  bool MayBlock() override { return handler_->MayBlock(); }

 private:
  const CefRefPtr<CefReadHandler> handler_;

  IMPLEMENT_REFCOUNTING(HandlerReader);
  DISALLOW_COPY_AND_ASSIGN(HandlerReader);
};

class FileWriter : public CefStreamWriter {
 public:
  explicit FileWriter(FILE* file) : file_(file) {}
  ~FileWriter() override { fclose(file_); }

  size_t Write(const void* ptr, size_t size, size_t n) override {
    base::AutoLock lock(lock_);
    if (!ptr || size == 0 || n == 0)
      return 0;
    return fwrite(ptr, size, n, file_);
  }

  int Seek(int64 offset, int whence) override {
    base::AutoLock lock(lock_);
    return SeekFile(file_, offset, whence);
  }

  int64 Tell() override {
    base::AutoLock lock(lock_);
    return ftello(file_);
  }

  int Flush() override {
    base::AutoLock lock(lock_);
    return fflush(file_);
  }

  bool MayBlock() override { return true; }

 private:
  FILE* const file_;
  base::Lock lock_;

  IMPLEMENT_REFCOUNTING(FileWriter);
  DISALLOW_COPY_AND_ASSIGN(FileWriter);
};

class HandlerWriter : public CefStreamWriter {
 public:
  explicit HandlerWriter(CefRefPtr<CefWriteHandler> handler)
      : handler_(handler) {}

  size_t Write(const void* ptr, size_t size, size_t n) override {
    return handler_->Write(ptr, size, n);
  }
  int Seek(int64 offset, int whence) override {
    return handler_->Seek(offset, whence);
  }
  int64 Tell() override { return handler_->Tell(); }
  int Flush() override { return handler_->Flush(); }
  bool MayBlock() override { return handler_->MayBlock(); }

 private:
  const CefRefPtr<CefWriteHandler> handler_;

  IMPLEMENT_REFCOUNTING(HandlerWriter);
  DISALLOW_COPY_AND_ASSIGN(HandlerWriter);
};

}  // namespace

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(
    const CefString& fileName) {
  FILE* file = OpenFile(fileName, "rb");
  if (!file)
    return NULL;
  return new FileReader(file);
}

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data,
                                                          size_t size) {
  if (!data && size > 0)
    return NULL;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  return new BytesReader(std::vector<unsigned char>(bytes, bytes + size));
}

// static
CefRefPtr<CefStreamReader> CefStreamReader::CreateForHandler(
    CefRefPtr<CefReadHandler> handler) {
  if (!handler)
    return NULL;
  return new HandlerReader(handler);
}

// static
CefRefPtr<CefStreamWriter> CefStreamWriter::CreateForFile(
    const CefString& fileName) {
  FILE* file = OpenFile(fileName, "wb");
  if (!file)
    return NULL;
  return new FileWriter(file);
}

// static
CefRefPtr<CefStreamWriter> CefStreamWriter::CreateForHandler(
    CefRefPtr<CefWriteHandler> handler) {
  if (!handler)
    return NULL;
  return new HandlerWriter(handler);
}

namespace cef_stream_internal {

CefRefPtr<CefStreamReader> CreateReaderForSharedBytes(
    const unsigned char* data,
    size_t size,
    CefRefPtr<const CefBaseRefCounted> owner) {
  if (!data && size > 0)
    return NULL;
  return new BytesReader(data, size, owner);
}

}  // namespace cef_stream_internal
