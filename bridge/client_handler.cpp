#include "bridge/client_handler.h"

#include <cstdint>
#include <memory>
#include <string>

#include <QThread>

#include "app/common/bridge_protocol.h"
#include "app/common/function_task.h"
#include "bridge/bridge_calls.h"
#include "bridge/invoke_bridge.h"
#include "bridge/maya_bridge.h"
#include "include/cef_menu_model.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace {

// Second check after the renderer's: the request must come from a view
// whose main frame shows a page of a privileged route.
bool ComesFromPrivilegedPage(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return false;
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  return main_frame &&
         zarvel::IsPrivilegedPage(main_frame->GetURL().ToString());
}

}  // namespace

CefZarvelClientHandler::CefZarvelClientHandler()
    : bridge_signals(new MayaBridgeSignals()),
      made_on_ui_thread_(CefCurrentlyOn(TID_UI)) {}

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
    zarvel::PostFunction(TID_UI,
                         [emitter = std::shared_ptr<MayaBridgeSignals>(
                              bridge_signals)]() mutable { emitter.reset(); });
  } else {
    bridge_signals->deleteLater();
  }
}

CefRefPtr<CefContextMenuHandler>
CefZarvelClientHandler::GetContextMenuHandler() {
  return this;
}

CefRefPtr<CefLifeSpanHandler> CefZarvelClientHandler::GetLifeSpanHandler() {
  return this;
}

CefRefPtr<CefLoadHandler> CefZarvelClientHandler::GetLoadHandler() {
  return this;
}

bool CefZarvelClientHandler::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefProcessId /*source_process*/,
    CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_UI_THREAD();
  if (!message)
    return false;
  // maya.invoke, the answered call: its own gate (the asking frame) and
  // its own signal.
  if (message->GetName().ToString() == zarvel::kInvokeCall.message) {
    zarvel::EmitInvoke(bridge_signals, browser, message->GetArgumentList());
    return true;
  }
  const zarvel::BridgeCall* call =
      zarvel::FindBridgeCallByMessage(message->GetName().ToString());
  if (!call)
    return false;
  // A bridge message is always taken, even when it is dropped here.
  if (ComesFromPrivilegedPage(browser))
    zarvel::EmitBridgeCall(bridge_signals, *call, message->GetArgumentList());
  return true;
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

void CefZarvelClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return;
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  if (singleton)
    singleton->remove_startup_code(
        static_cast<uint32_t>(browser->GetIdentifier()));
}

void CefZarvelClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> /*frame*/,
                                         TransitionType /*transition_type*/) {
  CEF_REQUIRE_UI_THREAD();
  if (!browser)
    return;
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
