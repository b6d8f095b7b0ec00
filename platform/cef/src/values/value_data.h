// Storage behind the value handles. A container's contents live in a
// ListData/DictData held by shared_ptr; handles returned by getters share
// that storage with the parent. Setters either move a free-standing
// container into the parent (its own handles then become invalid) or store
// a deep copy, so the storage always forms a tree: no cycles, no child with
// two parents. A child that is removed or overwritten is marked detached,
// which invalidates every handle still pointing into it.
#ifndef CEF_LAYER_SRC_VALUES_VALUE_DATA_H_
#define CEF_LAYER_SRC_VALUES_VALUE_DATA_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/base/cef_string16.h"
#include "include/internal/cef_types.h"

namespace cef_layer {
namespace values {

class ListData;
struct DictData;
typedef std::vector<unsigned char> Bytes;

struct BinaryData {
  explicit BinaryData(Bytes b) : bytes(std::move(b)) {}
  const Bytes bytes;
  std::atomic<bool> detached{false};
};

// One stored value in 32 bytes: the kind, a scalar, and one shared pointer
// owning the string, binary, list or dictionary of the other kinds. A stored
// string never changes, so copies of a node share it instead of copying it.
struct Node {
  cef_value_type_t type = VTYPE_NULL;
  union {
    bool bool_value;
    int int_value;
    double double_value = 0.0;
  };
  std::shared_ptr<void> payload;

  const base::string16& string_value() const {
    return *static_cast<const base::string16*>(payload.get());
  }
  BinaryData* binary() const { return static_cast<BinaryData*>(payload.get()); }
  ListData* list() const { return static_cast<ListData*>(payload.get()); }
  DictData* dict() const { return static_cast<DictData*>(payload.get()); }
  template <typename T>
  std::shared_ptr<T> shared() const {
    return std::static_pointer_cast<T>(payload);
  }
};

// A list's items. While every item is an integer, as in the lists that a
// page's number arrays become, they are kept as bare 32-bit integers, 4
// bytes each instead of a node's 32; the first item of another kind (a
// null padding a gap included) turns them into nodes until the list is
// empty again.
class ListData {
 public:
  ListData() = default;
  // A deep copy of |list|; see CopyList.
  ListData(const ListData& list, bool exclude_empty);
  // A list of |items|, bare integers if they all are.
  explicit ListData(std::vector<Node> items);

  size_t size() const { return nodes_.empty() ? ints_.size() : nodes_.size(); }
  bool empty() const { return ints_.empty() && nodes_.empty(); }
  // The items while they are bare integers (an empty list counts), else
  // null.
  const std::vector<int32_t>* ints() const {
    return nodes_.empty() ? &ints_ : nullptr;
  }

  // Reads of the item at |index| < size(). At() points into the list, or,
  // for a bare integer, at |scratch| filled with it.
  const Node* At(size_t index, Node* scratch) const;
  cef_value_type_t TypeAt(size_t index) const {
    return nodes_.empty() ? VTYPE_INT : nodes_[index].type;
  }

  // Stores |node| as the item at |index|. What it replaces is detached;
  // past the end the gap is padded with nulls.
  void Set(size_t index, Node node);
  void SetInt(size_t index, int value) {
    // Inline for the common case, once per element a conversion sets.
    if (nodes_.empty() && index == ints_.size())
      ints_.push_back(value);
    else
      SetIntSlow(index, value);
  }
  // Appends |count| integers (little-endian 32-bit) from |bytes|.
  void AppendInts(const char* bytes, size_t count);
  // Truncates (detaching what goes) or pads with nulls.
  void Resize(size_t size);
  // Removes the item at |index| < size(), detached.
  void Erase(size_t index);

  // The items while they are nodes (when ints() is null).
  const std::vector<Node>& nodes() const { return nodes_; }

  std::atomic<bool> detached{false};

 private:
  void SetIntSlow(size_t index, int value);
  // Turns bare integers into nodes.
  void Spill();

  // At most one of the two is non-empty.
  std::vector<int32_t> ints_;
  std::vector<Node> nodes_;
};

// Keys are kept as UTF-8 so that their order matches Chromium's.
struct DictData {
  std::map<std::string, Node> items;
  std::atomic<bool> detached{false};
};

// Flags shared by a root handle and every handle obtained through it, so
// that making a received message read-only or withdrawing it reaches all
// views of its contents at once.
struct Control {
  std::atomic<bool> read_only{false};
  std::atomic<bool> valid{true};
};

Node MakeNull();
Node MakeBool(bool value);
Node MakeInt(int value);
Node MakeDouble(double value);
Node MakeString(base::string16 value);
Node MakeBinary(std::shared_ptr<BinaryData> value);
Node MakeList(std::shared_ptr<ListData> value);
Node MakeDict(std::shared_ptr<DictData> value);

// Deep copies: the result shares no storage with the source. With
// |exclude_empty|, empty child lists and dictionaries (after their own
// pruning) are left out.
Node CopyNode(const Node& node, bool exclude_empty);
std::shared_ptr<ListData> CopyList(const ListData& list, bool exclude_empty);
std::shared_ptr<DictData> CopyDict(const DictData& dict, bool exclude_empty);

// Marks the containers and binaries under |node| as detached.
void DetachNode(const Node& node);

bool NodesEqual(const Node& a, const Node& b);
bool ListsEqual(const ListData& a, const ListData& b);
bool DictsEqual(const DictData& a, const DictData& b);

}  // namespace values
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_VALUES_VALUE_DATA_H_
