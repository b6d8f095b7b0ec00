#include "support/python_test.h"

namespace zarvel_test {
namespace {

const char kNeutralNames[] =
    "try:\n"
    "    from threading import get_ident as zv_thread_ident\n"
    "except ImportError:\n"
    "    from thread import get_ident as zv_thread_ident\n"
    "try:\n"
    "    from StringIO import StringIO as zv_text_buffer\n"
    "except ImportError:\n"
    "    from io import StringIO as zv_text_buffer\n"
    "if str is bytes:\n"
    "    def zv_native_str(utf8):\n"
    "        return utf8\n"
    "else:\n"
    "    def zv_native_str(utf8):\n"
    "        return utf8.decode('utf-8')\n"
    "import time as _zv_time\n"
    "zv_clock = getattr(_zv_time, 'perf_counter', _zv_time.time)\n"
    "del _zv_time\n";

}  // namespace

void StartPython(const std::function<void()>& with_lock) {
  if (Py_IsInitialized())
    return;
  Py_InitializeEx(0);
#if PY_MAJOR_VERSION < 3
  // Python 3.7 and later do this in Py_Initialize (and deprecate the call).
  PyEval_InitThreads();
#endif
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyObject* done =
      PyRun_String(kNeutralNames, Py_file_input, main_dict, main_dict);
  if (!done)
    PyErr_Print();
  Py_XDECREF(done);
  if (with_lock)
    with_lock();
  PyEval_SaveThread();
}

std::string StrRepr(const std::string& utf8) {
  std::string repr = "'";
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7f || (kPython2 && c >= 0x80)) {
      static const char kHex[] = "0123456789abcdef";
      repr += "\\x";
      repr += kHex[c >> 4];
      repr += kHex[c & 15];
    } else {
      repr += static_cast<char>(c);
    }
  }
  return repr + "'";
}

bool HoldsLock() {
#if PY_MAJOR_VERSION >= 3
  return PyGILState_Check() != 0;
#else
  PyThreadState* mine = PyGILState_GetThisThreadState();
  return mine != nullptr && mine == _PyThreadState_Current;
#endif
}

bool Utf8Of(PyObject* text, std::string* utf8) {
  if (text && PyBytes_Check(text)) {
    utf8->assign(PyBytes_AS_STRING(text),
                 static_cast<size_t>(PyBytes_GET_SIZE(text)));
    return true;
  }
  if (!text || !PyUnicode_Check(text))
    return false;
  PyObject* bytes = PyUnicode_AsUTF8String(text);
  if (!bytes) {
    PyErr_Clear();
    return false;
  }
  utf8->assign(PyBytes_AS_STRING(bytes),
               static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return true;
}

std::string Utf8Or(PyObject* text, const char* fallback) {
  std::string utf8;
  return Utf8Of(text, &utf8) ? utf8 : std::string(fallback);
}

#if PY_MAJOR_VERSION >= 3
bool IsNativeStr(PyObject* object) { return PyUnicode_Check(object); }
bool IsInteger(PyObject* object) { return PyLong_Check(object); }
Py_ssize_t NativeStrLength(PyObject* text) { return PyUnicode_GetLength(text); }
#else
bool IsNativeStr(PyObject* object) { return PyString_Check(object); }
bool IsInteger(PyObject* object) {
  return PyInt_Check(object) || PyLong_Check(object);
}
Py_ssize_t NativeStrLength(PyObject* text) { return PyString_Size(text); }
#endif

}  // namespace zarvel_test
