// GetEnvironmentVariableA / SetEnvironmentVariableA over the C library's
// environment.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// getenv and setenv are not safe against each other (a setenv that adds a
// variable reallocates the array getenv walks); our two functions serialize
// among themselves. Writers outside them are the host's: the extension
// module routes the interpreter's environment writes through
// SetEnvironmentVariableA first (host/environment_guard.h).
std::mutex& EnvironmentMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ValidName(LPCSTR name) {
  return name && *name && !std::strchr(name, '=');
}

}  // namespace

extern "C" DWORD GetEnvironmentVariableA(LPCSTR lpName,
                                         LPSTR lpBuffer,
                                         DWORD nSize) {
  if (!ValidName(lpName))
    return 0;
  std::lock_guard<std::mutex> lock(EnvironmentMutex());
  const char* value = std::getenv(lpName);
  if (!value || !*value)
    return 0;
  const std::size_t length = std::strlen(value);
  if (length >= 0xFFFFFFFFu)
    return 0;  // not expressible in a DWORD
  if (lpBuffer && nSize > length) {
    std::memcpy(lpBuffer, value, length + 1);
    return static_cast<DWORD>(length);
  }
  return static_cast<DWORD>(length + 1);
}

extern "C" BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!ValidName(lpName))
    return FALSE;
  std::lock_guard<std::mutex> lock(EnvironmentMutex());
  const int result = lpValue ? setenv(lpName, lpValue, 1) : unsetenv(lpName);
  return result == 0 ? TRUE : FALSE;
}
