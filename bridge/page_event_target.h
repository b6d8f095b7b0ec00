// The Python subscribers to one view's page events: its load, console,
// title and developer-tools handlers.
#ifndef CEF_ZARVEL_BRIDGE_PAGE_EVENT_TARGET_H_
#define CEF_ZARVEL_BRIDGE_PAGE_EVENT_TARGET_H_

#include <memory>

#include "bridge/page_events.h"
#include "include/base/cef_macros.h"
#include "include/base/cef_ref_counted.h"

// Python's object type, declared exactly as Python.h declares it.
struct _object;
typedef struct _object PyObject;

namespace zarvel {

// Shared by the view's Python object, its client handler and the events in
// flight, so its last reference may go on any thread. The handlers are
// read and written only while holding the interpreter lock.
class PageEventTarget : public base::RefCountedThreadSafe<PageEventTarget> {
 public:
  PageEventTarget();

  // Keep `handler` (a new reference) in place of the previous one, which is
  // released; None or null removes it. Ignored once the view closed: nothing
  // would ever call or release it. The caller holds the interpreter lock.
  void SetLoadHandler(PyObject* handler);
  void SetConsoleHandler(PyObject* handler);
  void SetTitleHandler(PyObject* handler);
  void SetDevToolsHandler(PyObject* handler);

  // Host's main thread: calls the handler for `event` with (kind, url,
  // code), (level, message, source, line), (title,) or (open,); a console
  // message with no handler goes to the logger "cef_zarvel.page". An
  // exception is printed with its traceback and cleared. kClosed releases
  // every handler.
  void Deliver(const PageEvent& event);

 private:
  friend class base::RefCountedThreadSafe<PageEventTarget>;
  struct Handlers;

  // Releases the handlers on the host's main thread (host_release.h).
  ~PageEventTarget();

  std::unique_ptr<Handlers> handlers_;
  bool closed_;

  DISALLOW_COPY_AND_ASSIGN(PageEventTarget);
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PAGE_EVENT_TARGET_H_
