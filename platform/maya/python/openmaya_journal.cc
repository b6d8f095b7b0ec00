// openmaya_journal: Python access to the OpenMaya stand-in's MEL journal,
// for tests that drive the system from Python.
//
//   entries()            -> [Entry(text, display, undo, thread), ...]
//                           oldest first; each also has .failed
//   clear()                 empty the journal
//   wait_for(count, timeout=5.0) -> bool   (GIL released while waiting)
//   fail_next(count)        the next `count` commands fail
//   fail_command(text)      commands equal to `text` fail until cleared
//   clear_failures()
//   execute_command(text, display=False, undo=False) -> bool
//                           MGlobal::executeCommand, from Python
//
// Entry.thread is the ident Python's threading.get_ident() (thread.get_ident()
// on Python 2) gives the calling thread. Entry.text is str: on Python 2 a
// byte string holding the command's UTF-8, as the host's interpreter sees it.
// Builds for Python 2.7 and 3.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#if PY_MAJOR_VERSION < 3
#include <structseq.h>
// Python 2 has the macro only.
#define PyStructSequence_SetItem PyStructSequence_SET_ITEM
#endif

#include <maya/MGlobal.h>
#include <maya/testing/MelJournal.h>

#include <string>
#include <vector>

namespace {

#if PY_MAJOR_VERSION >= 3
PyObject* TextFromUtf8(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(),
                              static_cast<Py_ssize_t>(text.size()), "replace");
}
#define ZV_BOOL_FORMAT "p"
#else
PyObject* TextFromUtf8(const std::string& text) {
  return PyString_FromStringAndSize(text.data(),
                                    static_cast<Py_ssize_t>(text.size()));
}
// Python 2 has no "p" format; any integer (bool included) does.
#define ZV_BOOL_FORMAT "i"
#endif

PyTypeObject* g_entry_type = nullptr;

PyStructSequence_Field g_entry_fields[] = {
    {const_cast<char*>("text"), const_cast<char*>("the command, as given")},
    {const_cast<char*>("display"), const_cast<char*>("displayEnabled")},
    {const_cast<char*>("undo"), const_cast<char*>("undoEnabled")},
    {const_cast<char*>("thread"),
     const_cast<char*>("threading.get_ident() of the caller")},
    {const_cast<char*>("failed"),
     const_cast<char*>("the call returned a failure")},
    {nullptr, nullptr}};

// Unpacks as a 4-tuple; .failed is reached by name only.
PyStructSequence_Desc g_entry_desc = {
    const_cast<char*>("openmaya_journal.Entry"),
    const_cast<char*>("One MEL command given to MGlobal::executeCommand."),
    g_entry_fields, 4};

PyObject* MakeEntry(const openmaya_testing::JournalEntry& entry) {
  PyObject* item = PyStructSequence_New(g_entry_type);
  if (!item)
    return nullptr;
  PyObject* values[] = {
      TextFromUtf8(entry.command),
      PyBool_FromLong(entry.displayEnabled), PyBool_FromLong(entry.undoEnabled),
      PyLong_FromUnsignedLong(entry.threadIdent),
      PyBool_FromLong(entry.failed)};
  bool ok = true;
  for (Py_ssize_t i = 0; i < 5; ++i) {
    if (!values[i])
      ok = false;
    PyStructSequence_SetItem(item, i, values[i]);  // steals, NULL allowed
  }
  if (!ok) {
    Py_DECREF(item);
    return nullptr;
  }
  return item;
}

PyObject* Entries(PyObject*, PyObject*) {
  std::vector<openmaya_testing::JournalEntry> journal =
      openmaya_testing::MelJournal();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(journal.size()));
  if (!list)
    return nullptr;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    PyObject* item = MakeEntry(journal[i]);
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* Clear(PyObject*, PyObject*) {
  openmaya_testing::ClearMelJournal();
  Py_RETURN_NONE;
}

PyObject* WaitFor(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"count", "timeout", nullptr};
  Py_ssize_t count = 0;
  double timeout = 5.0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "n|d:wait_for",
                                   const_cast<char**>(keywords), &count,
                                   &timeout))
    return nullptr;
  if (count < 0 || !(timeout >= 0.0) || timeout > 86400.0) {
    PyErr_SetString(
        PyExc_ValueError,
        "wait_for: count must be >= 0 and timeout within [0, 86400] seconds");
    return nullptr;
  }
  bool reached = false;
  Py_BEGIN_ALLOW_THREADS reached = openmaya_testing::WaitForMelJournal(
      static_cast<std::size_t>(count), static_cast<int>(timeout * 1000.0));
  Py_END_ALLOW_THREADS return PyBool_FromLong(reached);
}

PyObject* FailNext(PyObject*, PyObject* args) {
  int count = 0;
  if (!PyArg_ParseTuple(args, "i:fail_next", &count))
    return nullptr;
  if (count < 0) {
    PyErr_SetString(PyExc_ValueError, "fail_next: count must be >= 0");
    return nullptr;
  }
  openmaya_testing::FailNextMelCommands(count);
  Py_RETURN_NONE;
}

PyObject* FailCommand(PyObject*, PyObject* args) {
  const char* text = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "s#:fail_command", &text, &size))
    return nullptr;
  openmaya_testing::FailMelCommand(
      std::string(text, static_cast<std::size_t>(size)));
  Py_RETURN_NONE;
}

PyObject* ClearFailures(PyObject*, PyObject*) {
  openmaya_testing::ClearMelFailures();
  Py_RETURN_NONE;
}

PyObject* ExecuteCommand(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"text", "display", "undo", nullptr};
  const char* text = nullptr;
  int display = 0;
  int undo = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|" ZV_BOOL_FORMAT ZV_BOOL_FORMAT ":execute_command",
                                   const_cast<char**>(keywords), &text,
                                   &display, &undo))
    return nullptr;
  MStatus status =
      MGlobal::executeCommand(MString(text), display != 0, undo != 0);
  return PyBool_FromLong(status == MS::kSuccess);
}

PyMethodDef g_methods[] = {
    {"entries", Entries, METH_NOARGS, "The journal, oldest first."},
    {"clear", Clear, METH_NOARGS, "Empty the journal."},
    {"wait_for",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(WaitFor)),
     METH_VARARGS | METH_KEYWORDS,
     "wait_for(count, timeout=5.0): wait until the journal holds count "
     "entries."},
    {"fail_next", FailNext, METH_VARARGS,
     "fail_next(count): the next count commands fail."},
    {"fail_command", FailCommand, METH_VARARGS,
     "fail_command(text): commands equal to text fail until clear_failures()."},
    {"clear_failures", ClearFailures, METH_NOARGS,
     "Turn off the failure switches."},
    {"execute_command",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(ExecuteCommand)),
     METH_VARARGS | METH_KEYWORDS,
     "execute_command(text, display=False, undo=False): "
     "MGlobal::executeCommand."},
    {nullptr, nullptr, 0, nullptr}};

const char kModuleDoc[] = "The OpenMaya stand-in's MEL command journal.";

#if PY_MAJOR_VERSION >= 3
PyModuleDef g_module = {PyModuleDef_HEAD_INIT,
                        "openmaya_journal",
                        kModuleDoc,
                        -1,
                        g_methods,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};
#else
// Python 2 has no PyStructSequence_NewType: a static type, set up once.
PyTypeObject g_entry_type_storage;
#endif

// The module with its Entry type, or null with an exception set.
PyObject* CreateModule() {
  if (!g_entry_type) {
#if PY_MAJOR_VERSION >= 3
    g_entry_type = PyStructSequence_NewType(&g_entry_desc);
    if (!g_entry_type)
      return nullptr;
#else
    PyStructSequence_InitType(&g_entry_type_storage, &g_entry_desc);
    if (PyErr_Occurred())
      return nullptr;
    g_entry_type = &g_entry_type_storage;
#endif
  }
#if PY_MAJOR_VERSION >= 3
  PyObject* module = PyModule_Create(&g_module);
#else
  // Borrowed on Python 2; the import machinery owns it.
  PyObject* module = Py_InitModule3("openmaya_journal", g_methods, kModuleDoc);
  Py_XINCREF(module);
#endif
  if (!module)
    return nullptr;
  Py_INCREF(g_entry_type);
  if (PyModule_AddObject(module, "Entry",
                         reinterpret_cast<PyObject*>(g_entry_type)) < 0) {
    Py_DECREF(g_entry_type);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}

}  // namespace

#if PY_MAJOR_VERSION >= 3
PyMODINIT_FUNC PyInit_openmaya_journal() {
  return CreateModule();
}
#else
// Python 2's PyMODINIT_FUNC does not export; the module hides the rest.
extern "C" __attribute__((visibility("default"))) void initopenmaya_journal() {
  PyObject* module = CreateModule();
  Py_XDECREF(module);
}
#endif
