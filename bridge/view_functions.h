// The functions that one view's pages reach with maya.invoke, looked up
// before the process-wide ones (exposed_functions.h), so that two panels
// can each have their own "scene.rename".
#ifndef CEF_ZARVEL_BRIDGE_VIEW_FUNCTIONS_H_
#define CEF_ZARVEL_BRIDGE_VIEW_FUNCTIONS_H_

// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include <memory>
#include <string>
#include <vector>

#include "include/base/cef_macros.h"
#include "include/base/cef_ref_counted.h"

namespace zarvel {

class ExposedFunctions;

// Shared by the view's Python object and its client handler, so its last
// reference may go on any thread. Every member but the constructor runs
// with the interpreter lock held.
class ViewFunctions : public base::RefCountedThreadSafe<ViewFunctions> {
 public:
  ViewFunctions();

  // Keeps |callable| (borrowed) under |name|, replacing an earlier one.
  // Ignored once the view closed: nothing would ever call or release it.
  void Expose(const std::string& name, PyObject* callable);
  // Drops the function; an unknown name is ignored.
  void Unexpose(const std::string& name);
  // Copies the function exposed as |name| into |found| (our own
  // reference); false when there is none.
  bool Find(const std::string& name, boost::python::object* found) const;
  // The exposed names, sorted.
  std::vector<std::string> Names() const;

  // Host's main thread: the view closed. Releases every function.
  void Close();

 private:
  friend class base::RefCountedThreadSafe<ViewFunctions>;
  // Releases the functions on the host's main thread (host_release.h).
  ~ViewFunctions();

  std::unique_ptr<ExposedFunctions> functions_;
  bool closed_;

  DISALLOW_COPY_AND_ASSIGN(ViewFunctions);
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_VIEW_FUNCTIONS_H_
