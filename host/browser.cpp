// Python's include order rule: the interpreter's headers before any other.
#include "bridge/python_compat.h"

#include "host/browser.h"

#include <functional>
#include <utility>

#include "bridge/client_handler.h"
#include "bridge/invoke_bridge.h"
#include "bridge/maya_bridge.h"
#include "bridge/page_calls.h"
#include "bridge/page_event_target.h"
#include "bridge/view_functions.h"
#include "common/function_task.h"
#include "common/host_thread.h"
#include "host/native_window.h"
#include "host/spare_view.h"
#include "include/wrapper/cef_helpers.h"

namespace zarvel {
namespace host {

namespace {

RuntimePhase runtime_phase = RuntimePhase::kNotStarted;

// False when the runtime takes no tasks (not started or shut down).
bool PostToUiThread(std::function<void()> work) {
  return zarvel::PostFunction(TID_UI, std::move(work));
}

CefWindowHandle ViewWindow(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  return host ? host->GetWindowHandle() : kNoWindow;
}

// False when the view's calls cannot reach the host: then none of them is
// connected (never some), the view still shows its page, and each of its
// maya calls is emitted to no one.
bool ConnectToSingleton(MayaBridgeSignals* sender) {
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  // Initialize made it on the host's thread; this thread may not.
  if (!singleton)
    return false;
  return zarvel::ConnectBridgeCalls(sender, singleton);
}

// On the UI thread: the view as a child filling the parent's client area.
void CreateOnUiThread(scoped_refptr<BrowserState> state,
                      scoped_refptr<PageEventTarget> page_events,
                      scoped_refptr<ViewFunctions> view_functions,
                      int parent_window,
                      const std::string& url) {
  CEF_REQUIRE_UI_THREAD();
  CefBrowserSettings settings;
  const CefWindowHandle parent = WidenWindowHandle(parent_window);
  RECT rect = {0, 0, 0, 0};
  // A parent whose client area cannot be read gets a 0x0 view.
  if (!GetClientRect(parent, &rect)) {
    RECT empty = {0, 0, 0, 0};
    rect = empty;
  }
  // One creation task per object: a second would orphan the first view.
  ZARVEL_DCHECK(!state->browser());
  CefRefPtr<CefBrowser> browser =
      TakeSpareView(parent, rect, page_events, view_functions, url);
  if (!browser) {
    CefWindowInfo window_info;
    SetAsChildView(window_info, parent, rect);
    CefRefPtr<CefZarvelClientHandler> handler =
        NewViewHandler(page_events, view_functions);
    browser = CefBrowserHost::CreateBrowserSync(
        window_info, handler.get(), CefString(url), settings, nullptr);
  }
  state->set_browser(browser);
  if (browser)
    ReplaceSpareSoon();
}

void ResizeView(CefRefPtr<CefBrowser> browser,
                int x,
                int y,
                int width,
                int height) {
  SetWindowPos(ViewWindow(browser), kNoWindow, x, y, width, height,
               SWP_NOZORDER);
}

}  // namespace

CefRefPtr<CefZarvelClientHandler> NewViewHandler(
    scoped_refptr<PageEventTarget> page_events,
    scoped_refptr<ViewFunctions> view_functions) {
  CefRefPtr<CefZarvelClientHandler> handler(
      new CefZarvelClientHandler(page_events, view_functions));
  const bool connected = ConnectToSingleton(handler->bridge_signals);
  static_cast<void>(connected);  // a page without the host is still shown
  return handler;
}

CefZarvelClientHandler* ViewHandler(CefRefPtr<CefBrowserHost> host) {
  // Every view is made with its own handler (NewViewHandler).
  return host ? static_cast<CefZarvelClientHandler*>(host->GetClient().get())
              : nullptr;
}

RuntimePhase GetRuntimePhase() {
  // Unchecked: Initialize reads it before it binds the host's thread.
  return runtime_phase;
}

void SetRuntimePhase(RuntimePhase phase) {
  ZARVEL_DCHECK_HOST_THREAD();
  runtime_phase = phase;
}

CefRefPtr<CefBrowser> BrowserState::browser() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_;
}

void BrowserState::set_browser(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefBrowser> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = browser_;
    browser_ = browser;
  }
  // |previous| is released here, outside the lock.
}

}  // namespace host
}  // namespace zarvel

using zarvel::host::BrowserState;

CefZarvelBrowser::CefZarvelBrowser()
    : state_(new BrowserState()),
      parent_window_(0),
      page_events_(new zarvel::PageEventTarget()),
      view_functions_(new zarvel::ViewFunctions()) {}

CefZarvelBrowser::~CefZarvelBrowser() {}

CefZarvelBrowser* CefZarvelBrowser::CreateBrowserSync(int parent_window,
                                                      const std::string& url) {
  ZARVEL_DCHECK_HOST_THREAD();
  CefZarvelBrowser* object = new CefZarvelBrowser();
  object->parent_window_ = parent_window;
  scoped_refptr<BrowserState> state = object->state_;
  scoped_refptr<zarvel::PageEventTarget> page_events = object->page_events_;
  scoped_refptr<zarvel::ViewFunctions> view_functions =
      object->view_functions_;
  zarvel::host::PostToUiThread([state, page_events, view_functions,
                                parent_window, url]() {
    zarvel::host::CreateOnUiThread(state, page_events, view_functions,
                                   parent_window, url);
  });
  return object;
}

void CefZarvelBrowser::Resize(int x, int y, int width, int height) {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (browser) {
    zarvel::host::ResizeView(browser, x, y, width, height);
    return;
  }
  if (CefCurrentlyOn(TID_UI))
    return;
  // Tasks run in posting order, so this finds the view that the creation
  // task made, if any.
  scoped_refptr<BrowserState> state = state_;
  zarvel::host::PostToUiThread([state, x, y, width, height]() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefBrowser> created = state->browser();
    if (created)
      zarvel::host::ResizeView(created, x, y, width, height);
  });
}

void CefZarvelBrowser::Close() {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (!browser)
    return;
  // The view's window belongs to the runtime's UI thread; only the runtime
  // may take it down, and only from there.
  zarvel::host::PostToUiThread([browser]() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    if (host)
      host->CloseBrowser(true);
  });
}

void CefZarvelBrowser::Reload() {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (browser)
    browser->Reload();
}

void CefZarvelBrowser::ExecuteJavascript(const std::string& code) {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (!browser)
    return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame)
    return;
  // Up to the first NUL byte.
  frame->ExecuteJavaScript(CefString(std::string(code.c_str())),
                           frame->GetURL(), 0);
}

namespace zarvel {
namespace host {
namespace {

void ShowDevToolsOf(CefRefPtr<CefBrowser> browser, int parent_window) {
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  if (!host)
    return;
  CefWindowInfo window_info;
  SetAsDevToolsWindow(window_info, WidenWindowHandle(parent_window));
  host->ShowDevTools(window_info, host->GetClient(), CefBrowserSettings(),
                     CefPoint(0, 0));
}

}  // namespace
}  // namespace host
}  // namespace zarvel

namespace zarvel {
namespace host {
namespace {

void DockDevToolsOf(CefRefPtr<CefBrowser> browser,
                    int parent_window,
                    const RECT& rect) {
  CEF_REQUIRE_UI_THREAD();
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  CefZarvelClientHandler* handler = ViewHandler(host);
  if (!handler || handler->docking_devtools())
    return;  // the host docks them again when they have opened
  if (handler->has_devtools()) {
    if (handler->devtools_docked()) {
      SetWindowPos(handler->devtools_window(), kNoWindow, rect.left, rect.top,
                   rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER);
    }
    return;
  }
  CefWindowInfo window_info;
  SetAsChildView(window_info, WidenWindowHandle(parent_window), rect);
  handler->ExpectDockedDevTools();
  host->ShowDevTools(window_info, host->GetClient(), CefBrowserSettings(),
                     CefPoint(0, 0));
}

}  // namespace
}  // namespace host
}  // namespace zarvel

void CefZarvelBrowser::DockDevTools(int x, int y, int width, int height) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (!state_->browser())
    return;
  const RECT rect = {x, y, x + width, y + height};
  const int parent_window = parent_window_;
  scoped_refptr<BrowserState> state = state_;
  zarvel::host::PostToUiThread([state, parent_window, rect]() {
    if (CefRefPtr<CefBrowser> browser = state->browser())
      zarvel::host::DockDevToolsOf(browser, parent_window, rect);
  });
}

void CefZarvelBrowser::CloseDevTools() {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  if (host)
    host->CloseDevTools();
}

void CefZarvelBrowser::ShowDevTools(int parent_window) {
  ZARVEL_DCHECK_HOST_THREAD();
  // Like Close and Reload, nothing before the creation task has run.
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (browser)
    zarvel::host::ShowDevToolsOf(browser, parent_window);
}

// Registration and removal both take effect on the UI thread, in the order
// of the calls: the view may exist only once the creation task has run.
void CefZarvelBrowser::RegisterStartupCode(const std::string& code) {
  ZARVEL_DCHECK_HOST_THREAD();
  scoped_refptr<BrowserState> state = state_;
  zarvel::host::PostToUiThread([state, code]() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefBrowser> browser = state->browser();
    MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
    if (!browser || !singleton)
      return;
    singleton->set_startup_code(static_cast<uint32_t>(browser->GetIdentifier()),
                                code);
  });
}

void CefZarvelBrowser::UnregisterStartupCode() {
  ZARVEL_DCHECK_HOST_THREAD();
  scoped_refptr<BrowserState> state = state_;
  auto remove = [state]() {
    CefRefPtr<CefBrowser> browser = state->browser();
    MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
    if (!browser || !singleton)
      return;
    singleton->remove_startup_code(
        static_cast<uint32_t>(browser->GetIdentifier()));
  };
  // A runtime that takes no tasks runs no registration either: nothing can
  // come after this removal, so it runs here instead.
  if (!zarvel::host::PostToUiThread([remove]() {
        CEF_REQUIRE_UI_THREAD();
        remove();
      }))
    remove();
}

void CefZarvelBrowser::LoadURL(const std::string& url) {
  ZARVEL_DCHECK_HOST_THREAD();
  scoped_refptr<BrowserState> state = state_;
  const std::string target(url.c_str());
  // After the creation task, like every other call that needs the view.
  zarvel::host::PostToUiThread([state, target]() {
    CEF_REQUIRE_UI_THREAD();
    CefRefPtr<CefBrowser> browser = state->browser();
    CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
    if (frame)
      frame->LoadURL(CefString(target));
  });
}

void CefZarvelBrowser::SetLoadHandler(PyObject* handler) {
  ZARVEL_DCHECK_HOST_THREAD();
  page_events_->SetLoadHandler(handler);
}

void CefZarvelBrowser::SetConsoleHandler(PyObject* handler) {
  ZARVEL_DCHECK_HOST_THREAD();
  page_events_->SetConsoleHandler(handler);
}

void CefZarvelBrowser::SetTitleHandler(PyObject* handler) {
  ZARVEL_DCHECK_HOST_THREAD();
  page_events_->SetTitleHandler(handler);
}

void CefZarvelBrowser::SetDevToolsHandler(PyObject* handler) {
  ZARVEL_DCHECK_HOST_THREAD();
  page_events_->SetDevToolsHandler(handler);
}

void CefZarvelBrowser::Emit(const std::string& event, const std::string& json) {
  ZARVEL_DCHECK_HOST_THREAD();
  CefRefPtr<CefBrowser> browser = state_->browser();
  if (browser) {
    zarvel::SendEvent(browser, event, json);
    return;
  }
  // Tasks run in posting order, so this finds the view that the creation
  // task made, if any.
  scoped_refptr<BrowserState> state = state_;
  zarvel::host::PostToUiThread([state, event, json]() {
    CEF_REQUIRE_UI_THREAD();
    zarvel::SendEvent(state->browser(), event, json);
  });
}

void CefZarvelBrowser::Expose(const std::string& name, PyObject* callable) {
  ZARVEL_DCHECK_HOST_THREAD();
  view_functions_->Expose(name, callable);
}

void CefZarvelBrowser::Unexpose(const std::string& name) {
  ZARVEL_DCHECK_HOST_THREAD();
  view_functions_->Unexpose(name);
}

std::vector<std::string> CefZarvelBrowser::ExposedNames() const {
  ZARVEL_DCHECK_HOST_THREAD();
  return view_functions_->Names();
}
