#include "app/common/bridge_protocol.h"

namespace zarvel {

namespace {

// The size is tested first, so GetType is asked only about an index that exists. The type must
// match exactly: an integer where a double belongs is refused.
bool Has(CefRefPtr<CefListValue> list, size_t index, CefValueType type) {
  return list->GetSize() > index && list->GetType(index) == type;
}

}  // namespace

void Encode(const TextCall& call, CefRefPtr<CefListValue> list) {
  list->SetString(0, call.text);
}

bool Decode(CefRefPtr<CefListValue> list, TextCall* call) {
  if (!list || !Has(list, 0, VTYPE_STRING))
    return false;
  call->text = list->GetString(0);
  return true;
}

void Encode(const CallbackCall& call, CefRefPtr<CefListValue> list) {
  list->SetInt(0, call.callback_id);
  // Index 1 must hold a list even for a call without arguments, or Decode would refuse the
  // message.
  list->SetList(1, call.arguments ? call.arguments : CefListValue::Create());
}

bool Decode(CefRefPtr<CefListValue> list, CallbackCall* call) {
  if (!list || !Has(list, 0, VTYPE_INT) || !Has(list, 1, VTYPE_LIST))
    return false;
  CefRefPtr<CefListValue> arguments = list->GetList(1);
  call->arguments = arguments ? arguments->Copy() : nullptr;
  if (!call->arguments)
    return false;
  call->callback_id = list->GetInt(0);
  return true;
}

void Encode(const InvokeCall& call, CefRefPtr<CefListValue> list) {
  list->SetInt(0, call.request_id);
  list->SetString(1, call.name);
  list->SetString(2, call.json);
  // A 32-bit integer could not carry an id such as 4294967297 (2^32 + 1); as a double it comes
  // back exact.
  list->SetDouble(3, static_cast<double>(call.frame_id));
}

bool Decode(CefRefPtr<CefListValue> list, InvokeCall* call) {
  if (!list || !Has(list, 0, VTYPE_INT) || !Has(list, 1, VTYPE_STRING) ||
      !Has(list, 2, VTYPE_STRING) || !Has(list, 3, VTYPE_DOUBLE)) {
    return false;
  }
  call->request_id = list->GetInt(0);
  call->name = list->GetString(1).ToString();
  call->json = list->GetString(2).ToString();
  call->frame_id = static_cast<int64>(list->GetDouble(3));
  return true;
}

void Encode(const InvokeAnswer& answer, CefRefPtr<CefListValue> list) {
  list->SetInt(0, answer.request_id);
  list->SetDouble(1, static_cast<double>(answer.frame_id));
  list->SetBool(2, answer.ok);
  list->SetString(3, answer.text);
  // Written for a result too: an empty string still makes index 4 a string, which Decode requires.
  list->SetString(4, answer.error_name);
}

bool Decode(CefRefPtr<CefListValue> list, InvokeAnswer* answer) {
  if (!list || !Has(list, 0, VTYPE_INT) || !Has(list, 1, VTYPE_DOUBLE) ||
      !Has(list, 2, VTYPE_BOOL) || !Has(list, 3, VTYPE_STRING) ||
      !Has(list, 4, VTYPE_STRING)) {
    return false;
  }
  answer->request_id = list->GetInt(0);
  answer->frame_id = static_cast<int64>(list->GetDouble(1));
  answer->ok = list->GetBool(2);
  answer->text = list->GetString(3).ToString();
  answer->error_name = list->GetString(4).ToString();
  return true;
}

void Encode(const HostEvent& event, CefRefPtr<CefListValue> list) {
  list->SetString(0, event.name);
  list->SetString(1, event.json);
}

bool Decode(CefRefPtr<CefListValue> list, HostEvent* event) {
  if (!list || !Has(list, 0, VTYPE_STRING) || !Has(list, 1, VTYPE_STRING))
    return false;
  event->name = list->GetString(0).ToString();
  event->json = list->GetString(1).ToString();
  return true;
}

// The mel row, for example, becomes {"mel", "ExecuteMayaMel", "TextCall", BridgeExtension::kMaya,
// BridgeInterpreter::kNotNeeded, "execute_maya_mel"}.
#define ZARVEL_BRIDGE_CALL_ROW(js_name, message_name, Shape, extension, \
                               interpreter, host_action)                \
  {#js_name,                                                            \
   message_name,                                                        \
   #Shape,                                                              \
   BridgeExtension::extension,                                          \
   BridgeInterpreter::interpreter,                                      \
   #host_action},

const BridgeCall kBridgeCalls[] = {ZARVEL_BRIDGE_CALLS(ZARVEL_BRIDGE_CALL_ROW)};

#undef ZARVEL_BRIDGE_CALL_ROW

// Counted here, where the array's size is known; the header declares the array without a bound.
const size_t kBridgeCallCount = sizeof(kBridgeCalls) / sizeof(kBridgeCalls[0]);

const char kInvokeAnswerMessage[] = "MayaInvokeResult";
const char kHostEventMessage[] = "MayaEmit";

// A match points into the static table, so the caller may keep the pointer and must not free it.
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

bool NameIs(const CefString& name, const char* ascii) {
  const CefString::char_type* units = name.c_str();
  const size_t length = name.length();
  size_t i = 0;
  for (; i < length && ascii[i]; ++i) {
    if (units[i] != static_cast<unsigned char>(ascii[i]))
      return false;
  }
  return i == length && !ascii[i];
}

}  // namespace zarvel
