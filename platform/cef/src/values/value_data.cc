#include "src/values/value_data.h"

#include <string.h>

#include <utility>

namespace cef_layer {
namespace values {

Node MakeNull() {
  return Node();
}

Node MakeBool(bool value) {
  Node node;
  node.type = VTYPE_BOOL;
  node.bool_value = value;
  return node;
}

Node MakeInt(int value) {
  Node node;
  node.type = VTYPE_INT;
  node.int_value = value;
  return node;
}

Node MakeDouble(double value) {
  Node node;
  node.type = VTYPE_DOUBLE;
  node.double_value = value;
  return node;
}

Node MakeString(base::string16 value) {
  Node node;
  node.type = VTYPE_STRING;
  // The shared_ptr<void> keeps the deleter made here, so the string is destroyed as its real type.
  node.payload = std::make_shared<base::string16>(std::move(value));
  return node;
}

Node MakeBinary(std::shared_ptr<BinaryData> value) {
  Node node;
  node.type = VTYPE_BINARY;
  // Null becomes empty data here and in MakeList and MakeDict, because code that reads these nodes
  // dereferences the payload without a check.
  node.payload =
      value ? std::move(value) : std::make_shared<BinaryData>(Bytes());
  return node;
}

Node MakeList(std::shared_ptr<ListData> value) {
  Node node;
  node.type = VTYPE_LIST;
  node.payload = value ? std::move(value) : std::make_shared<ListData>();
  return node;
}

Node MakeDict(std::shared_ptr<DictData> value) {
  Node node;
  node.type = VTYPE_DICTIONARY;
  node.payload = value ? std::move(value) : std::make_shared<DictData>();
  return node;
}

namespace {

int32_t FromLittleEndian(int32_t value) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return value;
#else
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
#endif
}

bool IsEmptyContainer(const Node& node) {
  if (node.type == VTYPE_LIST)
    return node.list()->empty();
  if (node.type == VTYPE_DICTIONARY)
    return node.dict()->items.empty();
  return false;
}

}  // namespace

Node CopyNode(const Node& node, bool exclude_empty) {
  switch (node.type) {
    case VTYPE_BINARY:
      // A fresh buffer, so that the copy is not the same binary value.
      return MakeBinary(std::make_shared<BinaryData>(node.binary()->bytes));
    case VTYPE_LIST:
      return MakeList(CopyList(*node.list(), exclude_empty));
    case VTYPE_DICTIONARY:
      return MakeDict(CopyDict(*node.dict(), exclude_empty));
    default:
      return node;
  }
}

std::shared_ptr<ListData> CopyList(const ListData& list, bool exclude_empty) {
  return std::make_shared<ListData>(list, exclude_empty);
}

std::shared_ptr<DictData> CopyDict(const DictData& dict, bool exclude_empty) {
  auto copy = std::make_shared<DictData>();
  for (const auto& entry : dict.items) {
    Node child = CopyNode(entry.second, exclude_empty);
    if (exclude_empty && IsEmptyContainer(child))
      continue;
    copy->items.emplace(entry.first, std::move(child));
  }
  return copy;
}

void DetachNode(const Node& node) {
  switch (node.type) {
    case VTYPE_BINARY:
      node.binary()->detached = true;
      break;
    case VTYPE_LIST:
      node.list()->detached = true;
      // Bare integers hold nothing to detach.
      for (const Node& item : node.list()->nodes())
        DetachNode(item);
      break;
    case VTYPE_DICTIONARY:
      node.dict()->detached = true;
      for (const auto& entry : node.dict()->items)
        DetachNode(entry.second);
      break;
    default:
      break;
  }
}

bool NodesEqual(const Node& a, const Node& b) {
  // Types must match exactly: int 1 and double 1.0 are unequal, although GetDouble reads both as
  // 1.0.
  if (a.type != b.type)
    return false;
  switch (a.type) {
    case VTYPE_INVALID:
    case VTYPE_NULL:
      return true;
    case VTYPE_BOOL:
      return a.bool_value == b.bool_value;
    case VTYPE_INT:
      return a.int_value == b.int_value;
    case VTYPE_DOUBLE:
      return a.double_value == b.double_value;
    case VTYPE_STRING:
      return a.string_value() == b.string_value();
    case VTYPE_BINARY:
      return a.binary()->bytes == b.binary()->bytes;
    case VTYPE_LIST:
      return ListsEqual(*a.list(), *b.list());
    case VTYPE_DICTIONARY:
      return DictsEqual(*a.dict(), *b.dict());
  }
  return false;
}

bool ListsEqual(const ListData& a, const ListData& b) {
  if (&a == &b)
    return true;
  if (a.size() != b.size())
    return false;
  if (a.ints() && b.ints())
    return *a.ints() == *b.ints();
  Node scratch_a, scratch_b;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!NodesEqual(*a.At(i, &scratch_a), *b.At(i, &scratch_b)))
      return false;
  }
  return true;
}

bool DictsEqual(const DictData& a, const DictData& b) {
  if (&a == &b)
    return true;
  if (a.items.size() != b.items.size())
    return false;
  auto ia = a.items.begin();
  auto ib = b.items.begin();
  // Both maps are sorted by key and equally long, so equal dictionaries match pair by pair and ib
  // cannot run past its end.
  for (; ia != a.items.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !NodesEqual(ia->second, ib->second))
      return false;
  }
  return true;
}

// ListData ------------------------------------------------------------------

ListData::ListData(const ListData& list, bool exclude_empty)
    : ints_(list.ints_) {
  nodes_.reserve(list.nodes_.size());
  for (const Node& item : list.nodes_) {
    Node child = CopyNode(item, exclude_empty);
    if (exclude_empty && IsEmptyContainer(child))
      continue;
    nodes_.push_back(std::move(child));
  }
}

ListData::ListData(std::vector<Node> items) {
  for (const Node& item : items) {
    if (item.type != VTYPE_INT) {
      nodes_ = std::move(items);
      return;
    }
  }
  ints_.reserve(items.size());
  for (const Node& item : items)
    ints_.push_back(item.int_value);
}

const Node* ListData::At(size_t index, Node* scratch) const {
  if (!nodes_.empty())
    return &nodes_[index];
  *scratch = MakeInt(ints_[index]);
  return scratch;
}

void ListData::Spill() {
  if (ints_.empty())
    return;
  nodes_.reserve(ints_.size());
  for (int32_t value : ints_)
    nodes_.push_back(MakeInt(value));
  std::vector<int32_t>().swap(ints_);
}

void ListData::SetIntSlow(size_t index, int value) {
  if (nodes_.empty()) {
    if (index < ints_.size()) {
      ints_[index] = value;
      return;
    }
    if (index == ints_.size()) {
      ints_.push_back(value);
      return;
    }
  }
  Set(index, MakeInt(value));
}

void ListData::Set(size_t index, Node node) {
  if (node.type == VTYPE_INT && nodes_.empty() && index <= ints_.size()) {
    SetInt(index, node.int_value);
    return;
  }
  Spill();
  if (index == nodes_.size()) {
    nodes_.push_back(std::move(node));
    return;
  }
  if (index > nodes_.size())
    nodes_.resize(index + 1);
  DetachNode(nodes_[index]);
  nodes_[index] = std::move(node);
}

void ListData::AppendInts(const char* bytes, size_t count) {
  if (!nodes_.empty()) {
    for (size_t i = 0; i < count; ++i) {
      int32_t value;
      memcpy(&value, bytes + 4 * i, 4);
      nodes_.push_back(MakeInt(FromLittleEndian(value)));
    }
    return;
  }
  const size_t start = ints_.size();
  ints_.resize(start + count);
  if (count)
    memcpy(&ints_[start], bytes, 4 * count);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  for (size_t i = start; i < ints_.size(); ++i)
    ints_[i] = FromLittleEndian(ints_[i]);
#endif
}

void ListData::Resize(size_t size) {
  if (nodes_.empty() && size <= ints_.size()) {
    ints_.resize(size);
    return;
  }
  Spill();
  for (size_t i = size; i < nodes_.size(); ++i)
    DetachNode(nodes_[i]);
  nodes_.resize(size);
}

void ListData::Erase(size_t index) {
  if (nodes_.empty()) {
    ints_.erase(ints_.begin() + static_cast<ptrdiff_t>(index));
    return;
  }
  DetachNode(nodes_[index]);
  nodes_.erase(nodes_.begin() + static_cast<ptrdiff_t>(index));
}

}  // namespace values
}  // namespace cef_layer
