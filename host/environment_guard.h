// Keeps the host's own environment writes from racing the module's reads.
#ifndef CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_
#define CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_

namespace zarvel {
namespace host {

// On Windows the environment API is thread-safe and this does nothing.
// Elsewhere the C library's getenv is not safe against a concurrent setenv
// that adds a variable (the array being read is reallocated and freed), and
// GetEnvironmentVariableA reads the environment on the runtime's IO thread
// at every internal request. GetEnvironmentVariableA and
// SetEnvironmentVariableA serialize among themselves, so this routes the
// interpreter's own writes (os.environ, os.putenv, os.unsetenv) through
// SetEnvironmentVariableA first, from an audit hook on the writing thread:
// the interpreter's own setenv or unsetenv that follows finds the variable
// already in place (or already gone) and only swaps one pointer, never the
// array. Writes that bypass the interpreter are not covered. Call once,
// with the interpreter lock held.
void GuardEnvironmentWrites();

}  // namespace host
}  // namespace zarvel

#endif  // CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_
