// The bridge's two Qt objects. A view's MayaBridgeSignals announces the
// page's mel, python and call_python_callback calls on the runtime's UI
// thread; the one MayaBridgeSingleton lives on the host's main thread,
// runs them in its slots, and keeps the process-wide state of the bridge:
// the startup JavaScript of each browser, the registries of Python
// callables, and the one queue (host_inbox.h) through which all page work
// reaches the host's main thread.
#ifndef CEF_ZARVEL_BRIDGE_MAYA_BRIDGE_H_
#define CEF_ZARVEL_BRIDGE_MAYA_BRIDGE_H_

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/host_inbox.h"
#include "include/cef_values.h"

// Python's object type, declared exactly as Python.h declares it, so that
// users of this header do not need the interpreter's headers.
struct _object;
typedef struct _object PyObject;

namespace zarvel {
class CallbackRegistry;
class ExposedFunctions;
}  // namespace zarvel

// Carries one CEF list through a queued signal. Copies share the list (one
// more reference each); they never copy its contents.
struct CefListValueWrapper {
  CefListValueWrapper() {}
  explicit CefListValueWrapper(CefRefPtr<CefListValue> list) : list(list) {}

  CefRefPtr<CefListValue> list;
};

Q_DECLARE_METATYPE(CefListValueWrapper)

// The sending side: one per browser view, owned by the view's client handler
// and living on the runtime's UI thread. One signal per kMaya row of the
// page bridge's table (app/common/bridge_protocol.h), named by the row's
// host action; page_calls.h emits and connects them from the table.
class MayaBridgeSignals : public QObject {
  Q_OBJECT

 public:
  MayaBridgeSignals() {}

 Q_SIGNALS:
  void execute_maya_mel(QString);
  void execute_maya_python(QString);
  void execute_python_callback(int, CefListValueWrapper);

 private:
  Q_DISABLE_COPY(MayaBridgeSignals)
};

// The receiving side: one per process, created by the first instance() call
// and never destroyed. It belongs to the host's GUI thread, where its slots
// run for queued calls: the QCoreApplication's thread when an application
// exists at creation, otherwise the creating thread. Initialize creates it
// on the host's GUI thread before the runtime starts.
class MayaBridgeSingleton : public QObject {
  Q_OBJECT

 public:
  // The one object, created on first use. Never created on one of the
  // runtime's threads (it would belong to that thread and no queued call
  // would reach the host): such a first call returns null.
  static MayaBridgeSingleton* instance();

  // Startup JavaScript (UTF-8) per browser identifier; safe from any thread.
  void set_startup_code(uint32_t browser_id, const std::string& code);
  void remove_startup_code(uint32_t browser_id);
  // Copies the browser's code into `code` and returns true; returns false
  // and leaves `code` untouched when the browser has none.
  bool get_startup_code(uint32_t browser_id, std::string& code);

  // Keeps a reference to `object` (any object; callability is checked only
  // when it is called) and returns its id: 0, 1, 2, ... in registration
  // order, never handed out again. A null pointer registers None.
  uint32_t register_callback(PyObject* object);
  // Drops the object registered under `callback_id`; an unknown id is
  // ignored. Both registry operations take the interpreter lock themselves,
  // so they may be called with or without it.
  void unregister_callback(uint32_t callback_id);

  // The functions that maya.invoke reaches, by name. expose() keeps a
  // reference to |callable| (replacing, and releasing, an earlier one of the
  // same name); unexpose() drops it, and an unknown name is ignored. The
  // caller holds the interpreter lock.
  void expose(const std::string& name, PyObject* callable);
  void unexpose(const std::string& name);

  // The functions that maya.invoke reaches; used only while holding the
  // interpreter lock.
  zarvel::ExposedFunctions& exposed_functions() { return *exposed; }

  // The one queue to the host's main thread: every page call, answer and
  // page event goes through it, so they run there in the order they were
  // sent.
  zarvel::HostInbox& inbox() { return *inbox_; }

 public Q_SLOTS:
  // The host actions of the table's kMaya rows, each named like its row's
  // signal.
  // Run the command text, as UTF-8, through OpenMaya with display and undo
  // enabled. A failing command is left to the host's own error reporting.
  void execute_maya_mel(QString cmd);
  void execute_maya_python(QString cmd);
  // Calls the callable registered under the id (taken as its unsigned 32-bit
  // pattern, so -1 is 4294967295) with the list's elements as positional
  // arguments. Unknown ids and non-callable objects are ignored silently; an
  // exception of the callable is printed with its traceback and cleared.
  void execute_python_callback(int callback_id, CefListValueWrapper args);

 private:
  MayaBridgeSingleton();
  ~MayaBridgeSingleton();
  Q_DISABLE_COPY(MayaBridgeSingleton)

  friend class MayaBridgeSingletonPeer;  // test access to the registry

  zarvel::HostInbox* inbox_;  // a child: it moves and lives with this object

  std::map<uint32_t, std::string> startup_codes;
  std::mutex startup_codes_mutex;  // guards startup_codes only
  // Both used only while holding the Python interpreter lock.
  const std::unique_ptr<zarvel::CallbackRegistry> callbacks;
  const std::unique_ptr<zarvel::ExposedFunctions> exposed;

  static std::atomic<MayaBridgeSingleton*> the_instance;
};

#endif  // CEF_ZARVEL_BRIDGE_MAYA_BRIDGE_H_
