// CefZipArchive: loads whole archives into memory through CefZipReader.
#include "include/wrapper/cef_zip_archive.h"

#include <stdint.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "include/cef_stream.h"
#include "include/cef_zip_reader.h"
#include "src/stream/stream_internal.h"

namespace {

// Keys are lower-cased ASCII only, so the result never depends on a locale.
CefString ToLowerName(const CefString& name) {
  std::vector<char16> chars(name.c_str(), name.c_str() + name.length());
  for (char16& c : chars) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char16>(c - 'A' + 'a');
  }
  return CefString(chars.data(), chars.size(), true);
}

class ZipFile : public CefZipArchive::File {
 public:
  explicit ZipFile(std::vector<unsigned char> data) : data_(std::move(data)) {}

  const unsigned char* GetData() const override { return data_.data(); }
  size_t GetDataSize() const override { return data_.size(); }

  CefRefPtr<CefStreamReader> GetStreamReader() const override {
    return cef_stream_internal::CreateReaderForSharedBytes(data_.data(),
                                                           data_.size(), this);
  }

 private:
  const std::vector<unsigned char> data_;

  IMPLEMENT_REFCOUNTING(ZipFile);
  DISALLOW_COPY_AND_ASSIGN(ZipFile);
};

// First buffer for an entry. The declared size is not trusted for the
// allocation: the buffer grows with the data actually decoded.
const size_t kInitialBuffer = 1 << 20;

// Reads the open entry of |reader|; true only if exactly |declared| bytes
// came out.
bool ReadEntry(CefRefPtr<CefZipReader> reader,
               int64 declared,
               std::vector<unsigned char>* data) {
  if (declared <= 0 || static_cast<uint64_t>(declared) > SIZE_MAX)
    return false;
  const size_t expected = static_cast<size_t>(declared);
  std::vector<unsigned char>& buffer = *data;
  buffer.resize(std::min(expected, kInitialBuffer));
  size_t total = 0;
  while (total < expected) {
    if (total == buffer.size()) {
      const size_t grown =
          buffer.size() > expected / 2 ? expected : buffer.size() * 2;
      buffer.resize(grown);
    }
    const int n =
        reader->ReadFile(buffer.data() + total, buffer.size() - total);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    total += static_cast<size_t>(n);
  }
  if (total != expected)
    return false;
  buffer.resize(total);
  return true;
}

}  // namespace

CefZipArchive::CefZipArchive() {}

CefZipArchive::~CefZipArchive() {}

size_t CefZipArchive::Load(CefRefPtr<CefStreamReader> stream,
                           const CefString& password,
                           bool overwriteExisting) {
  if (!stream)
    return 0;
  CefRefPtr<CefZipReader> reader = CefZipReader::Create(stream);
  if (!reader)
    return 0;

  base::AutoLock lock(lock_);
  size_t count = 0;
  if (reader->MoveToFirstFile()) {
    do {
      const int64 size = reader->GetFileSize();
      if (size <= 0)
        continue;  // Folders and empty files.
      if (!reader->OpenFile(password))
        break;  // Missing or wrong password: nothing after it is loaded.
      const CefString name = ToLowerName(reader->GetFileName());
      if (!overwriteExisting && contents_.find(name) != contents_.end()) {
        reader->CloseFile();
        continue;
      }
      std::vector<unsigned char> data;
      const bool read = ReadEntry(reader, size, &data);
      // Closing checks the CRC of a fully read entry.
      const bool closed = reader->CloseFile();
      if (!read || !closed)
        continue;  // A damaged entry is left out; the others still load.
      contents_[name] = new ZipFile(std::move(data));
      ++count;
    } while (reader->MoveToNextFile());
  }
  reader->Close();
  return count;
}

void CefZipArchive::Clear() {
  base::AutoLock lock(lock_);
  contents_.clear();
}

size_t CefZipArchive::GetFileCount() const {
  base::AutoLock lock(lock_);
  return contents_.size();
}

bool CefZipArchive::HasFile(const CefString& fileName) const {
  base::AutoLock lock(lock_);
  return contents_.find(ToLowerName(fileName)) != contents_.end();
}

CefRefPtr<CefZipArchive::File> CefZipArchive::GetFile(
    const CefString& fileName) const {
  base::AutoLock lock(lock_);
  FileMap::const_iterator it = contents_.find(ToLowerName(fileName));
  if (it == contents_.end())
    return NULL;
  return it->second;
}

bool CefZipArchive::RemoveFile(const CefString& fileName) {
  base::AutoLock lock(lock_);
  return contents_.erase(ToLowerName(fileName)) > 0;
}

size_t CefZipArchive::GetFiles(FileMap& map) const {
  base::AutoLock lock(lock_);
  map = contents_;
  return contents_.size();
}
