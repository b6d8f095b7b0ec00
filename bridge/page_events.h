// A view's page events (main-frame loads, console messages) on their way from
// the runtime's UI thread to the Python handlers the host set, on the host's
// main thread.
#ifndef CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_
#define CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_

#include <QMetaType>
#include <QObject>

#include <string>

#include "include/base/cef_ref_counted.h"

// Python's object type, declared exactly as Python.h declares it.
struct _object;
typedef struct _object PyObject;

namespace zarvel {

class PageEventTarget;

enum class PageEventKind {
  kLoadStart,
  kLoadEnd,
  kLoadError,
  kConsole,
  kClosed
};

// One event; copies share the target.
struct PageEvent {
  PageEvent();
  PageEvent(const PageEvent& other);
  PageEvent& operator=(const PageEvent& other);
  ~PageEvent();

  scoped_refptr<PageEventTarget> target;
  PageEventKind kind;
  std::string text;    // the URL, or the console message (UTF-8)
  std::string source;  // console: the script's URL
  std::string level;   // console: debug, log, info, warning or error
  int number;          // HTTP status, error code, or console line
};

// The Python handlers of one view. Shared by the view's Python object, its
// client handler and the events in flight; every member is read and written
// only while holding the interpreter lock.
class PageEventTarget : public base::RefCountedThreadSafe<PageEventTarget> {
 public:
  PageEventTarget();

  // Keep `handler` (a new reference) in place of the previous one, which is
  // released; None or null removes it. Ignored once the view closed: nothing
  // would ever call or release it. The caller holds the interpreter lock.
  void SetLoadHandler(PyObject* handler);
  void SetConsoleHandler(PyObject* handler);

  // Host's main thread: calls the handler for `event`; a console message
  // with no handler goes to the logger "cef_zarvel.page". An exception is
  // printed with its traceback and cleared. kClosed releases both handlers.
  void Deliver(const PageEvent& event);

 private:
  friend class base::RefCountedThreadSafe<PageEventTarget>;
  // Releases what is still held when on the host's main thread; elsewhere
  // the references are left (taking the interpreter lock on a runtime
  // thread could deadlock with a host thread waiting for that thread).
  ~PageEventTarget();

  void Replace(PyObject** slot, PyObject* handler);

  PyObject* load_handler_;
  PyObject* console_handler_;
  bool closed_;

  DISALLOW_COPY_AND_ASSIGN(PageEventTarget);
};

// Queues `event` to the host's main thread; any thread. False when there is
// no relay (the runtime was never initialised) or no target.
bool PostPageEvent(const PageEvent& event);

// The receiving end on the host's main thread: one per process, made with
// the bridge singleton by Initialize and never destroyed.
class PageEventRelay : public QObject {
  Q_OBJECT

 public:
  // Creates the relay on first use, belonging to the bridge singleton's
  // thread. Null when called first on a runtime thread.
  static PageEventRelay* instance();
  // The relay if it exists; never creates it.
  static PageEventRelay* existing();

 public Q_SLOTS:
  void deliver(zarvel::PageEvent event);

 private:
  PageEventRelay();
  Q_DISABLE_COPY(PageEventRelay)
};

}  // namespace zarvel

Q_DECLARE_METATYPE(zarvel::PageEvent)

#endif  // CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_
