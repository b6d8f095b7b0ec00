// Python's include order rule: the interpreter's headers before any other.
#include "bridge/python_compat.h"

#include "host/environment_guard.h"

#include <cstring>

#if !defined(_WIN32) && PY_VERSION_HEX >= 0x03080000
#include <windows.h>
#define ZARVEL_GUARD_ENVIRONMENT_WRITES 1
#endif

namespace zarvel {
namespace host {

#if defined(ZARVEL_GUARD_ENVIRONMENT_WRITES)

namespace {

// The interpreter raises "os.putenv" (name, value) and "os.unsetenv" (name)
// after checking the arguments and right before changing the environment,
// with the names and values as bytes.
int OnAuditEvent(const char* event, PyObject* args, void* /*data*/) {
  if (std::strncmp(event, "os.", 3) != 0)
    return 0;
  const bool put = std::strcmp(event, "os.putenv") == 0;
  if (!put && std::strcmp(event, "os.unsetenv") != 0)
    return 0;
  if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < (put ? 2 : 1))
    return 0;
  PyObject* name = PyTuple_GET_ITEM(args, 0);
  PyObject* value = put ? PyTuple_GET_ITEM(args, 1) : nullptr;
  if (!PyBytes_Check(name) || (value && !PyBytes_Check(value)))
    return 0;
  // Never fails the host's write: a refusal here leaves it to the host.
  SetEnvironmentVariableA(PyBytes_AS_STRING(name),
                          value ? PyBytes_AS_STRING(value) : nullptr);
  return 0;
}

}  // namespace

void GuardEnvironmentWrites() {
  if (PySys_AddAuditHook(&OnAuditEvent, nullptr) < 0)
    PyErr_Clear();  // another hook refused it; reads stay as they were
}

#else

void GuardEnvironmentWrites() {}

#endif

}  // namespace host
}  // namespace zarvel
