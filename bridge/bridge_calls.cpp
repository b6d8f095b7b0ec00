#include "bridge/bridge_calls.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QThread>

#include "bridge/host_inbox.h"
#include "bridge/maya_bridge.h"

namespace zarvel {

namespace {

template <BridgeShape shape>
struct HostShape;

template <>
struct HostShape<BridgeShape::kText> {
  typedef void (MayaBridgeSignals::*Signal)(QString);
  typedef void (MayaBridgeSingleton::*Slot)(QString);
  // MEL and Python commands: OpenMaya takes the interpreter lock itself.
  static const HostInbox::Needs kNeeds = HostInbox::Needs::kNothing;

  static bool Emit(MayaBridgeSignals* sender,
                   Signal signal,
                   CefRefPtr<CefListValue> arguments) {
    if (arguments->GetSize() < 1 || arguments->GetType(0) != VTYPE_STRING)
      return false;
    // The page's text up to its first NUL.
    const std::string utf8 = arguments->GetString(0).ToString();
    Q_EMIT(sender->*signal)(QString::fromUtf8(utf8.c_str()));
    return true;
  }
};

template <>
struct HostShape<BridgeShape::kCallbackIdAndArray> {
  typedef void (MayaBridgeSignals::*Signal)(int, CefListValueWrapper);
  typedef void (MayaBridgeSingleton::*Slot)(int, CefListValueWrapper);
  static const HostInbox::Needs kNeeds = HostInbox::Needs::kPython;

  static bool Emit(MayaBridgeSignals* sender,
                   Signal signal,
                   CefRefPtr<CefListValue> arguments) {
    if (arguments->GetSize() < 2 || arguments->GetType(0) != VTYPE_INT ||
        arguments->GetType(1) != VTYPE_LIST) {
      return false;
    }
    CefRefPtr<CefListValue> call_arguments = arguments->GetList(1);
    // A deep copy: the message and its list may go once the client handler
    // returns, while the main thread reads the arguments later.
    CefRefPtr<CefListValue> copy =
        call_arguments ? call_arguments->Copy() : nullptr;
    if (!copy)
      return false;
    Q_EMIT(sender->*signal)(arguments->GetInt(0), CefListValueWrapper(copy));
    return true;
  }
};

// Relays |signal| of |sender| to |slot| of |receiver| as Qt::AutoConnection
// would, but queued through the receiver's inbox: the relay runs on the
// emitting thread; there it calls the slot at once when that is the
// receiver's thread, and otherwise queues the call with copies of its
// arguments.
template <typename... Args>
bool Connect(MayaBridgeSignals* sender,
             void (MayaBridgeSignals::*signal)(Args...),
             MayaBridgeSingleton* receiver,
             void (MayaBridgeSingleton::*slot)(Args...),
             HostInbox::Needs needs,
             std::vector<QMetaObject::Connection>* made) {
  QMetaObject::Connection connection = QObject::connect(
      sender, signal, receiver,
      [receiver, slot, needs](Args... arguments) {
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

bool ConnectBridgeCalls(MayaBridgeSignals* sender,
                        MayaBridgeSingleton* receiver) {
  if (!sender || !receiver)
    return false;
  std::vector<QMetaObject::Connection> made;
  bool connected = true;
#define ZARVEL_CONNECT_ROW(js_name, message_name, shape, host_action)     \
  connected = connected &&                                                \
              Connect(sender,                                              \
                      static_cast<HostShape<BridgeShape::shape>::Signal>(  \
                          &MayaBridgeSignals::host_action),                \
                      receiver,                                            \
                      static_cast<HostShape<BridgeShape::shape>::Slot>(    \
                          &MayaBridgeSingleton::host_action),              \
                      HostShape<BridgeShape::shape>::kNeeds, &made);
  ZARVEL_BRIDGE_CALLS(ZARVEL_CONNECT_ROW)
#undef ZARVEL_CONNECT_ROW
  // The answered calls: one request object each (invoke_bridge.h).
#define ZARVEL_CONNECT_ANSWERED_ROW(js_name, message_name, shape, host_action) \
  connected = connected && Connect(sender, &MayaBridgeSignals::host_action,  \
                                   receiver,                                 \
                                   &MayaBridgeSingleton::host_action,        \
                                   HostInbox::Needs::kPython, &made);
  ZARVEL_BRIDGE_ANSWERED_CALLS(ZARVEL_CONNECT_ANSWERED_ROW)
#undef ZARVEL_CONNECT_ANSWERED_ROW
  if (!connected) {
    for (size_t i = 0; i < made.size(); ++i)
      QObject::disconnect(made[i]);
  }
  return connected;
}

bool EmitBridgeCall(MayaBridgeSignals* sender,
                    const BridgeCall& call,
                    CefRefPtr<CefListValue> arguments) {
  if (!sender || !arguments)
    return false;
#define ZARVEL_EMIT_ROW(js_name, message_name, shape, host_action) \
  if (std::strcmp(call.message, message_name) == 0) {              \
    return HostShape<BridgeShape::shape>::Emit(                    \
        sender, &MayaBridgeSignals::host_action, arguments);       \
  }
  ZARVEL_BRIDGE_CALLS(ZARVEL_EMIT_ROW)
#undef ZARVEL_EMIT_ROW
  return false;
}

}  // namespace zarvel
