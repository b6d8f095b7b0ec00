#include "app/common/bridge_protocol.h"

namespace zarvel {

#define ZARVEL_BRIDGE_CALL_ROW(js_name, message_name, shape, host_action) \
  {#js_name, message_name, BridgeShape::shape, #host_action},
#define ZARVEL_BRIDGE_CALL_ROW_VALUE(js_name, message_name, shape, \
                                     host_action)                  \
  { #js_name, message_name, BridgeShape::shape, #host_action }

const BridgeCall kBridgeCalls[] = {ZARVEL_BRIDGE_CALLS(ZARVEL_BRIDGE_CALL_ROW)};

const BridgeCall kInvokeCall =
    ZARVEL_BRIDGE_ANSWERED_CALLS(ZARVEL_BRIDGE_CALL_ROW_VALUE);

const char kInvokeResultMessage[] = "MayaInvokeResult";
const char kEmitMessage[] = "MayaEmit";

#undef ZARVEL_BRIDGE_CALL_ROW
#undef ZARVEL_BRIDGE_CALL_ROW_VALUE

const size_t kBridgeCallCount = sizeof(kBridgeCalls) / sizeof(kBridgeCalls[0]);

const BridgeCall* FindBridgeCallByJsName(const std::string& name) {
  for (size_t i = 0; i < kBridgeCallCount; ++i) {
    if (name == kBridgeCalls[i].js_name)
      return &kBridgeCalls[i];
  }
  return nullptr;
}

const BridgeCall* FindBridgeCallByMessage(const std::string& name) {
  for (size_t i = 0; i < kBridgeCallCount; ++i) {
    if (name == kBridgeCalls[i].message)
      return &kBridgeCalls[i];
  }
  return nullptr;
}

}  // namespace zarvel
