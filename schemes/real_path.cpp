/*
 * Turns a path into its link-free absolute form by asking the operating system, and tests by plain
 * string comparison whether one such path lies under another. The separator, name comparison and
 * resolver are chosen per platform at compile time. LiesBelow touches no file system, so both its
 * arguments must already be resolved.
 */
#include "schemes/real_path.h"

#include <stdlib.h>

#include <vector>

#include "include/base/cef_build.h"

#if defined(OS_WIN)
#include <windows.h>
#endif

namespace zarvel {

namespace {

#if defined(OS_WIN)
const char kSeparator = '\\';

bool SameName(char a, char b) {
  if (a == '/')
    a = '\\';
  if (b == '/')
    b = '\\';
  if (a >= 'A' && a <= 'Z')
    a = static_cast<char>(a - 'A' + 'a');
  if (b >= 'A' && b <= 'Z')
    b = static_cast<char>(b - 'A' + 'a');
  return a == b;
}
#else
const char kSeparator = '/';

bool SameName(char a, char b) {
  return a == b;
}
#endif

}  // namespace

#if defined(OS_WIN)

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileA open folders as well as files.
bool ResolveRealPath(const std::string& path, std::string* real) {
  // The final path of an open handle is the one with every link and
  // junction followed.
  HANDLE file = CreateFileA(path.c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  std::vector<char> buffer(MAX_PATH + 1);
  DWORD length = GetFinalPathNameByHandleA(
      file, &buffer[0], static_cast<DWORD>(buffer.size()),
      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // A result that does not fit returns the size needed, terminator included: for 300 characters,
  // 301, so the second call gets 302 bytes and returns 300.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetFinalPathNameByHandleA(
        file, &buffer[0], static_cast<DWORD>(buffer.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (length == 0 || length >= buffer.size())
    return false;
  std::string resolved(&buffer[0], length);
  const std::string long_prefix = "\\\\?\\";
  if (resolved.compare(0, long_prefix.size(), long_prefix) == 0)
    resolved.erase(0, long_prefix.size());
  real->swap(resolved);
  return true;
}

#else

bool ResolveRealPath(const std::string& path, std::string* real) {
  // Given a null buffer, realpath allocates the result, which must be freed here.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    return false;
  real->assign(resolved);
  free(resolved);
  return true;
}

#endif

bool LiesBelow(const std::string& real_folder, const std::string& real_path) {
  size_t folder_length = real_folder.size();
  // A root folder ("/", "C:\") already ends in its separator.
  while (folder_length > 0 && SameName(real_folder[folder_length - 1],
                                       kSeparator))
    --folder_length;
  // Demanding a separator right after the folder keeps out siblings: below "/srv/a", "/srv/a/x"
  // passes, "/srv/abc" fails at 'b', and "/srv/a" itself is too short.
  if (real_path.size() <= folder_length + 1 ||
      !SameName(real_path[folder_length], kSeparator))
    return false;
  for (size_t i = 0; i < folder_length; ++i) {
    if (!SameName(real_folder[i], real_path[i]))
      return false;
  }
  return true;
}

}  // namespace zarvel
