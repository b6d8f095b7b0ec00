/*
 * Gives pages a benchengine object whose functions run natively in the web process and report to
 * the browser process. App registers the scheme and, once WebKit is ready, the extension script
 * together with one Handler. A post sends its index and send time in an m message; mark stores a
 * start time, which the following send puts into a p message beside the payload. The mark
 * therefore has to come right before its send. WallMicros supplies the times on both sides, so
 * they can be subtracted across processes.
 */
#include "bench_engine_app.h"

#include <chrono>

#include <vector>

#include "include/cef_v8.h"

namespace bench_engine {

namespace {

const char kCode[] = R"JS(
var benchengine;
if (!benchengine) benchengine = {};
(function() {
  benchengine.post = function(i) {
    native function post();
    return post(i);
  };
  benchengine.mark = function() {
    native function mark();
    return mark();
  };
  benchengine.send = function(x) {
    native function send();
    return send(x);
  };
})();
)JS";

// The page bridge's array conversion, rule for rule (strings, 32-bit
// integers, booleans and inner arrays kept at their index, the rest
// skipped; nesting 64, no cycles, 2^20 elements in all), written out here
// so that the benchmark does not depend on where the bridge's files live.
void Convert(CefRefPtr<CefV8Value> source, CefRefPtr<CefListValue> target,
             std::vector<CefRefPtr<CefV8Value>>* path, int* budget) {
  // The path holds the arrays currently being converted, outermost first, and serves both the
  // depth limit and the cycle test. It must be popped on leaving so that siblings start from the
  // same depth.
  path->push_back(source);
  for (int i = 0; i < source->GetArrayLength() && *budget > 0; ++i) {
    // Skipped elements use up the budget too, and nested calls share it, which bounds the total
    // work.
    --*budget;
    CefRefPtr<CefV8Value> element = source->GetValue(i);
    if (!element)
      continue;
    // A value that is not an integer becomes 0.5, which fails the whole-number test below. The
    // range is tested before the cast because casting an out-of-range double to int is undefined.
    const double number = element->IsInt() ? element->GetDoubleValue() : 0.5;
    if (element->IsString()) {
      target->SetString(i, element->GetStringValue());
    } else if (number >= -2147483648.0 && number <= 2147483647.0 &&
               static_cast<double>(static_cast<int>(number)) == number) {
      target->SetInt(i, element->GetIntValue());
    } else if (element->IsBool()) {
      // The outermost array runs with a path of 1, so the 63rd converts its inner array and the
      // 64th skips any array inside it.
      target->SetBool(i, element->GetBoolValue());
    } else if (element->IsArray() && path->size() < 64) {
      bool cycle = false;
      // Only enclosing arrays are compared, so [a, a] is converted twice while an array that
      // contains itself is skipped.
      for (const auto& outer : *path)
        cycle = cycle || outer->IsSame(element);
      if (cycle)
        continue;
      CefRefPtr<CefListValue> inner = CefListValue::Create();
      Convert(element, inner, path, budget);
      target->SetList(i, inner);
    }
  }
  path->pop_back();
}

class Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (name == "mark") {
      // Stored apart from send so that the conversion of the payload falls inside the measured
      // time.
      mark_ = WallMicros();
      return true;
    }
    CefRefPtr<CefProcessMessage> message;
    if (name == "send") {
      // As the page bridge does: a string as is, an array converted.
      message = CefProcessMessage::Create("p");
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      list->SetDouble(0, mark_);
      if (!arguments.empty() && arguments[0]->IsString()) {
        list->SetString(1, arguments[0]->GetStringValue());
      } else if (!arguments.empty() && arguments[0]->IsArray()) {
        CefRefPtr<CefListValue> inner = CefListValue::Create();
        std::vector<CefRefPtr<CefV8Value>> path;
        int budget = 1 << 20;
        Convert(arguments[0], inner, &path, &budget);
        list->SetList(1, inner);
      }
    } else {
      message = CefProcessMessage::Create("m");
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      // A post without an argument is sent as -1, the value that reports a loaded page.
      list->SetInt(0, arguments.empty() ? -1 : arguments[0]->GetIntValue());
      list->SetDouble(1, WallMicros());
    }
    context->GetBrowser()->SendProcessMessage(PID_BROWSER, message);
    return true;
  }

 private:
  double mark_ = 0;
  IMPLEMENT_REFCOUNTING(Handler);
};

class App : public CefApp, public CefRenderProcessHandler {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    // The first flag makes the scheme standard, so its URLs are split into host and path and a
    // factory can be registered for one host.
    registrar->AddCustomScheme(kScheme, true, false, false, true, true, false);
  }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnWebKitInitialized() override {
    CefRegisterExtension("v8/benchengine", kCode, new Handler());
  }

 private:
  IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

CefRefPtr<CefApp> CreateApp() {
  return new App();
}

// Uses the system clock because its epoch is the same in each process, which a difference between
// two processes' stamps needs.
double WallMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace bench_engine
