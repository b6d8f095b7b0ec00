// The few differences between Python 2.7 (the target's interpreter) and
// Python 3 that the module and the bridge meet, behind one set of names.
#ifndef CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_
#define CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_

// Boost.Python first: it includes Python.h with the settings it expects.
// Qt's keyword macro `slots` (empty) would erase a member name of Python 3's
// object.h when a Qt header came first; hide it for the duration so the
// include order of a file mixing Qt and Python does not matter.
//
// Newer Boost releases announce, at every inclusion, that Boost.Python still
// uses global bind placeholders and deprecated headers; keep that behaviour
// and the build output quiet (older releases ignore both names).
#ifndef BOOST_BIND_GLOBAL_PLACEHOLDERS
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#endif
#ifndef BOOST_ALLOW_DEPRECATED_HEADERS
#define BOOST_ALLOW_DEPRECATED_HEADERS
#endif
#pragma push_macro("slots")
#undef slots
#include <boost/python.hpp>
#pragma pop_macro("slots")

#include <string>

namespace zarvel {
namespace py {

#if PY_MAJOR_VERSION >= 3

// Text handed to Python: str decoded from UTF-8 on Python 3 (malformed bytes
// replaced), a byte string holding the UTF-8 bytes on Python 2.
inline PyObject* TextFromUtf8(const char* text, Py_ssize_t size) {
  return PyUnicode_DecodeUTF8(text, size, "replace");
}

// A Python integer from a C long: int on both.
inline PyObject* IntFromLong(long value) {
  return PyLong_FromLong(value);
}

#else

inline PyObject* TextFromUtf8(const char* text, Py_ssize_t size) {
  return PyString_FromStringAndSize(text, size);
}

inline PyObject* IntFromLong(long value) {
  return PyInt_FromLong(value);
}

#endif

// An unsigned 32-bit id: int; on Python 2 long above 2147483647, as on
// Windows, whose long has 32 bits.
inline PyObject* IntFromUnsigned32(unsigned int value) {
#if PY_MAJOR_VERSION < 3
  if (value <= 2147483647u)
    return PyInt_FromLong(static_cast<long>(value));
#endif
  return PyLong_FromUnsignedLong(value);
}

inline PyObject* TextFromUtf8(const std::string& text) {
  return TextFromUtf8(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Takes a C API call's new reference into a handle: a null handle, with
// Python's exception left set, where the call failed.
inline boost::python::handle<> Owned(PyObject* result) {
  return boost::python::handle<>(boost::python::allow_null(result));
}

}  // namespace py
}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PYTHON_COMPAT_H_
