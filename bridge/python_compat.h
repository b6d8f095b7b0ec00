// The few differences between Python 2.7 (the target's interpreter) and
// Python 3 that the module and the bridge meet, behind one set of names.
#ifndef CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_
#define CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_

#include <boost/python.hpp>

#include <Python.h>

#include <string>

namespace zarvel {
namespace py {

#if PY_MAJOR_VERSION >= 3
// A native string of the interpreter from UTF-8 bytes: str (decoded UTF-8,
// invalid bytes replaced) on Python 3, a byte string on Python 2.
inline PyObject* NativeStringFromUtf8(const char* text, Py_ssize_t size) {
  return PyUnicode_DecodeUTF8(text, size, "replace");
}
// An integer object from a C long: int on both.
inline PyObject* IntFromLong(long value) {
  return PyLong_FromLong(value);
}
#else
inline PyObject* NativeStringFromUtf8(const char* text, Py_ssize_t size) {
  return PyString_FromStringAndSize(text, size);
}
inline PyObject* IntFromLong(long value) {
  return PyInt_FromLong(value);
}
#endif

inline PyObject* NativeStringFromUtf8(const std::string& text) {
  return NativeStringFromUtf8(text.data(),
                              static_cast<Py_ssize_t>(text.size()));
}

}  // namespace py
}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_
