// Internal classes of the script layer: values, contexts, exceptions and
// the per-thread context stack.
#ifndef CEF_SRC_V8_V8_IMPL_H_
#define CEF_SRC_V8_V8_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "include/base/cef_string16.h"
#include "include/cef_v8.h"
#include "include/testing/cef_v8_testing.h"

namespace cef_layer {
namespace v8_impl {

class V8ContextImpl;
class V8ValueImpl;

// "Uncaught Error: <message>", as the engine reports a thrown Error.
CefRefPtr<CefV8Exception> MakeError(const char* type, const CefString& message);

// Validity shared by a context and every object created in it.
class ContextState : public CefBaseRefCounted {
 public:
  explicit ContextState(V8ContextImpl* context);

  bool valid() const { return valid_; }
  bool OnOwnerThread() const { return thread_ == std::this_thread::get_id(); }
  // The context while it is valid, else null.
  V8ContextImpl* context() const { return context_; }

  void Register(V8ValueImpl* object) { objects_.insert(object); }
  void Unregister(V8ValueImpl* object) { objects_.erase(object); }

  // Invalidates the context and empties every object created in it.
  void Invalidate();

 private:
  bool valid_;
  std::thread::id thread_;
  V8ContextImpl* context_;
  std::unordered_set<V8ValueImpl*> objects_;

  IMPLEMENT_REFCOUNTING(ContextState);
};

class V8ValueImpl : public CefV8Value {
 public:
  enum Kind {
    kUndefined,
    kNull,
    kBool,
    kInt,     // A 32-bit signed integer (never -0).
    kUInt,    // A 32-bit unsigned integer above INT32_MAX.
    kDouble,  // Any other number.
    kDate,
    kString,
    kObject,
    kArray,
    kFunction,
  };

  static CefRefPtr<V8ValueImpl> NewUndefined();
  static CefRefPtr<V8ValueImpl> NewNumber(double value);
  // The same, not yet counted: for callers that hand it straight on as a
  // CefRefPtr<CefV8Value>.
  static V8ValueImpl* MakeNumber(double value);
  // An object of |kind| (kObject, kArray or kFunction) in the current
  // context; null when no valid context is current.
  static CefRefPtr<V8ValueImpl> NewObject(Kind kind, bool user_created);
  // An object in |context| (used for its global object).
  static CefRefPtr<V8ValueImpl> NewObjectIn(CefRefPtr<ContextState> context,
                                            Kind kind,
                                            bool user_created);

  // Our own implementation behind |value|, or null.
  static V8ValueImpl* From(const CefRefPtr<CefV8Value>& value);

  void SetFunction(const CefString& name,
                   CefRefPtr<CefV8Handler> handler,
                   testing::ScriptFunctionCallback script);

  // Drops everything the object refers to (its context was released).
  void ClearContents();

  // CefV8Value methods.
  bool IsValid() override;
  bool IsUndefined() override { return kind_ == kUndefined; }
  bool IsNull() override { return kind_ == kNull; }
  bool IsBool() override { return kind_ == kBool; }
  bool IsInt() override { return kind_ == kInt || kind_ == kUInt; }
  bool IsUInt() override { return kind_ == kInt || kind_ == kUInt; }
  bool IsDouble() override {
    return kind_ == kInt || kind_ == kUInt || kind_ == kDouble;
  }
  bool IsDate() override { return kind_ == kDate; }
  bool IsString() override { return kind_ == kString; }
  bool IsObject() override { return IsObjectKind(); }
  bool IsArray() override { return kind_ == kArray; }
  bool IsFunction() override { return kind_ == kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;
  bool GetBoolValue() override;
  int32 GetIntValue() override;
  uint32 GetUIntValue() override;
  double GetDoubleValue() override;
  CefTime GetDateValue() override;
  CefString GetStringValue() override;
  bool IsUserCreated() override;
  bool HasException() override;
  CefRefPtr<CefV8Exception> GetException() override;
  bool ClearException() override;
  bool WillRethrowExceptions() override;
  bool SetRethrowExceptions(bool rethrow) override;
  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key,
                CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool SetValue(const CefString& key,
                AccessControl settings,
                PropertyAttribute attribute) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) override;
  CefRefPtr<CefBaseRefCounted> GetUserData() override;
  int GetExternallyAllocatedMemory() override;
  int AdjustExternallyAllocatedMemory(int change_in_bytes) override;
  int GetArrayLength() override;
  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context,
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override;

 private:
  friend class CefV8Value;
  friend bool SetLeadingNumbers(CefRefPtr<CefV8Value> array,
                                const double* numbers,
                                size_t count);

  // A property name after the engine's conversion: canonical array index
  // strings ("0", "17") and integer keys address the same slot.
  struct Key {
    bool is_index;
    uint32_t index;
    base::string16 name;
  };
  struct Property {
    // Null for accessor properties and numbers. A number is kept in place
    // (a number has no identity: IsSame compares its value), so an array
    // of numbers costs one run of properties and no object per element.
    CefRefPtr<V8ValueImpl> value;
    double number = 0;
    bool is_number = false;
    bool is_accessor = false;
    int attribute = V8_PROPERTY_ATTRIBUTE_NONE;
    uint64_t order = 0;  // Creation order of named properties.
    bool present() const { return value || is_number || is_accessor; }
  };
  // Indexed properties: a contiguous run from 0 (where arrays keep their
  // elements, one slot each, holes empty) and a map for the indices past
  // it. Every index in the map is at or past the end of the run. While the
  // run holds only plain numbers (no hole, accessor or attribute), as the
  // arrays a page sends usually do, it is kept as bare numbers, 8 bytes
  // each instead of a property's 32; the first write that such a run cannot
  // hold turns it into properties for good.
  class IndexedStore {
   public:
    // Reads, in either form.
    bool NumberAt(uint32_t index, double* number) const {
      if (index < numbers_.size()) {
        *number = numbers_[index];
        return true;
      }
      const Property* property = Peek(index);
      if (!property || !property->is_number)
        return false;
      *number = property->number;
      return true;
    }
    bool Has(uint32_t index) const {
      return index < numbers_.size() || Peek(index) != nullptr;
    }
    // A slot to read or change; a number of the compact run first becomes
    // a property.
    Property* Find(uint32_t index) {
      if (index < numbers_.size())
        Spill();
      if (index < dense_.size())
        return dense_[index].present() ? &dense_[index] : nullptr;
      auto it = sparse_.find(index);
      return it == sparse_.end() ? nullptr : &it->second;
    }
    // Stores a plain number (attribute none) at |index| when the compact
    // run can take it: over one of its numbers, or at its end. False, with
    // nothing changed, otherwise.
    bool PutNumber(uint32_t index, double number);
    void Put(uint32_t index, Property property);
    void Erase(uint32_t index);
    // Moves the properties at |length| and past into |dropped|.
    void DropFrom(uint32_t length, std::vector<Property>* dropped);
    // Room for |count| elements from index 0, taken in whichever form the
    // first element needs.
    void Reserve(size_t count) { reserve_ = count; }
    // Fills an empty store with |count| numbers from index 0.
    void FillNumbers(const double* numbers, size_t count) {
      numbers_.assign(numbers, numbers + count);
      reserve_ = 0;
    }
    bool empty() const {
      return numbers_.empty() && dense_.empty() && sparse_.empty();
    }
    // In ascending index order.
    template <class Visit>
    void ForEach(Visit visit) const {
      Property number;
      number.is_number = true;
      for (size_t i = 0; i < numbers_.size(); ++i) {
        number.number = numbers_[i];
        visit(static_cast<uint32_t>(i), number);
      }
      for (size_t i = 0; i < dense_.size(); ++i) {
        if (dense_[i].present())
          visit(static_cast<uint32_t>(i), dense_[i]);
      }
      for (const auto& entry : sparse_)
        visit(entry.first, entry.second);
    }
    void clear() {
      numbers_.clear();
      dense_.clear();
      sparse_.clear();
    }

   private:
    // The property at |index| outside the compact run, or null.
    const Property* Peek(uint32_t index) const {
      if (index < dense_.size())
        return dense_[index].present() ? &dense_[index] : nullptr;
      auto it = sparse_.find(index);
      return it == sparse_.end() ? nullptr : &it->second;
    }
    // Turns the compact run into properties.
    void Spill();

    // At most one of |numbers_| and |dense_| is non-empty.
    std::vector<double> numbers_;
    std::vector<Property> dense_;
    std::map<uint32_t, Property> sparse_;
    size_t reserve_ = 0;  // what Reserve() asked for, not yet taken
  };

  // Puts |value| into |property|: numbers in place, the rest by reference.
  static void Hold(Property* property, CefRefPtr<V8ValueImpl> value);

  explicit V8ValueImpl(Kind kind);
  ~V8ValueImpl() override;

  // Makes a number value (or one that nothing else holds) |value|.
  void SetNumber(double value);

  // Values come and go once per element a conversion reads: their memory
  // is kept for reuse in a small per-thread list (at most
  // kKeptAllocations).
  static void* operator new(size_t size);
  static void operator delete(void* memory, size_t size);

  bool IsNumberKind() const {
    return kind_ == kInt || kind_ == kUInt || kind_ == kDouble;
  }
  bool IsObjectKind() const {
    return kind_ == kObject || kind_ == kArray || kind_ == kFunction;
  }
  // True for a valid object used on its own thread.
  bool UsableObject();
  static Key KeyFrom(const CefString& key);
  static Key KeyFromIndex(uint32_t index);
  static CefString KeyName(const Key& key);
  bool IsLengthKey(const Key& key) const;
  Property* Find(const Key& key);
  void SetException(CefRefPtr<CefV8Exception> exception);
  void ThrowError(const CefString& message);

  bool HasKey(const Key& key);
  bool DeleteKey(const Key& key);
  CefRefPtr<CefV8Value> GetKey(const Key& key);
  bool SetKey(const Key& key, V8ValueImpl* value, int attribute);
  // Calls the interceptor's getter; false when it threw.
  bool InterceptGet(const Key& key, CefRefPtr<CefV8Value>& retval);
  CefRefPtr<CefV8Value> Call(CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Value> object,
                             const CefV8ValueList& arguments);

  Kind kind_;  // changes only in SetNumber, from one number kind to another
  bool bool_ = false;
  uint32_t bits_ = 0;  // kInt and kUInt: the 32 bits of the integer.
  double number_ = 0;  // Every number kind; kDate: ms since the epoch.
  CefString string_;

  // Objects only (and dates, which live in a context too).
  CefRefPtr<ContextState> context_;
  // What only objects carry, kept apart so that the many primitive values
  // a conversion makes stay small: made on first use.
  struct ObjectParts {
    bool user_created_ = false;
    CefRefPtr<CefV8Accessor> accessor_;
    CefRefPtr<CefV8Interceptor> interceptor_;
    std::map<base::string16, Property> named_;
    IndexedStore indexed_;
    uint64_t next_order_ = 0;
    uint32_t array_length_ = 0;
    CefString function_name_;
    CefRefPtr<CefV8Handler> handler_;
    testing::ScriptFunctionCallback script_;
    CefRefPtr<CefBaseRefCounted> user_data_;
    int external_memory_ = 0;
    // The number value GetValue(int) handed out last (see there).
    CefRefPtr<V8ValueImpl> spare_number_;
  };
  ObjectParts& P() {
    if (!parts_)
      parts_.reset(new ObjectParts);
    return *parts_;
  }
  std::unique_ptr<ObjectParts> parts_;
  CefRefPtr<CefV8Exception> exception_;
  bool rethrow_ = false;

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(CefRefPtr<CefBrowser> browser,
                CefRefPtr<CefFrame> frame,
                CefRefPtr<CefTaskRunner> task_runner);

  CefRefPtr<ContextState> state() const { return state_; }
  void Invalidate();
  void SetEvalCallback(testing::EvalCallback callback);
  void SetStackCallback(testing::StackCallback callback);
  std::vector<testing::StackFrameInfo> CurrentStack();

  // CefV8Context methods.
  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(const CefString& code,
            const CefString& script_url,
            int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

 private:
  ~V8ContextImpl() override;

  CefRefPtr<ContextState> state_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefTaskRunner> task_runner_;
  CefRefPtr<V8ValueImpl> global_;
  testing::EvalCallback eval_;
  testing::StackCallback stack_;

  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// Sets elements [0, count) of |array|, an array without elements yet,
// to |numbers|, as SetValue(i, CreateDouble(numbers[i])) would; false
// (nothing set) for anything else.
bool SetLeadingNumbers(CefRefPtr<CefV8Value> array,
                       const double* numbers,
                       size_t count);

// The calling thread's context stack. Enter() and the entered scope make a
// context entered and current; the current scope only makes it current.
enum class ScopeKind { kEnter, kEnteredScope, kCurrentScope };

// Pushes |context| and returns a token for PopContext(); 0 when |context|
// is null or not usable on this thread.
int PushContext(CefRefPtr<CefV8Context> context, ScopeKind kind);
void PopContext(int token);

// Top of the stack, or null.
CefRefPtr<V8ContextImpl> CurrentContextImpl();

class ContextScope {
 public:
  ContextScope(CefRefPtr<CefV8Context> context, ScopeKind kind)
      : token_(PushContext(context, kind)) {}
  ~ContextScope() { PopContext(token_); }

 private:
  int token_;
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

}  // namespace v8_impl
}  // namespace cef_layer

#endif  // CEF_SRC_V8_V8_IMPL_H_
