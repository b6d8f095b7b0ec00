// MGlobal::executePythonCommand: runs source in the embedded interpreter's
// __main__, as Maya's own Python command does.
#include <Python.h>

#include <maya/MGlobal.h>

#include <cstdio>

namespace {

// Prints the pending exception and its traceback to sys.stderr. SystemExit
// is displayed rather than acted on: a script asking to exit must not end
// the host application.
void ReportPendingException() {
  if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
    PyErr_Print();
    return;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback && value) PyException_SetTraceback(value, traceback);
  PyErr_Display(type, value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();
}

}  // namespace

MStatus MGlobal::executePythonCommand(const MString& command, bool /*displayEnabled*/,
                                      bool /*undoEnabled*/) {
  if (!Py_IsInitialized()) {
    std::fprintf(stderr, "executePythonCommand: no Python interpreter is running\n");
    return MS::kFailure;
  }
  PyGILState_STATE gil = PyGILState_Ensure();
  MStatus status = MS::kFailure;
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  if (main) {
    PyObject* globals = PyModule_GetDict(main);  // borrowed
    PyObject* result = PyRun_String(command.asUTF8(), Py_file_input, globals, globals);
    if (result) {
      Py_DECREF(result);
      status = MS::kSuccess;
    }
  }
  if (PyErr_Occurred()) ReportPendingException();
  PyGILState_Release(gil);
  return status;
}
