// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/page_calls.h"

#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThread>

#include "app/common/bridge_protocol.h"
#include "bridge/frame_documents.h"
#include "bridge/host_actions.h"
#include "bridge/host_inbox.h"
#include "bridge/invoke_bridge.h"
#include "bridge/maya_bridge.h"
#include "bridge/view_functions.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace zarvel {

namespace {

// Maps the table's interpreter column to the inbox's own setting, for queued rows and for relayed
// signals alike. A value other than kNeeded gives kNothing.
HostInbox::Needs NeedsOf(BridgeInterpreter interpreter) {
  return interpreter == BridgeInterpreter::kNeeded ? HostInbox::Needs::kPython
                                                   : HostInbox::Needs::kNothing;
}

// Second check after the renderer's: the view's main frame shows a page of
// a privileged route. Runtime UI thread only: the URL last found
// privileged is kept, as a view's calls keep coming from the same URL and
// comparing it costs less than converting and parsing it each time.
bool ComesFromPrivilegedPage(CefRefPtr<CefBrowser> browser) {
  if (!browser)
    return false;
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  if (!main_frame)
    return false;
  static CefString* const known = new CefString();
  const CefString url = main_frame->GetURL();
  if (!known->empty() && url == *known)
    return true;
  if (!IsPrivilegedPage(url.ToString()))
    return false;
  *known = url;
  return true;
}

// --- kMaya rows: announced as the view's signal --------------------------

// The page's text up to its first NUL.
void Emit(MayaBridgeSignals* view,
          void (MayaBridgeSignals::*signal)(QString),
          const TextCall& call) {
  // The named copy keeps the bytes alive while c_str() is read. Without a length, fromUtf8 stops
  // at the first NUL: "ab", NUL, "cd" arrives as "ab".
  const std::string utf8 = call.text.ToString();
  Q_EMIT(view->*signal)(QString::fromUtf8(utf8.c_str()));
}

void Emit(MayaBridgeSignals* view,
          void (MayaBridgeSignals::*signal)(int, CefListValueWrapper),
          const CallbackCall& call) {
  // The wrapper shares the decoded list, so its elements are not copied here.
  Q_EMIT(view->*signal)(call.callback_id,
                        CefListValueWrapper(call.arguments));
}

// A signal whose parameters do not fit the row's shape has no Emit and
// does not compile.
template <typename Shape, typename Signal>
void Announce(MayaBridgeSignals* view,
              Signal signal,
              CefRefPtr<CefBrowser> browser,
              CefRefPtr<CefListValue> list) {
  Shape call;
  // A call that fails one of these tests is dropped without an answer; ReceivePageCall still
  // reports the message as handled.
  if (!view || !Decode(list, &call) || !ComesFromPrivilegedPage(browser))
    return;
  Emit(view, signal, call);
}

// --- other rows: their host action, queued --------------------------------

// The frame that speaks for a call: the one the message names, or the main
// frame.
int64 SpeakingFrame(CefRefPtr<CefBrowser> browser, const InvokeCall& call) {
  // Not looked up here: Admit resolves the identifier and refuses the call when the browser has no
  // such frame.
  return call.frame_id;
}

// Chosen for shapes other than InvokeCall, because overload resolution prefers the plain function
// above when both match equally.
template <typename Shape>
int64 SpeakingFrame(CefRefPtr<CefBrowser> browser, const Shape&) {
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  return main_frame ? main_frame->GetIdentifier() : 0;
}

// Whether the call may reach the host; a shape whose caller waits for an
// answer has its own overload, which answers a refusal (invoke_bridge.h).
template <typename Shape>
bool Admit(const PageCall<Shape>& call) {
  // For PageCall<InvokeCall> the non-template Admit wins over this template, so only that shape
  // gets a refusal sent back.
  return ComesFromPrivilegedPage(call.browser);
}

// Builds the whole PageCall on the runtime's UI thread, then hands it to the host's main thread;
// nothing is posted unless decoding and admission succeed.
template <typename Shape>
void Queue(BridgeInterpreter interpreter,
           void (*action)(const PageCall<Shape>&),
           CefRefPtr<CefBrowser> browser,
           CefRefPtr<CefListValue> list,
           const scoped_refptr<ViewFunctions>& view_functions) {
  PageCall<Shape> call;
  if (!browser || !Decode(list, &call.arguments))
    return;
  call.browser = browser;
  // Must be set before Admit, which finds the asking frame of an invoke call by this identifier.
  call.frame_id = SpeakingFrame(browser, call.arguments);
  if (!Admit(call))
    return;
  // Recorded on receipt, not when the action runs: the frame may have moved on to another document
  // while the call waited in the queue.
  call.document =
      FrameDocuments::Get().Current(browser->GetIdentifier(), call.frame_id);
  call.view_functions = view_functions;
  // Null when the singleton does not exist yet, since instance() refuses to create it on the
  // runtime's UI thread.
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  if (!bridge)
    return;
  // Both are captured by value, as the locals are gone by the time the host's thread runs the
  // action.
  bridge->inbox().Post([call, action]() { action(call); },
                       NeedsOf(interpreter));
}

// Relays |signal| of |sender| to |slot| of |receiver| as Qt::AutoConnection
// would, but queued through the receiver's inbox.
template <typename... Args>
bool Connect(MayaBridgeSignals* sender,
             void (MayaBridgeSignals::*signal)(Args...),
             MayaBridgeSingleton* receiver,
             void (MayaBridgeSingleton::*slot)(Args...),
             HostInbox::Needs needs,
             std::vector<QMetaObject::Connection>* made) {
  // Direct, so the lambda runs on the emitting thread and can compare it with the receiver's. A
  // queued Qt connection would bypass the inbox and lose the order shared with the other page
  // calls.
  QMetaObject::Connection connection = QObject::connect(
      sender, signal, receiver,
      [receiver, slot, needs](Args... arguments) {
        // On the receiver's own thread the slot has finished before the emit returns; otherwise
        // std::bind stores copies of the arguments until the inbox runs it.
        if (QThread::currentThread() == receiver->thread())
          (receiver->*slot)(arguments...);
        else
          receiver->inbox().Post(std::bind(slot, receiver, arguments...),
                                 needs);
      },
      Qt::DirectConnection);
  if (!connection)
    return false;
  made->push_back(connection);
  return true;
}

}  // namespace

bool ReceivePageCall(MayaBridgeSignals* view,
                     CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefProcessMessage> message,
                     const scoped_refptr<ViewFunctions>& view_functions) {
  CEF_REQUIRE_UI_THREAD();
  if (!message)
    return false;
  const CefString name = message->GetName();
  CefRefPtr<CefListValue> list = message->GetArgumentList();
#define ZARVEL_RECEIVE_kMaya(Shape, interpreter, host_action) \
  Announce<Shape>(view, &MayaBridgeSignals::host_action, browser, list)
#define ZARVEL_RECEIVE_kInvoke(Shape, interpreter, host_action)              \
  Queue<Shape>(BridgeInterpreter::interpreter, &host_actions::host_action, \
               browser, list, view_functions)
#define ZARVEL_RECEIVE_kCalls(Shape, interpreter, host_action) \
  ZARVEL_RECEIVE_kInvoke(Shape, interpreter, host_action)
#define ZARVEL_RECEIVE_ROW(js_name, message_name, Shape, extension, \
                           interpreter, host_action)                \
  if (NameIs(name, message_name)) {                                 \
    ZARVEL_RECEIVE_##extension(Shape, interpreter, host_action);    \
    return true;                                                    \
  }
  ZARVEL_BRIDGE_CALLS(ZARVEL_RECEIVE_ROW)
#undef ZARVEL_RECEIVE_ROW
#undef ZARVEL_RECEIVE_kCalls
#undef ZARVEL_RECEIVE_kInvoke
#undef ZARVEL_RECEIVE_kMaya
  return false;
}

// Without view functions, an invoke call finds only the process-wide ones.
bool ReceivePageCall(MayaBridgeSignals* view,
                     CefRefPtr<CefBrowser> browser,
                     CefRefPtr<CefProcessMessage> message) {
  return ReceivePageCall(view, browser, message, nullptr);
}

// All or nothing: either every kMaya row is relayed or no connection made here remains.
bool ConnectBridgeCalls(MayaBridgeSignals* sender,
                        MayaBridgeSingleton* receiver) {
  if (!sender || !receiver)
    return false;
  std::vector<QMetaObject::Connection> made;
  bool connected = true;
// The && stops at the first failure: if the second row fails, the third is not tried and |made|
// holds one connection to undo.
#define ZARVEL_CONNECT_kMaya(interpreter, host_action)                      \
  connected = connected &&                                                  \
              Connect(sender, &MayaBridgeSignals::host_action, receiver,    \
                      &MayaBridgeSingleton::host_action,                    \
                      NeedsOf(BridgeInterpreter::interpreter), &made);
// Empty because these rows have no signal; ReceivePageCall queues them directly.
#define ZARVEL_CONNECT_kInvoke(interpreter, host_action)
#define ZARVEL_CONNECT_kCalls(interpreter, host_action)
#define ZARVEL_CONNECT_ROW(js_name, message_name, Shape, extension, \
                           interpreter, host_action)                \
  ZARVEL_CONNECT_##extension(interpreter, host_action)
  ZARVEL_BRIDGE_CALLS(ZARVEL_CONNECT_ROW)
#undef ZARVEL_CONNECT_ROW
#undef ZARVEL_CONNECT_kCalls
#undef ZARVEL_CONNECT_kInvoke
#undef ZARVEL_CONNECT_kMaya
  if (!connected) {
    for (size_t i = 0; i < made.size(); ++i)
      QObject::disconnect(made[i]);
  }
  return connected;
}

}  // namespace zarvel
