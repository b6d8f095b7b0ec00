#include "schemes/file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <vector>

#if defined(_WIN32)

namespace {

int64 Ticks(const LARGE_INTEGER& time) {
  return static_cast<int64>(time.QuadPart);
}

}  // namespace

bool ReadFileIdentity(const std::string& path, FileIdentity* identity) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return false;
  // The runtime opens files by their UTF-16 name; so does this.
  const int length = MultiByteToWideChar(
      CP_UTF8, 0, path.data(), static_cast<int>(path.size()), NULL, 0);
  if (length <= 0)
    return false;
  std::vector<wchar_t> wide(static_cast<size_t>(length) + 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                      &wide[0], length);
  HANDLE file =
      CreateFileW(&wide[0], FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  const bool ok = GetFileInformationByHandle(file, &info) != 0 &&
                  GetFileInformationByHandleEx(file, FileBasicInfo, &basic,
                                               sizeof(basic)) != 0 &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!ok)
    return false;
  identity->size =
      (static_cast<uint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity->modified = Ticks(basic.LastWriteTime);
  identity->changed = Ticks(basic.ChangeTime);
  identity->device = info.dwVolumeSerialNumber;
  identity->file_id =
      (static_cast<uint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

#else  // POSIX

bool ReadFileIdentity(const std::string& path, FileIdentity* identity) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return false;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  identity->size = static_cast<uint64>(info.st_size);
  identity->modified = static_cast<int64>(info.st_mtim.tv_sec) * 1000000000 +
                       info.st_mtim.tv_nsec;
  identity->changed = static_cast<int64>(info.st_ctim.tv_sec) * 1000000000 +
                      info.st_ctim.tv_nsec;
  identity->device = static_cast<uint64>(info.st_dev);
  identity->file_id = static_cast<uint64>(info.st_ino);
  return true;
}

#endif
