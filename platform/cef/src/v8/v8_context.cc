// Script contexts, the per-thread stack of current and entered contexts,
// and the seam the page engine and the tests drive them through.
#include <utility>
#include <vector>

#include "src/v8/v8_impl.h"

namespace cef_layer {
namespace v8_impl {

namespace {

struct StackEntry {
  CefRefPtr<V8ContextImpl> context;
  ScopeKind kind;
  int token;
};

std::vector<StackEntry>& ThreadStack() {
  thread_local std::vector<StackEntry> stack;
  return stack;
}

int NextToken() {
  thread_local int next = 0;
  return ++next;
}

V8ContextImpl* ImplOf(const CefRefPtr<CefV8Context>& context) {
  return context ? dynamic_cast<V8ContextImpl*>(context.get()) : nullptr;
}

}  // namespace

int PushContext(CefRefPtr<CefV8Context> context, ScopeKind kind) {
  V8ContextImpl* impl = ImplOf(context);
  if (!impl || !impl->IsValid())
    return 0;
  int token = NextToken();
  ThreadStack().push_back(StackEntry{impl, kind, token});
  return token;
}

void PopContext(int token) {
  if (token == 0)
    return;
  std::vector<StackEntry>& stack = ThreadStack();
  // Normally the top; scopes ended out of order are taken out where they
  // are. Move the entry out first: dropping it may destroy the context.
  for (size_t i = stack.size(); i-- > 0;) {
    if (stack[i].token == token) {
      StackEntry entry = std::move(stack[i]);
      stack.erase(stack.begin() + i);
      return;
    }
  }
}

CefRefPtr<V8ContextImpl> CurrentContextImpl() {
  std::vector<StackEntry>& stack = ThreadStack();
  return stack.empty() ? nullptr : stack.back().context;
}

// ---------------------------------------------------------------------------
// ContextState.

ContextState::ContextState(V8ContextImpl* context)
    : valid_(true), thread_(std::this_thread::get_id()), context_(context) {}

void ContextState::Invalidate() {
  if (!valid_)
    return;
  valid_ = false;
  context_ = nullptr;
  // Hold every object while emptying them all, so that none is destroyed
  // half way; the cycles among them are gone afterwards.
  std::vector<CefRefPtr<V8ValueImpl>> objects(objects_.begin(), objects_.end());
  for (const auto& object : objects)
    object->ClearContents();
}

// ---------------------------------------------------------------------------
// V8ContextImpl.

V8ContextImpl::V8ContextImpl(CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefTaskRunner> task_runner)
    : state_(new ContextState(this)),
      browser_(browser),
      frame_(frame),
      task_runner_(task_runner) {
  global_ = V8ValueImpl::NewObjectIn(state_, V8ValueImpl::kObject, false);
}

V8ContextImpl::~V8ContextImpl() {
  Invalidate();
}

void V8ContextImpl::Invalidate() {
  CefRefPtr<V8ValueImpl> global = std::move(global_);
  global_ = nullptr;
  testing::EvalCallback eval = std::move(eval_);
  eval_ = nullptr;
  testing::StackCallback stack = std::move(stack_);
  stack_ = nullptr;
  state_->Invalidate();
}

void V8ContextImpl::SetEvalCallback(testing::EvalCallback callback) {
  if (state_->valid())
    eval_ = std::move(callback);
}

void V8ContextImpl::SetStackCallback(testing::StackCallback callback) {
  if (state_->valid())
    stack_ = std::move(callback);
}

std::vector<testing::StackFrameInfo> V8ContextImpl::CurrentStack() {
  if (!IsValid() || !stack_)
    return {};
  testing::StackCallback stack = stack_;
  return stack();
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() {
  // Answered on any thread, even after release.
  return task_runner_;
}

bool V8ContextImpl::IsValid() {
  return state_->valid() && state_->OnOwnerThread();
}

CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() {
  return IsValid() ? browser_ : nullptr;
}

CefRefPtr<CefFrame> V8ContextImpl::GetFrame() {
  return IsValid() ? frame_ : nullptr;
}

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() {
  return IsValid() ? global_.get() : nullptr;
}

bool V8ContextImpl::Enter() {
  return PushContext(this, ScopeKind::kEnter) != 0;
}

bool V8ContextImpl::Exit() {
  // Only the innermost Enter() of this context can be exited; it is allowed
  // after release so that the stack can unwind.
  if (!state_->OnOwnerThread())
    return false;
  std::vector<StackEntry>& stack = ThreadStack();
  if (stack.empty() || stack.back().context.get() != this ||
      stack.back().kind != ScopeKind::kEnter) {
    return false;
  }
  PopContext(stack.back().token);
  return true;
}

bool V8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) {
  V8ContextImpl* other = ImplOf(that);
  return other && other->state_ == state_;
}

bool V8ContextImpl::Eval(const CefString& code,
                         const CefString& script_url,
                         int start_line,
                         CefRefPtr<CefV8Value>& retval,
                         CefRefPtr<CefV8Exception>& exception) {
  retval = nullptr;
  exception = nullptr;
  if (!IsValid())
    return false;
  if (!eval_) {
    exception =
        MakeError("Error", "No script engine is attached to this context");
    return false;
  }
  CefRefPtr<V8ContextImpl> self(this);
  testing::EvalCallback eval = eval_;
  ContextScope entered(this, ScopeKind::kEnteredScope);
  CefRefPtr<CefV8Value> result;
  CefRefPtr<CefV8Exception> error;
  if (!eval(code, script_url, start_line, result, error)) {
    exception = error;
    return false;
  }
  V8ValueImpl* impl = V8ValueImpl::From(result);
  if (impl && impl->IsValid())
    retval = result;
  else
    retval = V8ValueImpl::NewUndefined();
  return true;
}

}  // namespace v8_impl
}  // namespace cef_layer

// ---------------------------------------------------------------------------
// CefV8Context statics.

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return cef_layer::v8_impl::CurrentContextImpl().get();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  using cef_layer::v8_impl::ScopeKind;
  const auto& stack = cef_layer::v8_impl::ThreadStack();
  for (size_t i = stack.size(); i-- > 0;) {
    if (stack[i].kind != ScopeKind::kCurrentScope)
      return stack[i].context.get();
  }
  return nullptr;
}

bool CefV8Context::InContext() {
  return !cef_layer::v8_impl::ThreadStack().empty();
}

// ---------------------------------------------------------------------------
// The seam.

namespace cef_layer {
namespace testing {

using v8_impl::ContextScope;
using v8_impl::ScopeKind;
using v8_impl::V8ContextImpl;

CefRefPtr<CefV8Context> CreateContext(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefTaskRunner> task_runner) {
  return new V8ContextImpl(browser, frame, task_runner);
}

void ReleaseContext(CefRefPtr<CefV8Context> context) {
  V8ContextImpl* impl = v8_impl::ImplOf(context);
  if (impl)
    impl->Invalidate();
}

ScopedCurrentContext::ScopedCurrentContext(CefRefPtr<CefV8Context> context)
    : token_(v8_impl::PushContext(context, ScopeKind::kCurrentScope)) {}

ScopedCurrentContext::~ScopedCurrentContext() {
  v8_impl::PopContext(token_);
}

ScopedEnteredContext::ScopedEnteredContext(CefRefPtr<CefV8Context> context)
    : token_(v8_impl::PushContext(context, ScopeKind::kEnteredScope)) {}

ScopedEnteredContext::~ScopedEnteredContext() {
  v8_impl::PopContext(token_);
}

void SetEvalCallback(CefRefPtr<CefV8Context> context, EvalCallback callback) {
  V8ContextImpl* impl = v8_impl::ImplOf(context);
  if (impl)
    impl->SetEvalCallback(std::move(callback));
}

void SetStackCallback(CefRefPtr<CefV8Context> context, StackCallback callback) {
  V8ContextImpl* impl = v8_impl::ImplOf(context);
  if (impl)
    impl->SetStackCallback(std::move(callback));
}

CefRefPtr<CefV8Value> CreateScriptFunction(const CefString& name,
                                           ScriptFunctionCallback callback) {
  if (!callback)
    return nullptr;
  CefRefPtr<v8_impl::V8ValueImpl> result =
      v8_impl::V8ValueImpl::NewObject(v8_impl::V8ValueImpl::kFunction, false);
  if (result)
    result->SetFunction(name, nullptr, std::move(callback));
  return result;
}

}  // namespace testing
}  // namespace cef_layer
