// Script exceptions and stack traces: plain records filled in by the layer
// itself or by the page engine through the seam.
#include <utility>
#include <vector>

#include "src/v8/v8_impl.h"

namespace cef_layer {
namespace v8_impl {

namespace {

class V8ExceptionImpl : public CefV8Exception {
 public:
  explicit V8ExceptionImpl(const testing::ExceptionInfo& info) : info_(info) {}

  CefString GetMessage() override { return info_.message; }
  CefString GetSourceLine() override { return info_.source_line; }
  CefString GetScriptResourceName() override {
    return info_.script_resource_name;
  }
  int GetLineNumber() override { return info_.line_number; }
  int GetStartPosition() override { return info_.start_position; }
  int GetEndPosition() override { return info_.end_position; }
  int GetStartColumn() override { return info_.start_column; }
  int GetEndColumn() override { return info_.end_column; }

 private:
  const testing::ExceptionInfo info_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

class V8StackFrameImpl : public CefV8StackFrame {
 public:
  explicit V8StackFrameImpl(const testing::StackFrameInfo& info)
      : info_(info) {}

  bool IsValid() override { return true; }
  CefString GetScriptName() override { return info_.script_name; }
  CefString GetScriptNameOrSourceURL() override {
    return info_.script_name_or_source_url;
  }
  CefString GetFunctionName() override { return info_.function_name; }
  int GetLineNumber() override { return info_.line_number; }
  int GetColumn() override { return info_.column; }
  bool IsEval() override { return info_.is_eval; }
  bool IsConstructor() override { return info_.is_constructor; }

 private:
  const testing::StackFrameInfo info_;
  IMPLEMENT_REFCOUNTING(V8StackFrameImpl);
};

class V8StackTraceImpl : public CefV8StackTrace {
 public:
  explicit V8StackTraceImpl(const std::vector<testing::StackFrameInfo>& frames)
      : frames_(frames) {}

  bool IsValid() override { return true; }
  int GetFrameCount() override { return static_cast<int>(frames_.size()); }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
    if (index < 0 || index >= GetFrameCount())
      return nullptr;
    return new V8StackFrameImpl(frames_[index]);
  }

 private:
  const std::vector<testing::StackFrameInfo> frames_;
  IMPLEMENT_REFCOUNTING(V8StackTraceImpl);
};

}  // namespace

CefRefPtr<CefV8Exception> MakeError(const char* type,
                                    const CefString& message) {
  testing::ExceptionInfo info;
  info.message = "Uncaught " + std::string(type) + ": " + message.ToString();
  return new V8ExceptionImpl(info);
}

}  // namespace v8_impl

namespace testing {

CefRefPtr<CefV8Exception> CreateException(const ExceptionInfo& info) {
  return new v8_impl::V8ExceptionImpl(info);
}

CefRefPtr<CefV8StackTrace> CreateStackTrace(
    const std::vector<StackFrameInfo>& frames) {
  return new v8_impl::V8StackTraceImpl(frames);
}

}  // namespace testing
}  // namespace cef_layer

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
  // The script stack comes from the engine attached to the current context.
  std::vector<cef_layer::testing::StackFrameInfo> frames;
  CefRefPtr<cef_layer::v8_impl::V8ContextImpl> context =
      cef_layer::v8_impl::CurrentContextImpl();
  if (context)
    frames = context->CurrentStack();
  if (frame_limit < 0)
    frame_limit = 0;
  if (frames.size() > static_cast<size_t>(frame_limit))
    frames.resize(frame_limit);
  return cef_layer::testing::CreateStackTrace(frames);
}
