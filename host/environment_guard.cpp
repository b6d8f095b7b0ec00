// Python's include order rule: the interpreter's headers before any other.
#include "bridge/python_compat.h"

#include "host/environment_guard.h"

#include <cstring>
#include <string>

#include "schemes/internal_folder.h"

// Windows reads its environment safely from any thread: nothing to guard.
#if !defined(_WIN32)
#include <windows.h>
#define ZARVEL_GUARD_ENVIRONMENT_WRITES 1
#endif

namespace zarvel {
namespace host {

#if defined(ZARVEL_GUARD_ENVIRONMENT_WRITES)

namespace {

// Before the write: make the C library's array hold the variable already
// (see the header). After it: the kept setting.
void BeforeWrite(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
}

void AfterWrite(const char* name, const char* value) {
  NoteEnvironmentWrite(name, value);
}

#if PY_VERSION_HEX >= 0x03080000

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
  const char* name_text = PyBytes_AS_STRING(name);
  const char* value_text = value ? PyBytes_AS_STRING(value) : nullptr;
  BeforeWrite(name_text, value_text);
  AfterWrite(name_text, value_text);
  return 0;
}

bool Install() {
  if (PySys_AddAuditHook(&OnAuditEvent, nullptr) < 0) {
    PyErr_Clear();  // another hook refused it; reads stay as they were
    return false;
  }
  return true;
}

#else

// No audit hooks: os.putenv and os.unsetenv are wrapped. os.environ calls
// them by name on Python 2 (and through its own putenv and unsetenv
// attributes on early Python 3, wrapped too).

// The bytes the original function would hand the C library; false when it
// would refuse the argument (and so the wrapper stays out of the way).
bool NativeText(PyObject* object, std::string* text) {
  PyObject* bytes = nullptr;
  if (PyBytes_Check(object)) {
    bytes = object;
    Py_INCREF(bytes);
  } else if (PyUnicode_Check(object)) {
#if PY_MAJOR_VERSION >= 3
    bytes = PyUnicode_EncodeFSDefault(object);
#else
    bytes = PyUnicode_AsEncodedString(object, nullptr, nullptr);
#endif
  }
  if (!bytes) {
    PyErr_Clear();
    return false;
  }
  const Py_ssize_t size = PyBytes_GET_SIZE(bytes);
  text->assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(size));
  Py_DECREF(bytes);
  return text->find('\0') == std::string::npos;
}

// |original| is the wrapped function, bound as the wrapper's self.
PyObject* CallAround(PyObject* original, PyObject* args, bool put) {
  std::string name;
  std::string value;
  const bool seen = PyTuple_Check(args) &&
                    PyTuple_GET_SIZE(args) == (put ? 2 : 1) &&
                    NativeText(PyTuple_GET_ITEM(args, 0), &name) &&
                    (!put || NativeText(PyTuple_GET_ITEM(args, 1), &value));
  if (seen)
    BeforeWrite(name.c_str(), put ? value.c_str() : nullptr);
  PyObject* result = PyObject_Call(original, args, nullptr);
  if (seen && result)
    AfterWrite(name.c_str(), put ? value.c_str() : nullptr);
  return result;
}

PyObject* PutEnv(PyObject* original, PyObject* args) {
  return CallAround(original, args, true);
}

PyObject* UnsetEnv(PyObject* original, PyObject* args) {
  return CallAround(original, args, false);
}

PyMethodDef g_putenv = {"putenv", &PutEnv, METH_VARARGS, nullptr};
PyMethodDef g_unsetenv = {"unsetenv", &UnsetEnv, METH_VARARGS, nullptr};

// Replaces holder.|attribute| by |wrapper| bound to the original. The
// wrapper keeps the original alive.
void Wrap(PyObject* holder, const char* attribute, PyMethodDef* wrapper) {
  PyObject* original = PyObject_GetAttrString(holder, attribute);
  if (!original) {
    PyErr_Clear();  // unsetenv is missing on some platforms
    return;
  }
  PyObject* wrapped = PyCFunction_New(wrapper, original);
  Py_DECREF(original);
  if (!wrapped || PyObject_SetAttrString(holder, attribute, wrapped) < 0)
    PyErr_Clear();
  Py_XDECREF(wrapped);
}

bool Install() {
  PyObject* os = PyImport_ImportModule("os");
  if (!os) {
    PyErr_Clear();
    return false;
  }
  PyObject* environ = PyObject_GetAttrString(os, "environ");
  if (!environ)
    PyErr_Clear();
  Wrap(os, "putenv", &g_putenv);
  Wrap(os, "unsetenv", &g_unsetenv);
  if (environ && PyObject_HasAttrString(environ, "putenv")) {
    Wrap(environ, "putenv", &g_putenv);
    Wrap(environ, "unsetenv", &g_unsetenv);
  }
  Py_XDECREF(environ);
  Py_DECREF(os);
  return true;
}

#endif

}  // namespace

void GuardEnvironmentWrites() {
  static bool installed = false;
  if (!installed)
    installed = Install();
}

#else

void GuardEnvironmentWrites() {}

#endif

}  // namespace host
}  // namespace zarvel
