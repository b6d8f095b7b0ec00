#include "common/process_environment.h"

#include <string>
#include <vector>

// On Linux, the Win32 layer's narrow reader.
#include <windows.h>

#if !defined(OS_WIN)
#include <cstdlib>
#endif

namespace zarvel {

namespace {

const char kUserDataLeaf[] = "cef_zarvel";

#if defined(OS_WIN)
const wchar_t kProfileVariable[] = L"USERPROFILE";
const wchar_t kSeparator = L'\\';
typedef std::wstring NativeString;

// Returns false when the variable is unset; handles a value that changes
// size between the two calls by refusing it.
bool ReadNative(const wchar_t* name, NativeString* value) {
  value->clear();
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0)
    return false;
  NativeString buffer(needed, L'\0');
  const DWORD copied = GetEnvironmentVariableW(name, &buffer[0], needed);
  if (copied >= needed)
    return false;
  // A set but empty variable copies nothing and reports 0.
  buffer.resize(copied);
  value->swap(buffer);
  return true;
}

CefString FromNative(const NativeString& text) {
  return CefString(text);
}
#else
const char kProfileVariable[] = "HOME";
const char kSeparator = '/';
typedef std::string NativeString;

bool ReadNative(const char* name, NativeString* value) {
  value->clear();
  const char* found = std::getenv(name);
  if (!found)
    return false;
  value->assign(found);
  return true;
}

CefString FromNative(const NativeString& text) {
  return CefString(text);
}
#endif

bool IsSeparator(NativeString::value_type c) {
  return c == '/' || c == '\\';
}

}  // namespace

bool ReadEnvironmentVariable(const char* name, CefString* value) {
  if (!value)
    return false;
  value->clear();
  if (!name || !*name)
    return false;
  NativeString text;
#if defined(OS_WIN)
  const std::wstring wide_name = CefString(name).ToWString();
  if (!ReadNative(wide_name.c_str(), &text))
    return false;
#else
  if (!ReadNative(name, &text))
    return false;
#endif
  *value = FromNative(text);
  return true;
}

bool ReadNarrowEnvironmentVariable(const char* name, std::string* value) {
  if (!value)
    return false;
  value->clear();
  if (!name || !*name)
    return false;
  std::vector<char> buffer(256);
  // A value that does not fit makes the call return the size it needs
  // (terminating NUL included); ask again with that size. The loop covers a
  // value that grows between the two calls.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result = GetEnvironmentVariableA(name, &buffer[0], size);
    if (result == 0)
      return false;
    if (result < size) {
      value->assign(&buffer[0], result);
      return true;
    }
    buffer.resize(result);
  }
  return false;
}

bool WriteEnvironmentVariableForTesting(const char* name,
                                        const CefString* value) {
  if (!name || !*name)
    return false;
#if defined(OS_WIN)
  const std::wstring wide_name = CefString(name).ToWString();
  if (!value)
    return SetEnvironmentVariableW(wide_name.c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  const std::wstring wide_value = value->ToWString();
  return SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) != 0;
#else
  if (!value)
    return unsetenv(name) == 0;
  return setenv(name, value->ToString().c_str(), 1) == 0;
#endif
}

CefString UserProfileFolder() {
  NativeString profile;
  if (!ReadNative(kProfileVariable, &profile) || profile.empty())
    return CefString();
  return FromNative(profile);
}

CefString UserDataFolder() {
  NativeString folder;
  if (!ReadNative(kProfileVariable, &folder) || folder.empty())
    return CefString();
  if (!IsSeparator(folder[folder.size() - 1]))
    folder += kSeparator;
  for (const char* c = kUserDataLeaf; *c; ++c)
    folder += static_cast<NativeString::value_type>(*c);
  return FromNative(folder);
}

}  // namespace zarvel
