// MGlobal::executePythonCommand: runs source in the embedded interpreter's
// __main__, as Maya's own Python command does.
#include <Python.h>

#include <maya/MGlobal.h>

#include <cstdio>

namespace {

// Prints the pending exception with its traceback to sys.stderr and clears
// it, as Maya's Script Editor shows it. SystemExit is only displayed:
// PyErr_Print would end the process for it, and Maya stays up when a script
// asks to exit. The caller holds the interpreter lock.
void PrintPendingException() {
  if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
    PyErr_Print();
    return;
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
#if PY_MAJOR_VERSION >= 3
  // Python 3 prints the traceback the exception carries.
  if (traceback && value)
    PyException_SetTraceback(value, traceback);
#endif
  PyErr_Display(type, value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();
}

}  // namespace

MStatus MGlobal::executePythonCommand(const MString& command,
                                      bool /*displayEnabled*/,
                                      bool /*undoEnabled*/) {
  if (!Py_IsInitialized()) {
    std::fprintf(stderr,
                 "executePythonCommand: no Python interpreter is running\n");
    return MS::kFailure;
  }
  PyGILState_STATE gil = PyGILState_Ensure();
  MStatus status = MS::kFailure;
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  if (main) {
    PyObject* globals = PyModule_GetDict(main);  // borrowed
    PyObject* result =
        PyRun_String(command.asUTF8(), Py_file_input, globals, globals);
    if (result) {
      Py_DECREF(result);
      status = MS::kSuccess;
    }
  }
  if (PyErr_Occurred())
    PrintPendingException();
  PyGILState_Release(gil);
  return status;
}
