// The Python side of the bridge: the interpreter lock and the conversion of
// a CEF list into call arguments.
#ifndef CEF_ZARVEL_BRIDGE_PYTHON_CALLBACKS_H_
#define CEF_ZARVEL_BRIDGE_PYTHON_CALLBACKS_H_

#include "bridge/python_compat.h"

#include "include/cef_values.h"

// Holds the Python interpreter lock for its scope. Works whether or not the
// thread already holds it; does nothing while no interpreter is running.
class GilGuard {
 public:
  GilGuard();
  ~GilGuard();

  // Whether the lock was taken (false only without an interpreter).
  bool locked() const { return locked_; }

 private:
  GilGuard(const GilGuard&);
  GilGuard& operator=(const GilGuard&);

  PyGILState_STATE state_;
  bool locked_;
};

// Stores in `tuple` one new object per element of `list`, at the same index:
//   string     -> text up to its first NUL (str on Python 3, the UTF-8 bytes
//                 as a byte string on Python 2)
//   integer    -> int
//   boolean    -> True / False
//   double     -> float
//   list       -> a tuple of its converted elements, at any depth
//   null, binary, dictionary -> None
// `tuple` must be a new tuple that nobody else holds yet, normally sized to
// the list. Slots beyond the list's end (every slot, for a null list) are
// filled with None and elements beyond the tuple's end are dropped, so no
// slot is left empty. If Python cannot
// make an element (out of memory), its slot gets None and the error stays
// set for the caller. The caller holds the interpreter lock.
void FillPyTupleFromList(CefRefPtr<CefListValue> list, PyObject* tuple);

#endif  // CEF_ZARVEL_BRIDGE_PYTHON_CALLBACKS_H_
