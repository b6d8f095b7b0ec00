#include "bridge/client_handler.h"

#include <cstdint>
#include <memory>
#include <string>

#include <QThread>

#include "app/common/process_messages.h"
#include "app/renderer/v8_function_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_menu_model.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"
#include "include/cef_values.h"
#include "include/wrapper/cef_helpers.h"

namespace {

// Exact, case-sensitive, byte for byte, lengths included.
bool IsMessage(const std::string& name, const char* expected) {
  return name == expected;
}

// The page's text up to its first NUL, as Qt text.
QString TextBeforeNul(const CefString& text) {
  const std::string utf8 = text.ToString();
  return QString::fromUtf8(utf8.c_str());
}

// Second check after the renderer's: the request must come from a view
// whose main frame shows one of the system's own pages.
bool ComesFromClientPage(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return false;
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  return main_frame && zarvel::HasClientScheme(main_frame->GetURL());
}

// Owns an emitter until it runs on the runtime's UI thread. A runtime that
// no longer runs tasks drops the task unrun (or refuses it), and the emitter
// goes with it on the dropping thread: the UI thread then runs none of our
// code, the handler that emitted is gone, and nothing is ever posted to an
// emitter, so no thread can be using it; leaking it instead would keep its
// connections to the singleton for the rest of the process.
class DeleteSignalsTask : public CefTask {
 public:
  explicit DeleteSignalsTask(MayaBridgeSignals* emitter) : emitter_(emitter) {}
  void Execute() override { emitter_.reset(); }

 private:
  std::unique_ptr<MayaBridgeSignals> emitter_;
  IMPLEMENT_REFCOUNTING(DeleteSignalsTask);
  DISALLOW_COPY_AND_ASSIGN(DeleteSignalsTask);
};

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
    CefPostTask(TID_UI, new DeleteSignalsTask(bridge_signals));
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
  const std::string name = message->GetName().ToString();
  const bool mel = IsMessage(name, zarvel::kExecuteMayaMelMessage);
  const bool python = IsMessage(name, zarvel::kExecuteMayaPythonMessage);
  const bool callback =
      IsMessage(name, zarvel::kExecuteCallPythonCallbackMessage);
  if (!mel && !python && !callback)
    return false;

  if (!ComesFromClientPage(browser))
    return true;
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (!args)
    return true;

  if (mel || python) {
    if (args->GetSize() < 1 || args->GetType(0) != VTYPE_STRING)
      return true;
    const QString text = TextBeforeNul(args->GetString(0));
    if (mel)
      Q_EMIT bridge_signals->execute_maya_mel(text);
    else
      Q_EMIT bridge_signals->execute_maya_python(text);
    return true;
  }

  if (args->GetSize() < 2 || args->GetType(0) != VTYPE_INT ||
      args->GetType(1) != VTYPE_LIST) {
    return true;
  }
  CefRefPtr<CefListValue> call_args = args->GetList(1);
  // A deep copy: the message and its list may go once this returns, while
  // the main thread reads the arguments later.
  CefRefPtr<CefListValue> copy = call_args ? call_args->Copy() : nullptr;
  if (!copy)
    return true;
  const int callback_id = args->GetInt(0);
  Q_EMIT bridge_signals->execute_python_callback(callback_id,
                                                 CefListValueWrapper(copy));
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
