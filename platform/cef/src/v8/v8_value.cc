// Script values: primitives, objects, arrays and functions, with the number
// classification and property rules of the real engine.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "src/v8/v8_impl.h"

namespace cef_layer {
namespace v8_impl {

namespace {

const uint32_t kMaxArrayIndex = 4294967294u;  // 2^32 - 2.

// In range first (NaN is not), then the conversion is exact: cheaper than
// std::trunc, which is a library call on baseline x86-64.
bool IsInt32Number(double value) {
  if (!(value >= INT32_MIN && value <= INT32_MAX))
    return false;
  const int32_t integer = static_cast<int32_t>(value);
  return integer == value && !(integer == 0 && std::signbit(value));
}

bool IsUInt32Number(double value) {
  if (!(value >= 0 && value <= UINT32_MAX))
    return false;
  const uint32_t integer = static_cast<uint32_t>(value);
  return integer == value && !std::signbit(value);
}

// Same value in the engine's sense: NaN equals NaN, +0 differs from -0.
bool SameNumber(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

const int kReadOnly = V8_PROPERTY_ATTRIBUTE_READONLY;
const int kDontEnum = V8_PROPERTY_ATTRIBUTE_DONTENUM;
const int kDontDelete = V8_PROPERTY_ATTRIBUTE_DONTDELETE;

}  // namespace

// ---------------------------------------------------------------------------
// Creation.

namespace {

// Freed values' memory, per thread, for the next values to take; none
// under AddressSanitizer, which should see every use after free.
#if defined(__SANITIZE_ADDRESS__)
const int kKeptAllocations = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const int kKeptAllocations = 0;
#else
const int kKeptAllocations = 64;
#endif
#else
const int kKeptAllocations = 64;
#endif

struct KeptAllocations {
  void* first = nullptr;  // each block's first word links to the next
  int count = 0;
  bool gone = false;  // the thread is ending: nothing more is kept
};

// Trivially destructible, so still usable by values released after the
// thread's own destructors ran.
thread_local KeptAllocations kept;

struct ReleaseKept {
  ~ReleaseKept() {
    kept.gone = true;
    while (kept.first) {
      void* block = kept.first;
      kept.first = *static_cast<void**>(block);
      ::operator delete(block);
    }
    kept.count = 0;
  }
};
thread_local ReleaseKept release_kept;

}  // namespace

void* V8ValueImpl::operator new(size_t size) {
  if (size == sizeof(V8ValueImpl) && kept.first) {
    void* block = kept.first;
    kept.first = *static_cast<void**>(block);
    --kept.count;
    return block;
  }
  return ::operator new(size);
}

void V8ValueImpl::operator delete(void* memory, size_t size) {
  if (size == sizeof(V8ValueImpl) && !kept.gone &&
      kept.count < kKeptAllocations) {
    // Touching release_kept makes sure that its destructor runs.
    (void)&release_kept;
    *static_cast<void**>(memory) = kept.first;
    kept.first = memory;
    ++kept.count;
    return;
  }
  ::operator delete(memory);
}

V8ValueImpl::V8ValueImpl(Kind kind) : kind_(kind) {}

V8ValueImpl::~V8ValueImpl() {
  if (context_)
    context_->Unregister(this);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::NewUndefined() {
  return new V8ValueImpl(kUndefined);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::NewNumber(double value) {
  return MakeNumber(value);
}

void V8ValueImpl::SetNumber(double value) {
  // Classified once, here, the way the engine classifies a number it wraps.
  kind_ = kDouble;
  if (IsInt32Number(value))
    kind_ = kInt;
  else if (IsUInt32Number(value))
    kind_ = kUInt;
  number_ = value;
  if (kind_ == kInt)
    bits_ = static_cast<uint32_t>(static_cast<int32_t>(value));
  else if (kind_ == kUInt)
    bits_ = static_cast<uint32_t>(value);
}

V8ValueImpl* V8ValueImpl::MakeNumber(double value) {
  V8ValueImpl* result = new V8ValueImpl(kDouble);
  result->SetNumber(value);
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::NewObject(Kind kind, bool user_created) {
  CefRefPtr<V8ContextImpl> context = CurrentContextImpl();
  if (!context || !context->IsValid())
    return nullptr;
  return NewObjectIn(context->state(), kind, user_created);
}

CefRefPtr<V8ValueImpl> V8ValueImpl::NewObjectIn(CefRefPtr<ContextState> context,
                                                Kind kind,
                                                bool user_created) {
  if (!context || !context->valid())
    return nullptr;
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(kind);
  result->context_ = context;
  result->P().user_created_ = user_created;
  context->Register(result.get());
  return result;
}

V8ValueImpl* V8ValueImpl::From(const CefRefPtr<CefV8Value>& value) {
  return value ? dynamic_cast<V8ValueImpl*>(value.get()) : nullptr;
}

void V8ValueImpl::SetFunction(const CefString& name,
                              CefRefPtr<CefV8Handler> handler,
                              testing::ScriptFunctionCallback script) {
  P().function_name_ = name;
  P().handler_ = handler;
  P().script_ = std::move(script);
}

void V8ValueImpl::ClearContents() {
  // Move everything out first: releasing it may run arbitrary destructors
  // that look at this object.
  auto named = std::move(P().named_);
  auto indexed = std::move(P().indexed_);
  auto accessor = std::move(P().accessor_);
  auto interceptor = std::move(P().interceptor_);
  auto handler = std::move(P().handler_);
  auto script = std::move(P().script_);
  auto user_data = std::move(P().user_data_);
  auto spare_number = std::move(P().spare_number_);
  auto exception = std::move(exception_);
  P().named_.clear();
  P().indexed_.clear();
  P().accessor_ = nullptr;
  P().interceptor_ = nullptr;
  P().handler_ = nullptr;
  P().script_ = nullptr;
  P().user_data_ = nullptr;
  P().spare_number_ = nullptr;
  exception_ = nullptr;
  P().array_length_ = 0;
}

}  // namespace v8_impl
}  // namespace cef_layer

using cef_layer::v8_impl::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return V8ValueImpl::NewUndefined();
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return new V8ValueImpl(V8ValueImpl::kNull);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::kBool);
  result->bool_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32 value) {
  return V8ValueImpl::NewNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32 value) {
  return V8ValueImpl::NewNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return V8ValueImpl::NewNumber(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
  // Like objects, dates can only be made inside a context.
  CefRefPtr<cef_layer::v8_impl::V8ContextImpl> context =
      cef_layer::v8_impl::CurrentContextImpl();
  if (!context || !context->IsValid())
    return nullptr;
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::kDate);
  double seconds = 0;
  result->number_ = cef_time_to_doublet(&date, &seconds)
                        ? seconds * 1000.0
                        : std::numeric_limits<double>::quiet_NaN();
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(V8ValueImpl::kString);
  result->string_ = value;
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(
    CefRefPtr<CefV8Accessor> accessor,
    CefRefPtr<CefV8Interceptor> interceptor) {
  CefRefPtr<V8ValueImpl> result =
      V8ValueImpl::NewObject(V8ValueImpl::kObject, true);
  if (result) {
    result->P().accessor_ = accessor;
    result->P().interceptor_ = interceptor;
  }
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  CefRefPtr<V8ValueImpl> result =
      V8ValueImpl::NewObject(V8ValueImpl::kArray, true);
  // A negative length gives an empty array; the elements are holes.
  if (result && length > 0) {
    result->P().array_length_ = static_cast<uint32_t>(length);
    // Room for the elements that usually follow, bounded for huge sparse
    // lengths.
    result->P().indexed_.Reserve(std::min(length, 1 << 17));
  }
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name,
    CefRefPtr<CefV8Handler> handler) {
  if (!handler)
    return nullptr;
  CefRefPtr<V8ValueImpl> result =
      V8ValueImpl::NewObject(V8ValueImpl::kFunction, true);
  if (result)
    result->SetFunction(name, handler, nullptr);
  return result;
}

namespace cef_layer {
namespace v8_impl {

// ---------------------------------------------------------------------------
// Type and primitive access.

bool V8ValueImpl::IsValid() {
  // Primitives are copies and stay usable; objects live in their context on
  // its thread.
  if (!IsObjectKind())
    return true;
  return context_ && context_->valid() && context_->OnOwnerThread();
}

bool V8ValueImpl::UsableObject() {
  // IsValid() without the virtual call: this runs for every element read.
  return IsObjectKind() && context_ && context_->valid() &&
         context_->OnOwnerThread();
}

bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  V8ValueImpl* other = From(that);
  if (!other)
    return false;
  if (other == this)
    return true;
  // Objects and dates are the same only when they are one object.
  switch (kind_) {
    case kUndefined:
    case kNull:
      return other->kind_ == kind_;
    case kBool:
      return other->kind_ == kBool && other->bool_ == bool_;
    case kInt:
    case kUInt:
    case kDouble:
      return other->IsDouble() && SameNumber(number_, other->number_);
    case kString:
      return other->kind_ == kString && other->string_ == string_;
    default:
      return false;
  }
}

bool V8ValueImpl::GetBoolValue() {
  return kind_ == kBool && bool_;
}

int32 V8ValueImpl::GetIntValue() {
  // INT and UINT share their 32 bits; a DOUBLE has no integer value.
  if (kind_ == kInt || kind_ == kUInt)
    return static_cast<int32>(bits_);
  return 0;
}

uint32 V8ValueImpl::GetUIntValue() {
  if (kind_ == kInt || kind_ == kUInt)
    return bits_;
  return 0;
}

double V8ValueImpl::GetDoubleValue() {
  return IsDouble() ? number_ : 0;
}

CefTime V8ValueImpl::GetDateValue() {
  CefTime result;
  if (kind_ == kDate && std::isfinite(number_))
    cef_time_from_doublet(number_ / 1000.0, &result);
  return result;
}

CefString V8ValueImpl::GetStringValue() {
  return kind_ == kString ? string_ : CefString();
}

// ---------------------------------------------------------------------------
// Object state.

bool V8ValueImpl::IsUserCreated() {
  return UsableObject() && P().user_created_;
}

bool V8ValueImpl::HasException() {
  return UsableObject() && exception_.get() != nullptr;
}

CefRefPtr<CefV8Exception> V8ValueImpl::GetException() {
  return UsableObject() ? exception_ : nullptr;
}

bool V8ValueImpl::ClearException() {
  if (!UsableObject())
    return false;
  exception_ = nullptr;
  return true;
}

bool V8ValueImpl::WillRethrowExceptions() {
  return UsableObject() && rethrow_;
}

bool V8ValueImpl::SetRethrowExceptions(bool rethrow) {
  if (!UsableObject())
    return false;
  rethrow_ = rethrow;
  return true;
}

void V8ValueImpl::SetException(CefRefPtr<CefV8Exception> exception) {
  exception_ = exception;
}

void V8ValueImpl::ThrowError(const CefString& message) {
  SetException(MakeError("Error", message));
}

bool V8ValueImpl::SetUserData(CefRefPtr<CefBaseRefCounted> user_data) {
  if (!UsableObject() || !P().user_created_)
    return false;
  P().user_data_ = user_data;
  return true;
}

CefRefPtr<CefBaseRefCounted> V8ValueImpl::GetUserData() {
  return UsableObject() ? P().user_data_ : nullptr;
}

int V8ValueImpl::GetExternallyAllocatedMemory() {
  return UsableObject() ? P().external_memory_ : 0;
}

int V8ValueImpl::AdjustExternallyAllocatedMemory(int change_in_bytes) {
  if (!UsableObject() || !P().user_created_)
    return 0;
  // The total never goes below zero nor overflows.
  long long total =
      static_cast<long long>(P().external_memory_) + change_in_bytes;
  if (total < 0)
    total = 0;
  if (total > INT_MAX)
    total = INT_MAX;
  P().external_memory_ = static_cast<int>(total);
  return P().external_memory_;
}

int V8ValueImpl::GetArrayLength() {
  // Objects have their parts from the start.
  if (kind_ != kArray || !UsableObject() || !parts_)
    return 0;
  return parts_->array_length_ > static_cast<uint32_t>(INT_MAX)
             ? INT_MAX
             : static_cast<int>(parts_->array_length_);
}

CefString V8ValueImpl::GetFunctionName() {
  if (kind_ != kFunction || !UsableObject())
    return CefString();
  return P().function_name_;
}

CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
  if (kind_ != kFunction || !UsableObject())
    return nullptr;
  return P().handler_;
}

// ---------------------------------------------------------------------------
// Properties.

V8ValueImpl::Key V8ValueImpl::KeyFrom(const CefString& key) {
  base::string16 name = key.ToString16();
  // Canonical decimal without leading zeros, at most 2^32 - 2.
  bool digits = !name.empty() && name.size() <= 10 &&
                (name.size() == 1 || name[0] != '0');
  uint64_t value = 0;
  for (size_t i = 0; digits && i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9')
      digits = false;
    else
      value = value * 10 + (name[i] - '0');
  }
  if (digits && value <= kMaxArrayIndex)
    return KeyFromIndex(static_cast<uint32_t>(value));
  Key result;
  result.is_index = false;
  result.index = 0;
  result.name = std::move(name);
  return result;
}

V8ValueImpl::Key V8ValueImpl::KeyFromIndex(uint32_t index) {
  Key result;
  result.is_index = true;
  result.index = index;
  return result;
}

CefString V8ValueImpl::KeyName(const Key& key) {
  if (!key.is_index)
    return CefString(key.name);
  return CefString(std::to_string(key.index));
}

bool V8ValueImpl::IsLengthKey(const Key& key) const {
  static const base::string16 kLength = CefString("length").ToString16();
  return kind_ == kArray && !key.is_index && key.name == kLength;
}

V8ValueImpl::Property* V8ValueImpl::Find(const Key& key) {
  if (key.is_index) {
    return P().indexed_.Find(key.index);
  }
  auto it = P().named_.find(key.name);
  return it == P().named_.end() ? nullptr : &it->second;
}

bool V8ValueImpl::InterceptGet(const Key& key, CefRefPtr<CefV8Value>& retval) {
  retval = nullptr;
  if (!P().interceptor_)
    return true;
  CefRefPtr<CefV8Interceptor> interceptor = P().interceptor_;
  CefString exception;
  bool handled;
  if (key.is_index) {
    // The interceptor's index is an int; larger indices are not offered.
    if (key.index > static_cast<uint32_t>(INT_MAX))
      return true;
    handled =
        interceptor->Get(static_cast<int>(key.index), this, retval, exception);
  } else {
    handled = interceptor->Get(KeyName(key), this, retval, exception);
  }
  if (!handled) {
    retval = nullptr;
    return true;
  }
  if (!exception.empty()) {
    retval = nullptr;
    ThrowError(exception);
    return false;
  }
  if (retval && !From(retval))
    retval = nullptr;
  return true;
}

bool V8ValueImpl::HasKey(const Key& key) {
  if (!UsableObject())
    return false;
  CefRefPtr<V8ValueImpl> self(this);
  exception_ = nullptr;
  // Without a query callback the engine asks the interceptor's getter.
  CefRefPtr<CefV8Value> intercepted;
  if (!InterceptGet(key, intercepted))
    return false;
  if (intercepted)
    return true;
  if (key.is_index)
    return P().indexed_.Has(key.index);
  return IsLengthKey(key) || Find(key) != nullptr;
}

bool V8ValueImpl::DeleteKey(const Key& key) {
  if (!UsableObject())
    return false;
  exception_ = nullptr;
  if (IsLengthKey(key))
    return true;  // Not deletable; reported as done, as for DONTDELETE.
  Property* property = Find(key);
  if (!property || (property->attribute & kDontDelete))
    return true;
  // Keep the value alive until the maps are consistent again.
  CefRefPtr<V8ValueImpl> old_value = property->value;
  if (key.is_index)
    P().indexed_.Erase(key.index);
  else
    P().named_.erase(key.name);
  return true;
}

CefRefPtr<CefV8Value> V8ValueImpl::GetKey(const Key& key) {
  if (!UsableObject())
    return nullptr;
  // Kept alive through the page's callbacks, when there are any; a plain
  // read (one per element of a converted array) skips the count.
  CefRefPtr<V8ValueImpl> self(P().interceptor_ || P().accessor_ ? this
                                                                 : nullptr);
  exception_ = nullptr;

  CefRefPtr<CefV8Value> retval;
  if (!InterceptGet(key, retval))
    return nullptr;
  if (retval)
    return retval;

  if (IsLengthKey(key))
    return NewNumber(P().array_length_);

  double number;
  if (key.is_index && P().indexed_.NumberAt(key.index, &number))
    return MakeNumber(number);
  Property* property = Find(key);
  if (!property)
    return NewUndefined();
  if (property->is_number)
    return MakeNumber(property->number);
  if (!property->is_accessor)
    return property->value.get();

  CefRefPtr<CefV8Accessor> accessor = P().accessor_;
  if (!accessor)
    return NewUndefined();
  CefString exception;
  if (!accessor->Get(KeyName(key), this, retval, exception))
    return NewUndefined();
  if (!exception.empty()) {
    ThrowError(exception);
    return nullptr;
  }
  if (!retval || !From(retval))
    return NewUndefined();
  return retval;
}

bool V8ValueImpl::SetKey(const Key& key, V8ValueImpl* value, int attribute) {
  if (!UsableObject() || !value || !value->IsValid())
    return false;
  CefRefPtr<V8ValueImpl> self(this);
  CefRefPtr<V8ValueImpl> new_value(value);
  exception_ = nullptr;

  // The interceptor's setter sees every assignment, then the assignment
  // goes on to the accessor or the object's own property.
  if (P().interceptor_) {
    CefRefPtr<CefV8Interceptor> interceptor = P().interceptor_;
    CefString exception;
    bool handled = true;
    if (key.is_index) {
      if (key.index <= static_cast<uint32_t>(INT_MAX)) {
        handled = interceptor->Set(static_cast<int>(key.index), this, value,
                                   exception);
      }
    } else {
      handled = interceptor->Set(KeyName(key), this, value, exception);
    }
    if (handled && !exception.empty()) {
      ThrowError(exception);
      return false;
    }
    if (!UsableObject())
      return false;
  }

  if (IsLengthKey(key)) {
    if (!value->IsUInt() || value->number_ < 0) {
      SetException(MakeError("RangeError", "Invalid array length"));
      return false;
    }
    uint32_t length = static_cast<uint32_t>(value->number_);
    // Move the dropped elements out before they are released.
    std::vector<Property> dropped;
    P().indexed_.DropFrom(length, &dropped);
    P().array_length_ = length;
    return true;
  }

  // A plain number over a number of the compact run, or after it, stays
  // bare: what the general path below would store, without a property.
  if (key.is_index && attribute == V8_PROPERTY_ATTRIBUTE_NONE &&
      value->IsNumberKind() &&
      P().indexed_.PutNumber(key.index, value->number_)) {
    if (kind_ == kArray && key.index >= P().array_length_)
      P().array_length_ = key.index + 1;
    return true;
  }

  Property* property = Find(key);
  if (property) {
    // Assignments to read-only properties fail silently, as in sloppy code.
    if (property->attribute & kReadOnly)
      return true;
    if (property->is_accessor) {
      CefRefPtr<CefV8Accessor> accessor = P().accessor_;
      if (!accessor)
        return true;
      CefString exception;
      if (accessor->Set(KeyName(key), this, value, exception) &&
          !exception.empty()) {
        ThrowError(exception);
        return false;
      }
      return true;
    }
    CefRefPtr<V8ValueImpl> old_value = property->value;
    Hold(property, new_value);
    property->attribute = attribute;
    return true;
  }

  Property added;
  Hold(&added, new_value);
  added.attribute = attribute;
  if (key.is_index) {
    P().indexed_.Put(key.index, added);
    if (kind_ == kArray && key.index >= P().array_length_)
      P().array_length_ = key.index + 1;
  } else {
    added.order = P().next_order_++;
    P().named_[key.name] = added;
  }
  return true;
}

bool V8ValueImpl::IndexedStore::PutNumber(uint32_t index, double number) {
  if (!dense_.empty())
    return false;
  if (index < numbers_.size()) {
    numbers_[index] = number;
    return true;
  }
  // At the end, unless a property past it would then have to join the run.
  if (index != numbers_.size() ||
      (!sparse_.empty() && sparse_.begin()->first <= index + 1)) {
    return false;
  }
  if (numbers_.empty() && reserve_) {
    numbers_.reserve(reserve_);
    reserve_ = 0;
  }
  numbers_.push_back(number);
  return true;
}

void V8ValueImpl::IndexedStore::Spill() {
  dense_.reserve(std::max(numbers_.size(), reserve_));
  reserve_ = 0;
  for (double value : numbers_) {
    Property property;
    property.number = value;
    property.is_number = true;
    dense_.push_back(std::move(property));
  }
  std::vector<double>().swap(numbers_);
}

void V8ValueImpl::IndexedStore::Put(uint32_t index, Property property) {
  // What joins or replaces part of the compact run makes it properties.
  if (!numbers_.empty() && index <= numbers_.size())
    Spill();
  if (index < dense_.size()) {
    dense_[index] = std::move(property);
    return;
  }
  if (index != dense_.size() || !numbers_.empty()) {
    sparse_[index] = std::move(property);
    return;
  }
  if (dense_.empty() && reserve_) {
    dense_.reserve(reserve_);
    reserve_ = 0;
  }
  dense_.push_back(std::move(property));
  // Indices that now continue the run move into it.
  for (auto it = sparse_.begin();
       it != sparse_.end() && it->first == dense_.size();) {
    dense_.push_back(std::move(it->second));
    it = sparse_.erase(it);
  }
}

void V8ValueImpl::IndexedStore::Erase(uint32_t index) {
  if (index < numbers_.size())
    Spill();  // a hole
  if (index < dense_.size())
    dense_[index] = Property();
  else
    sparse_.erase(index);
}

void V8ValueImpl::IndexedStore::DropFrom(uint32_t length,
                                         std::vector<Property>* dropped) {
  // Bare numbers hold nothing that needs releasing later.
  if (length < numbers_.size())
    numbers_.resize(length);
  for (size_t i = length; i < dense_.size(); ++i) {
    if (dense_[i].present())
      dropped->push_back(std::move(dense_[i]));
  }
  if (length < dense_.size())
    dense_.resize(length);
  for (auto it = sparse_.lower_bound(length); it != sparse_.end();) {
    dropped->push_back(std::move(it->second));
    it = sparse_.erase(it);
  }
}

void V8ValueImpl::Hold(Property* property, CefRefPtr<V8ValueImpl> value) {
  const bool number = value->IsNumberKind();
  property->is_number = number;
  property->number = number ? value->number_ : 0;
  property->value = number ? nullptr : std::move(value);
}

bool SetLeadingNumbers(CefRefPtr<CefV8Value> array,
                       const double* numbers,
                       size_t count) {
  V8ValueImpl* target = V8ValueImpl::From(array);
  // An interceptor sees every assignment: such arrays take the long way.
  if (!target || target->kind_ != V8ValueImpl::kArray ||
      !target->UsableObject() || target->P().interceptor_ ||
      !target->P().indexed_.empty() || count > UINT32_MAX) {
    return false;
  }
  target->P().indexed_.FillNumbers(numbers, count);
  if (count > target->P().array_length_)
    target->P().array_length_ = static_cast<uint32_t>(count);
  return true;
}

bool V8ValueImpl::HasValue(const CefString& key) {
  return HasKey(KeyFrom(key));
}

bool V8ValueImpl::HasValue(int index) {
  if (index < 0)
    return false;
  return HasKey(KeyFromIndex(static_cast<uint32_t>(index)));
}

bool V8ValueImpl::DeleteValue(const CefString& key) {
  return DeleteKey(KeyFrom(key));
}

bool V8ValueImpl::DeleteValue(int index) {
  if (index < 0)
    return false;
  return DeleteKey(KeyFromIndex(static_cast<uint32_t>(index)));
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
  return GetKey(KeyFrom(key));
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
  if (index < 0)
    return nullptr;
  // An element holding a number, read without an interceptor to ask (every
  // element of a number array a page sends): GetKey's answer, without the
  // key and with one reference count on the value instead of three. The
  // value handed out for the previous such read is reused once nothing but
  // this array holds it: a number has no identity (IsSame compares
  // values), so no holder can tell.
  double number;
  if (parts_ && !parts_->interceptor_ && UsableObject() &&
      parts_->indexed_.NumberAt(static_cast<uint32_t>(index), &number)) {
    exception_ = nullptr;
    V8ValueImpl* spare = parts_->spare_number_.get();
    if (spare && spare->HasOneRef()) {
      spare->SetNumber(number);
      return spare;
    }
    spare = MakeNumber(number);
    parts_->spare_number_ = spare;
    return spare;
  }
  return GetKey(KeyFromIndex(static_cast<uint32_t>(index)));
}

bool V8ValueImpl::SetValue(const CefString& key,
                           CefRefPtr<CefV8Value> value,
                           PropertyAttribute attribute) {
  return SetKey(KeyFrom(key), From(value), attribute);
}

bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (index < 0)
    return false;
  return SetKey(KeyFromIndex(static_cast<uint32_t>(index)), From(value),
                V8_PROPERTY_ATTRIBUTE_NONE);
}

bool V8ValueImpl::SetValue(const CefString& key,
                           AccessControl settings,
                           PropertyAttribute attribute) {
  // Accessor properties forward to the accessor given to CreateObject().
  if (!UsableObject() || !P().accessor_)
    return false;
  exception_ = nullptr;
  Key k = KeyFrom(key);
  if (IsLengthKey(k))
    return false;
  Property* property = Find(k);
  if (property && (property->attribute & kDontDelete))
    return false;
  CefRefPtr<V8ValueImpl> old_value = property ? property->value : nullptr;
  Property accessor_property;
  accessor_property.is_accessor = true;
  accessor_property.attribute = attribute;
  if (k.is_index) {
    P().indexed_.Put(k.index, accessor_property);
    if (kind_ == kArray && k.index >= P().array_length_)
      P().array_length_ = k.index + 1;
  } else {
    accessor_property.order = property ? property->order : P().next_order_++;
    P().named_[k.name] = accessor_property;
  }
  return true;
}

bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!UsableObject())
    return false;
  // Index keys in ascending order, then names in creation order.
  P().indexed_.ForEach([&keys](uint32_t index, const Property& property) {
    if (!(property.attribute & kDontEnum))
      keys.push_back(CefString(std::to_string(index)));
  });
  std::map<uint64_t, const base::string16*> by_order;
  for (const auto& entry : P().named_) {
    if (!(entry.second.attribute & kDontEnum))
      by_order[entry.second.order] = &entry.first;
  }
  for (const auto& entry : by_order)
    keys.push_back(CefString(*entry.second));
  return true;
}

// ---------------------------------------------------------------------------
// Functions.

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(
    CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments) {
  if (kind_ != kFunction || !UsableObject())
    return nullptr;
  CefRefPtr<V8ContextImpl> current = CurrentContextImpl();
  if (!current || !current->IsValid())
    return nullptr;
  return Call(current.get(), object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(
    CefRefPtr<CefV8Context> context,
    CefRefPtr<CefV8Value> object,
    const CefV8ValueList& arguments) {
  if (kind_ != kFunction || !UsableObject())
    return nullptr;
  if (!context || !context->IsValid())
    return nullptr;
  ContextScope entered(context, ScopeKind::kEnteredScope);
  return Call(context, object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::Call(CefRefPtr<CefV8Context> context,
                                        CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) {
  CefRefPtr<V8ValueImpl> self(this);
  exception_ = nullptr;

  // A missing receiver means the calling context's global object.
  CefRefPtr<CefV8Value> receiver = object ? object : context->GetGlobal();
  V8ValueImpl* receiver_impl = From(receiver);
  if (!receiver_impl || !receiver_impl->UsableObject())
    return nullptr;
  for (const auto& argument : arguments) {
    V8ValueImpl* impl = From(argument);
    if (!impl || !impl->IsValid())
      return nullptr;
  }

  // While the function runs, its own context is the current one.
  CefRefPtr<CefV8Context> own_context = context_->context();
  ContextScope running(own_context, ScopeKind::kCurrentScope);

  CefRefPtr<CefV8Value> retval;
  if (P().handler_) {
    CefRefPtr<CefV8Handler> handler = P().handler_;
    CefString exception;
    bool handled = handler->Execute(P().function_name_, receiver, arguments,
                                    retval, exception);
    if (handled && !exception.empty()) {
      ThrowError(exception);
      return nullptr;
    }
    // An unhandled call returns undefined, as does a handler that set
    // nothing.
    if (!handled)
      retval = nullptr;
  } else if (P().script_) {
    testing::ScriptFunctionCallback script = P().script_;
    CefRefPtr<CefV8Exception> exception;
    if (!script(receiver, arguments, retval, exception)) {
      SetException(exception ? exception
                             : MakeError("Error", "Script function failed"));
      return nullptr;
    }
  }
  V8ValueImpl* result = From(retval);
  if (!result || !result->IsValid())
    return NewUndefined();
  return retval;
}

}  // namespace v8_impl
}  // namespace cef_layer
