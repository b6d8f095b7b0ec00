// Printing a pending Python exception without letting it end the host.
#ifndef CEF_ZARVEL_BRIDGE_PYTHON_ERRORS_H_
#define CEF_ZARVEL_BRIDGE_PYTHON_ERRORS_H_

#include "bridge/python_compat.h"

namespace zarvel {
namespace py {

// Prints the pending exception with its traceback to sys.stderr and clears
// it. SystemExit is only displayed: PyErr_Print would end the host process
// for it, and a page or script must not be able to close the host
// application. The caller holds the interpreter lock.
inline void PrintPendingException() {
  if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
    PyErr_Print();
    return;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  // Owned from here on; any part may be null.
  const boost::python::handle<> owned_type(boost::python::allow_null(type));
  const boost::python::handle<> owned_value(boost::python::allow_null(value));
  const boost::python::handle<> owned_traceback(
      boost::python::allow_null(traceback));
#if PY_MAJOR_VERSION >= 3
  // Python 3 prints the traceback the exception carries.
  if (traceback && value)
    PyException_SetTraceback(value, traceback);
#endif
  PyErr_Display(type, value, traceback);
  PyErr_Clear();
}

}  // namespace py
}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PYTHON_ERRORS_H_
