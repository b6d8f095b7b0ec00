#include "app/renderer/invoke_handler.h"

#include <climits>
#include <string>

#include "app/common/bridge_protocol.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace {

bool IsClientContext(CefRefPtr<CefV8Context> context) {
  if (!context || !context->IsValid())
    return false;
  CefRefPtr<CefFrame> frame = context->GetFrame();
  return frame && zarvel::IsPrivilegedPage(frame->GetURL().ToString());
}

// The same gate as the maya functions: the function's own context and the
// script that called it both belong to client pages.
bool GateOpen() {
  return IsClientContext(CefV8Context::GetCurrentContext()) &&
         IsClientContext(CefV8Context::GetEnteredContext());
}

const char kRefused[] = "maya.invoke is only available to client pages";

}  // namespace

InvokeHandler::InvokeHandler() : last_request_id_(0) {}

InvokeHandler::~InvokeHandler() {}

bool InvokeHandler::Execute(const CefString& name,
                            CefRefPtr<CefV8Value> /*object*/,
                            const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval,
                            CefString& exception) {
  CEF_REQUIRE_RENDERER_THREAD();
  const std::string function = name.ToString();
  if (function == "available") {
    retval = CefV8Value::CreateBool(GateOpen());
    return true;
  }
  if (function == "invoke")
    return Invoke(arguments, exception);
  if (function == "listen")
    return Listen(arguments, exception);
  return false;
}

bool InvokeHandler::Invoke(const CefV8ValueList& arguments,
                           CefString& exception) {
  if (!GateOpen()) {
    exception = kRefused;
    return true;
  }
  if (arguments.size() != 3 || !arguments[0] || !arguments[0]->IsString() ||
      !arguments[1] || !arguments[1]->IsString() || !arguments[2] ||
      !arguments[2]->IsFunction()) {
    exception = "maya.invoke: bad native call";
    return true;
  }
  const std::string json = arguments[1]->GetStringValue().ToString();
  if (json.size() > zarvel::kMaxJsonPayloadBytes) {
    exception =
        "maya.invoke: the arguments' JSON text is larger than 64 MiB";
    return true;
  }
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  CefRefPtr<CefFrame> frame = context->GetFrame();
  if (!browser || !frame) {
    exception = kRefused;
    return true;
  }
  const int request_id = NextRequestId();
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(zarvel::kInvokeCall.message);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, request_id);
  list->SetString(1, arguments[0]->GetStringValue());
  list->SetString(2, json);
  list->SetDouble(3, static_cast<double>(frame->GetIdentifier()));
  if (!browser->SendProcessMessage(PID_BROWSER, message)) {
    exception = "maya.invoke: the call could not be sent";
    return true;
  }
  Pending entry;
  entry.context = context;
  entry.frame_id = frame->GetIdentifier();
  entry.settle = arguments[2];
  pending_[request_id] = entry;
  return true;
}

bool InvokeHandler::Listen(const CefV8ValueList& arguments,
                           CefString& exception) {
  if (!GateOpen()) {
    exception = "maya.on is only available to client pages";
    return true;
  }
  if (arguments.size() != 1 || !arguments[0] || !arguments[0]->IsFunction()) {
    exception = "maya.on: bad native call";
    return true;
  }
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!browser) {
    exception = "maya.on is only available to client pages";
    return true;
  }
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].context->IsSame(context))
      return true;
  }
  Listener listener;
  listener.context = context;
  listener.browser_id = browser->GetIdentifier();
  listener.dispatch = arguments[0];
  listeners_.push_back(listener);
  return true;
}

int InvokeHandler::NextRequestId() {
  // Unique among the pending calls of the process, so an answer can only
  // reach the call it was made for.
  do {
    last_request_id_ = last_request_id_ == INT_MAX ? 1 : last_request_id_ + 1;
  } while (pending_.count(last_request_id_));
  return last_request_id_;
}

void InvokeHandler::OnContextReleased(CefRefPtr<CefV8Context> context) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!context)
    return;
  for (std::map<int, Pending>::iterator it = pending_.begin();
       it != pending_.end();) {
    if (it->second.context->IsSame(context))
      it = pending_.erase(it);
    else
      ++it;
  }
  for (std::vector<Listener>::iterator it = listeners_.begin();
       it != listeners_.end();) {
    if (it->context->IsSame(context))
      it = listeners_.erase(it);
    else
      ++it;
  }
}

bool InvokeHandler::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!message)
    return false;
  const std::string name = message->GetName().ToString();
  if (name == zarvel::kInvokeResultMessage) {
    Settle(message->GetArgumentList());
    return true;
  }
  if (name == zarvel::kEmitMessage) {
    Deliver(browser, message->GetArgumentList());
    return true;
  }
  return false;
}

void InvokeHandler::Settle(CefRefPtr<CefListValue> arguments) {
  if (!arguments || arguments->GetSize() < 5 ||
      arguments->GetType(0) != VTYPE_INT ||
      arguments->GetType(1) != VTYPE_DOUBLE ||
      arguments->GetType(2) != VTYPE_BOOL ||
      arguments->GetType(3) != VTYPE_STRING ||
      arguments->GetType(4) != VTYPE_STRING) {
    return;
  }
  std::map<int, Pending>::iterator found =
      pending_.find(arguments->GetInt(0));
  if (found == pending_.end())
    return;
  if (static_cast<double>(found->second.frame_id) != arguments->GetDouble(1))
    return;
  // Out of the table before the page's code runs, which may call again.
  const Pending entry = found->second;
  pending_.erase(found);
  if (!entry.context->IsValid())
    return;
  CefV8ValueList values;
  values.push_back(CefV8Value::CreateBool(arguments->GetBool(2)));
  values.push_back(CefV8Value::CreateString(arguments->GetString(3)));
  values.push_back(CefV8Value::CreateString(arguments->GetString(4)));
  entry.settle->ExecuteFunctionWithContext(entry.context, nullptr, values);
}

void InvokeHandler::Deliver(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefListValue> arguments) {
  if (!browser || !arguments || arguments->GetSize() < 2 ||
      arguments->GetType(0) != VTYPE_STRING ||
      arguments->GetType(1) != VTYPE_STRING) {
    return;
  }
  const int browser_id = browser->GetIdentifier();
  // A copy: a handler may release contexts (or subscribe) as it runs.
  const std::vector<Listener> listeners = listeners_;
  for (size_t i = 0; i < listeners.size(); ++i) {
    const Listener& listener = listeners[i];
    if (listener.browser_id != browser_id || !listener.context->IsValid())
      continue;
    CefV8ValueList values;
    values.push_back(CefV8Value::CreateString(arguments->GetString(0)));
    values.push_back(CefV8Value::CreateString(arguments->GetString(1)));
    listener.dispatch->ExecuteFunctionWithContext(listener.context, nullptr,
                                                  values);
  }
}
