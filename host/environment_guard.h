// Keeps the host's own environment writes from racing the module's reads.
#ifndef CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_
#define CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_

namespace zarvel {
namespace host {

// Watches the interpreter's own environment writes (os.environ, os.putenv,
// os.unsetenv) on the writing thread, before they happen:
// - the internal folder's kept setting follows a write of
//   CEF_ZARVEL_INTERNAL (schemes/internal_folder.h), so requests never read
//   the environment off the host's thread;
// - the write goes through SetEnvironmentVariableA first, which serializes with GetEnvironmentVariableA: the interpreter's own
//   setenv or unsetenv that follows finds the variable already in place
//   (or already gone) and only swaps one pointer, never the array.
// Python 3.8 and later are watched through an audit hook; older
// interpreters (2.7, the host's) through wrappers around os.putenv and
// os.unsetenv, which os.environ calls. Writes that bypass the interpreter
// are not seen. Nothing to do on Windows, whose environment API is safe
// from any thread and read afresh for every request. Call once, with the
// interpreter lock held.
void GuardEnvironmentWrites();

}  // namespace host
}  // namespace zarvel

#endif  // CEF_ZARVEL_HOST_ENVIRONMENT_GUARD_H_
