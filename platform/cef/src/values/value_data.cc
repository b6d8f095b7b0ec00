/*
 * Builds, copies, compares and detaches the tree of nodes in which values are stored. The Make
 * functions give a node its type and the matching scalar or payload; the other functions branch on
 * that type, with nodes, lists and dictionaries calling each other recursively down the tree.
 * Nothing here checks read-only or valid flags or takes a lock; that is left to the handles.
 */
#include "src/values/value_data.h"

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

bool IsEmptyContainer(const Node& node) {
  if (node.type == VTYPE_LIST)
    return node.list()->items.empty();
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
  auto copy = std::make_shared<ListData>();
  copy->items.reserve(list.items.size());
  for (const Node& item : list.items) {
    Node child = CopyNode(item, exclude_empty);
    // Testing the copied child, not the source, prunes from the bottom up: in [1, [[]], 2] the
    // inner list is dropped first, its parent is then empty and goes too, and the result is [1,
    // 2], with 2 moved from index 2 to 1.
    if (exclude_empty && IsEmptyContainer(child))
      continue;
    copy->items.push_back(std::move(child));
  }
  return copy;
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

// Handles look only at the flag of their own storage, not at those of its ancestors, so the mark
// has to reach every nested container and binary.
void DetachNode(const Node& node) {
  switch (node.type) {
    case VTYPE_BINARY:
      node.binary()->detached = true;
      break;
    case VTYPE_LIST:
      node.list()->detached = true;
      for (const Node& item : node.list()->items)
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
  if (a.items.size() != b.items.size())
    return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!NodesEqual(a.items[i], b.items[i]))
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

}  // namespace values
}  // namespace cef_layer
