// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_callbacks.h"

#include "bridge/page_event_target.h"

#include <string>

#include "bridge/host_release.h"
#include "bridge/python_errors.h"
#include "common/host_thread.h"

namespace zarvel {

namespace bp = boost::python;

// Empty handles hold nothing, so the object may be made and dropped without
// the interpreter lock.
struct PageEventTarget::Handlers {
  bp::handle<> load;
  bp::handle<> console;
  bp::handle<> title;
  bp::handle<> devtools;

  bool empty() const { return !load && !console && !title && !devtools; }
};

namespace {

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

// (level, message, source, line), (title,), (open,) or (kind, url, code);
// null with an exception set when Python fails.
bp::handle<> HandlerArguments(const PageEvent& event) {
  const bp::handle<> text = py::Owned(py::TextFromUtf8(event.text));
  const bp::handle<> number = py::Owned(py::IntFromLong(event.number));
  if (event.kind == PageEventKind::kTitle)
    return text ? py::Owned(PyTuple_Pack(1, text.get())) : bp::handle<>();
  if (event.kind == PageEventKind::kDevTools) {
    const bp::handle<> open(bp::borrowed(event.number ? Py_True : Py_False));
    return py::Owned(PyTuple_Pack(1, open.get()));
  }
  if (event.kind == PageEventKind::kConsole) {
    const bp::handle<> level = py::Owned(py::TextFromUtf8(event.level));
    const bp::handle<> source = py::Owned(py::TextFromUtf8(event.source));
    if (!level || !text || !source || !number)
      return bp::handle<>();
    return py::Owned(PyTuple_Pack(4, level.get(), text.get(), source.get(),
                                  number.get()));
  }
  const bp::handle<> kind =
      py::Owned(py::TextFromUtf8(std::string(LoadKindName(event.kind))));
  if (!kind || !text || !number)
    return bp::handle<>();
  return py::Owned(PyTuple_Pack(3, kind.get(), text.get(), number.get()));
}

void CallHandler(bp::handle<> handler, const PageEvent& event) {
  // |handler| is our own reference: it may replace itself while it runs.
  if (bp::handle<> arguments = HandlerArguments(event))
    py::Owned(PyObject_Call(handler.get(), arguments.get(), nullptr));
}

// logger.log(level, "%s (%s:%d)", message, source, line) on the logger
// "cef_zarvel.page", with the three also as the record's page_level,
// page_source and page_line.
void LogConsoleMessage(const PageEvent& event) {
  const bp::handle<> logging = py::Owned(PyImport_ImportModule("logging"));
  const bp::handle<> logger =
      logging ? py::Owned(PyObject_CallMethod(
                    logging.get(), const_cast<char*>("getLogger"),
                    const_cast<char*>("s"), "cef_zarvel.page"))
              : bp::handle<>();
  const bp::handle<> log =
      logger ? py::Owned(PyObject_GetAttrString(logger.get(), "log"))
             : bp::handle<>();
  const bp::handle<> level = py::Owned(py::IntFromLong(LoggingLevel(event.level)));
  const bp::handle<> format = py::Owned(py::TextFromUtf8(std::string("%s (%s:%d)")));
  const bp::handle<> text = py::Owned(py::TextFromUtf8(event.text));
  const bp::handle<> source = py::Owned(py::TextFromUtf8(event.source));
  const bp::handle<> line = py::Owned(py::IntFromLong(event.number));
  const bp::handle<> page_level = py::Owned(py::TextFromUtf8(event.level));
  const bp::handle<> extra = py::Owned(PyDict_New());
  const bp::handle<> keywords = py::Owned(PyDict_New());
  if (!log || !level || !format || !text || !source || !line || !page_level ||
      !extra || !keywords) {
    return;
  }
  const bp::handle<> arguments = py::Owned(PyTuple_Pack(
      5, level.get(), format.get(), text.get(), source.get(), line.get()));
  if (!arguments ||
      PyDict_SetItemString(extra.get(), "page_level", page_level.get()) != 0 ||
      PyDict_SetItemString(extra.get(), "page_source", source.get()) != 0 ||
      PyDict_SetItemString(extra.get(), "page_line", line.get()) != 0 ||
      PyDict_SetItemString(keywords.get(), "extra", extra.get()) != 0) {
    return;
  }
  py::Owned(PyObject_Call(log.get(), arguments.get(), keywords.get()));
}

// Stores |handler| (borrowed; None or null for none) in |slot|.
void Replace(bp::handle<>* slot, PyObject* handler) {
  const bp::handle<> next(bp::allow_null(
      handler && handler != Py_None ? bp::xincref(handler) : nullptr));
  // The previous one goes after the store: its finaliser may set a handler
  // again.
  const bp::handle<> previous = *slot;
  *slot = next;
}

}  // namespace

PageEventTarget::PageEventTarget() : handlers_(new Handlers()), closed_(false) {}

PageEventTarget::~PageEventTarget() {
  if (!handlers_->empty())
    ReleaseOnHostThread(std::shared_ptr<Handlers>(handlers_.release()));
}

void PageEventTarget::SetLoadHandler(PyObject* handler) {
  Replace(&handlers_->load, closed_ ? nullptr : handler);
}

void PageEventTarget::SetConsoleHandler(PyObject* handler) {
  Replace(&handlers_->console, closed_ ? nullptr : handler);
}

void PageEventTarget::SetTitleHandler(PyObject* handler) {
  Replace(&handlers_->title, closed_ ? nullptr : handler);
}

void PageEventTarget::SetDevToolsHandler(PyObject* handler) {
  Replace(&handlers_->devtools, closed_ ? nullptr : handler);
}

void PageEventTarget::Deliver(const PageEvent& event) {
  ZARVEL_DCHECK_HOST_THREAD();
  GilGuard gil;
  if (!gil.locked())
    return;
  switch (event.kind) {
    case PageEventKind::kClosed:
      closed_ = true;
      Replace(&handlers_->load, nullptr);
      Replace(&handlers_->console, nullptr);
      Replace(&handlers_->title, nullptr);
      Replace(&handlers_->devtools, nullptr);
      break;
    case PageEventKind::kTitle:
      if (handlers_->title)
        CallHandler(handlers_->title, event);
      break;
    case PageEventKind::kDevTools:
      if (handlers_->devtools)
        CallHandler(handlers_->devtools, event);
      break;
    case PageEventKind::kConsole:
      if (handlers_->console)
        CallHandler(handlers_->console, event);
      else
        LogConsoleMessage(event);
      break;
    default:
      if (handlers_->load)
        CallHandler(handlers_->load, event);
      break;
  }
  if (PyErr_Occurred())
    py::PrintPendingException();
}

}  // namespace zarvel
