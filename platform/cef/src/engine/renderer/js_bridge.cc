#include "src/engine/renderer/js_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <utility>
#include <vector>

#include <JavaScriptCore/JavaScript.h>

#include "include/internal/cef_types_wrappers.h"
#include "src/v8/v8_impl.h"

namespace cef_layer {
namespace engine {

namespace {

// Nesting beyond this is cut off (converted as undefined) rather than
// followed: page data is never that deep, hostile data may be.
const int kMaxDepth = 200;

// Most array elements and object properties one conversion (one native
// call's arguments, or one result) reads, over all levels; twice what the
// page bridge itself reads of one array. An array's length is only read,
// never walked past the budget: the elements beyond are left as holes, so
// a sparse array of length 2^31-1 costs the budget, not its length.
const int kMaxConvertedElements = 1 << 21;

// The global through which rewritten native declarations reach the
// handlers; non-writable, non-enumerable and non-configurable.
const char kDispatcherName[] = "__cef_layer_native__";

typedef std::shared_ptr<JSCValue> JscRef;

JscRef Hold(JSCValue* value) {
  return JscRef(value, [](JSCValue* held) {
    if (held)
      g_object_unref(held);
  });
}

std::string TakeString(char* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// Script functions this bridge created, so that handing one back to script
// gives the original function. The entry lives as long as the function's
// body (which holds the strong reference).
std::map<CefV8Value*, std::weak_ptr<JSCValue>>& ScriptFunctions() {
  static auto* functions = new std::map<CefV8Value*, std::weak_ptr<JSCValue>>;
  return *functions;
}

void RememberScriptFunction(CefV8Value* value, const JscRef& function) {
  auto& functions = ScriptFunctions();
  if (functions.size() > 256) {
    for (auto it = functions.begin(); it != functions.end();) {
      if (it->second.expired())
        it = functions.erase(it);
      else
        ++it;
    }
  }
  functions[value] = function;
}

JscRef FindScriptFunction(CefV8Value* value) {
  auto& functions = ScriptFunctions();
  auto it = functions.find(value);
  return it == functions.end() ? nullptr : it->second.lock();
}

JSCValue* GetProperty(JSCValue* object, const char* name) {
  return jsc_value_object_get_property(object, name);
}

// Own enumerable property names, as Object.keys gives them.
std::vector<std::string> OwnKeys(JSCValue* object) {
  std::vector<std::string> keys;
  JSCContext* context = jsc_value_get_context(object);
  JscRef object_ctor = Hold(jsc_context_get_value(context, "Object"));
  JscRef names = Hold(jsc_value_object_invoke_method(
      object_ctor.get(), "keys", JSC_TYPE_VALUE, object, G_TYPE_NONE));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return keys;
  }
  if (!names || !jsc_value_is_array(names.get()))
    return keys;
  JscRef length = Hold(GetProperty(names.get(), "length"));
  const int count = jsc_value_to_int32(length.get());
  for (int i = 0; i < count; ++i) {
    JscRef name = Hold(jsc_value_object_get_property_at_index(names.get(), i));
    keys.push_back(TakeString(jsc_value_to_string(name.get())));
  }
  return keys;
}

class JscConverter {
 public:
  CefRefPtr<CefV8Value> Convert(JSCValue* value, int depth) {
    if (!value || jsc_value_is_undefined(value) || depth > kMaxDepth)
      return CefV8Value::CreateUndefined();
    if (jsc_value_is_null(value))
      return CefV8Value::CreateNull();
    if (jsc_value_is_boolean(value))
      return CefV8Value::CreateBool(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value))
      return CefV8Value::CreateDouble(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) {
      return CefV8Value::CreateString(TakeString(jsc_value_to_string(value)));
    }
    if (!jsc_value_is_object(value))  // symbols, big integers
      return CefV8Value::CreateUndefined();

    auto seen = seen_.find(value);
    if (seen != seen_.end())
      return seen->second;
    held_.push_back(Hold(static_cast<JSCValue*>(g_object_ref(value))));

    if (jsc_value_is_function(value))
      return Remember(value, ConvertFunction(value));
    if (jsc_value_is_array(value)) {
      JscRef length = Hold(GetProperty(value, "length"));
      const int count = jsc_value_to_int32(length.get());
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(count);
      Remember(value, array);
      for (int i = 0; i < count && remaining_ > 0; ++i, --remaining_) {
        JscRef item = Hold(jsc_value_object_get_property_at_index(value, i));
        array->SetValue(i, Convert(item.get(), depth + 1));
      }
      return array;
    }
    if (jsc_value_object_is_instance_of(value, "Date")) {
      JscRef time =
          Hold(jsc_value_object_invoke_method(value, "getTime", G_TYPE_NONE));
      const double ms = time ? jsc_value_to_double(time.get()) : NAN;
      CefTime date;
      date.SetDoubleT(std::isfinite(ms) ? ms / 1000.0 : 0);
      return Remember(value, CefV8Value::CreateDate(date));
    }
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    if (!object)
      return CefV8Value::CreateUndefined();
    Remember(value, object);
    for (const std::string& key : OwnKeys(value)) {
      if (remaining_-- <= 0)
        break;
      JscRef item = Hold(GetProperty(value, key.c_str()));
      object->SetValue(key, Convert(item.get(), depth + 1),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return object;
  }

 private:
  CefRefPtr<CefV8Value> Remember(JSCValue* value,
                                 CefRefPtr<CefV8Value> converted) {
    if (converted)
      seen_[value] = converted;
    return converted ? converted : CefV8Value::CreateUndefined();
  }

  static CefRefPtr<CefV8Value> ConvertFunction(JSCValue* value) {
    return MakeScriptFunction(value);
  }

 public:
  static CefRefPtr<CefV8Value> MakeScriptFunction(JSCValue* value) {
    JscRef function = Hold(static_cast<JSCValue*>(g_object_ref(value)));
    JscRef name_value = Hold(GetProperty(value, "name"));
    const std::string name =
        name_value && jsc_value_is_string(name_value.get())
            ? TakeString(jsc_value_to_string(name_value.get()))
            : std::string();
    CefRefPtr<CefV8Value> result = testing::CreateScriptFunction(
        name, [function](CefRefPtr<CefV8Value> object,
                         const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval,
                         CefRefPtr<CefV8Exception>& exception) {
          JSCContext* context = jsc_value_get_context(function.get());
          // Function.prototype.call keeps the receiver.
          std::vector<JSCValue*> parameters;
          parameters.push_back(object ? V8ToJsc(context, object)
                                      : jsc_value_new_undefined(context));
          for (const auto& argument : arguments)
            parameters.push_back(V8ToJsc(context, argument));
          JSCValue* result = jsc_value_object_invoke_methodv(
              function.get(), "call", static_cast<guint>(parameters.size()),
              parameters.data());
          for (JSCValue* parameter : parameters)
            g_object_unref(parameter);
          JscRef held = Hold(result);
          exception = TakeException(context);
          if (exception)
            return false;
          retval = JscToV8(result);
          return true;
        });
    if (result)
      RememberScriptFunction(result.get(), function);
    return result;
  }

 private:
  std::map<JSCValue*, CefRefPtr<CefV8Value>> seen_;
  std::vector<JscRef> held_;  // keeps |seen_| keys alive
  int remaining_ = kMaxConvertedElements;
};

class V8Converter {
 public:
  explicit V8Converter(JSCContext* context) : context_(context) {}
  ~V8Converter() {
    for (auto& entry : seen_)
      g_object_unref(entry.second);
  }

  // New reference.
  JSCValue* Convert(CefRefPtr<CefV8Value> value, int depth) {
    if (!value || !value->IsValid() || value->IsUndefined() ||
        depth > kMaxDepth) {
      return jsc_value_new_undefined(context_);
    }
    if (value->IsNull())
      return jsc_value_new_null(context_);
    if (value->IsBool())
      return jsc_value_new_boolean(context_, value->GetBoolValue());
    if (value->IsDouble())  // every number kind
      return jsc_value_new_number(context_, value->GetDoubleValue());
    if (value->IsString()) {
      return jsc_value_new_string(context_,
                                  value->GetStringValue().ToString().c_str());
    }
    if (value->IsDate()) {
      JscRef date_ctor = Hold(jsc_context_get_value(context_, "Date"));
      return jsc_value_constructor_call(
          date_ctor.get(), G_TYPE_DOUBLE,
          value->GetDateValue().GetDoubleT() * 1000.0, G_TYPE_NONE);
    }
    auto seen = seen_.find(value.get());
    if (seen != seen_.end())
      return static_cast<JSCValue*>(g_object_ref(seen->second));

    JSCValue* result = nullptr;
    if (value->IsFunction()) {
      if (JscRef original = FindScriptFunction(value.get()))
        result = static_cast<JSCValue*>(g_object_ref(original.get()));
      else
        result = NewHandlerFunction(value);
      return Remember(value, result);
    }
    if (value->IsArray()) {
      result = Remember(value, jsc_value_new_array(context_, G_TYPE_NONE));
      const int length = value->GetArrayLength();
      for (int i = 0; i < length; ++i) {
        JSCValue* item = Convert(value->GetValue(i), depth + 1);
        jsc_value_object_set_property_at_index(result, i, item);
        g_object_unref(item);
      }
      return result;
    }
    result = Remember(value, jsc_value_new_object(context_, nullptr, nullptr));
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (const CefString& key : keys) {
      JSCValue* item = Convert(value->GetValue(key), depth + 1);
      jsc_value_object_set_property(result, key.ToString().c_str(), item);
      g_object_unref(item);
    }
    return result;
  }

 private:
  JSCValue* Remember(CefRefPtr<CefV8Value> value, JSCValue* converted) {
    seen_[value.get()] = static_cast<JSCValue*>(g_object_ref(converted));
    keep_.push_back(value);
    return converted;
  }

  // A JavaScript function calling a function made with
  // CefV8Value::CreateFunction.
  JSCValue* NewHandlerFunction(CefRefPtr<CefV8Value> function) {
    struct Binding {
      CefRefPtr<CefV8Value> function;
      CefRefPtr<CefV8Context> context;
    };
    auto* binding = new Binding{function, CefV8Context::GetCurrentContext()};
    auto call = +[](GPtrArray* args, gpointer data) -> JSCValue* {
      auto* bound = static_cast<Binding*>(data);
      JSCContext* context = jsc_context_get_current();
      testing::ScopedEnteredContext scope(bound->context);
      CefV8ValueList arguments;
      JscConverter converter;
      for (guint i = 0; i < args->len; ++i) {
        arguments.push_back(converter.Convert(
            static_cast<JSCValue*>(g_ptr_array_index(args, i)), 0));
      }
      CefRefPtr<CefV8Handler> handler = bound->function->GetFunctionHandler();
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      CefRefPtr<CefV8Value> receiver =
          bound->context ? bound->context->GetGlobal() : nullptr;
      if (handler && handler->Execute(bound->function->GetFunctionName(),
                                      receiver, arguments, retval, exception)) {
        if (!exception.empty()) {
          jsc_context_throw(context, exception.ToString().c_str());
          return jsc_value_new_undefined(context);
        }
        return V8ToJsc(context, retval);
      }
      return jsc_value_new_undefined(context);
    };
    return jsc_value_new_function_variadic(
        context_, function->GetFunctionName().ToString().c_str(),
        G_CALLBACK(call), binding,
        [](gpointer data) { delete static_cast<Binding*>(data); },
        JSC_TYPE_VALUE);
  }

  JSCContext* context_;
  std::map<CefV8Value*, JSCValue*> seen_;
  std::vector<CefRefPtr<CefV8Value>> keep_;  // keeps |seen_| keys alive
};

// JavaScriptCore's C interface reaches the values of the same document
// without one GObject wrapper per value; a plain object known to both
// interfaces hands single values across.
struct RefBridge {
  JSContextRef context = nullptr;  // the document's global context
  JscRef slot;                     // the object, as the GLib interface sees it
  JSObjectRef slot_ref = nullptr;  // the same object (kept alive by |slot|)
  JscRef object_keys;              // Object.keys as the document started
  JSObjectRef object_keys_ref = nullptr;
  JscRef leading_numbers;          // kLeadingNumbers, made at the start
  JSObjectRef leading_numbers_ref = nullptr;

  static JSStringRef Name(const char* name) {
    // Interned for the life of the process.
    return JSStringRetain(JSStringCreateWithUTF8CString(name));
  }
  static JSStringRef SlotName() {
    static JSStringRef name = Name("v");
    return name;
  }
  static JSStringRef LengthName() {
    static JSStringRef name = Name("length");
    return name;
  }

  // |value| as a C reference (valid while the caller holds |value|).
  JSValueRef ToRef(JSCValue* value) const {
    jsc_value_object_set_property(slot.get(), "v", value);
    JSValueRef result =
        JSObjectGetProperty(context, slot_ref, SlotName(), nullptr);
    JSObjectSetProperty(context, slot_ref, SlotName(),
                        JSValueMakeUndefined(context), kJSPropertyAttributeNone,
                        nullptr);
    return result;
  }
  // A GLib wrapper for |value|; new reference.
  JSCValue* FromRef(JSValueRef value) const {
    JSObjectSetProperty(context, slot_ref, SlotName(), value,
                        kJSPropertyAttributeNone, nullptr);
    JSCValue* result = jsc_value_object_get_property(slot.get(), "v");
    JSObjectSetProperty(context, slot_ref, SlotName(),
                        JSValueMakeUndefined(context), kJSPropertyAttributeNone,
                        nullptr);
    return result;
  }
};

// A JavaScript number as ToInt32 gives it.
int ToInt32(double number) {
  if (!std::isfinite(number))
    return 0;
  double wrapped = std::fmod(std::trunc(number), 4294967296.0);
  if (wrapped < 0)
    wrapped += 4294967296.0;
  return static_cast<int>(static_cast<uint32_t>(wrapped));
}

CefString RefString(JSContextRef context, JSValueRef value) {
  JSStringRef text = JSValueToStringCopy(context, value, nullptr);
  if (!text)
    return CefString();
  // JavaScriptCore's own UTF-16 goes straight into the string: no UTF-8
  // round trip.
  CefString result(
      reinterpret_cast<const char16*>(JSStringGetCharactersPtr(text)),
      JSStringGetLength(text), true);
  JSStringRelease(text);
  return result;
}

// (array, n) -> [numbers, count]: the leading run of numbers among the
// first n elements, as one Float64Array, read by compiled script instead
// of three calls into the engine per element. It reads each element once,
// in order, and stops at the first one that is not a number (holes
// included); the caller converts the rest one by one. The typed array is
// made once the first element is a number, as long as n up to 2^17
// elements (1 MiB): such an array costs one allocation and no copy
// (growing from a small one cost a copy per doubling, and its garbage made
// collections during the call likelier); longer runs double it. It uses
// nothing a page can replace later: the constructor is the one the
// document started with, and the typed array's own length is never read.
const char kLeadingNumbers[] = R"JS((function (F) {
  'use strict';
  return function (a, n) {
    var v = n > 0 ? a[0] : undefined;
    if (typeof v !== 'number')
      return [new F(0), 0];
    var capacity = n < 131072 ? n : 131072, out = new F(capacity), i = 0;
    for (;;) {
      if (i === capacity) {
        capacity = capacity * 2 < n ? capacity * 2 : n;
        var grown = new F(capacity);
        for (var j = 0; j < i; ++j)
          grown[j] = out[j];
        out = grown;
      }
      out[i] = v;
      if (++i === n)
        break;
      v = a[i];
      if (typeof v !== 'number')
        break;
    }
    return [out, i];
  };
})(Float64Array))JS";

// The same conversion as JscConverter, one pass over the C interface: no
// wrapper object, no lock round trip through GLib per element.
class RefConverter {
 public:
  explicit RefConverter(const RefBridge& bridge)
      : bridge_(bridge), context_(bridge.context) {}

  CefRefPtr<CefV8Value> Convert(JSValueRef value, int depth) {
    if (!value || depth > kMaxDepth)
      return CefV8Value::CreateUndefined();
    switch (JSValueGetType(context_, value)) {
      case kJSTypeUndefined:
        return CefV8Value::CreateUndefined();
      case kJSTypeNull:
        return CefV8Value::CreateNull();
      case kJSTypeBoolean:
        return CefV8Value::CreateBool(JSValueToBoolean(context_, value));
      case kJSTypeNumber:
        return CefV8Value::CreateDouble(
            JSValueToNumber(context_, value, nullptr));
      case kJSTypeString:
        return CefV8Value::CreateString(RefString(context_, value));
      case kJSTypeObject:
        break;
      default:  // symbols, big integers
        return CefV8Value::CreateUndefined();
    }
    JSObjectRef object = JSValueToObject(context_, value, nullptr);
    if (!object)
      return CefV8Value::CreateUndefined();
    auto seen = seen_.find(object);
    if (seen != seen_.end())
      return seen->second;

    if (JSObjectIsFunction(context_, object)) {
      JscRef function = Hold(bridge_.FromRef(object));
      if (!function)
        return CefV8Value::CreateUndefined();
      held_.push_back(function);
      return Remember(object, JscConverter::MakeScriptFunction(function.get()));
    }
    if (JSValueIsArray(context_, object)) {
      JSValueRef length = JSObjectGetProperty(context_, object,
                                              RefBridge::LengthName(), nullptr);
      const int count =
          ToInt32(length ? JSValueToNumber(context_, length, nullptr) : 0);
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(count);
      Remember(object, array);
      int i = LeadingNumbers(object, std::min(count, remaining_), array);
      remaining_ -= i;
      for (; i < count && remaining_ > 0; ++i, --remaining_) {
        JSValueRef item = JSObjectGetPropertyAtIndex(
            context_, object, static_cast<unsigned>(i), nullptr);
        // A hole stays a hole.
        if ((!item || JSValueIsUndefined(context_, item)) &&
            !JSObjectHasPropertyForKey(
                context_, object,
                JSValueMakeNumber(context_, static_cast<double>(i)), nullptr)) {
          continue;
        }
        array->SetValue(i, Convert(item, depth + 1));
      }
      return array;
    }
    if (JSValueIsDate(context_, object)) {
      const double ms = JSValueToNumber(context_, object, nullptr);
      CefTime date;
      date.SetDoubleT(std::isfinite(ms) ? ms / 1000.0 : 0);
      return Remember(object, CefV8Value::CreateDate(date));
    }
    CefRefPtr<CefV8Value> result = CefV8Value::CreateObject(nullptr, nullptr);
    if (!result)
      return CefV8Value::CreateUndefined();
    Remember(object, result);
    JSValueRef argument = object;
    JSValueRef exception = nullptr;
    JSValueRef names = JSObjectCallAsFunction(
        context_, bridge_.object_keys_ref, nullptr, 1, &argument, &exception);
    if (exception || !names || !JSValueIsArray(context_, names))
      return result;
    JSObjectRef name_list = JSValueToObject(context_, names, nullptr);
    JSValueRef name_count = JSObjectGetProperty(
        context_, name_list, RefBridge::LengthName(), nullptr);
    const int count = ToInt32(
        name_count ? JSValueToNumber(context_, name_count, nullptr) : 0);
    for (int i = 0; i < count && remaining_ > 0; ++i, --remaining_) {
      JSValueRef name = JSObjectGetPropertyAtIndex(
          context_, name_list, static_cast<unsigned>(i), nullptr);
      JSStringRef key =
          name ? JSValueToStringCopy(context_, name, nullptr) : nullptr;
      if (!key)
        continue;
      JSValueRef item = JSObjectGetProperty(context_, object, key, nullptr);
      CefString key_text(
          reinterpret_cast<const char16*>(JSStringGetCharactersPtr(key)),
          JSStringGetLength(key), true);
      JSStringRelease(key);
      result->SetValue(key_text, Convert(item, depth + 1),
                       V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return result;
  }

 private:
  // Sets the leading numbers of |object|'s first |n| elements into |array|
  // in one go; returns how many (0 when the fast path is not available).
  int LeadingNumbers(JSObjectRef object, int n, CefRefPtr<CefV8Value> array) {
    // A single element costs less read by itself than through the run.
    if (n < 2 || !bridge_.leading_numbers_ref)
      return 0;
    JSValueRef arguments[] = {object,
                              JSValueMakeNumber(context_, n)};
    JSValueRef exception = nullptr;
    JSValueRef result =
        JSObjectCallAsFunction(context_, bridge_.leading_numbers_ref, nullptr,
                               2, arguments, &exception);
    JSObjectRef pair = result && !exception && JSValueIsArray(context_, result)
                           ? JSValueToObject(context_, result, nullptr)
                           : nullptr;
    if (!pair)
      return 0;
    JSValueRef numbers = JSObjectGetPropertyAtIndex(context_, pair, 0, nullptr);
    JSValueRef count = JSObjectGetPropertyAtIndex(context_, pair, 1, nullptr);
    if (!numbers || !count ||
        JSValueGetTypedArrayType(context_, numbers, nullptr) !=
            kJSTypedArrayTypeFloat64Array) {
      return 0;
    }
    JSObjectRef typed = JSValueToObject(context_, numbers, nullptr);
    const double read = JSValueToNumber(context_, count, nullptr);
    const size_t length =
        typed ? JSObjectGetTypedArrayLength(context_, typed, nullptr) : 0;
    if (!(read >= 0 && read <= n && read <= length))
      return 0;
    const int taken = static_cast<int>(read);
    const void* bytes =
        taken ? JSObjectGetTypedArrayBytesPtr(context_, typed, nullptr)
              : nullptr;
    // The pointer is good until the next call into the engine: copied now.
    if (!bytes || !v8_impl::SetLeadingNumbers(
                      array, static_cast<const double*>(bytes), taken)) {
      return 0;
    }
    return taken;
  }

  CefRefPtr<CefV8Value> Remember(JSObjectRef object,
                                 CefRefPtr<CefV8Value> converted) {
    if (!converted)
      return CefV8Value::CreateUndefined();
    // The source graph stays reachable from the call's arguments while the
    // conversion runs, so the keys stay valid.
    seen_[object] = converted;
    return converted;
  }

  const RefBridge& bridge_;
  JSContextRef context_;
  std::map<JSObjectRef, CefRefPtr<CefV8Value>> seen_;
  std::vector<JscRef> held_;
  int remaining_ = kMaxConvertedElements;
};

// Everything the native dispatcher of one document needs.
struct DispatcherBinding {
  CefRefPtr<CefV8Context> v8_context;
  std::vector<testing::RegisteredExtension> extensions;
  // Per extension, the names of its native functions in declaration order
  // (a call names its function by that position), converted once.
  std::vector<std::vector<CefString>> names;
  RefBridge bridge;
  // Calls of this dispatcher under way, and whether its document went
  // away (ReleaseExtensions) meanwhile.
  int calls = 0;
  bool released = false;

  // Lets go of the document: its values in |bridge| keep its global
  // object alive, and the global object keeps the dispatcher.
  void Drop();
};

// Bindings of C-interface dispatchers whose documents are still there, by
// their script context. Main thread only.
std::map<CefV8Context*, DispatcherBinding*>& LiveBindings() {
  static auto* bindings = new std::map<CefV8Context*, DispatcherBinding*>;
  return *bindings;
}

void DispatcherBinding::Drop() {
  auto& live = LiveBindings();
  auto it = live.find(v8_context.get());
  if (it != live.end() && it->second == this)
    live.erase(it);
  bridge = RefBridge();
  v8_context = nullptr;
}

// How many arguments a call's list of |length| gives the handler. The
// dispatcher is a global, so a page can hand it a forged list of any
// length: no more than the conversion budget is read.
int ArgumentCount(double length) {
  const int count = ToInt32(length);
  return count < 0 ? 0 : std::min(count, kMaxConvertedElements);
}

// The handler and name of a call, or null with |error| set when the
// dispatcher's first two arguments name no native function.
const testing::RegisteredExtension* FindNative(const DispatcherBinding& binding,
                                               double extension_number,
                                               double function_number,
                                               const CefString** name,
                                               const char** error) {
  const int index = ToInt32(extension_number);
  if (index != extension_number || index < 0 ||
      index >= static_cast<int>(binding.extensions.size()) ||
      index >= static_cast<int>(binding.names.size())) {
    *error = "native dispatcher: unknown extension";
    return nullptr;
  }
  const std::vector<CefString>& names = binding.names[index];
  const int function = ToInt32(function_number);
  if (function != function_number || function < 0 ||
      function >= static_cast<int>(names.size())) {
    *error = "native dispatcher: unknown function";
    return nullptr;
  }
  *name = &names[function];
  return &binding.extensions[index];
}

// Runs |extension|'s handler with |v8_context| entered. False when the
// handler declined (the call's result is then undefined); otherwise
// |exception| is the handler's exception, |retval| its result.
bool RunHandler(const testing::RegisteredExtension& extension,
                const CefString& name,
                CefRefPtr<CefV8Context> v8_context,
                CefRefPtr<CefV8Value> receiver,
                const CefV8ValueList& arguments,
                CefRefPtr<CefV8Value>& retval,
                CefString& exception) {
  if (!receiver)
    receiver = v8_context->GetGlobal();
  // As the real runtime: a handler returning false leaves the call's
  // result undefined; an exception string is thrown as an Error.
  return extension.handler->Execute(name, receiver, arguments, retval,
                                    exception);
}

JSValueRef ThrowRef(JSContextRef context,
                    JSStringRef message,
                    JSValueRef* exception) {
  JSValueRef text = JSValueMakeString(context, message);
  JSStringRelease(message);
  if (exception)
    *exception = JSObjectMakeError(context, 1, &text, nullptr);
  return JSValueMakeUndefined(context);
}

JSValueRef ThrowRef(JSContextRef context,
                    const char* message,
                    JSValueRef* exception) {
  return ThrowRef(context, JSStringCreateWithUTF8CString(message), exception);
}

JSValueRef ThrowRef(JSContextRef context,
                    const CefString& message,
                    JSValueRef* exception) {
  return ThrowRef(
      context,
      JSStringCreateWithCharacters(
          reinterpret_cast<const JSChar*>(message.c_str()), message.length()),
      exception);
}

// A handler's result in the document: undefined, null, booleans, numbers
// and strings directly; objects, arrays, dates and functions through the
// GLib converter, which keeps their identity and cycles.
JSValueRef ResultRef(JSContextRef context,
                     const RefBridge& bridge,
                     CefRefPtr<CefV8Value> value) {
  if (!value || !value->IsValid() || value->IsUndefined())
    return JSValueMakeUndefined(context);
  if (value->IsNull())
    return JSValueMakeNull(context);
  if (value->IsBool())
    return JSValueMakeBoolean(context, value->GetBoolValue());
  if (value->IsDouble())  // every number kind
    return JSValueMakeNumber(context, value->GetDoubleValue());
  if (value->IsString()) {
    const CefString text = value->GetStringValue();
    JSStringRef string = JSStringCreateWithCharacters(
        reinterpret_cast<const JSChar*>(text.c_str()), text.length());
    JSValueRef result = JSValueMakeString(context, string);
    JSStringRelease(string);
    return result;
  }
  if (!bridge.slot)
    return JSValueMakeUndefined(context);
  JscRef converted =
      Hold(V8ToJsc(jsc_value_get_context(bridge.slot.get()), value));
  // The result stays reachable from this thread's stack until script has
  // it.
  return converted ? bridge.ToRef(converted.get())
                   : JSValueMakeUndefined(context);
}

// __cef_layer_native__(extension index, function index, receiver,
//                      arguments, receiver is the global object), over
// JavaScriptCore's C interface: the arguments are read where they are, with
// no wrapper object per value.
JSValueRef CallNative(JSContextRef caller,
                      JSObjectRef function,
                      JSObjectRef,
                      size_t argc,
                      const JSValueRef argv[],
                      JSValueRef* exception) {
  auto* binding = static_cast<DispatcherBinding*>(JSObjectGetPrivate(function));
  // A document that went away: its functions answer undefined.
  if (!binding || binding->released || !binding->bridge.context)
    return JSValueMakeUndefined(caller);
  JSContextRef context = binding->bridge.context;
  if (argc < 5 || !JSValueIsNumber(context, argv[0]) ||
      !JSValueIsNumber(context, argv[1])) {
    return ThrowRef(context, "native dispatcher: bad call", exception);
  }
  const CefString* name = nullptr;
  const char* error = nullptr;
  const testing::RegisteredExtension* extension =
      FindNative(*binding, JSValueToNumber(context, argv[0], nullptr),
                 JSValueToNumber(context, argv[1], nullptr), &name, &error);
  if (!extension)
    return ThrowRef(context, error, exception);
  if (!extension->handler || !binding->v8_context ||
      !binding->v8_context->IsValid()) {
    return JSValueMakeUndefined(context);
  }
  // Held for the call: page script run by the conversion or the handler
  // may end the document, and the binding then lets go of it only once
  // the last of its calls returns.
  struct CallScope {
    explicit CallScope(DispatcherBinding* binding) : binding(binding) {
      ++binding->calls;
    }
    ~CallScope() {
      if (--binding->calls == 0 && binding->released)
        binding->Drop();
    }
    DispatcherBinding* binding;
  } call_scope(binding);
  CefRefPtr<CefV8Context> v8_context = binding->v8_context;
  const CefString function_name = *name;
  testing::ScopedEnteredContext scope(v8_context);
  CefRefPtr<CefV8Value> receiver;
  CefV8ValueList arguments;
  {
    RefConverter converter(binding->bridge);
    if (!JSValueToBoolean(context, argv[4]))
      receiver = converter.Convert(argv[2], 0);
    JSObjectRef list = JSValueIsObject(context, argv[3])
                           ? JSValueToObject(context, argv[3], nullptr)
                           : nullptr;
    JSValueRef length =
        list ? JSObjectGetProperty(context, list, RefBridge::LengthName(),
                                   nullptr)
             : nullptr;
    const int count =
        ArgumentCount(length ? JSValueToNumber(context, length, nullptr) : 0);
    arguments.reserve(static_cast<size_t>(std::min(count, 64)));
    for (int i = 0; i < count; ++i) {
      arguments.push_back(converter.Convert(
          JSObjectGetPropertyAtIndex(context, list, static_cast<unsigned>(i),
                                     nullptr),
          0));
    }
  }
  CefRefPtr<CefV8Value> retval;
  CefString thrown;
  if (!RunHandler(*extension, function_name, v8_context, receiver, arguments,
                  retval, thrown)) {
    return JSValueMakeUndefined(context);
  }
  if (!thrown.empty())
    return ThrowRef(context, thrown, exception);
  return ResultRef(context, binding->bridge, retval);
}

// The binding goes with its dispatcher, but not inside the collector's
// finalizer: it releases script values and contexts.
void FinalizeDispatcher(JSObjectRef dispatcher) {
  auto* binding =
      static_cast<DispatcherBinding*>(JSObjectGetPrivate(dispatcher));
  if (!binding)
    return;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* gone = static_cast<DispatcherBinding*>(data);
        gone->Drop();
        delete gone;
        return G_SOURCE_REMOVE;
      },
      binding, nullptr);
}

JSClassRef DispatcherClass() {
  // Lives as long as the process.
  static JSClassRef dispatcher_class = [] {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeDispatcher";
    definition.callAsFunction = &CallNative;
    definition.finalize = &FinalizeDispatcher;
    return JSClassCreate(&definition);
  }();
  return dispatcher_class;
}

// The same dispatcher over GLib, for a document whose C interface could
// not be reached.
JSCValue* DispatchNative(GPtrArray* args, gpointer data) {
  auto* binding = static_cast<DispatcherBinding*>(data);
  JSCContext* context = jsc_context_get_current();
  auto arg = [args](guint i) {
    return static_cast<JSCValue*>(g_ptr_array_index(args, i));
  };
  if (args->len < 5 || !jsc_value_is_number(arg(0)) ||
      !jsc_value_is_number(arg(1))) {
    jsc_context_throw(context, "native dispatcher: bad call");
    return jsc_value_new_undefined(context);
  }
  const CefString* name = nullptr;
  const char* error = nullptr;
  const testing::RegisteredExtension* extension =
      FindNative(*binding, jsc_value_to_double(arg(0)),
                 jsc_value_to_double(arg(1)), &name, &error);
  if (!extension) {
    jsc_context_throw(context, error);
    return jsc_value_new_undefined(context);
  }
  if (!extension->handler || !binding->v8_context ||
      !binding->v8_context->IsValid()) {
    return jsc_value_new_undefined(context);
  }
  CefRefPtr<CefV8Context> v8_context = binding->v8_context;
  const CefString function_name = *name;
  testing::ScopedEnteredContext scope(v8_context);
  CefRefPtr<CefV8Value> receiver;
  CefV8ValueList arguments;
  {
    JscConverter converter;
    if (!jsc_value_to_boolean(arg(4)))
      receiver = converter.Convert(arg(2), 0);
    JSCValue* list = arg(3);
    JscRef length = Hold(GetProperty(list, "length"));
    const int count = ArgumentCount(jsc_value_to_double(length.get()));
    for (int i = 0; i < count; ++i) {
      JscRef item = Hold(jsc_value_object_get_property_at_index(list, i));
      arguments.push_back(converter.Convert(item.get(), 0));
    }
  }
  CefRefPtr<CefV8Value> retval;
  CefString thrown;
  if (!RunHandler(*extension, function_name, v8_context, receiver, arguments,
                  retval, thrown)) {
    return jsc_value_new_undefined(context);
  }
  if (!thrown.empty()) {
    jsc_context_throw(context, thrown.ToString().c_str());
    return jsc_value_new_undefined(context);
  }
  return V8ToJsc(context, retval);
}

// Sets up |bridge| for the document of |context| / |global_context|
// (before any page script runs, so Object.keys is the original).
void SetUpRefBridge(JSCContext* context,
                    JSGlobalContextRef global_context,
                    RefBridge* bridge) {
  if (!global_context)
    return;
  static const char kHandOver[] = "__cef_layer_hand_over__";
  JscRef global = Hold(jsc_context_get_global_object(context));
  JSObjectRef global_ref = JSContextGetGlobalObject(global_context);
  JSStringRef hand_over = JSStringCreateWithUTF8CString(kHandOver);
  // |value| as the C interface sees it, through a global both can reach.
  auto hand_over_value = [&](JSCValue* value) -> JSValueRef {
    if (!value)
      return nullptr;
    jsc_value_object_set_property(global.get(), kHandOver, value);
    return JSObjectGetProperty(global_context, global_ref, hand_over, nullptr);
  };
  auto object_of = [global_context](JSValueRef value) -> JSObjectRef {
    return value && JSValueIsObject(global_context, value)
               ? JSValueToObject(global_context, value, nullptr)
               : nullptr;
  };
  bridge->slot = Hold(jsc_value_new_object(context, nullptr, nullptr));
  JSValueRef slot = hand_over_value(bridge->slot.get());
  JscRef object_ctor = Hold(jsc_context_get_value(context, "Object"));
  bridge->object_keys = Hold(GetProperty(object_ctor.get(), "keys"));
  JSValueRef keys = hand_over_value(bridge->object_keys.get());
  bridge->leading_numbers =
      Hold(jsc_context_evaluate(context, kLeadingNumbers, -1));
  JSValueRef numbers = nullptr;
  if (bridge->leading_numbers &&
      jsc_value_is_function(bridge->leading_numbers.get()))
    numbers = hand_over_value(bridge->leading_numbers.get());
  JSObjectDeleteProperty(global_context, global_ref, hand_over, nullptr);
  jsc_context_clear_exception(context);
  JSStringRelease(hand_over);
  bridge->slot_ref = object_of(slot);
  bridge->object_keys_ref = object_of(keys);
  // Without it arrays are read one element at a time.
  bridge->leading_numbers_ref = object_of(numbers);
  if (bridge->slot_ref && bridge->object_keys_ref &&
      JSObjectIsFunction(global_context, bridge->object_keys_ref)) {
    bridge->context = global_context;
  }
}

}  // namespace

CefRefPtr<CefV8Value> JscToV8(JSCValue* value) {
  JscConverter converter;
  return converter.Convert(value, 0);
}

JSCValue* V8ToJsc(JSCContext* context, CefRefPtr<CefV8Value> value) {
  V8Converter converter(context);
  return converter.Convert(value, 0);
}

CefRefPtr<CefV8Exception> TakeException(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception)
    return nullptr;
  testing::ExceptionInfo info;
  const char* name = jsc_exception_get_name(exception);
  const char* message = jsc_exception_get_message(exception);
  info.message = std::string("Uncaught ") + (name ? name : "Error") + ": " +
                 (message ? message : "");
  const char* source = jsc_exception_get_source_uri(exception);
  info.script_resource_name = source ? source : "";
  info.line_number = static_cast<int>(jsc_exception_get_line_number(exception));
  info.start_column =
      static_cast<int>(jsc_exception_get_column_number(exception));
  info.end_column = info.start_column + 1;
  jsc_context_clear_exception(context);
  return testing::CreateException(info);
}

void AttachEvaluator(CefRefPtr<CefV8Context> v8_context, JSCContext* context) {
  std::shared_ptr<JSCContext> held(
      static_cast<JSCContext*>(g_object_ref(context)),
      [](JSCContext* c) { g_object_unref(c); });
  testing::SetEvalCallback(
      v8_context, [held](const CefString& code, const CefString& script_url,
                         int start_line, CefRefPtr<CefV8Value>& retval,
                         CefRefPtr<CefV8Exception>& exception) {
        const std::string source = code.ToString();
        const std::string url = script_url.ToString();
        JscRef result = Hold(jsc_context_evaluate_with_source_uri(
            held.get(), source.c_str(), static_cast<gssize>(source.size()),
            url.c_str(), start_line > 0 ? start_line : 1));
        exception = TakeException(held.get());
        if (exception)
          return false;
        retval = JscToV8(result.get());
        return true;
      });
}

void ReleaseExtensions(CefRefPtr<CefV8Context> v8_context) {
  auto& live = LiveBindings();
  auto it = live.find(v8_context.get());
  if (it == live.end())
    return;
  DispatcherBinding* binding = it->second;
  live.erase(it);
  binding->released = true;
  if (binding->calls == 0)
    binding->Drop();
}

std::string RewriteNativeDeclarations(const std::string& code,
                                      int extension_index,
                                      std::vector<std::string>* names) {
  static const std::regex declaration(
      R"(native\s+function\s+([A-Za-z_$][0-9A-Za-z_$]*)\s*\(\s*\)\s*;?)");
  const std::string call = std::string("(){return ") + kDispatcherName + "(" +
                           std::to_string(extension_index) + ",";
  std::string result;
  int position = 0;
  auto rest = code.cbegin();
  for (std::sregex_iterator it(code.begin(), code.end(), declaration), end;
       it != end; ++it, ++position) {
    const std::smatch& match = *it;
    result.append(rest, match[0].first);
    result += "function " + match[1].str() + call + std::to_string(position) +
              ",this,arguments,this===globalThis);}";
    if (names)
      names->push_back(match[1].str());
    rest = match[0].second;
  }
  result.append(rest, code.cend());
  return result;
}

void InstallExtensions(JSCContext* context,
                       JSGlobalContextRef global_context,
                       CefRefPtr<CefV8Context> v8_context) {
  auto* binding = new DispatcherBinding{
      v8_context, testing::GetRegisteredExtensions(), {}, RefBridge()};
  if (binding->extensions.empty()) {
    delete binding;
    return;
  }
  // Rewritten before the dispatcher exists: its table of names is complete
  // before any extension code runs.
  std::vector<std::string> sources;
  for (size_t i = 0; i < binding->extensions.size(); ++i) {
    std::vector<std::string> names;
    sources.push_back(RewriteNativeDeclarations(
        binding->extensions[i].javascript_code.ToString(), static_cast<int>(i),
        &names));
    binding->names.emplace_back(names.begin(), names.end());
  }
  const std::vector<testing::RegisteredExtension> extensions =
      binding->extensions;
  SetUpRefBridge(context, global_context, &binding->bridge);
  if (binding->bridge.context) {
    LiveBindings()[v8_context.get()] = binding;
    JSObjectRef dispatcher =
        JSObjectMake(binding->bridge.context, DispatcherClass(), binding);
    JSStringRef name = JSStringCreateWithUTF8CString(kDispatcherName);
    JSObjectSetProperty(
        binding->bridge.context,
        JSContextGetGlobalObject(binding->bridge.context), name, dispatcher,
        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum |
            kJSPropertyAttributeDontDelete,
        nullptr);
    JSStringRelease(name);
  } else {
    // What the C interface got of the document would only keep it alive.
    binding->bridge = RefBridge();
    JscRef dispatcher = Hold(jsc_value_new_function_variadic(
        context, kDispatcherName, G_CALLBACK(&DispatchNative), binding,
        [](gpointer data) { delete static_cast<DispatcherBinding*>(data); },
        JSC_TYPE_VALUE));
    JscRef global = Hold(jsc_context_get_global_object(context));
    jsc_value_object_define_property_data(global.get(), kDispatcherName,
                                          static_cast<JSCValuePropertyFlags>(0),
                                          dispatcher.get());
  }

  for (size_t i = 0; i < extensions.size(); ++i) {
    const std::string& code = sources[i];
    const std::string url = "v8/" + extensions[i].name.ToString();
    JscRef result = Hold(jsc_context_evaluate_with_source_uri(
        context, code.c_str(), static_cast<gssize>(code.size()), url.c_str(),
        1));
    if (CefRefPtr<CefV8Exception> error = TakeException(context)) {
      std::fprintf(
          stderr, "cef_layer: extension %s failed to install: %s (line %d)\n",
          extensions[i].name.ToString().c_str(),
          error->GetMessage().ToString().c_str(), error->GetLineNumber());
    }
  }
}

}  // namespace engine
}  // namespace cef_layer
