// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/view_functions.h"

#include "bridge/exposed_functions.h"
#include "bridge/host_release.h"

namespace zarvel {

namespace bp = boost::python;

ViewFunctions::ViewFunctions()
    : functions_(new ExposedFunctions()), closed_(false) {}

ViewFunctions::~ViewFunctions() {
  if (!functions_->empty())
    ReleaseOnHostThread(std::shared_ptr<ExposedFunctions>(functions_.release()));
}

void ViewFunctions::Expose(const std::string& name, PyObject* callable) {
  if (!closed_ && callable)
    functions_->Expose(name, bp::object(bp::handle<>(bp::borrowed(callable))));
}

void ViewFunctions::Unexpose(const std::string& name) {
  functions_->Unexpose(name);
}

bool ViewFunctions::Find(const std::string& name, bp::object* found) const {
  return functions_->Find(name, found);
}

std::vector<std::string> ViewFunctions::Names() const {
  return functions_->Names();
}

void ViewFunctions::Close() {
  closed_ = true;
  // Swapped out first: a finaliser may expose again, and must find the
  // view closed.
  std::unique_ptr<ExposedFunctions> released(new ExposedFunctions());
  released.swap(functions_);
}

}  // namespace zarvel
