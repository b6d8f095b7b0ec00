#include "bench_engine_app.h"

#include <chrono>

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
})();
)JS";

class Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("m");
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetInt(0, arguments.empty() ? -1 : arguments[0]->GetIntValue());
    list->SetDouble(1, WallMicros());
    context->GetBrowser()->SendProcessMessage(PID_BROWSER, message);
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(Handler);
};

class App : public CefApp, public CefRenderProcessHandler {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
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

double WallMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace bench_engine
