#include <atomic>
#include <utility>

#include "include/cef_process_message.h"
#include "src/values/value_impl.h"
#include "src/values/values_internal.h"

namespace cef_layer {
namespace values {

class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(const CefString& name, CefRefPtr<ListImpl> arguments)
      : name_(name), arguments_(std::move(arguments)) {}
  ProcessMessageImpl(const char16* name,
                     size_t length,
                     CefRefPtr<ListImpl> arguments)
      : name_(name, length, true), arguments_(std::move(arguments)) {}

  bool IsValid() override { return valid_.load(); }

  bool IsReadOnly() override { return arguments_->IsReadOnly(); }

  CefRefPtr<CefProcessMessage> Copy() override {
    if (!valid_.load())
      return nullptr;
    // A received (read-only) message never changes again: the copy shares
    // its arguments until it is written to.
    if (arguments_->IsReadOnly()) {
      // Null when the arguments were invalidated on their own, for example by InvalidateList on
      // the list from GetArgumentList, while valid_ is still true.
      std::shared_ptr<ListData> data = arguments_->data();
      if (!data)
        return nullptr;
      // Passing true marks the list as owned, so storing it in another container copies it rather
      // than moving it out of the message.
      return new ProcessMessageImpl(name_, ListImpl::CopyOnWrite(data, true));
    }
    std::shared_ptr<ListData> data = arguments_->data();
    if (!data)
      return nullptr;
    return new ProcessMessageImpl(name_, NewList(CopyList(*data, false), true));
  }

  CefString GetName() override { return valid_.load() ? name_ : CefString(); }

  // The same list object every time, so that IsSame holds between calls.
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }

  void MarkReadOnly() { arguments_->control()->read_only = true; }

  // Both flags are needed: valid_ stops the message itself, and the list's flag reaches argument
  // handles a caller still holds, since GetArgumentList keeps returning the list.
  void Invalidate() {
    valid_ = false;
    arguments_->control()->valid = false;
  }

  const CefRefPtr<ListImpl>& arguments() const { return arguments_; }

 private:
  const CefString name_;
  const CefRefPtr<ListImpl> arguments_;
  std::atomic<bool> valid_{true};

  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

ProcessMessageImpl* AsImpl(const CefRefPtr<CefProcessMessage>& message) {
  return message ? dynamic_cast<ProcessMessageImpl*>(message.get()) : nullptr;
}

CefRefPtr<CefProcessMessage> NewProcessMessage(const CefString& name,
                                               std::shared_ptr<ListData> args,
                                               bool read_only) {
  CefRefPtr<ProcessMessageImpl> message =
      new ProcessMessageImpl(name, NewList(std::move(args), true));
  if (read_only)
    message->MarkReadOnly();
  return message;
}

CefRefPtr<CefProcessMessage> NewProcessMessage(const char16* name,
                                               size_t length,
                                               std::shared_ptr<ListData> args,
                                               bool read_only) {
  CefRefPtr<ProcessMessageImpl> message =
      new ProcessMessageImpl(name, length, NewList(std::move(args), true));
  if (read_only)
    message->MarkReadOnly();
  return message;
}

}  // namespace values

bool SetListReadOnly(CefRefPtr<CefListValue> list) {
  auto* impl = list ? dynamic_cast<values::ListImpl*>(list.get()) : nullptr;
  if (!impl)
    return false;
  // The flag belongs to the whole tree, so freezing a nested list also freezes its root and
  // siblings.
  impl->control()->read_only = true;
  return true;
}

bool SetDictionaryReadOnly(CefRefPtr<CefDictionaryValue> dictionary) {
  auto* impl =
      dictionary ? dynamic_cast<values::DictImpl*>(dictionary.get()) : nullptr;
  if (!impl)
    return false;
  impl->control()->read_only = true;
  return true;
}

bool InvalidateList(CefRefPtr<CefListValue> list) {
  auto* impl = list ? dynamic_cast<values::ListImpl*>(list.get()) : nullptr;
  if (!impl)
    return false;
  impl->control()->valid = false;
  return true;
}

bool SetProcessMessageReadOnly(CefRefPtr<CefProcessMessage> message) {
  values::ProcessMessageImpl* impl = values::AsImpl(message);
  if (!impl)
    return false;
  impl->MarkReadOnly();
  return true;
}

bool InvalidateProcessMessage(CefRefPtr<CefProcessMessage> message) {
  values::ProcessMessageImpl* impl = values::AsImpl(message);
  if (!impl)
    return false;
  impl->Invalidate();
  return true;
}

CefRefPtr<CefProcessMessage> CreateReceivedProcessMessage(
    CefRefPtr<CefProcessMessage> sent) {
  values::ProcessMessageImpl* impl = values::AsImpl(sent);
  if (!impl || !impl->IsValid())
    return nullptr;
  // The deep copy below cuts the tie to the sender, whose later changes to |sent| do not show in
  // the received message.
  std::shared_ptr<values::ListData> data = impl->arguments()->data();
  if (!data)
    return nullptr;
  return values::NewProcessMessage(impl->GetName(),
                                   values::CopyList(*data, false), true);
}

}  // namespace cef_layer

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  return cef_layer::values::NewProcessMessage(name, nullptr, false);
}
