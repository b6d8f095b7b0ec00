// The Python callables that pages reach with maya.call_python_callback,
// by id.
#ifndef CEF_ZARVEL_BRIDGE_CALLBACK_REGISTRY_H_
#define CEF_ZARVEL_BRIDGE_CALLBACK_REGISTRY_H_

// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace zarvel {

// Every member runs with the interpreter lock held.
class CallbackRegistry {
 public:
  // Keeps |object| (any object: callability is checked when it is called)
  // and returns its id: 0, 1, 2, ... in registration order. After 2^32
  // registrations the ids wrap, skipping those still in use, so no entry
  // is ever overwritten.
  uint32_t Register(boost::python::object object);

  // Drops the entry; an unknown id is ignored.
  void Unregister(uint32_t id);

  // Copies the entry into |found| and returns true; false when there is
  // none. The copy keeps the object alive even if the entry goes while it
  // is called.
  bool Find(uint32_t id, boost::python::object* found) const;

  size_t SizeForTesting() const { return entries_.size(); }
  uint32_t NextIdForTesting() const { return next_id_; }
  void SetNextIdForTesting(uint32_t id) { next_id_ = id; }

 private:
  std::map<uint32_t, boost::python::object> entries_;
  uint32_t next_id_ = 0;
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_CALLBACK_REGISTRY_H_
