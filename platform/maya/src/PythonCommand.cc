// MGlobal::executePythonCommand: runs source in the embedded interpreter's
// __main__, as Maya's own Python command does.
#include <Python.h>

#include <maya/MGlobal.h>

#include <cstdio>

// The bridge's printer: SystemExit is displayed rather than acted on, so a
// script asking to exit does not end the host application.
#include "bridge/python_errors.h"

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
    zarvel::py::PrintPendingException();
  PyGILState_Release(gil);
  return status;
}
