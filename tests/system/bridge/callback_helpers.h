// The Python callback tests' helpers: lists, registrations, conversions into
// __main__, and the slot called on the main thread.
#ifndef ZARVEL_TESTS_SYSTEM_BRIDGE_CALLBACK_HELPERS_H_
#define ZARVEL_TESTS_SYSTEM_BRIDGE_CALLBACK_HELPERS_H_

#include "support/bridge_host.h"

#include <string>

namespace callbacks_test {

using bridge_test::BridgeHost;
using bridge_test::PythonInt;
using bridge_test::PythonRepr;
using bridge_test::RunPython;

typedef CefRefPtr<CefListValue> List;

inline List NewList() { return CefListValue::Create(); }

inline List IntList(int value) {
  List list = NewList();
  list->SetInt(0, value);
  return list;
}

inline int Register(const std::string& expression) {
  return static_cast<int>(PythonInt("bridge_register(" + expression + ")"));
}

// Converts `list` into a tuple of `slot_count` slot_count (the list's size when
// negative) and stores it in __main__ as `converted`.
inline void ConvertToMain(List list, Py_ssize_t slot_count = -1) {
  GilGuard gil;
  if (slot_count < 0)
    slot_count = static_cast<Py_ssize_t>(list->GetSize());
  PyObject* tuple = PyTuple_New(slot_count);
  ASSERT_NE(tuple, nullptr);
  FillPyTupleFromList(list, tuple);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  for (Py_ssize_t i = 0; i < slot_count; ++i)
    EXPECT_NE(PyTuple_GET_ITEM(tuple, i), nullptr) << "slot " << i;
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyDict_SetItemString(main_dict, "converted", tuple);
  Py_DECREF(tuple);
}

inline std::string ConvertedRepr(List list, Py_ssize_t slot_count = -1) {
  ConvertToMain(list, slot_count);
  return PythonRepr("converted");
}

// Calls the slot on the main thread with the interpreter lock held around
// it, so that an exception the slot failed to clear would still be seen.
inline void CallOnMainExpectingNoPendingError(int callback_id, List list) {
  BridgeHost::Get().RunOnMain([callback_id, list] {
    GilGuard gil;
    MayaBridgeSingleton::instance()->execute_python_callback(
        callback_id, CefListValueWrapper(list));
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    PyErr_Clear();
  });
}

class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeHost::Get();
    RunPython(
        "import gc, sys, threading, weakref\n"
        "calls = []\n"
        "def record(*args):\n"
        "    calls.append(args)\n"
        "def forget_last_error():\n"
        "    for name in ('last_type', 'last_value', 'last_traceback', 'last_exc'):\n"
        "        if hasattr(sys, name):\n"
        "            delattr(sys, name)\n"
        "    gc.collect()\n");
  }
};

}  // namespace callbacks_test

#endif  // ZARVEL_TESTS_SYSTEM_BRIDGE_CALLBACK_HELPERS_H_
