// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_callbacks.h"

#include <cstring>
#include <string>
#include <vector>


GilGuard::GilGuard() : locked_(false) {
  if (Py_IsInitialized()) {
    state_ = PyGILState_Ensure();
    locked_ = true;
  }
}

GilGuard::~GilGuard() {
  if (locked_) {
    PyGILState_Release(state_);
    locked_ = false;
  }
}

namespace {

namespace bp = boost::python;

// A new reference to None, for a tuple slot to take.
PyObject* NewNone() {
  return bp::incref(Py_None);
}

// Text ends at its first NUL on both interpreters, as byte strings made from
// C strings do on Python 2.
PyObject* TextUpToFirstNul(const std::string& utf8) {
  const char* text = utf8.c_str();
  return zarvel::py::TextFromUtf8(text,
                                  static_cast<Py_ssize_t>(std::strlen(text)));
}

// One list being converted into its tuple; `next` is the next index to do.
// Nothing else holds the list while it is converted, so its size is read
// once.
struct PendingList {
  CefRefPtr<CefListValue> list;
  PyObject* tuple;  // borrowed: owned by its parent tuple or by the caller
  size_t next;
  size_t size;
};

// Puts `item` (a new reference, taken over in every case) into `tuple` at
// `index`; returns false when it was dropped instead (no such slot, or a
// tuple that is already shared). PyTuple_SetItem takes the reference over
// even when it fails.
bool StoreItem(PyObject* tuple, size_t index, PyObject* item) {
  bp::handle<> owned(item);
  if (index >= static_cast<size_t>(PyTuple_GET_SIZE(tuple)))
    return false;
  return PyTuple_SetItem(tuple, static_cast<Py_ssize_t>(index),
                         owned.release()) == 0;
}

void FillRemainingWithNone(PyObject* tuple, size_t from) {
  const Py_ssize_t size = PyTuple_GET_SIZE(tuple);
  for (Py_ssize_t i = static_cast<Py_ssize_t>(from); i < size; ++i) {
    if (!PyTuple_GET_ITEM(tuple, i))
      PyTuple_SetItem(tuple, i, NewNone());
  }
}

}  // namespace

void FillPyTupleFromList(CefRefPtr<CefListValue> list, PyObject* tuple) {
  if (!tuple || !PyTuple_Check(tuple))
    return;
  if (!list.get()) {
    FillRemainingWithNone(tuple, 0);
    return;
  }
  // Nested lists are walked with an explicit stack rather than recursion,
  // so that deep nesting cannot exhaust the thread's stack.
  std::vector<PendingList> pending;
  PendingList root = {list, tuple, 0, list->GetSize()};
  pending.push_back(root);
  while (!pending.empty()) {
    PendingList& top = pending.back();
    const size_t size = top.size;
    if (top.next >= size) {
      FillRemainingWithNone(top.tuple, size);
      pending.pop_back();
      continue;
    }
    const size_t index = top.next++;
    CefRefPtr<CefListValue> nested;
    PyObject* item = nullptr;
    switch (top.list->GetType(index)) {
      case VTYPE_STRING:
        item = TextUpToFirstNul(top.list->GetString(index).ToString());
        break;
      case VTYPE_INT:
        item = zarvel::py::IntFromLong(top.list->GetInt(index));
        break;
      case VTYPE_BOOL:
        item = PyBool_FromLong(top.list->GetBool(index) ? 1 : 0);
        break;
      case VTYPE_DOUBLE:
        item = PyFloat_FromDouble(top.list->GetDouble(index));
        break;
      case VTYPE_LIST:
        nested = top.list->GetList(index);
        item = PyTuple_New(
            nested.get() ? static_cast<Py_ssize_t>(nested->GetSize()) : 0);
        break;
      default:
        // Null (where the page side skipped an element it cannot convert),
        // and binary and dictionary values, which it never sends.
        item = NewNone();
        break;
    }
    if (!item) {
      // The error stays set; the slot still gets an object.
      item = NewNone();
      nested = CefRefPtr<CefListValue>();
    }
    // Only a stored tuple is still alive to be filled; `top` may dangle
    // after push_back, so it is not used past this point.
    if (StoreItem(top.tuple, index, item) && nested.get()) {
      PendingList child = {nested, item, 0, nested->GetSize()};
      pending.push_back(child);
    }
  }
}
