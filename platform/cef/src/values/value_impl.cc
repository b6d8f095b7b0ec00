#include "src/values/value_impl.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace cef_layer {
namespace values {

namespace {

std::shared_ptr<Control> NewControl() {
  return std::make_shared<Control>();
}

bool IsValidControl(const std::shared_ptr<Control>& control) {
  return control->valid.load();
}

// Containers and binaries stored in |node| that have not been detached.
bool NodeAttached(const Node& node) {
  switch (node.type) {
    case VTYPE_BINARY:
      return !node.binary()->detached.load();
    case VTYPE_LIST:
      return !node.list()->detached.load();
    case VTYPE_DICTIONARY:
      return !node.dict()->detached.load();
    default:
      return true;
  }
}

// Typed reads of a stored node. Wrong types read as zero/false/empty,
// except that an integer reads as a double, as Chromium's values do.
bool BoolOf(const Node* node) {
  return node && node->type == VTYPE_BOOL ? node->bool_value : false;
}

int IntOf(const Node* node) {
  return node && node->type == VTYPE_INT ? node->int_value : 0;
}

double DoubleOf(const Node* node) {
  if (!node)
    return 0.0;
  if (node->type == VTYPE_DOUBLE)
    return node->double_value;
  if (node->type == VTYPE_INT)
    return static_cast<double>(node->int_value);
  return 0.0;
}

CefString StringOf(const Node* node) {
  if (!node || node->type != VTYPE_STRING)
    return CefString();
  return CefString(node->string_value());
}

// VTYPE_INVALID means no such element or an unusable handle, while a stored null reports
// VTYPE_NULL.
CefValueType TypeOf(const Node* node) {
  return node ? node->type : VTYPE_INVALID;
}

// Handles on a stored child: they share its storage and the parent's
// control flags.
CefRefPtr<CefBinaryValue> BinaryOf(const Node* node,
                                   const std::shared_ptr<Control>& control,
                                   bool owned = true) {
  // The default owned = true suits children of a list or dictionary; ValueImpl passes its own
  // flag, because it may hold a binary or container with no parent.
  if (!node || node->type != VTYPE_BINARY)
    return nullptr;
  return new BinaryImpl(node->shared<BinaryData>(), control, owned);
}

CefRefPtr<CefListValue> ListOf(const Node* node,
                               const std::shared_ptr<Control>& control,
                               bool owned = true) {
  if (!node || node->type != VTYPE_LIST)
    return nullptr;
  return new ListImpl(node->shared<ListData>(), control, owned);
}

CefRefPtr<CefDictionaryValue> DictOf(const Node* node,
                                     const std::shared_ptr<Control>& control,
                                     bool owned = true) {
  if (!node || node->type != VTYPE_DICTIONARY)
    return nullptr;
  return new DictImpl(node->shared<DictData>(), control, owned);
}

bool IsContainer(const Node& node) {
  return node.type == VTYPE_BINARY || node.type == VTYPE_LIST ||
         node.type == VTYPE_DICTIONARY;
}

CefRefPtr<CefValue> ValueOf(const Node* node,
                            const std::shared_ptr<Control>& control) {
  if (!node)
    return nullptr;
  // A simple value is an independent copy; a container or binary refers to
  // the parent's child.
  if (!IsContainer(*node))
    return new ValueImpl(*node, NewControl(), false);
  // With the parent's control the value turns read-only or invalid with the tree, whereas the
  // simple copy above outlives it.
  return new ValueImpl(*node, control, true);
}

// Whether a setter of a container with control |target| may take over the
// storage of a value with |control| instead of copying it.
bool CanMove(bool owned,
             const std::shared_ptr<Control>& control,
             const std::shared_ptr<Control>& target) {
  // A value from the target's own tree is copied, which rules out cycles.
  return !owned && control != target && !control->read_only.load();
}

}  // namespace

// Fills |out| for the SetValue methods. Moving is limited to a writable container or binary
// without a parent and outside the target's tree; other values are deep-copied and keep their own
// state. For example, a value holding a new list, once set into dictionary D, refers to D's child,
// and writes through either are seen by both.
bool TakeValue(CefRefPtr<CefValue> value,
               const std::shared_ptr<Control>& target,
               Node* out) {
  ValueImpl* impl = value ? dynamic_cast<ValueImpl*>(value.get()) : nullptr;
  const Node* node = impl ? impl->node() : nullptr;
  if (!node)
    return false;
  if (IsContainer(*node) && CanMove(impl->owned(), impl->control(), target)) {
    // The container moves; the objects it came from become invalid, and
    // the value from now on refers to the new child.
    *out = *node;
    // This has to come before Rebind: afterwards control() would be the target's, and clearing it
    // would invalidate the whole target tree.
    impl->control()->valid = false;
    impl->Rebind(target, true);
  } else {
    *out = CopyNode(*node, false);
  }
  return true;
}

namespace {

// A stand-alone container or binary moves into the parent (the handle it
// came from becomes invalid); anything else is stored as a deep copy.
template <typename Impl, typename Interface, typename Make, typename Copy>
bool TakeStored(CefRefPtr<Interface> value,
                const std::shared_ptr<Control>& target,
                Node* out,
                Make make,
                Copy copy) {
  // A null handle, another implementation of the interface and an invalid handle all end in null
  // data and a false result.
  Impl* impl = value ? dynamic_cast<Impl*>(value.get()) : nullptr;
  // For a list, data() also makes a copy-on-write handle private first, so storage still shared
  // with a source is never moved into a parent.
  auto data = impl ? impl->data() : nullptr;
  if (!data)
    return false;
  if (CanMove(impl->owned(), impl->control(), target)) {
    *out = make(data);
    // The control is shared, so child handles taken from the moved container become invalid with
    // it; callers fetch new ones from the parent.
    impl->control()->valid = false;
  } else {
    *out = make(copy(*data));
  }
  return true;
}

}  // namespace

bool TakeBinary(CefRefPtr<CefBinaryValue> value,
                const std::shared_ptr<Control>& target,
                Node* out) {
  return TakeStored<BinaryImpl>(
      value, target, out, MakeBinary, [](const BinaryData& data) {
        return std::make_shared<BinaryData>(data.bytes);
      });
}

bool TakeList(CefRefPtr<CefListValue> value,
              const std::shared_ptr<Control>& target,
              Node* out) {
  return TakeStored<ListImpl>(
      value, target, out, MakeList,
      [](const ListData& data) { return CopyList(data, false); });
}

bool TakeDictionary(CefRefPtr<CefDictionaryValue> value,
                    const std::shared_ptr<Control>& target,
                    Node* out) {
  return TakeStored<DictImpl>(
      value, target, out, MakeDict,
      [](const DictData& data) { return CopyDict(data, false); });
}

// Makes a root handle: the fresh control gives it valid and read-only flags apart from any other
// tree. Null data stands for an empty list.
CefRefPtr<ListImpl> NewList(std::shared_ptr<ListData> data, bool owned) {
  if (!data)
    data = std::make_shared<ListData>();
  return new ListImpl(std::move(data), NewControl(), owned);
}

CefRefPtr<DictImpl> NewDictionary(std::shared_ptr<DictData> data) {
  if (!data)
    data = std::make_shared<DictData>();
  return new DictImpl(std::move(data), NewControl(), false);
}

// ValueImpl -----------------------------------------------------------------

ValueImpl::ValueImpl(const Node& node,
                     std::shared_ptr<Control> control,
                     bool owned)
    : node_(node), control_(std::move(control)), owned_(owned) {}

// Gate for reads of the value: the result is null once the control is invalid or the held storage
// is detached. It points at node_ itself, not at a copy.
const Node* ValueImpl::node() const {
  return IsValidControl(control_) && NodeAttached(node_) ? &node_ : nullptr;
}

bool ValueImpl::Writable() const {
  return node() && !control_->read_only.load();
}

// A simple value replaces what the value referred to; the container or
// binary it referred to stays where it is, and valid.
bool ValueImpl::Store(Node node) {
  if (!Writable())
    return false;
  // Only this object's reference changes. A value obtained with GetValue therefore does not alter
  // its list or dictionary until SetValue stores it there.
  node_ = std::move(node);
  // Without a new control the value would keep following the read-only and valid flags of a tree
  // it no longer refers to.
  control_ = NewControl();
  owned_ = false;
  return true;
}

bool ValueImpl::IsValid() {
  return node() != nullptr;
}

bool ValueImpl::IsOwned() {
  return owned_;
}

bool ValueImpl::IsReadOnly() {
  // Binary values cannot change in CEF, so a value holding one is read-only
  // (it may still be set to something else).
  const Node* held = node();
  if (held && held->type == VTYPE_BINARY)
    return true;
  return control_->read_only.load();
}

bool ValueImpl::IsSame(CefRefPtr<CefValue> that) {
  if (!that)
    return false;
  // The same object counts as same even when invalid. Past this point both must be valid, and two
  // simple values are never the same, only equal.
  if (that.get() == this)
    return true;
  ValueImpl* other = dynamic_cast<ValueImpl*>(that.get());
  const Node* a = node();
  const Node* b = other ? other->node() : nullptr;
  if (!a || !b || a->type != b->type)
    return false;
  // Two handles on the same stored container or binary are the same value.
  return IsContainer(*a) && a->payload == b->payload;
}

bool ValueImpl::IsEqual(CefRefPtr<CefValue> that) {
  ValueImpl* other = that ? dynamic_cast<ValueImpl*>(that.get()) : nullptr;
  const Node* a = node();
  const Node* b = other ? other->node() : nullptr;
  return a && b && NodesEqual(*a, *b);
}

CefRefPtr<CefValue> ValueImpl::Copy() {
  const Node* node = this->node();
  if (!node)
    return nullptr;
  // The new control makes the copy writable and valid on its own, even when the source is
  // read-only.
  return new ValueImpl(CopyNode(*node, false), NewControl(), false);
}

CefValueType ValueImpl::GetType() {
  return TypeOf(node());
}

bool ValueImpl::GetBool() {
  return BoolOf(node());
}

int ValueImpl::GetInt() {
  return IntOf(node());
}

double ValueImpl::GetDouble() {
  return DoubleOf(node());
}

CefString ValueImpl::GetString() {
  return StringOf(node());
}

CefRefPtr<CefBinaryValue> ValueImpl::GetBinary() {
  // Passing owned_ keeps the ownership the held object had; claiming otherwise would let a setter
  // move a parent's child, or force a copy of a free one.
  return BinaryOf(node(), control_, owned_);
}

CefRefPtr<CefDictionaryValue> ValueImpl::GetDictionary() {
  return DictOf(node(), control_, owned_);
}

CefRefPtr<CefListValue> ValueImpl::GetList() {
  return ListOf(node(), control_, owned_);
}

bool ValueImpl::SetNull() {
  return Store(MakeNull());
}

bool ValueImpl::SetBool(bool value) {
  return Store(MakeBool(value));
}

bool ValueImpl::SetInt(int value) {
  return Store(MakeInt(value));
}

bool ValueImpl::SetDouble(double value) {
  return Store(MakeDouble(value));
}

bool ValueImpl::SetString(const CefString& value) {
  return Store(MakeString(value.ToString16()));
}

// A value refers to the container or binary it is given (the same object,
// which stays valid) and shares its control flags.
bool ValueImpl::SetBinary(CefRefPtr<CefBinaryValue> value) {
  BinaryImpl* impl = value ? dynamic_cast<BinaryImpl*>(value.get()) : nullptr;
  std::shared_ptr<BinaryData> data = impl ? impl->data() : nullptr;
  if (!Writable() || !data)
    return false;
  node_ = MakeBinary(data);
  // Sharing the control means that when a setter later moves the binary into a parent, this value
  // becomes invalid as well.
  Rebind(impl->control(), impl->owned());
  return true;
}

bool ValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  DictImpl* impl = value ? dynamic_cast<DictImpl*>(value.get()) : nullptr;
  std::shared_ptr<DictData> data = impl ? impl->data() : nullptr;
  if (!Writable() || !data)
    return false;
  node_ = MakeDict(data);
  Rebind(impl->control(), impl->owned());
  return true;
}

bool ValueImpl::SetList(CefRefPtr<CefListValue> value) {
  ListImpl* impl = value ? dynamic_cast<ListImpl*>(value.get()) : nullptr;
  // data() first gives a copy-on-write list its own storage, so that the list and this value end
  // up on the same storage and see each other's writes.
  std::shared_ptr<ListData> data = impl ? impl->data() : nullptr;
  if (!Writable() || !data)
    return false;
  node_ = MakeList(data);
  Rebind(impl->control(), impl->owned());
  return true;
}

void ValueImpl::Rebind(std::shared_ptr<Control> control, bool owned) {
  control_ = std::move(control);
  owned_ = owned;
}

// BinaryImpl ----------------------------------------------------------------

BinaryImpl::BinaryImpl(std::shared_ptr<BinaryData> data,
                       std::shared_ptr<Control> control,
                       bool owned)
    : data_(std::move(data)), control_(std::move(control)), owned_(owned) {}

// Returning a shared_ptr keeps the bytes alive for the caller's whole operation, even if the
// parent drops the binary meanwhile.
std::shared_ptr<BinaryData> BinaryImpl::data() const {
  return IsValidControl(control_) && !data_->detached.load() ? data_ : nullptr;
}

bool BinaryImpl::IsValid() {
  return data() != nullptr;
}

bool BinaryImpl::IsOwned() {
  return owned_;
}

// Compares storage, not contents: two handles fetched for one stored binary are the same, a Copy
// is only equal. An invalid handle is not even the same as itself.
bool BinaryImpl::IsSame(CefRefPtr<CefBinaryValue> that) {
  BinaryImpl* other = that ? dynamic_cast<BinaryImpl*>(that.get()) : nullptr;
  if (!other)
    return false;
  std::shared_ptr<BinaryData> a = data();
  return a && a == other->data();
}

bool BinaryImpl::IsEqual(CefRefPtr<CefBinaryValue> that) {
  BinaryImpl* other = that ? dynamic_cast<BinaryImpl*>(that.get()) : nullptr;
  std::shared_ptr<BinaryData> a = data();
  std::shared_ptr<BinaryData> b = other ? other->data() : nullptr;
  return a && b && a->bytes == b->bytes;
}

CefRefPtr<CefBinaryValue> BinaryImpl::Copy() {
  std::shared_ptr<BinaryData> binary = data();
  if (!binary)
    return nullptr;
  return new BinaryImpl(std::make_shared<BinaryData>(binary->bytes),
                        NewControl(), false);
}

size_t BinaryImpl::GetSize() {
  std::shared_ptr<BinaryData> binary = data();
  return binary ? binary->bytes.size() : 0;
}

size_t BinaryImpl::GetData(void* buffer,
                           size_t buffer_size,
                           size_t data_offset) {
  std::shared_ptr<BinaryData> binary = data();
  if (!binary || !buffer || buffer_size == 0 ||
      data_offset >= binary->bytes.size()) {
    return 0;
  }
  const Bytes& bytes = binary->bytes;
  // The check above keeps data_offset below the size, so the subtraction cannot wrap. With 10
  // bytes, offset 8 and a 4-byte buffer, 2 bytes are copied; the next call at offset 10 returns 0.
  size_t count = std::min(buffer_size, bytes.size() - data_offset);
  memcpy(buffer, bytes.data() + data_offset, count);
  return count;
}

// ListImpl ------------------------------------------------------------------

ListImpl::ListImpl(std::shared_ptr<ListData> data,
                   std::shared_ptr<Control> control,
                   bool owned)
    : data_(std::move(data)), control_(std::move(control)), owned_(owned) {}

// A copy's flag only ever goes from shared to not: once a reader sees it
// clear (acquire), |data_| is final and is read without the lock.
void ListImpl::UnshareNow() const {
  std::lock_guard<std::mutex> lock(share_mutex_);
  if (shared_.load(std::memory_order_relaxed)) {
    // The source's storage stays held: a reader on another thread may still
    // be looking into it through Storage().
    source_ = data_;
    data_ = CopyList(*data_, false);
    shared_.store(false, std::memory_order_release);
  }
}

inline void ListImpl::Unshare() const {
  if (shared_.load(std::memory_order_acquire))
    UnshareNow();
}

const ListData* ListImpl::SharedStorage() const {
  std::lock_guard<std::mutex> lock(share_mutex_);
  return data_.get();
}

inline const ListData* ListImpl::Storage() const {
  if (!IsValidControl(control_))
    return nullptr;
  const ListData* list =
      shared_.load(std::memory_order_acquire) ? SharedStorage() : data_.get();
  return list->detached.load() ? nullptr : list;
}

inline bool ListImpl::Writable() const {
  // data()'s checks and copy, without handing out a reference: this runs
  // once per element a caller sets.
  if (!Storage() || control_->read_only.load())
    return false;
  Unshare();
  return true;
}

std::shared_ptr<ListData> ListImpl::data() const {
  if (!view())
    return nullptr;
  Unshare();
  return data_;
}

std::shared_ptr<ListData> ListImpl::view() const {
  if (!IsValidControl(control_))
    return nullptr;
  std::shared_ptr<ListData> list;
  if (shared_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(share_mutex_);
    list = data_;
  } else {
    list = data_;
  }
  return list->detached.load() ? nullptr : list;
}

// |source| must not change while it is shared, so callers pass storage of a read-only tree. The
// copy gets its own control, so it is writable and stays valid when the source is invalidated.
CefRefPtr<ListImpl> ListImpl::CopyOnWrite(std::shared_ptr<ListData> source,
                                          bool owned) {
  CefRefPtr<ListImpl> copy = NewList(std::move(source), owned);
  copy->shared_ = true;
  return copy;
}

const Node* ListImpl::At(size_t index, Node* scratch) const {
  // Scalars and strings are read (and copied out) from whatever storage
  // the list has; the storage outlives the call through |this|.
  const ListData* list = Storage();
  if (!list || index >= list->size())
    return nullptr;
  return list->At(index, scratch);
}

const Node* ListImpl::Child(size_t index, Node* scratch) const {
  const Node* node = At(index, scratch);
  // A handle on a child of shared storage would write into the source.
  if (!node || !IsContainer(*node) ||
      !shared_.load(std::memory_order_acquire)) {
    return node;
  }
  Unshare();
  return At(index, scratch);
}

bool ListImpl::Store(size_t index, Node node) {
  if (!Writable())
    return false;
  data_->Set(index, std::move(node));
  return true;
}

bool ListImpl::IsValid() {
  return Storage() != nullptr;
}

bool ListImpl::IsOwned() {
  return owned_;
}

bool ListImpl::IsReadOnly() {
  return control_->read_only.load();
}

bool ListImpl::IsSame(CefRefPtr<CefListValue> that) {
  ListImpl* other = that ? dynamic_cast<ListImpl*>(that.get()) : nullptr;
  if (!other)
    return false;
  std::shared_ptr<ListData> a = view();
  if (!a)
    return false;
  if (other == this)
    return true;
  // A copy still sharing its source's storage is a list of its own.
  if (shared_.load() || other->shared_.load())
    return false;
  return a == other->view();
}

bool ListImpl::IsEqual(CefRefPtr<CefListValue> that) {
  ListImpl* other = that ? dynamic_cast<ListImpl*>(that.get()) : nullptr;
  std::shared_ptr<ListData> a = view();
  std::shared_ptr<ListData> b = other ? other->view() : nullptr;
  return a && b && ListsEqual(*a, *b);
}

CefRefPtr<CefListValue> ListImpl::Copy() {
  // A read-only list never changes again: its copy can share it until
  // the copy is written to.
  if (control_->read_only.load()) {
    std::shared_ptr<ListData> list = view();
    return list ? CopyOnWrite(list, false) : nullptr;
  }
  // A writable source can change right after this call, so here the copy must be made at once.
  std::shared_ptr<ListData> list = data();
  if (!list)
    return nullptr;
  return NewList(CopyList(*list, false));
}

bool ListImpl::SetSize(size_t size) {
  if (!Writable())
    return false;
  data_->Resize(size);
  return true;
}

size_t ListImpl::GetSize() {
  const ListData* list = Storage();
  return list ? list->size() : 0;
}

bool ListImpl::Clear() {
  return SetSize(0);
}

bool ListImpl::Remove(size_t index) {
  if (!Writable() || index >= data_->size())
    return false;
  data_->Erase(index);
  return true;
}

CefValueType ListImpl::GetType(size_t index) {
  const ListData* list = Storage();
  return list && index < list->size() ? list->TypeAt(index) : VTYPE_INVALID;
}

CefRefPtr<CefValue> ListImpl::GetValue(size_t index) {
  Node scratch;
  return ValueOf(Child(index, &scratch), control_);
}

bool ListImpl::GetBool(size_t index) {
  Node scratch;
  return BoolOf(At(index, &scratch));
}

int ListImpl::GetInt(size_t index) {
  const ListData* list = Storage();
  const std::vector<int32_t>* ints = list ? list->ints() : nullptr;
  if (ints)
    return index < ints->size() ? (*ints)[index] : 0;
  Node scratch;
  return IntOf(At(index, &scratch));
}

double ListImpl::GetDouble(size_t index) {
  Node scratch;
  return DoubleOf(At(index, &scratch));
}

CefString ListImpl::GetString(size_t index) {
  Node scratch;
  return StringOf(At(index, &scratch));
}

CefRefPtr<CefBinaryValue> ListImpl::GetBinary(size_t index) {
  Node scratch;
  return BinaryOf(Child(index, &scratch), control_);
}

CefRefPtr<CefDictionaryValue> ListImpl::GetDictionary(size_t index) {
  Node scratch;
  return DictOf(Child(index, &scratch), control_);
}

CefRefPtr<CefListValue> ListImpl::GetList(size_t index) {
  Node scratch;
  return ListOf(Child(index, &scratch), control_);
}

bool ListImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  Node node;
  // TakeValue runs before Store, so setting an element to a value read from the same list copies
  // it while it is still attached.
  return Writable() && TakeValue(value, control_, &node) &&
         Store(index, std::move(node));
}

bool ListImpl::SetNull(size_t index) {
  return Store(index, MakeNull());
}

bool ListImpl::SetBool(size_t index, bool value) {
  return Store(index, MakeBool(value));
}

bool ListImpl::SetInt(size_t index, int value) {
  if (!Writable())
    return false;
  data_->SetInt(index, value);
  return true;
}

bool ListImpl::SetDouble(size_t index, double value) {
  return Store(index, MakeDouble(value));
}

bool ListImpl::SetString(size_t index, const CefString& value) {
  return Store(index, MakeString(value.ToString16()));
}

bool ListImpl::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  Node node;
  // Left to right order is essential: without the first check, a read-only list would still take
  // over |value| and invalidate it before Store refused.
  return Writable() && TakeBinary(value, control_, &node) &&
         Store(index, std::move(node));
}

bool ListImpl::SetDictionary(size_t index,
                             CefRefPtr<CefDictionaryValue> value) {
  Node node;
  return Writable() && TakeDictionary(value, control_, &node) &&
         Store(index, std::move(node));
}

bool ListImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  Node node;
  // A list set into itself has the same control, so it is stored as a snapshot copy and no cycle
  // arises.
  return Writable() && TakeList(value, control_, &node) &&
         Store(index, std::move(node));
}

// DictImpl ------------------------------------------------------------------

DictImpl::DictImpl(std::shared_ptr<DictData> data,
                   std::shared_ptr<Control> control,
                   bool owned)
    : data_(std::move(data)), control_(std::move(control)), owned_(owned) {}

std::shared_ptr<DictData> DictImpl::data() const {
  return IsValidControl(control_) && !data_->detached.load() ? data_ : nullptr;
}

bool DictImpl::Writable() const {
  return data() && !control_->read_only.load();
}

// A map node stays in place when other keys are added, but removing this key or clearing the
// dictionary frees it.
const Node* DictImpl::Find(const CefString& key) const {
  if (!data())
    return nullptr;
  auto it = data_->items.find(key.ToString());
  return it == data_->items.end() ? nullptr : &it->second;
}

bool DictImpl::Store(const CefString& key, Node node) {
  if (!Writable())
    return false;
  // operator[] inserts a null node for a new key, on which DetachNode has no effect, so adding and
  // replacing take the same path.
  Node& slot = data_->items[key.ToString()];
  DetachNode(slot);
  slot = std::move(node);
  return true;
}

bool DictImpl::IsValid() {
  return data() != nullptr;
}

bool DictImpl::IsOwned() {
  return owned_;
}

bool DictImpl::IsReadOnly() {
  return control_->read_only.load();
}

bool DictImpl::IsSame(CefRefPtr<CefDictionaryValue> that) {
  DictImpl* other = that ? dynamic_cast<DictImpl*>(that.get()) : nullptr;
  if (!other)
    return false;
  std::shared_ptr<DictData> a = data();
  return a && a == other->data();
}

bool DictImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  DictImpl* other = that ? dynamic_cast<DictImpl*>(that.get()) : nullptr;
  std::shared_ptr<DictData> a = data();
  std::shared_ptr<DictData> b = other ? other->data() : nullptr;
  return a && b && DictsEqual(*a, *b);
}

CefRefPtr<CefDictionaryValue> DictImpl::Copy(bool exclude_empty_children) {
  std::shared_ptr<DictData> dict = data();
  if (!dict)
    return nullptr;
  // Deep copy even from a read-only dictionary, unlike ListImpl::Copy. Pruning affects children
  // only: the result itself may be empty.
  return NewDictionary(CopyDict(*dict, exclude_empty_children));
}

size_t DictImpl::GetSize() {
  return data() ? data_->items.size() : 0;
}

bool DictImpl::Clear() {
  if (!Writable())
    return false;
  for (const auto& entry : data_->items)
    DetachNode(entry.second);
  data_->items.clear();
  return true;
}

bool DictImpl::HasKey(const CefString& key) {
  // True for a key whose stored value is null, since Find returns its node.
  return Find(key) != nullptr;
}

bool DictImpl::GetKeys(KeyList& keys) {
  if (!data())
    return false;
  // Appends, in key order, to whatever |keys| already holds.
  for (const auto& entry : data_->items)
    keys.push_back(CefString(entry.first));
  return true;
}

bool DictImpl::Remove(const CefString& key) {
  if (!Writable())
    return false;
  auto it = data_->items.find(key.ToString());
  if (it == data_->items.end())
    return false;
  DetachNode(it->second);
  data_->items.erase(it);
  return true;
}

CefValueType DictImpl::GetType(const CefString& key) {
  return TypeOf(Find(key));
}

CefRefPtr<CefValue> DictImpl::GetValue(const CefString& key) {
  return ValueOf(Find(key), control_);
}

bool DictImpl::GetBool(const CefString& key) {
  return BoolOf(Find(key));
}

int DictImpl::GetInt(const CefString& key) {
  return IntOf(Find(key));
}

double DictImpl::GetDouble(const CefString& key) {
  return DoubleOf(Find(key));
}

CefString DictImpl::GetString(const CefString& key) {
  return StringOf(Find(key));
}

CefRefPtr<CefBinaryValue> DictImpl::GetBinary(const CefString& key) {
  return BinaryOf(Find(key), control_);
}

CefRefPtr<CefDictionaryValue> DictImpl::GetDictionary(const CefString& key) {
  return DictOf(Find(key), control_);
}

CefRefPtr<CefListValue> DictImpl::GetList(const CefString& key) {
  return ListOf(Find(key), control_);
}

bool DictImpl::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  Node node;
  // As in the list setters, Writable comes first so that a refused call leaves |value| intact.
  return Writable() && TakeValue(value, control_, &node) &&
         Store(key, std::move(node));
}

bool DictImpl::SetNull(const CefString& key) {
  return Store(key, MakeNull());
}

bool DictImpl::SetBool(const CefString& key, bool value) {
  return Store(key, MakeBool(value));
}

bool DictImpl::SetInt(const CefString& key, int value) {
  return Store(key, MakeInt(value));
}

bool DictImpl::SetDouble(const CefString& key, double value) {
  return Store(key, MakeDouble(value));
}

bool DictImpl::SetString(const CefString& key, const CefString& value) {
  return Store(key, MakeString(value.ToString16()));
}

bool DictImpl::SetBinary(const CefString& key,
                         CefRefPtr<CefBinaryValue> value) {
  Node node;
  return Writable() && TakeBinary(value, control_, &node) &&
         Store(key, std::move(node));
}

bool DictImpl::SetDictionary(const CefString& key,
                             CefRefPtr<CefDictionaryValue> value) {
  Node node;
  // For example, storing a new dictionary C in D moves C's storage, and C->IsValid() turns false;
  // a second call with C fails.
  return Writable() && TakeDictionary(value, control_, &node) &&
         Store(key, std::move(node));
}

bool DictImpl::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  Node node;
  return Writable() && TakeList(value, control_, &node) &&
         Store(key, std::move(node));
}

}  // namespace values
}  // namespace cef_layer

// Factories of the public interfaces ----------------------------------------

CefRefPtr<CefValue> CefValue::Create() {
  return new cef_layer::values::ValueImpl(
      cef_layer::values::MakeNull(),
      std::make_shared<cef_layer::values::Control>(), false);
}

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data,
                                                 size_t data_size) {
  if (!data || data_size == 0)
    return nullptr;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Bytes copies the range, so the caller's buffer may be freed afterwards.
  return new cef_layer::values::BinaryImpl(
      std::make_shared<cef_layer::values::BinaryData>(
          cef_layer::values::Bytes(bytes, bytes + data_size)),
      std::make_shared<cef_layer::values::Control>(), false);
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  return cef_layer::values::NewDictionary(nullptr);
}

CefRefPtr<CefListValue> CefListValue::Create() {
  return cef_layer::values::NewList(nullptr);
}
