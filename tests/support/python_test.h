// What tests need from the embedded interpreter, the same under Python 2.7
// (the host application's) and Python 3, so that no test file carries its
// own version checks for these.
#ifndef ZARVEL_TESTS_SUPPORT_PYTHON_TEST_H_
#define ZARVEL_TESTS_SUPPORT_PYTHON_TEST_H_

// Python before the standard headers.
#include "bridge/python_compat.h"

#include <functional>
#include <string>

namespace zarvel_test {

// True when built against Python 2: for expectations the module's own
// behaviour makes differ (byte strings, long).
constexpr bool kPython2 = PY_MAJOR_VERSION < 3;

// Starts the interpreter as the host application does: initialised, its
// thread support on (Python 2.7 has no interpreter lock before
// PyEval_InitThreads), `with_lock` run while the starting thread still holds
// the lock, then the lock released so every user takes it itself. Does
// nothing when the interpreter already runs.
//
// It also gives __main__ names for test sources that run on either
// interpreter: zv_thread_ident() (threading.get_ident(), or
// thread.get_ident() on Python 2), zv_text_buffer() (a file object taking
// the native str, as sys.stderr does), zv_native_str(utf8_bytes) (the
// native str of that text) and zv_clock() (time.perf_counter(), or
// time.time() on Python 2).
void StartPython(const std::function<void()>& with_lock = {});

// Whether the calling thread holds the interpreter lock.
bool HoldsLock();

// The UTF-8 text of a str, unicode or (Python 2) byte string object; false,
// with any error cleared, for other objects and text that cannot be encoded
// (lone surrogates).
bool Utf8Of(PyObject* text, std::string* utf8);
// The same, or `fallback`.
std::string Utf8Or(PyObject* text, const char* fallback = "<not UTF-8>");

// repr() of the native str holding `utf8`: the characters on Python 3, the
// bytes above ASCII as \xNN on Python 2. For printable text without quotes
// or backslashes.
std::string StrRepr(const std::string& utf8);

// The length of a text object in the native string type's units: code
// points of str on Python 3, bytes of str on Python 2.
Py_ssize_t NativeStrLength(PyObject* text);
bool IsNativeStr(PyObject* object);
// int on Python 3; int or long on Python 2.
bool IsInteger(PyObject* object);

}  // namespace zarvel_test

#endif  // ZARVEL_TESTS_SUPPORT_PYTHON_TEST_H_
