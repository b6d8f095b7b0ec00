// The Python extension module cef_zarvel: one browser type and its
// functions (the five of the first release, then Expose and Unexpose for
// maya.invoke, and IsInitialized). Arguments are positional only and nothing
// carries a docstring.
#include "bridge/python_compat.h"

#include <string>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include "app/cef_zarvel_app.h"
#include "bridge/invoke_bridge.h"
#include "bridge/deferred_answer.h"
#include "bridge/exposed_functions.h"
#include "bridge/maya_bridge.h"
#include "common/host_thread.h"
#include "host/browser.h"
#include "host/environment_guard.h"
#include "host/native_window.h"
#include "host/spare_view.h"
#include "include/cef_app.h"
#include "schemes/scheme_registration.h"

namespace bp = boost::python;

// A text argument that may also be None (taken as empty text): whatever the
// binding's own std::string conversion accepts, or None. Outside the
// anonymous namespace, since the binding's argument errors print its name.
namespace cef_zarvel {
struct str_or_None {
  std::string text;
};
}  // namespace cef_zarvel

namespace {

using OptionalText = cef_zarvel::str_or_None;

using zarvel::host::GetRuntimePhase;
using zarvel::host::RuntimePhase;
using zarvel::host::SetRuntimePhase;

void RaiseRuntimeError(const char* message) {
  PyErr_SetString(PyExc_RuntimeError, message);
  bp::throw_error_already_set();
}


struct OptionalTextFromPython {
  OptionalTextFromPython() {
    bp::converter::registry::push_back(&Convertible, &Construct,
                                       bp::type_id<OptionalText>());
  }

  static void* Convertible(PyObject* object) {
    if (object == Py_None)
      return object;
    bp::converter::rvalue_from_python_stage1_data data =
        bp::converter::rvalue_from_python_stage1(
            object, bp::converter::registered<std::string>::converters);
    return data.convertible ? object : nullptr;
  }

  static void Construct(PyObject* object,
                        bp::converter::rvalue_from_python_stage1_data* data) {
    void* storage =
        reinterpret_cast<
            bp::converter::rvalue_from_python_storage<OptionalText>*>(data)
            ->storage.bytes;
    OptionalText* value = new (storage) OptionalText();
    if (object != Py_None)
      value->text = bp::extract<std::string>(object)();
    data->convertible = storage;
  }
};

const char* const kSettingKeys[] = {"resources_dir_path", "locales_dir_path",
                                    "browser_subprocess_path"};

// One KeyError naming every missing key, so a host fixes them all at once.
void RequireSettings(const bp::dict& settings) {
  std::string missing;
  for (const char* key : kSettingKeys) {
    if (!settings.has_key(key))
      missing += std::string(missing.empty() ? "" : ", ") + key;
  }
  if (missing.empty())
    return;
  const std::string message =
      "cef_zarvel.Initialize: the settings lack " + missing +
      " (resources_dir_path: folder of the runtime's .pak files, "
      "locales_dir_path: folder of the locale .pak files, "
      "browser_subprocess_path: the helper executable cef_zarvel_subprocess; "
      "empty text takes the runtime's default for the first two). "
      "cef_zarvel_tools.ensure_runtime() or "
      "cef_zarvel_tools.runtime.default_settings() fills them in";
  PyErr_SetObject(PyExc_KeyError, bp::str(message).ptr());
  bp::throw_error_already_set();
}

// A TypeError naming the key for a value that is not text.
std::string ReadSetting(const bp::dict& settings, const char* key) {
  bp::object value = settings[key];
  bp::extract<std::string> text(value);
  if (!text.check()) {
    PyErr_Format(PyExc_TypeError,
                 "cef_zarvel.Initialize: %s must be text (a path as str), not %s",
                 key, Py_TYPE(value.ptr())->tp_name);
    bp::throw_error_already_set();
  }
  return text();
}

// Why CefInitialize refused beside Qt, when the host's application is the
// cause: GLib's default context can have only one owner.
std::string HostEventLoopProblem() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application)
    return std::string();
  QAbstractEventDispatcher* dispatcher =
      QAbstractEventDispatcher::instance(application->thread());
  if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib"))
    return std::string();
  return ": the Qt application uses the GLib event dispatcher, which the "
         "runtime's UI thread needs for itself; set QT_NO_GLIB=1 in the "
         "environment before the QApplication is created";
}

bool WebSecurityOptIn(const bp::dict& settings) {
  bp::object value = settings.get(zarvel::kDisableWebSecurityKey);
  const int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0)
    bp::throw_error_already_set();
  return truth == 1;
}

// The thread whose event loop runs the bridge's slots: the
// QCoreApplication's thread where one exists; otherwise the interpreter's
// main thread, where a host creates its application and runs its loop.
bool OnHostGuiThread() {
  if (QCoreApplication* application = QCoreApplication::instance())
    return QThread::currentThread() == application->thread();
  bp::object threading = bp::import("threading");
  bp::object current = threading.attr("current_thread")();
  const int is_main = PyObject_IsInstance(
      current.ptr(), bp::object(threading.attr("_MainThread")).ptr());
  if (is_main < 0)
    bp::throw_error_already_set();
  return is_main == 1;
}

void Initialize(bp::dict settings) {
  RequireSettings(settings);
  const std::string resources = ReadSetting(settings, "resources_dir_path");
  const std::string locales = ReadSetting(settings, "locales_dir_path");
  const std::string subprocess =
      ReadSetting(settings, "browser_subprocess_path");
  const bool disable_web_security = WebSecurityOptIn(settings);

  switch (GetRuntimePhase()) {
    case RuntimePhase::kRunning:
      RaiseRuntimeError("cef_zarvel: the browser runtime is already running");
      break;
    case RuntimePhase::kShutDown:
      RaiseRuntimeError(
          "cef_zarvel: the browser runtime was shut down and cannot be "
          "started again in this process");
      break;
    case RuntimePhase::kNotStarted:
      break;
  }
  // Elsewhere the bridge would belong to a thread whose loop never runs its
  // slots, and no page call would ever arrive.
  if (!OnHostGuiThread()) {
    RaiseRuntimeError(
        "cef_zarvel: Initialize must be called on the host's GUI thread (the "
        "QCoreApplication's thread, or the main thread when there is no "
        "application yet)");
  }
  // From here on every call into the module is checked against this
  // thread (in debug builds).
  zarvel::BindHostThread();
  // Created here, on the host's GUI thread, before any runtime thread runs.
  if (!MayaBridgeSingleton::instance())
    RaiseRuntimeError("cef_zarvel: the page bridge could not be created");

  CefRefPtr<CefZarvelApp> application(new CefZarvelApp(disable_web_security));
  CefSettings cef_settings;
  cef_settings.no_sandbox = 1;
  CefString(&cef_settings.resources_dir_path).FromString(resources);
  CefString(&cef_settings.locales_dir_path).FromString(locales);
  CefString(&cef_settings.browser_subprocess_path).FromString(subprocess);
  cef_settings.multi_threaded_message_loop = 1;
  const zarvel::host::NullMainArgs main_args;
  if (!CefInitialize(main_args, cef_settings, application.get(), nullptr)) {
    const std::string message =
        "cef_zarvel: the browser runtime did not start" +
        HostEventLoopProblem();
    RaiseRuntimeError(message.c_str());
  }
  SetRuntimePhase(RuntimePhase::kRunning);
  RegisterSchemeHandlerFactories();
}

void Shutdown() {
  ZARVEL_DCHECK_HOST_THREAD();
  // The runtime can stop only once, and only after it started.
  if (GetRuntimePhase() != RuntimePhase::kRunning)
    return;
  // The spare view is the module's own: it goes before the runtime does.
  zarvel::host::CloseSpareViewBeforeShutdown();
  CefShutdown();
  SetRuntimePhase(RuntimePhase::kShutDown);
}

CefZarvelBrowser* CreateBrowserSync(int parent_window, OptionalText url) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (GetRuntimePhase() != RuntimePhase::kRunning) {
    RaiseRuntimeError(GetRuntimePhase() == RuntimePhase::kShutDown
                          ? "cef_zarvel: the browser runtime was shut down"
                          : "cef_zarvel: call Initialize first");
  }
  return CefZarvelBrowser::CreateBrowserSync(parent_window, url.text);
}

unsigned int RegisterPyCallback(bp::object callable) {
  ZARVEL_DCHECK_HOST_THREAD();
  return MayaBridgeSingleton::instance()->register_callback(callable.ptr());
}

void UnregisterPyCallback(unsigned int callback_id) {
  ZARVEL_DCHECK_HOST_THREAD();
  MayaBridgeSingleton::instance()->unregister_callback(callback_id);
}

// maya.invoke's registry: a callable under a name (replacing any earlier
// one); Unexpose of a name that is not exposed does nothing.
void Expose(const std::string& name, bp::object callable) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (!PyCallable_Check(callable.ptr())) {
    PyErr_SetString(PyExc_TypeError,
                    "cef_zarvel.Expose: the function must be callable");
    bp::throw_error_already_set();
  }
  MayaBridgeSingleton::instance()->expose(name, callable.ptr());
}

void Unexpose(const std::string& name) {
  ZARVEL_DCHECK_HOST_THREAD();
  MayaBridgeSingleton::instance()->unexpose(name);
}

// Names as a list of native text, sorted.
bp::list NameList(const std::vector<std::string>& names) {
  bp::list list;
  for (const std::string& name : names)
    list.append(bp::object(bp::handle<>(zarvel::py::TextFromUtf8(name))));
  return list;
}

bp::list ExposedNames() {
  ZARVEL_DCHECK_HOST_THREAD();
  return NameList(
      MayaBridgeSingleton::instance()->exposed_functions().Names());
}

// A view's own functions: found before the process-wide ones, released
// when the view closes.
void ViewExpose(CefZarvelBrowser* self,
                const std::string& name,
                bp::object callable) {
  if (!PyCallable_Check(callable.ptr())) {
    PyErr_SetString(PyExc_TypeError,
                    "CefZarvelBrowser.Expose: the function must be callable");
    bp::throw_error_already_set();
  }
  if (self)
    self->Expose(name, callable.ptr());
}

void ViewUnexpose(CefZarvelBrowser* self, const std::string& name) {
  if (self)
    self->Unexpose(name);
}

bp::list ViewExposedNames(CefZarvelBrowser* self) {
  return self ? NameList(self->ExposedNames()) : bp::list();
}

// The payload goes as JSON text made by Python's json module; what it
// refuses (and a text above 64 MiB) raises here, before anything is sent.
void Emit(CefZarvelBrowser* self,
          const std::string& event,
          bp::object payload) {
  ZARVEL_DCHECK_HOST_THREAD();
  std::string json;
  if (!zarvel::JsonFromPython(payload.ptr(), &json))
    bp::throw_error_already_set();
  if (self)
    self->Emit(event, json);
}

// Methods as free functions, so that a None receiver (a call through the
// type) reaches them as null and does nothing. The methods check their
// thread themselves.
void Resize(CefZarvelBrowser* self, int x, int y, int width, int height) {
  if (self)
    self->Resize(x, y, width, height);
}
void Close(CefZarvelBrowser* self) {
  if (self)
    self->Close();
}
void Reload(CefZarvelBrowser* self) {
  if (self)
    self->Reload();
}
void ExecuteJavascript(CefZarvelBrowser* self, const std::string& code) {
  if (self)
    self->ExecuteJavascript(code);
}
void ShowDevTools(CefZarvelBrowser* self, int parent_window) {
  if (self)
    self->ShowDevTools(parent_window);
}
void RegisterStartupCode(CefZarvelBrowser* self, const std::string& code) {
  if (self)
    self->RegisterStartupCode(code);
}
void UnregisterStartupCode(CefZarvelBrowser* self) {
  if (self)
    self->UnregisterStartupCode();
}

// A view made ahead of need for the next CreateBrowserSync.
void KeepSpareView(bool keep) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (GetRuntimePhase() != RuntimePhase::kRunning)
    RaiseRuntimeError("cef_zarvel.KeepSpareView: the runtime is not running");
  zarvel::host::KeepSpareView(keep);
}

// Page lifecycle and console (beside the original surface).
bool IsInitialized() {
  ZARVEL_DCHECK_HOST_THREAD();
  return GetRuntimePhase() == RuntimePhase::kRunning;
}

void LoadURL(CefZarvelBrowser* self, const std::string& url) {
  if (self)
    self->LoadURL(url);
}

// None, or something callable; anything else is a TypeError.
PyObject* CheckedHandler(const bp::object& handler, const char* method) {
  if (handler.ptr() != Py_None && !PyCallable_Check(handler.ptr())) {
    PyErr_Format(PyExc_TypeError, "cef_zarvel: %s takes a callable or None",
                 method);
    bp::throw_error_already_set();
  }
  return handler.ptr();
}

void SetHandler(CefZarvelBrowser* self,
                const bp::object& handler,
                const char* method,
                void (CefZarvelBrowser::*set)(PyObject*)) {
  PyObject* checked = CheckedHandler(handler, method);
  if (self)
    (self->*set)(checked);
}

void SetLoadHandler(CefZarvelBrowser* self, bp::object handler) {
  SetHandler(self, handler, "SetLoadHandler",
             &CefZarvelBrowser::SetLoadHandler);
}
void SetConsoleHandler(CefZarvelBrowser* self, bp::object handler) {
  SetHandler(self, handler, "SetConsoleHandler",
             &CefZarvelBrowser::SetConsoleHandler);
}
void SetTitleHandler(CefZarvelBrowser* self, bp::object handler) {
  SetHandler(self, handler, "SetTitleHandler",
             &CefZarvelBrowser::SetTitleHandler);
}
void SetDevToolsHandler(CefZarvelBrowser* self, bp::object handler) {
  SetHandler(self, handler, "SetDevToolsHandler",
             &CefZarvelBrowser::SetDevToolsHandler);
}

// Developer tools beside the view.
void DockDevTools(CefZarvelBrowser* self, int x, int y, int width,
                  int height) {
  if (self)
    self->DockDevTools(x, y, width, height);
}
void CloseDevTools(CefZarvelBrowser* self) {
  if (self)
    self->CloseDevTools();
}

// Host's main thread. True when this settled the call; false when it was
// settled already or its page is gone. json's error is raised for a value
// it refuses.
bool DeferredResolve(zarvel::DeferredAnswer& self, bp::object value) {
  ZARVEL_DCHECK_HOST_THREAD();
  const bool settled = self.Resolve(value.ptr());
  if (!settled && PyErr_Occurred())
    bp::throw_error_already_set();
  return settled;
}

bool DeferredReject(zarvel::DeferredAnswer& self, bp::object error) {
  ZARVEL_DCHECK_HOST_THREAD();
  const bool settled = self.Reject(error.ptr());
  if (!settled && PyErr_Occurred())
    bp::throw_error_already_set();
  return settled;
}

}  // namespace

BOOST_PYTHON_MODULE(cef_zarvel) {
  bp::docstring_options no_docstrings(false, false, false);
  static const OptionalTextFromPython optional_text_converter;
  (void)optional_text_converter;
  zarvel::host::GuardEnvironmentWrites();

  bp::class_<CefZarvelBrowser, boost::noncopyable>("CefZarvelBrowser",
                                                   bp::no_init)
      .def("Resize", &Resize)
      .def("Close", &Close)
      .def("Reload", &Reload)
      .def("ExecuteJavascript", &ExecuteJavascript)
      .def("ShowDevTools", &ShowDevTools)
      .def("RegisterStartupCode", &RegisterStartupCode)
      .def("UnregisterStartupCode", &UnregisterStartupCode)
      .def("Emit", &Emit)
      // Page lifecycle and console.
      .def("LoadURL", &LoadURL)
      .def("SetLoadHandler", &SetLoadHandler)
      .def("SetConsoleHandler", &SetConsoleHandler)
      // The view's own functions for maya.invoke.
      .def("Expose", &ViewExpose)
      .def("Unexpose", &ViewUnexpose)
      .def("ExposedNames", &ViewExposedNames)
      // Its title, and developer tools beside it.
      .def("SetTitleHandler", &SetTitleHandler)
      .def("SetDevToolsHandler", &SetDevToolsHandler)
      .def("DockDevTools", &DockDevTools)
      .def("CloseDevTools", &CloseDevTools);

  bp::def("Initialize", &Initialize);
  bp::def("Shutdown", &Shutdown);
  // Named, so that an argument error lists the parameters by name.
  bp::def("CreateBrowserSync", &CreateBrowserSync,
          (bp::arg("parent_window"), bp::arg("url")),
          bp::return_value_policy<bp::manage_new_object>());
  bp::def("RegisterPyCallback", &RegisterPyCallback);
  bp::def("UnregisterPyCallback", &UnregisterPyCallback);
  bp::def("Expose", &Expose);
  bp::def("Unexpose", &Unexpose);
  bp::def("ExposedNames", &ExposedNames);
  bp::def("IsInitialized", &IsInitialized);
  bp::def("KeepSpareView", &KeepSpareView);

  // An answer given later: an exposed function returns one and settles it.
  bp::class_<zarvel::DeferredAnswer, boost::noncopyable>("Deferred")
      .def("resolve", &DeferredResolve, (bp::arg("value") = bp::object()))
      .def("reject", &DeferredReject)
      .add_property("settled", &zarvel::DeferredAnswer::settled)
      .add_property("cancelled", &zarvel::DeferredAnswer::cancelled);
}
