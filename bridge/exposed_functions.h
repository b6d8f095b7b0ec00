// The Python functions that pages reach with maya.invoke, by name.
#ifndef CEF_ZARVEL_BRIDGE_EXPOSED_FUNCTIONS_H_
#define CEF_ZARVEL_BRIDGE_EXPOSED_FUNCTIONS_H_

// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include <map>
#include <string>
#include <vector>

namespace zarvel {

// Every member runs with the interpreter lock held.
class ExposedFunctions {
 public:
  // Keeps |callable| under |name|, releasing an earlier one of that name.
  void Expose(const std::string& name, boost::python::object callable);

  // Drops the function; an unknown name is ignored.
  void Unexpose(const std::string& name);

  // Copies the entry into |found| and returns true; false when there is
  // none. The copy keeps the object alive even if the entry goes while it
  // is called.
  bool Find(const std::string& name, boost::python::object* found) const;

  bool empty() const { return functions_.empty(); }

  // The exposed names, sorted.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, boost::python::object> functions_;
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_EXPOSED_FUNCTIONS_H_
