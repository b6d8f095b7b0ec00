// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/client_handler.h"

#include <cstdint>
#include <memory>
#include <string>

#include <QThread>

#include "bridge/console_level.h"
#include "bridge/frame_documents.h"
#include "bridge/maya_bridge.h"
#include "bridge/page_calls.h"
#include "bridge/page_event_target.h"
#include "bridge/page_events.h"
#include "bridge/view_functions.h"
#include "common/function_task.h"
#include "include/cef_menu_model.h"
#include "include/cef_process_message.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"
#include "schemes/page_access.h"

namespace {

// Queues one event of the main frame for the view's Python handlers.
void PostMainFrameEvent(const scoped_refptr<zarvel::PageEventTarget>& target,
                        CefRefPtr<CefFrame> frame,
                        zarvel::PageEventKind kind,
                        const std::string& url,
                        int number) {
  if (!frame || !frame->IsMain())
    return;
  zarvel::PageEvent event;
  event.target = target;
  event.kind = kind;
  event.text = url;
  event.number = number;
  zarvel::PostPageEvent(event);
}

// The URL of the document that speaks for |frame|: its own, or, while it
// shows no document or an about: one (a new frame, about:blank,
// about:srcdoc, whose content its parent made), its parent's. Empty when
// nothing does.
std::string DocumentUrlOf(CefRefPtr<CefFrame> frame) {
  for (int depth = 0; frame && depth < 64; ++depth) {
    const std::string url = frame->GetURL().ToString();
    const bool made_by_parent =
        url.empty() || url == "about:blank" || url == "about:srcdoc";
    if (!made_by_parent)
      return url;
    frame = frame->GetParent();
  }
  return std::string();
}

}  // namespace

CefZarvelClientHandler::CefZarvelClientHandler()
    : CefZarvelClientHandler(new zarvel::PageEventTarget()) {}

CefZarvelClientHandler::CefZarvelClientHandler(
    scoped_refptr<zarvel::PageEventTarget> page_events)
    : CefZarvelClientHandler(page_events, nullptr) {}

CefZarvelClientHandler::CefZarvelClientHandler(
    scoped_refptr<zarvel::PageEventTarget> page_events,
    scoped_refptr<zarvel::ViewFunctions> view_functions)
    : bridge_signals(new MayaBridgeSignals()),
      made_on_ui_thread_(CefCurrentlyOn(TID_UI)),
      page_events_(page_events ? page_events
                               : scoped_refptr<zarvel::PageEventTarget>(
                                     new zarvel::PageEventTarget())),
      view_functions_(view_functions) {}

CefZarvelClientHandler::~CefZarvelClientHandler() {
  // A QObject must be deleted on its own thread: Python may free a view's
  // object last, on the host's thread.
  if (bridge_signals->thread() == QThread::currentThread()) {
    delete bridge_signals;
  } else if (made_on_ui_thread_) {
    // The task owns the emitter until it runs on the UI thread. A runtime
    // that no longer runs tasks drops the task unrun (or refuses it), and
    // the emitter goes with it on the dropping thread: the UI thread then
    // runs none of our code, the handler that emitted is gone, and nothing
    // is ever posted to an emitter, so no thread can be using it; leaking
    // it instead would keep its connections to the singleton for the rest
    // of the process.
    // The only owner is the task's function: no reference stays here.
    zarvel::PostFunction(TID_UI, [emitter = std::shared_ptr<MayaBridgeSignals>(
                                      bridge_signals)]() mutable {
      CEF_REQUIRE_UI_THREAD();
      emitter.reset();
    });
  } else {
    bridge_signals->deleteLater();
  }
}

CefRefPtr<CefContextMenuHandler>
CefZarvelClientHandler::GetContextMenuHandler() {
  return this;
}

CefRefPtr<CefDisplayHandler> CefZarvelClientHandler::GetDisplayHandler() {
  return this;
}

CefRefPtr<CefLifeSpanHandler> CefZarvelClientHandler::GetLifeSpanHandler() {
  return this;
}

CefRefPtr<CefLoadHandler> CefZarvelClientHandler::GetLoadHandler() {
  return this;
}

CefRefPtr<CefRequestHandler> CefZarvelClientHandler::GetRequestHandler() {
  return this;
}

bool CefZarvelClientHandler::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefProcessId /*source_process*/,
    CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_UI_THREAD();
  return zarvel::ReceivePageCall(bridge_signals, browser, message,
                                 view_functions_);
}

void CefZarvelClientHandler::OnBeforeContextMenu(
    CefRefPtr<CefBrowser> /*browser*/,
    CefRefPtr<CefFrame> /*frame*/,
    CefRefPtr<CefContextMenuParams> params,
    CefRefPtr<CefMenuModel> model) {
  CEF_REQUIRE_UI_THREAD();
  if (!params || !model)
    return;
  const int page_or_frame = CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME;
  if ((params->GetTypeFlags() & page_or_frame) == 0)
    return;
  model->Clear();
  model->AddItem(kReloadCommandId, "Reload");
}

bool CefZarvelClientHandler::OnContextMenuCommand(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> /*frame*/,
    CefRefPtr<CefContextMenuParams> /*params*/,
    int command_id,
    EventFlags /*event_flags*/) {
  CEF_REQUIRE_UI_THREAD();
  if (command_id != kReloadCommandId)
    return false;
  if (browser)
    browser->Reload();
  return true;
}

bool CefZarvelClientHandler::OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                                              const CefString& message,
                                              const CefString& source,
                                              int line) {
  CEF_REQUIRE_UI_THREAD();
  // The developer tools' own console stays theirs.
  if (!IsTheView(browser))
    return false;
  zarvel::PageEvent event;
  event.target = page_events_;
  event.kind = zarvel::PageEventKind::kConsole;
  event.level = zarvel::ConsoleMessageLevel();
  event.text = message.ToString();
  event.source = source.ToString();
  event.number = line;
  return zarvel::PostPageEvent(event);
}

void CefZarvelClientHandler::OnTitleChange(CefRefPtr<CefBrowser> browser,
                                           const CefString& title) {
  CEF_REQUIRE_UI_THREAD();
  if (!IsTheView(browser))
    return;
  zarvel::PageEvent event;
  event.target = page_events_;
  event.kind = zarvel::PageEventKind::kTitle;
  event.text = title.ToString();
  event.number = 0;
  zarvel::PostPageEvent(event);
}

void CefZarvelClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  if (!browser)
    return;
  // The view comes first; developer tools made later share the handler.
  if (view_browser_id_ == 0) {
    view_browser_id_ = browser->GetIdentifier();
    return;
  }
  devtools_id_ = browser->GetIdentifier();
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  devtools_window_ = host ? host->GetWindowHandle() : kNullWindowHandle;
  devtools_docked_ = docking_devtools_;
  docking_devtools_ = false;
  PostDevToolsEvent(true);
}

void CefZarvelClientHandler::PostDevToolsEvent(bool open) {
  zarvel::PageEvent event;
  event.target = page_events_;
  event.kind = zarvel::PageEventKind::kDevTools;
  event.number = open ? 1 : 0;
  zarvel::PostPageEvent(event);
}

bool CefZarvelClientHandler::IsTheView(CefRefPtr<CefBrowser> browser) const {
  return browser && view_browser_id_ != 0 &&
         browser->GetIdentifier() == view_browser_id_;
}

void CefZarvelClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  if (!browser)
    return;
  zarvel::FrameDocuments::Get().BrowserClosed(browser->GetIdentifier());
  if (devtools_id_ != 0 && browser->GetIdentifier() == devtools_id_) {
    devtools_id_ = 0;
    devtools_window_ = kNullWindowHandle;
    devtools_docked_ = false;
    PostDevToolsEvent(false);
  }
  // The view's developer tools share this handler; only the view's own
  // close releases its handlers, after the events queued before it.
  if (IsTheView(browser)) {
    zarvel::PageEvent closed;
    closed.target = page_events_;
    closed.kind = zarvel::PageEventKind::kClosed;
    zarvel::PostPageEvent(closed);
    // After the calls queued before the close: they may still use them.
    MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
    if (view_functions_ && bridge) {
      scoped_refptr<zarvel::ViewFunctions> functions = view_functions_;
      bridge->inbox().Post([functions]() { functions->Close(); },
                           zarvel::HostInbox::Needs::kPython);
    }
  }
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  if (singleton)
    singleton->remove_startup_code(
        static_cast<uint32_t>(browser->GetIdentifier()));
}

void CefZarvelClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         TransitionType /*transition_type*/) {
  CEF_REQUIRE_UI_THREAD();
  if (!browser)
    return;
  if (frame) {
    zarvel::FrameDocuments::Get().LoadStarted(
        browser->GetIdentifier(), frame->GetIdentifier(), frame->IsMain());
  }
  if (IsTheView(browser) && frame && frame->IsMain() && skipping_blank_) {
    if (IsBlank(frame))
      return;  // the blank page it was kept on, still loading when taken
    skipping_blank_ = false;
  }
  if (IsTheView(browser)) {
    PostMainFrameEvent(page_events_, frame, zarvel::PageEventKind::kLoadStart,
                       frame ? frame->GetURL().ToString() : std::string(), 0);
  }
  std::string code;
  const uint32_t browser_id = static_cast<uint32_t>(browser->GetIdentifier());
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  if (!singleton || !singleton->get_startup_code(browser_id, code))
    return;
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  if (!main_frame)
    return;
  main_frame->ExecuteJavaScript(CefString(code), main_frame->GetURL(), 0);
}

void CefZarvelClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       int httpStatusCode) {
  CEF_REQUIRE_UI_THREAD();
  if (skipping_blank_ && IsBlank(frame))
    return;
  if (IsTheView(browser)) {
    PostMainFrameEvent(page_events_, frame, zarvel::PageEventKind::kLoadEnd,
                       frame ? frame->GetURL().ToString() : std::string(),
                       httpStatusCode);
  }
}

void CefZarvelClientHandler::Adopt(
    scoped_refptr<zarvel::PageEventTarget> page_events,
    scoped_refptr<zarvel::ViewFunctions> view_functions,
    bool skip_blank) {
  CEF_REQUIRE_UI_THREAD();
  if (page_events)
    page_events_ = page_events;
  view_functions_ = view_functions;
  skipping_blank_ = skip_blank;
}

bool CefZarvelClientHandler::IsBlank(CefRefPtr<CefFrame> frame) {
  return frame && frame->IsMain() && frame->GetURL() == "about:blank";
}

void CefZarvelClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         ErrorCode errorCode,
                                         const CefString& /*errorText*/,
                                         const CefString& failedUrl) {
  CEF_REQUIRE_UI_THREAD();
  if (skipping_blank_ && IsBlank(frame))
    return;
  if (IsTheView(browser)) {
    PostMainFrameEvent(page_events_, frame, zarvel::PageEventKind::kLoadError,
                       failedUrl.ToString(), static_cast<int>(errorCode));
  }
}

bool CefZarvelClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request,
                                            bool is_redirect) {
  CEF_REQUIRE_UI_THREAD();
  if (!request)
    return true;
  // Only the host's own loads come as TT_EXPLICIT; a page's navigations
  // are links, form posts, sub-frame loads or reloads, and back/forward
  // keeps the type of the entry it returns to.
  const unsigned transition =
      static_cast<unsigned>(request->GetTransitionType());
  const bool host_initiated = (transition & TT_SOURCE_MASK) == TT_EXPLICIT &&
                              (transition & TT_FORWARD_BACK_FLAG) == 0;
  return !zarvel::MayNavigate(DocumentUrlOf(frame),
                              request->GetURL().ToString(), host_initiated,
                              is_redirect);
}

CefRequestHandler::ReturnValue CefZarvelClientHandler::OnBeforeResourceLoad(
    CefRefPtr<CefBrowser> /*browser*/,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefRequestCallback> /*callback*/) {
  CEF_REQUIRE_IO_THREAD();
  if (!request)
    return RV_CANCEL;
  const CefRequest::ResourceType type = request->GetResourceType();
  if (type == RT_MAIN_FRAME || type == RT_SUB_FRAME)
    return RV_CONTINUE;
  return zarvel::MayLoadSubresource(DocumentUrlOf(frame),
                                    request->GetURL().ToString())
             ? RV_CONTINUE
             : RV_CANCEL;
}
