// The layer's implementations of the value interfaces.
#ifndef CEF_LAYER_SRC_VALUES_VALUE_IMPL_H_
#define CEF_LAYER_SRC_VALUES_VALUE_IMPL_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "src/values/value_data.h"

namespace cef_layer {
namespace values {

class ValueImpl : public CefValue {
 public:
  ValueImpl(const Node& node, std::shared_ptr<Control> control, bool owned);

  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefValue> that) override;
  bool IsEqual(CefRefPtr<CefValue> that) override;
  CefRefPtr<CefValue> Copy() override;
  CefValueType GetType() override;
  bool GetBool() override;
  int GetInt() override;
  double GetDouble() override;
  CefString GetString() override;
  CefRefPtr<CefBinaryValue> GetBinary() override;
  CefRefPtr<CefDictionaryValue> GetDictionary() override;
  CefRefPtr<CefListValue> GetList() override;
  bool SetNull() override;
  bool SetBool(bool value) override;
  bool SetInt(int value) override;
  bool SetDouble(double value) override;
  bool SetString(const CefString& value) override;
  bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

  // The held value; NULL when invalid.
  const Node* node() const;
  const std::shared_ptr<Control>& control() const { return control_; }
  bool owned() const { return owned_; }

  // Makes the value refer to storage under |control|.
  void Rebind(std::shared_ptr<Control> control, bool owned);

 private:
  bool Writable() const;
  bool Store(Node node);

  Node node_;
  std::shared_ptr<Control> control_;
  bool owned_;

  IMPLEMENT_REFCOUNTING(ValueImpl);
};

class BinaryImpl : public CefBinaryValue {
 public:
  BinaryImpl(std::shared_ptr<BinaryData> data,
             std::shared_ptr<Control> control,
             bool owned);

  bool IsValid() override;
  bool IsOwned() override;
  bool IsSame(CefRefPtr<CefBinaryValue> that) override;
  bool IsEqual(CefRefPtr<CefBinaryValue> that) override;
  CefRefPtr<CefBinaryValue> Copy() override;
  size_t GetSize() override;
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override;

  // NULL when invalid.
  std::shared_ptr<BinaryData> data() const;
  const std::shared_ptr<Control>& control() const { return control_; }
  bool owned() const { return owned_; }

 private:
  std::shared_ptr<BinaryData> data_;
  std::shared_ptr<Control> control_;
  bool owned_;

  IMPLEMENT_REFCOUNTING(BinaryImpl);
};

class ListImpl : public CefListValue {
 public:
  ListImpl(std::shared_ptr<ListData> data,
           std::shared_ptr<Control> control,
           bool owned);

  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefListValue> that) override;
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override;
  bool SetSize(size_t size) override;
  size_t GetSize() override;
  bool Clear() override;
  bool Remove(size_t index) override;
  CefValueType GetType(size_t index) override;
  CefRefPtr<CefValue> GetValue(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;
  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(size_t index,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  // NULL when invalid. A copy still sharing its source's storage gets
  // storage of its own first: the caller may write or hand it out.
  std::shared_ptr<ListData> data() const;
  const std::shared_ptr<Control>& control() const { return control_; }
  bool owned() const { return owned_; }

  // A copy of |source|, a list that can never change again (read-only):
  // it reads the source's storage until it is written to or a handle into
  // it is asked for, and only then copies.
  static CefRefPtr<ListImpl> CopyOnWrite(std::shared_ptr<ListData> source,
                                         bool owned);

 private:
  bool Writable() const;
  // The item at |index| to read (ListData::At), from whatever storage the
  // list has; NULL when invalid or out of range.
  const Node* At(size_t index, Node* scratch) const;
  // The same for a getter that hands out a handle on the item: a container
  // or binary in storage still shared with the source is first the copy's
  // own, so that writes through the handle reach the copy alone.
  const Node* Child(size_t index, Node* scratch) const;
  bool Store(size_t index, Node node);
  // The storage to read from, shared or not; NULL when invalid.
  std::shared_ptr<ListData> view() const;
  // The same without a reference: good while |this| lives and nothing
  // writes to it.
  const ListData* Storage() const;
  const ListData* SharedStorage() const;
  // Gives a copy that still shares its source's storage a deep copy of
  // its own.
  void Unshare() const;
  void UnshareNow() const;

  mutable std::mutex share_mutex_;  // held while |data_| may change
  mutable std::shared_ptr<ListData> data_;
  // |data_| is a read-only source's; only ever goes from true to false.
  mutable std::atomic<bool> shared_{false};
  mutable std::shared_ptr<ListData> source_;  // what |data_| shared, once not
  std::shared_ptr<Control> control_;
  bool owned_;

  IMPLEMENT_REFCOUNTING(ListImpl);
};

class DictImpl : public CefDictionaryValue {
 public:
  DictImpl(std::shared_ptr<DictData> data,
           std::shared_ptr<Control> control,
           bool owned);

  bool IsValid() override;
  bool IsOwned() override;
  bool IsReadOnly() override;
  bool IsSame(CefRefPtr<CefDictionaryValue> that) override;
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;
  size_t GetSize() override;
  bool Clear() override;
  bool HasKey(const CefString& key) override;
  bool GetKeys(KeyList& keys) override;
  bool Remove(const CefString& key) override;
  CefValueType GetType(const CefString& key) override;
  CefRefPtr<CefValue> GetValue(const CefString& key) override;
  bool GetBool(const CefString& key) override;
  int GetInt(const CefString& key) override;
  double GetDouble(const CefString& key) override;
  CefString GetString(const CefString& key) override;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
  CefRefPtr<CefListValue> GetList(const CefString& key) override;
  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  bool SetNull(const CefString& key) override;
  bool SetBool(const CefString& key, bool value) override;
  bool SetInt(const CefString& key, int value) override;
  bool SetDouble(const CefString& key, double value) override;
  bool SetString(const CefString& key, const CefString& value) override;
  bool SetBinary(const CefString& key,
                 CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(const CefString& key,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

  // NULL when invalid.
  std::shared_ptr<DictData> data() const;
  const std::shared_ptr<Control>& control() const { return control_; }
  bool owned() const { return owned_; }

 private:
  bool Writable() const;
  const Node* Find(const CefString& key) const;
  bool Store(const CefString& key, Node node);

  std::shared_ptr<DictData> data_;
  std::shared_ptr<Control> control_;
  bool owned_;

  IMPLEMENT_REFCOUNTING(DictImpl);
};

// The node that a setter of a container whose handles share |target|
// stores for |value|. A free-standing writable value (not owned by a
// container, not from the target's own tree) is moved: the node takes its
// storage and the value with every handle obtained through it becomes
// invalid, as in the real runtime; a CefValue that referred to it then
// refers to the new child. Anything else is deep-copied. False,
// with nothing changed, for NULL or a foreign or invalid value. Call only
// once the target is known to be writable.
bool TakeValue(CefRefPtr<CefValue> value,
               const std::shared_ptr<Control>& target,
               Node* out);
bool TakeBinary(CefRefPtr<CefBinaryValue> value,
                const std::shared_ptr<Control>& target,
                Node* out);
bool TakeList(CefRefPtr<CefListValue> value,
              const std::shared_ptr<Control>& target,
              Node* out);
bool TakeDictionary(CefRefPtr<CefDictionaryValue> value,
                    const std::shared_ptr<Control>& target,
                    Node* out);

// New writable root handles over |data| (fresh storage when NULL).
// |owned| is what IsOwned() reports, e.g. for a message's argument list.
CefRefPtr<ListImpl> NewList(std::shared_ptr<ListData> data, bool owned = false);
CefRefPtr<DictImpl> NewDictionary(std::shared_ptr<DictData> data);

// A message over |args| (an empty list when NULL).
CefRefPtr<CefProcessMessage> NewProcessMessage(const CefString& name,
                                               std::shared_ptr<ListData> args,
                                               bool read_only);
// The same with the name's |length| code units at |name|, copied once.
CefRefPtr<CefProcessMessage> NewProcessMessage(const char16* name,
                                               size_t length,
                                               std::shared_ptr<ListData> args,
                                               bool read_only);

}  // namespace values
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_VALUES_VALUE_IMPL_H_
