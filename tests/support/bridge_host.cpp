/*
 * Runs an embedded Python interpreter and a second thread with a Qt event loop, and lets the test
 * thread reach both. BridgeHost::Get starts Python first and then the thread, which creates the
 * application object and the singleton before it reports ready. Tasks travel to that thread
 * through Qt's event queue by way of g_app, while Python source runs on the calling thread under
 * the interpreter lock. Posting helpers need a started host, so Get has to come before them and
 * Stop after them.
 */
#include "support/bridge_host.h"

#include "bridge/page_calls.h"
#include "bridge/callback_registry.h"
#include "support/python_test.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <maya/testing/MelJournal.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

uint32_t MayaBridgeSingletonPeer::NextCallbackId() {
  GilGuard gil;
  return MayaBridgeSingleton::instance()->callbacks->NextIdForTesting();
}

void MayaBridgeSingletonPeer::SetNextCallbackId(uint32_t id) {
  GilGuard gil;
  MayaBridgeSingleton::instance()->callbacks->SetNextIdForTesting(id);
}

size_t MayaBridgeSingletonPeer::CallbackCount() {
  GilGuard gil;
  return MayaBridgeSingleton::instance()->callbacks->SizeForTesting();
}

namespace bridge_test {
namespace {

// Held by Get through the whole of Start, so a second caller waits for a finished host. Stop holds
// it while joining, so a task on the main thread must not call Get at that time.
std::mutex g_host_mutex;
BridgeHost* g_host = nullptr;
// Set and cleared by the main thread, read by the test thread; what orders
// the two goes through Qt's event queue, which the thread sanitizer cannot
// see.
std::atomic<QCoreApplication*> g_app{nullptr};

// Python-visible stand-ins for the module's registration functions, and a
// probe of the MEL journal's length for ordering checks.
PyObject* PyRegister(PyObject*, PyObject* object) {
  // The id goes out unsigned because PyUnregister reads it back with PyLong_AsUnsignedLong, which
  // raises OverflowError for a negative number.
  return zarvel::py::IntFromUnsigned32(
      MayaBridgeSingleton::instance()->register_callback(object));
}

PyObject* PyUnregister(PyObject*, PyObject* id) {
  const unsigned long value = PyLong_AsUnsignedLong(id);
  // The conversion's error value is also a valid unsigned long, so only the error flag tells them
  // apart. Returning null then raises the exception in Python.
  if (PyErr_Occurred())
    return nullptr;
  MayaBridgeSingleton::instance()->unregister_callback(
      static_cast<uint32_t>(value));
  Py_RETURN_NONE;
}

PyObject* PyJournalSize(PyObject*, PyObject*) {
  return zarvel::py::IntFromLong(
      static_cast<long>(openmaya_testing::MelJournal().size()));
}

// PyCFunction_New keeps a pointer to the definition instead of a copy, so these have static
// storage.
PyMethodDef g_register_def = {"bridge_register", PyRegister, METH_O, nullptr};
PyMethodDef g_unregister_def = {"bridge_unregister", PyUnregister, METH_O,
                                nullptr};
PyMethodDef g_journal_def = {"mel_journal_size", PyJournalSize, METH_NOARGS,
                             nullptr};

void InstallHelpers() {
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  for (PyMethodDef* def : {&g_register_def, &g_unregister_def, &g_journal_def}) {
    PyObject* function = PyCFunction_New(def, nullptr);
    PyDict_SetItemString(main_dict, def->ml_name, function);
    // The dictionary took its own reference, which alone keeps the function alive from here on.
    Py_DECREF(function);
  }
}

// UTF-8 of a str object; text that cannot be encoded (lone surrogates)
// is reported rather than crashing the test.
std::string Utf8Of(PyObject* text) {
  return zarvel_test::Utf8Or(text);
}

std::string DescribePendingError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // The fetched value may be a bare argument instead of an exception object: ValueError with the
  // text "x" could otherwise be described as 'x', without its type.
  PyErr_NormalizeException(&type, &value, &traceback);
  std::string text = "Python error";
  if (value) {
    PyObject* repr = PyObject_Repr(value);
    if (repr) {
      text = Utf8Of(repr);
      Py_DECREF(repr);
    }
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  PyErr_Clear();
  return text;
}

// New reference, or null after a failed test assertion.
PyObject* Run(const std::string& source, int start) {
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  // The caller holds the interpreter lock. One dictionary serves as globals and locals, so names
  // defined by one call are there for the next.
  PyObject* result = PyRun_String(source.c_str(), start, main_dict, main_dict);
  if (!result)
    ADD_FAILURE() << "Python failed: " << DescribePendingError() << "\n"
                  << source;
  return result;
}

}  // namespace

BridgeHost& BridgeHost::Get() {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  if (!g_host) {
    g_host = new BridgeHost();
    g_host->Start();
  }
  return *g_host;
}

void BridgeHost::Start() {
  // Qt's GLib dispatcher is not wanted here (and not what the host runs).
  setenv("QT_NO_GLIB", "1", 1);
  // From now on every user takes the interpreter lock itself.
  zarvel_test::StartPython(InstallHelpers);
  // The thread captures this promise by reference, so Start must not return before it has been
  // set.
  std::promise<void> ready;
  thread_ = std::thread([this, &ready] {
    // QCoreApplication keeps referring to argc and argv for its whole life, hence the static
    // storage.
    static int argc = 1;
    static char name[] = "bridge_host";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    g_app = &app;
    MayaBridgeSingleton::instance();  // owned by this thread from now on
    main_thread_id_ = std::this_thread::get_id();
    main_thread_ident_ = static_cast<unsigned long>(pthread_self());
    // The ids above are written before this, so whoever gets the host from Get can read them
    // without a lock. A task posted before exec() starts waits in the event queue.
    ready.set_value();
    app.exec();
    g_app = nullptr;
  });
  ready.get_future().wait();
}

void BridgeHost::Stop() {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  if (!g_host)
    return;
  // Queued so that quit runs inside the loop, on the main thread, behind tasks posted earlier.
  QMetaObject::invokeMethod(g_app.load(), [] { QCoreApplication::quit(); },
                            Qt::QueuedConnection);
  // The join has to come before the delete, since destroying a joinable std::thread ends the
  // program.
  g_host->thread_.join();
  delete g_host;
  g_host = nullptr;
}

void BridgeHost::RunOnMain(const std::function<void()>& task) {
  // A blocking queued call to one's own thread would deadlock, so a nested call runs directly,
  // without looking at the inbox.
  if (std::this_thread::get_id() == main_thread_id_) {
    task();
    return;
  }
  // The bridge's inbox may run what was queued before over several turns of
  // the loop; the task runs once it is empty, so that all of it has run.
  bool ran = false;
  // With calls still pending, the first turn leaves `ran` false and the loop posts again, giving
  // the inbox another turn. `task` runs once, on the turn that finds nothing pending.
  while (!ran) {
    QMetaObject::invokeMethod(
        g_app.load(),
        [&task, &ran] {
          if (MayaBridgeSingleton::instance()->inbox().PendingForTesting() != 0)
            return;
          task();
          ran = true;
        },
        Qt::BlockingQueuedConnection);
  }
}

void BridgeHost::PostToMain(const std::function<void()>& task) {
  // Qt stores a copy of the function, but whatever it captured by reference must live until it has
  // run.
  QMetaObject::invokeMethod(g_app.load(), task, Qt::QueuedConnection);
}

bool ConnectToSingleton(MayaBridgeSignals* sender) {
  return zarvel::ConnectBridgeCalls(sender, MayaBridgeSingleton::instance());
}

void EmitFromOtherThread(const std::function<void(MayaBridgeSignals&)>& send) {
  std::thread ui([&send] {
    MayaBridgeSignals sender;
    EXPECT_TRUE(ConnectToSingleton(&sender));
    send(sender);
  });
  // After the join the signals have been emitted, but their queued calls may still be waiting;
  // RunOnMain waits for those.
  ui.join();
}

void RunPython(const std::string& source) {
  GilGuard gil;
  PyObject* result = Run(source, Py_file_input);
  Py_XDECREF(result);
}

std::string PythonRepr(const std::string& expression) {
  GilGuard gil;
  PyObject* result = Run(expression, Py_eval_input);
  if (!result)
    return "<error>";
  std::string text = "<error>";
  PyObject* repr = PyObject_Repr(result);
  if (repr) {
    text = Utf8Of(repr);
    Py_DECREF(repr);
  }
  Py_DECREF(result);
  return text;
}

long long PythonInt(const std::string& expression) {
  GilGuard gil;
  PyObject* result = Run(expression, Py_eval_input);
  if (!result)
    return -1;
  const long long value = PyLong_AsLongLong(result);
  // -1 is both a real result and the error value, so the error flag decides.
  if (PyErr_Occurred())
    ADD_FAILURE() << "not an integer: " << DescribePendingError();
  Py_DECREF(result);
  return value;
}

std::string PythonText(const std::string& expression) {
  GilGuard gil;
  PyObject* result = Run(expression, Py_eval_input);
  if (!result)
    return "<error>";
  std::string text = "<error>";
  PyObject* str = PyObject_Str(result);
  if (str) {
    text = Utf8Of(str);
    Py_DECREF(str);
  }
  Py_DECREF(result);
  return text;
}

PythonStderrCapture::PythonStderrCapture() {
  // The old stream is kept under a single name in __main__, so captures must not nest: the inner
  // one would overwrite that name and then delete it.
  RunPython(
      "import sys as _sys\n"
      "_saved_stderr = _sys.stderr\n"
      "_sys.stderr = zv_text_buffer()\n");
}

PythonStderrCapture::~PythonStderrCapture() {
  RunPython("_sys.stderr = _saved_stderr\ndel _saved_stderr\n");
}

std::string PythonStderrCapture::Text() const {
  GilGuard gil;
  PyObject* result = Run("_sys.stderr.getvalue()", Py_eval_input);
  if (!result)
    return "<error>";
  std::string text = Utf8Of(result);
  Py_DECREF(result);
  return text;
}

std::promise<void> HoldMainThread() {
  std::promise<void> release;
  // PostToMain takes a std::function, which needs a copyable callable; a shared future and a
  // shared pointer to the promise make it one.
  std::shared_future<void> released = release.get_future().share();
  auto blocked = std::make_shared<std::promise<void>>();
  std::future<void> is_blocked = blocked->get_future();
  BridgeHost::Get().PostToMain([released, blocked] {
    blocked->set_value();
    released.wait();
  });
  // Returns only when the main thread is inside the task. The caller must set the promise before
  // using RunOnMain, or both threads wait forever.
  is_blocked.wait();
  return release;
}

void CallOnMain(int callback_id, CefRefPtr<CefListValue> list) {
  BridgeHost::Get().RunOnMain([callback_id, list] {
    MayaBridgeSingleton::instance()->execute_python_callback(
        callback_id, CefListValueWrapper(list));
  });
}

}  // namespace bridge_test
