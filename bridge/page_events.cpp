// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_callbacks.h"

#include "bridge/page_events.h"

#include <QThread>

#include <atomic>

#include "bridge/maya_bridge.h"
#include "bridge/python_errors.h"
#include "include/cef_task.h"

namespace zarvel {

namespace {

std::atomic<PageEventRelay*> the_relay(nullptr);

const char* LoadKindName(PageEventKind kind) {
  switch (kind) {
    case PageEventKind::kLoadStart:
      return "start";
    case PageEventKind::kLoadEnd:
      return "end";
    default:
      return "error";
  }
}

// The logging module's level for a console level; unknown levels log as
// INFO, like "log".
long LoggingLevel(const std::string& level) {
  if (level == "debug")
    return 10;
  if (level == "warning")
    return 30;
  if (level == "error")
    return 40;
  return 20;
}

// Steals `item`; false when it is null (the error stays set).
bool PutItem(PyObject* tuple, Py_ssize_t index, PyObject* item) {
  if (!item)
    return false;
  PyTuple_SET_ITEM(tuple, index, item);
  return true;
}

// (level, message, source, line) or (kind, url, code), as new references.
PyObject* HandlerArguments(const PageEvent& event) {
  const bool console = event.kind == PageEventKind::kConsole;
  PyObject* arguments = PyTuple_New(console ? 4 : 3);
  if (!arguments)
    return nullptr;
  bool complete;
  if (console) {
    complete = PutItem(arguments, 0, py::TextFromUtf8(event.level)) &&
               PutItem(arguments, 1, py::TextFromUtf8(event.text)) &&
               PutItem(arguments, 2, py::TextFromUtf8(event.source)) &&
               PutItem(arguments, 3, py::IntFromLong(event.number));
  } else {
    complete =
        PutItem(arguments, 0, py::TextFromUtf8(LoadKindName(event.kind))) &&
        PutItem(arguments, 1, py::TextFromUtf8(event.text)) &&
        PutItem(arguments, 2, py::IntFromLong(event.number));
  }
  if (!complete) {
    Py_DECREF(arguments);  // the empty slots are skipped
    return nullptr;
  }
  return arguments;
}

void CallHandler(PyObject* handler, const PageEvent& event) {
  // Our own reference: the handler may replace itself while it runs.
  Py_INCREF(handler);
  PyObject* arguments = HandlerArguments(event);
  if (arguments) {
    PyObject* result = PyObject_Call(handler, arguments, nullptr);
    Py_XDECREF(result);
    Py_DECREF(arguments);
  }
  Py_DECREF(handler);
}

// logger.log(level, "%s (%s:%d)", message, source, line) on the logger
// "cef_zarvel.page", with the three also as the record's page_level,
// page_source and page_line.
void LogConsoleMessage(const PageEvent& event) {
  PyObject* logging = PyImport_ImportModule("logging");
  if (!logging)
    return;
  PyObject* logger =
      PyObject_CallMethod(logging, const_cast<char*>("getLogger"),
                          const_cast<char*>("s"), "cef_zarvel.page");
  Py_DECREF(logging);
  if (!logger)
    return;
  PyObject* log = PyObject_GetAttrString(logger, "log");
  Py_DECREF(logger);
  if (!log)
    return;
  PyObject* arguments = PyTuple_New(5);
  PyObject* keywords = PyDict_New();
  PyObject* extra = PyDict_New();
  bool complete =
      arguments && keywords && extra &&
      PutItem(arguments, 0, py::IntFromLong(LoggingLevel(event.level))) &&
      PutItem(arguments, 1, py::TextFromUtf8(std::string("%s (%s:%d)"))) &&
      PutItem(arguments, 2, py::TextFromUtf8(event.text)) &&
      PutItem(arguments, 3, py::TextFromUtf8(event.source)) &&
      PutItem(arguments, 4, py::IntFromLong(event.number));
  if (complete) {
    const struct {
      const char* key;
      PyObject* value;
    } fields[] = {{"page_level", py::TextFromUtf8(event.level)},
                  {"page_source", py::TextFromUtf8(event.source)},
                  {"page_line", py::IntFromLong(event.number)}};
    for (const auto& field : fields) {
      complete = complete && field.value &&
                 PyDict_SetItemString(extra, field.key, field.value) == 0;
      Py_XDECREF(field.value);
    }
    complete = complete && PyDict_SetItemString(keywords, "extra", extra) == 0;
  }
  if (complete) {
    PyObject* result = PyObject_Call(log, arguments, keywords);
    Py_XDECREF(result);
  }
  Py_XDECREF(extra);
  Py_XDECREF(keywords);
  Py_XDECREF(arguments);
  Py_DECREF(log);
}

bool OnRelayThread() {
  PageEventRelay* relay = PageEventRelay::existing();
  return !relay || relay->thread() == QThread::currentThread();
}

}  // namespace

PageEvent::PageEvent() : kind(PageEventKind::kClosed), number(0) {}
PageEvent::PageEvent(const PageEvent& other) = default;
PageEvent& PageEvent::operator=(const PageEvent& other) = default;
PageEvent::~PageEvent() {}

PageEventTarget::PageEventTarget()
    : load_handler_(nullptr), console_handler_(nullptr), closed_(false) {}

PageEventTarget::~PageEventTarget() {
  if (!load_handler_ && !console_handler_)
    return;
  if (!OnRelayThread() || !Py_IsInitialized())
    return;
  GilGuard gil;
  Py_CLEAR(load_handler_);
  Py_CLEAR(console_handler_);
}

void PageEventTarget::Replace(PyObject** slot, PyObject* handler) {
  if (handler == Py_None)
    handler = nullptr;
  if (closed_)
    handler = nullptr;
  Py_XINCREF(handler);
  PyObject* previous = *slot;
  // Stored before the release: a finaliser may set a handler again.
  *slot = handler;
  Py_XDECREF(previous);
}

void PageEventTarget::SetLoadHandler(PyObject* handler) {
  Replace(&load_handler_, handler);
}

void PageEventTarget::SetConsoleHandler(PyObject* handler) {
  Replace(&console_handler_, handler);
}

void PageEventTarget::Deliver(const PageEvent& event) {
  GilGuard gil;
  if (!gil.locked())
    return;
  switch (event.kind) {
    case PageEventKind::kClosed:
      closed_ = true;
      Replace(&load_handler_, nullptr);
      Replace(&console_handler_, nullptr);
      break;
    case PageEventKind::kConsole:
      if (console_handler_)
        CallHandler(console_handler_, event);
      else
        LogConsoleMessage(event);
      break;
    default:
      if (load_handler_)
        CallHandler(load_handler_, event);
      break;
  }
  if (PyErr_Occurred())
    py::PrintPendingException();
}

bool PostPageEvent(const PageEvent& event) {
  PageEventRelay* relay = PageEventRelay::existing();
  if (!relay || !event.target)
    return false;
  // The relay was made after the bridge singleton, so this finds it. One
  // queue for both: a view's events stay in order with its calls.
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  if (!bridge)
    return false;
  bridge->inbox().Post([relay, event] { relay->deliver(event); },
                       HostInbox::Needs::kPython);
  return true;
}

PageEventRelay::PageEventRelay() : QObject(nullptr) {
  static const int event_type_id =
      qRegisterMetaType<zarvel::PageEvent>("zarvel::PageEvent");
  (void)event_type_id;
}

PageEventRelay* PageEventRelay::existing() {
  return the_relay.load(std::memory_order_acquire);
}

PageEventRelay* PageEventRelay::instance() {
  PageEventRelay* existing_relay = existing();
  if (existing_relay)
    return existing_relay;
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  if (!singleton || CefCurrentlyOn(TID_UI) || CefCurrentlyOn(TID_IO))
    return nullptr;
  PageEventRelay* created = new PageEventRelay();
  if (created->thread() != singleton->thread())
    created->moveToThread(singleton->thread());
  if (the_relay.compare_exchange_strong(existing_relay, created,
                                        std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return created;
  }
  delete created;
  return existing_relay;
}

void PageEventRelay::deliver(zarvel::PageEvent event) {
  if (event.target)
    event.target->Deliver(event);
}

}  // namespace zarvel
