// Our own seam onto the script side of the CEF layer (not part of CEF).
//
// The page engine uses it to give each frame a script context, to attach
// the engine that runs script in it, to report script errors and stacks,
// and to read the extensions registered with CefRegisterExtension(). Tests
// use it to stand in for the page engine.
//
// Lifetime: a context stays valid until ReleaseContext() or until its last
// reference goes away. Releasing it invalidates every object created in it
// and drops their properties, handlers, accessors, interceptors and user
// data, so reference cycles among them (an array containing itself, a
// handler holding its own function) are freed at that point.
#ifndef CEF_INCLUDE_TESTING_CEF_V8_TESTING_H_
#define CEF_INCLUDE_TESTING_CEF_V8_TESTING_H_
#pragma once

#include <functional>
#include <vector>

#include "include/cef_v8.h"

namespace cef_layer {
namespace testing {

// A new valid context on the calling thread with an empty global object.
// Every argument may be null. GetTaskRunner() returns |task_runner|.
CefRefPtr<CefV8Context> CreateContext(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefTaskRunner> task_runner = nullptr);

// Ends |context| as its frame would on navigation or close. Safe to call
// more than once, and with null.
void ReleaseContext(CefRefPtr<CefV8Context> context);

// While alive, |context| is the current context of the calling thread but
// not the entered one: what happens while a function of |context| runs
// under script that another context started. A null or invalid context
// does nothing.
class ScopedCurrentContext {
 public:
  explicit ScopedCurrentContext(CefRefPtr<CefV8Context> context);
  ~ScopedCurrentContext();

 private:
  int token_;
  ScopedCurrentContext(const ScopedCurrentContext&) = delete;
  ScopedCurrentContext& operator=(const ScopedCurrentContext&) = delete;
};

// While alive, |context| is both the entered and the current context of the
// calling thread, as between CefV8Context::Enter() and Exit(). A null or
// invalid context does nothing.
class ScopedEnteredContext {
 public:
  explicit ScopedEnteredContext(CefRefPtr<CefV8Context> context);
  ~ScopedEnteredContext();

 private:
  int token_;
  ScopedEnteredContext(const ScopedEnteredContext&) = delete;
  ScopedEnteredContext& operator=(const ScopedEnteredContext&) = delete;
};

// Runs script for CefV8Context::Eval(). Called with the context entered;
// returns true with |retval| set on success, false with |exception| set
// (or left null) on failure.
typedef std::function<bool(const CefString& code,
                           const CefString& script_url,
                           int start_line,
                           CefRefPtr<CefV8Value>& retval,
                           CefRefPtr<CefV8Exception>& exception)>
    EvalCallback;

// Without one, Eval() fails with an exception saying so.
void SetEvalCallback(CefRefPtr<CefV8Context> context, EvalCallback callback);

// The body of a function that the script engine implements. |object| is the
// receiver; same result convention as EvalCallback.
typedef std::function<bool(CefRefPtr<CefV8Value> object,
                           const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval,
                           CefRefPtr<CefV8Exception>& exception)>
    ScriptFunctionCallback;

// A function object of the current context backed by |callback|: not user
// created and without a CefV8Handler. Null when no valid context is current
// or |callback| is empty.
CefRefPtr<CefV8Value> CreateScriptFunction(const CefString& name,
                                           ScriptFunctionCallback callback);

struct ExceptionInfo {
  CefString message;  // As the engine reports it, e.g. "Uncaught Error: x".
  CefString source_line;
  CefString script_resource_name;
  int line_number = 0;
  int start_position = 0;
  int end_position = 0;
  int start_column = 0;
  int end_column = 0;
};

CefRefPtr<CefV8Exception> CreateException(const ExceptionInfo& info);

struct StackFrameInfo {
  CefString script_name;
  CefString script_name_or_source_url;
  CefString function_name;
  int line_number = 0;
  int column = 0;
  bool is_eval = false;
  bool is_constructor = false;
};

// Innermost frame first.
CefRefPtr<CefV8StackTrace> CreateStackTrace(
    const std::vector<StackFrameInfo>& frames);

// Supplies the script stack for CefV8StackTrace::GetCurrent() while
// |context| is current. Without one the current stack has no frames.
typedef std::function<std::vector<StackFrameInfo>()> StackCallback;
void SetStackCallback(CefRefPtr<CefV8Context> context, StackCallback callback);

struct RegisteredExtension {
  CefString name;
  CefString javascript_code;
  CefRefPtr<CefV8Handler> handler;  // May be null.
};

// Every extension registered so far, in registration order.
std::vector<RegisteredExtension> GetRegisteredExtensions();

// Forgets all registered extensions (for test isolation).
void ClearRegisteredExtensions();

}  // namespace testing
}  // namespace cef_layer

#endif  // CEF_INCLUDE_TESTING_CEF_V8_TESTING_H_
