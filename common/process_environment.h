// Small seams onto the process environment, so that the code using them
// reads the same on Windows and Linux.
#ifndef ZARVEL_COMMON_PROCESS_ENVIRONMENT_H_
#define ZARVEL_COMMON_PROCESS_ENVIRONMENT_H_

#include <string>

#include "include/cef_base.h"

namespace zarvel {

// Reads the environment variable |name| into |value|. Returns false, with
// |value| cleared, when the variable is unset. Wide on Windows, so
// non-ASCII folder names survive; UTF-8 elsewhere.
bool ReadEnvironmentVariable(const char* name, CefString* value);

// Reads the environment variable |name| into |value| as narrow text, the
// form the C library's file functions take: the ANSI code page on Windows,
// the bytes elsewhere. Any length. Returns false, with |value| cleared,
// when the variable is unset or empty. Read with GetEnvironmentVariableA on
// every platform, which on Linux is serialized with the host's writes
// (host/environment_guard.h), so it is safe on any thread.
bool ReadNarrowEnvironmentVariable(const char* name, std::string* value);

// Sets |name| to |value|, or removes it when |value| is null. Child
// processes started afterwards inherit the change. Returns false when the
// system refused.
bool WriteEnvironmentVariableForTesting(const char* name,
                                        const CefString* value);

// The user's own profile folder: USERPROFILE on Windows, HOME elsewhere.
// Empty when the variable is unset or empty.
CefString UserProfileFolder();

// The runtime's user-data folder: the profile folder followed by the
// platform's separator and "cef_zarvel" (no second separator when the
// profile folder already ends in one). Empty when the profile folder is
// unknown; callers then leave the choice to the runtime.
CefString UserDataFolder();

}  // namespace zarvel

#endif  // ZARVEL_COMMON_PROCESS_ENVIRONMENT_H_
