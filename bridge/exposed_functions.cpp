/*
 * Maps names to Python callables, and changes the map before the replaced or removed callable is
 * released, because that release can run Python code that calls back in. Lookups hand out their
 * own reference.
 */
#include "bridge/exposed_functions.h"

#include <utility>

namespace zarvel {

void ExposedFunctions::Expose(const std::string& name,
                              boost::python::object callable) {
  // A new name gets an entry holding None here, so the first Expose() releases nothing of note.
  boost::python::object& slot = functions_[name];
  // The earlier function is released last: its finaliser may use the
  // registry again, and must find it whole.
  boost::python::object earlier = std::move(slot);
  slot = std::move(callable);
}

void ExposedFunctions::Unexpose(const std::string& name) {
  auto found = functions_.find(name);
  if (found == functions_.end())
    return;
  // This reference outlives erase(), so the function goes at return.
  boost::python::object released = std::move(found->second);
  functions_.erase(found);
}

bool ExposedFunctions::Find(const std::string& name,
                            boost::python::object* found) const {
  auto entry = functions_.find(name);
  if (entry == functions_.end())
    return false;
  *found = entry->second;
  return true;
}

std::vector<std::string> ExposedFunctions::Names() const {
  std::vector<std::string> names;
  names.reserve(functions_.size());
  for (const auto& entry : functions_)
    names.push_back(entry.first);
  return names;
}

}  // namespace zarvel
