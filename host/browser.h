// The browser object that Python holds for one view, and the runtime's
// lifecycle as the module sees it.
#ifndef CEF_ZARVEL_HOST_BROWSER_H_
#define CEF_ZARVEL_HOST_BROWSER_H_

#include <mutex>
#include <string>
#include <vector>

#include "include/base/cef_ref_counted.h"
#include "include/cef_browser.h"

// Python's object type, declared exactly as Python.h declares it.
struct _object;
typedef struct _object PyObject;

class CefZarvelClientHandler;

namespace zarvel {
class PageEventTarget;
class ViewFunctions;
}

namespace zarvel {
namespace host {

// Whether Initialize has started the runtime and Shutdown has not stopped it
// yet. Read and written on the host's main thread only.
enum class RuntimePhase { kNotStarted, kRunning, kShutDown };
RuntimePhase GetRuntimePhase();
void SetRuntimePhase(RuntimePhase phase);

// What a view's Python object and the tasks posted for it share, so that a
// task still queued when Python frees the object finds valid state.
class BrowserState : public base::RefCountedThreadSafe<BrowserState> {
 public:
  BrowserState() {}

  // The runtime's browser, or null before creation (or after it failed).
  // Written on the runtime's UI thread and read on the main thread: a
  // reader sees either no browser or the complete reference.
  CefRefPtr<CefBrowser> browser() const;
  void set_browser(CefRefPtr<CefBrowser> browser);

 private:
  friend class base::RefCountedThreadSafe<BrowserState>;
  ~BrowserState() {}

  mutable std::mutex mutex_;
  CefRefPtr<CefBrowser> browser_;

  DISALLOW_COPY_AND_ASSIGN(BrowserState);
};

// UI thread: the client of a new view, handing its page events to
// |page_events| and its calls of its own functions to |view_functions|
// (null: none), its calls connected to the page bridge.
CefRefPtr<CefZarvelClientHandler> NewViewHandler(
    scoped_refptr<PageEventTarget> page_events,
    scoped_refptr<ViewFunctions> view_functions);

// The client of a view made by NewViewHandler (null without a host).
CefZarvelClientHandler* ViewHandler(CefRefPtr<CefBrowserHost> host);

}  // namespace host
}  // namespace zarvel

class CefZarvelBrowser {
 public:
  CefZarvelBrowser();
  // Releases this object's share; the view itself stays.
  ~CefZarvelBrowser();

  // Posts the creation of the view as a child of |parent_window| to the
  // runtime's UI thread and returns at once.
  static CefZarvelBrowser* CreateBrowserSync(int parent_window,
                                             const std::string& url);

  void Resize(int x, int y, int width, int height);
  void Close();
  void Reload();
  void ExecuteJavascript(const std::string& code);
  void ShowDevTools(int parent_window);
  void RegisterStartupCode(const std::string& code);
  void UnregisterStartupCode();
  // Sends the event with its payload's JSON text to every frame of the
  // view; queued behind the view's creation when it does not exist yet.
  void Emit(const std::string& event, const std::string& json);

  // Loads |url| (up to its first NUL) in the view's main frame, once the
  // view exists; nothing when it never does.
  void LoadURL(const std::string& url);
  // The view's Python handlers, called on the host's main thread: the load
  // handler with ("start" | "end" | "error", url, HTTP status or error code)
  // for the main frame, the console handler with (level, message, source,
  // line). None removes one. The caller holds the interpreter lock.
  void SetLoadHandler(PyObject* handler);
  void SetConsoleHandler(PyObject* handler);
  // The title handler with (title,) whenever the view's title changes; the
  // developer-tools handler with (True,) when they have opened, (False,)
  // when they have closed, docked or not.
  void SetTitleHandler(PyObject* handler);
  void SetDevToolsHandler(PyObject* handler);

  // Opens the developer tools docked: a child window of the view's parent
  // window at the rectangle (device pixels), beside the view rather than
  // over it; when they are docked already, moves them there. They close
  // with the view. Developer tools open in a window of their own
  // (ShowDevTools) stay there. Nothing before the view exists.
  void DockDevTools(int x, int y, int width, int height);
  // Closes the developer tools, docked or not.
  void CloseDevTools();

  // The view's own functions for maya.invoke, found before the process-wide
  // ones and released when the view closes. The caller holds the
  // interpreter lock.
  void Expose(const std::string& name, PyObject* callable);
  void Unexpose(const std::string& name);
  std::vector<std::string> ExposedNames() const;

  const scoped_refptr<zarvel::host::BrowserState>& StateForTesting() const {
    return state_;
  }

 private:
  scoped_refptr<zarvel::host::BrowserState> state_;
  // The window the view is a child of (docked developer tools too).
  int parent_window_;
  // Shared with the view's client handler, which outlives this object.
  scoped_refptr<zarvel::PageEventTarget> page_events_;
  scoped_refptr<zarvel::ViewFunctions> view_functions_;

  DISALLOW_COPY_AND_ASSIGN(CefZarvelBrowser);
};

#endif  // CEF_ZARVEL_HOST_BROWSER_H_
