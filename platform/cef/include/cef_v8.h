// JavaScript values, contexts, native handlers and extensions of the
// renderer process.
//
// Our layer models the engine's values itself (no V8 here). Behaviour that
// callers rely on and that follows the real engine:
// - A number is classified once, when it is created: INT when it is a
//   32-bit signed integer (not -0), else UINT when it is a 32-bit unsigned
//   integer, else DOUBLE. So CreateDouble(3.0) is INT and CreateUInt(5) is
//   INT. IsInt() and IsUInt() are both true for INT and UINT numbers;
//   IsDouble() is true for every number. GetIntValue()/GetUIntValue()
//   reinterpret the 32 bits of an INT or UINT number and give 0 for a
//   DOUBLE; GetDoubleValue() gives every number's value.
// - IsObject() is true for plain objects, arrays and functions, not dates.
// - Getters called on the wrong type give 0, false, an empty string or null.
// - Objects, arrays, functions and dates can only be created while a
//   context is current; objects belong to that context and turn invalid
//   when it is released.
// - Objects and contexts belong to the thread that made them (the
//   renderer's main thread); elsewhere they report IsValid() false.
//   Primitive values are plain copies, valid anywhere.
#ifndef CEF_INCLUDE_CEF_V8_H_
#define CEF_INCLUDE_CEF_V8_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

// Keeps |javascript_code| under |extension_name| so that it runs in every
// frame's context; its "native function NAME();" declarations call
// |handler|. Returns false for an empty name or code, or a name already
// registered.
bool CefRegisterExtension(const CefString& extension_name,
                          const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);

// A script context: the global object of one frame.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context that is running now (top of this thread's stack), or null.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The most recently entered context (through Enter(), Eval() or a call
  // with ExecuteFunctionWithContext()), or null. A function runs with its
  // own context current but leaves the entered one unchanged.
  static CefRefPtr<CefV8Context> GetEnteredContext();
  // True when some context is current on this thread.
  static bool InContext();

  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;

  // Enter() makes this context current until the matching Exit().
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;

  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;

  // Runs |code| with this context entered; on success |retval| gets the
  // result (undefined when there is none), else |exception| may be set.
  // Fails with an exception when no script engine is attached.
  virtual bool Eval(const CefString& code,
                    const CefString& script_url,
                    int start_line,
                    CefRefPtr<CefV8Value>& retval,
                    CefRefPtr<CefV8Exception>& exception) = 0;
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Native code behind a JavaScript function. Return true when handled; a
// non-empty |exception| is then thrown instead of returning |retval|.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  virtual bool Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// Native getter and setter of named properties registered with
// CefV8Value::SetValue(key, settings, attribute).
class CefV8Accessor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// Sees every property access of an object, by name and by index. Returning
// false lets the access fall through to the object's own properties.
class CefV8Interceptor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Get(int index,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
  virtual bool Set(int index,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// A thrown script error.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  // 1-based; 0 when unknown.
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

// One JavaScript value.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_accesscontrol_t AccessControl;
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32 value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32 value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // Both arguments may be null.
  static CefRefPtr<CefV8Value> CreateObject(
      CefRefPtr<CefV8Accessor> accessor,
      CefRefPtr<CefV8Interceptor> interceptor);
  // An array of |length| holes (absent, reading as undefined); a negative
  // length gives an empty array. Writing past the end grows it.
  static CefRefPtr<CefV8Value> CreateArray(int length);
  // Null without a handler.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;

  // Identity for objects and dates; same type and value for primitives
  // (NaN is the same as NaN, 0 differs from -0).
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32 GetIntValue() = 0;
  virtual uint32 GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // The methods below apply to objects (including arrays and functions);
  // on other values they fail. Integer keys and canonical index strings
  // ("0", "17") name the same property. A missing property reads as
  // undefined; null means failure, e.g. an exception thrown by an accessor
  // or interceptor. Writing a read-only value and deleting a don't-delete
  // value report success and change nothing.

  // True for objects made through the Create* factories.
  virtual bool IsUserCreated() = 0;

  // The error of the last call through this value that threw; each call
  // that can throw starts by clearing it. Messages read as the engine
  // reports them: "Uncaught Error: <text set by the handler>".
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  // Kept as a flag only: without a script engine in this layer there is no
  // outer script to rethrow to.
  virtual bool WillRethrowExceptions() = 0;
  virtual bool SetRethrowExceptions(bool rethrow) = 0;

  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key,
                        CefRefPtr<CefV8Value> value,
                        PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Routes the property |key| through the object's CefV8Accessor.
  virtual bool SetValue(const CefString& key,
                        AccessControl settings,
                        PropertyAttribute attribute) = 0;
  // Appends the own enumerable property names, index keys first.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;

  // Only objects made by the Create* factories accept user data.
  virtual bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) = 0;
  virtual CefRefPtr<CefBaseRefCounted> GetUserData() = 0;

  virtual int GetExternallyAllocatedMemory() = 0;
  // Returns the new total, which never goes below 0.
  virtual int AdjustExternallyAllocatedMemory(int change_in_bytes) = 0;

  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function in the current context with |object| as "this" (the
  // context's global object when null). A handler that returns false, or
  // sets no |retval|, gives undefined. Returns null when the function threw
  // (see HasException()), outside any context, or for a non-object
  // receiver or a null argument.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context,
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
};

// The script call stack at one moment.
class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);
  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
  virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

class CefV8StackFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetScriptName() = 0;
  virtual CefString GetScriptNameOrSourceURL() = 0;
  virtual CefString GetFunctionName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetColumn() = 0;
  virtual bool IsEval() = 0;
  virtual bool IsConstructor() = 0;
};

#endif  // CEF_INCLUDE_CEF_V8_H_
