#include "schemes/resource_readers.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include <windows.h>

#include "include/cef_stream.h"
#include "include/wrapper/cef_zip_archive.h"
#include "schemes/mime_types.h"

namespace {

const char kArchiveSuffix[] = ".zarvel";
const size_t kArchiveSuffixLength = sizeof(kArchiveSuffix) - 1;
const size_t kReadChunkSize = 65536;
const DWORD kInitialSettingBufferSize = 256;

bool EndsWithArchiveSuffix(const std::string& path) {
  return path.size() >= kArchiveSuffixLength &&
         path.compare(path.size() - kArchiveSuffixLength, kArchiveSuffixLength,
                      kArchiveSuffix) == 0;
}

}  // namespace

bool ReadArchiveMember(const std::string& archive_path,
                       const std::string& member_path,
                       std::string* body) {
  // The router only ever hands over ".zarvel" names; checking again here
  // keeps this reader from opening anything else whoever calls it. An
  // embedded NUL would cut the name short when it reaches the file system.
  if (!EndsWithArchiveSuffix(archive_path) ||
      archive_path.find('\0') != std::string::npos || member_path.empty()) {
    return false;
  }

  CefRefPtr<CefStreamReader> stream =
      CefStreamReader::CreateForFile(CefString(archive_path));
  if (!stream.get())
    return false;

  CefRefPtr<CefZipArchive> archive(new CefZipArchive());
  archive->Load(stream, CefString(), false);

  CefRefPtr<CefZipArchive::File> member =
      archive->GetFile(CefString(member_path));
  if (!member.get() || member->GetDataSize() == 0)
    return false;

  body->assign(reinterpret_cast<const char*>(member->GetData()),
               member->GetDataSize());
  return true;
}

bool ReadInternalFile(const std::string& file_path,
                      std::string* mime_type,
                      std::string* body) {
  if (file_path.empty() || file_path.find('\0') != std::string::npos)
    return false;

  FILE* file = fopen(file_path.c_str(), "rb");
  if (!file)
    return false;

  std::string content;
  std::vector<char> chunk(kReadChunkSize);
  bool first_read = true;
  for (;;) {
    const size_t count = fread(&chunk[0], 1, chunk.size(), file);
    if (count == 0) {
      // A folder opens on some systems but fails its first read: it is not
      // a file that can be served. An empty file ends without an error.
      if (first_read && ferror(file)) {
        fclose(file);
        return false;
      }
      break;
    }
    content.append(&chunk[0], count);
    first_read = false;
  }
  fclose(file);

  *mime_type = MimeTypeForName(file_path);
  body->swap(content);
  return true;
}

std::string ReadInternalFolderSetting() {
  const char kName[] = "CEF_ZARVEL_INTERNAL";
  std::vector<char> buffer(kInitialSettingBufferSize);
  // A value that does not fit makes the call return the size it needs
  // (terminating NUL included); ask again with that size. The loop covers a
  // value that grows between the two calls.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result = GetEnvironmentVariableA(kName, &buffer[0], size);
    if (result == 0)
      return std::string();
    if (result < size)
      return std::string(&buffer[0], result);
    buffer.resize(result);
  }
  return std::string();
}
