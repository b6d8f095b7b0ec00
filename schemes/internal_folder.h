// The folder behind client://internal/, named by CEF_ZARVEL_INTERNAL.
//
// On Windows the environment API is thread-safe, so every request reads
// the variable afresh. Elsewhere the C library's environment is not safe to
// read while another thread sets a variable (setenv may reallocate and free
// the array being walked), and requests are served off the host's main
// thread. There the value is kept here instead: loaded from the environment
// when the scheme is registered (at each runtime start, on the thread that
// starts it), and replaced whenever the host's interpreter writes the
// variable (os.environ, os.putenv, os.unsetenv; host/environment_guard.h).
// Writes that bypass the interpreter (a plug-in calling setenv) are seen at
// the next runtime start, as Python's own os.environ never sees them.
#ifndef ZARVEL_SCHEMES_INTERNAL_FOLDER_H_
#define ZARVEL_SCHEMES_INTERNAL_FOLDER_H_

#include <string>

namespace zarvel {

extern const char kInternalFolderVariable[];  // "CEF_ZARVEL_INTERNAL"

// The folder, whatever its length; empty when unset or empty. Any thread.
std::string InternalFolderSetting();

// Reads the variable from the environment now. Call where no other thread
// can be writing the environment (runtime start, on the host's thread).
void LoadInternalFolderSetting();

// The host's interpreter set |name| to |value| (null: removed). Any thread;
// names other than kInternalFolderVariable are ignored.
void NoteEnvironmentWrite(const char* name, const char* value);

}  // namespace zarvel

#endif  // ZARVEL_SCHEMES_INTERNAL_FOLDER_H_
