// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/maya_bridge.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <maya/MGlobal.h>
#include <maya/MString.h>

#include "bridge/callback_registry.h"
#include "bridge/exposed_functions.h"
#include "bridge/python_callbacks.h"
#include "bridge/python_errors.h"
#include "common/host_thread.h"
#include "include/cef_task.h"

namespace bp = boost::python;

std::atomic<MayaBridgeSingleton*> MayaBridgeSingleton::the_instance(nullptr);

MayaBridgeSingleton* MayaBridgeSingleton::instance() {
  MayaBridgeSingleton* existing = the_instance.load(std::memory_order_acquire);
  if (existing)
    return existing;
  if (CefCurrentlyOn(TID_UI) || CefCurrentlyOn(TID_IO))
    return nullptr;
  MayaBridgeSingleton* created = new MayaBridgeSingleton();
  // The slots must run on the host's GUI thread, whichever thread asked
  // first; the object is still unpublished, so it may move.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    if (created->thread() != application->thread())
      created->moveToThread(application->thread());
  }
  // Should two first calls still meet, one object wins and the other is
  // discarded before anyone has seen it.
  if (the_instance.compare_exchange_strong(existing, created,
                                           std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    return created;
  }
  delete created;
  return existing;
}

MayaBridgeSingleton::MayaBridgeSingleton()
    : QObject(nullptr),
      inbox_(new zarvel::HostInbox(this)),
      callbacks(new zarvel::CallbackRegistry()),
      exposed(new zarvel::ExposedFunctions()) {
  // Queued calls copy their arguments through the meta-type system, which
  // must know the wrapper by the name in the signals' signatures.
  static const int list_wrapper_type_id =
      qRegisterMetaType<CefListValueWrapper>("CefListValueWrapper");
  (void)list_wrapper_type_id;
}

MayaBridgeSingleton::~MayaBridgeSingleton() {}

void MayaBridgeSingleton::set_startup_code(uint32_t browser_id,
                                           const std::string& code) {
  std::lock_guard<std::mutex> lock(startup_codes_mutex);
  startup_codes[browser_id] = code;
}

void MayaBridgeSingleton::remove_startup_code(uint32_t browser_id) {
  std::lock_guard<std::mutex> lock(startup_codes_mutex);
  startup_codes.erase(browser_id);
}

bool MayaBridgeSingleton::get_startup_code(uint32_t browser_id,
                                           std::string& code) {
  std::lock_guard<std::mutex> lock(startup_codes_mutex);
  std::map<uint32_t, std::string>::const_iterator found =
      startup_codes.find(browser_id);
  if (found == startup_codes.end())
    return false;
  code = found->second;
  return true;
}

namespace {

// UTF-8 keeps every character of the page's text; the local 8-bit code page
// would not.
MString CommandFromText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  MString command;
  command.setUTF8(utf8.constData());
  return command;
}

}  // namespace

void MayaBridgeSingleton::execute_maya_mel(QString cmd) {
  ZARVEL_DCHECK_HOST_THREAD();
  MGlobal::executeCommand(CommandFromText(cmd), true, true);
}

void MayaBridgeSingleton::execute_maya_python(QString cmd) {
  ZARVEL_DCHECK_HOST_THREAD();
  MGlobal::executePythonCommand(CommandFromText(cmd), true, true);
}

// The registries, used only while holding the interpreter lock.

uint32_t MayaBridgeSingleton::register_callback(PyObject* object) {
  GilGuard gil;
  return callbacks->Register(
      object ? bp::object(bp::handle<>(bp::borrowed(object))) : bp::object());
}

void MayaBridgeSingleton::unregister_callback(uint32_t callback_id) {
  GilGuard gil;
  callbacks->Unregister(callback_id);
}

void MayaBridgeSingleton::execute_python_callback(int callback_id,
                                                  CefListValueWrapper args) {
  ZARVEL_DCHECK_HOST_THREAD();
  GilGuard gil;
  if (!gil.locked())
    return;
  // Looked up under the lock, so a registration on another Python thread
  // cannot change the map underneath. The copy is our own reference for the
  // call: the callable may unregister itself while it runs.
  boost::python::object found;
  if (!callbacks->Find(static_cast<uint32_t>(callback_id), &found))
    return;
  PyObject* const callable = found.ptr();
  if (!PyCallable_Check(callable))
    return;
  const size_t size = args.list.get() ? args.list->GetSize() : 0;
  const bp::handle<> arguments =
      zarvel::py::Owned(PyTuple_New(static_cast<Py_ssize_t>(size)));
  if (arguments) {
    FillPyTupleFromList(args.list, arguments.get());
    // The result goes nowhere.
    if (!PyErr_Occurred())
      zarvel::py::Owned(PyObject_Call(callable, arguments.get(), nullptr));
  }
  if (PyErr_Occurred())
    zarvel::py::PrintPendingException();
}

void MayaBridgeSingleton::expose(const std::string& name, PyObject* callable) {
  GilGuard gil;
  exposed->Expose(name, bp::object(bp::handle<>(bp::borrowed(callable))));
}

void MayaBridgeSingleton::unexpose(const std::string& name) {
  GilGuard gil;
  exposed->Unexpose(name);
}
