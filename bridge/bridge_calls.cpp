#include "bridge/bridge_calls.h"

#include <cstring>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "bridge/maya_bridge.h"

namespace zarvel {

namespace {

template <BridgeShape shape>
struct HostShape;

template <>
struct HostShape<BridgeShape::kText> {
  typedef void (MayaBridgeSignals::*Signal)(QString);
  typedef void (MayaBridgeSingleton::*Slot)(QString);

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

template <BridgeShape shape>
bool Connect(MayaBridgeSignals* sender,
             typename HostShape<shape>::Signal signal,
             MayaBridgeSingleton* receiver,
             typename HostShape<shape>::Slot slot,
             std::vector<QMetaObject::Connection>* made) {
  QMetaObject::Connection connection =
      QObject::connect(sender, signal, receiver, slot, Qt::AutoConnection);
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
  connected =                                                             \
      connected && Connect<BridgeShape::shape>(                           \
                       sender, &MayaBridgeSignals::host_action, receiver, \
                       &MayaBridgeSingleton::host_action, &made);
  ZARVEL_BRIDGE_CALLS(ZARVEL_CONNECT_ROW)
#undef ZARVEL_CONNECT_ROW
  // The answered calls: one request object each (invoke_bridge.h).
#define ZARVEL_CONNECT_ANSWERED_ROW(js_name, message_name, shape, host_action) \
  if (connected) {                                                             \
    QMetaObject::Connection connection = QObject::connect(                     \
        sender, &MayaBridgeSignals::host_action, receiver,                     \
        &MayaBridgeSingleton::host_action, Qt::AutoConnection);                \
    connected = static_cast<bool>(connection);                                 \
    if (connected)                                                             \
      made.push_back(connection);                                              \
  }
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
