#include "bridge/callback_registry.h"

#include <utility>

namespace zarvel {

uint32_t CallbackRegistry::Register(boost::python::object object) {
  while (entries_.count(next_id_) != 0)
    ++next_id_;
  const uint32_t id = next_id_++;
  entries_.emplace(id, std::move(object));
  return id;
}

void CallbackRegistry::Unregister(uint32_t id) {
  auto found = entries_.find(id);
  if (found == entries_.end())
    return;
  // Released after the erase: a finaliser that runs on release may use the
  // registry again, and must find it whole.
  boost::python::object released = std::move(found->second);
  entries_.erase(found);
}

bool CallbackRegistry::Find(uint32_t id,
                            boost::python::object* found) const {
  auto entry = entries_.find(id);
  if (entry == entries_.end())
    return false;
  *found = entry->second;
  return true;
}

}  // namespace zarvel
