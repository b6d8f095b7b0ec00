/*
 * Serves the native functions behind maya.invoke and maya.on in the renderer process. A context
 * first attaches its settle and dispatch functions; after that it may send calls, which wait in
 * pending_ under their request id, or ask for events. Messages from the browser process come back
 * through OnProcessMessageReceived: an answer goes to the one context that asked, an event to the
 * listening contexts of its browser. Both tables are used on the renderer thread only, and
 * releasing a context removes its entries from both.
 */
#include "app/renderer/invoke_handler.h"

#include <climits>
#include <string>

#include "app/common/bridge_protocol.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace {

// The frame's URL is read at the time of the check, so the outcome follows the page the frame
// shows now. A missing or invalid context, or one without a frame, counts as no client page.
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

const char kInvokeRefused[] = "maya.invoke is only available to client pages";
const char kOnRefused[] = "maya.on is only available to client pages";

}  // namespace

InvokeHandler::InvokeHandler() : last_request_id_(0) {}

InvokeHandler::~InvokeHandler() {}

// Setting |exception| and returning true makes the runtime throw that text in the page's script;
// false means the name is not one of ours.
bool InvokeHandler::Execute(const CefString& name,
                            CefRefPtr<CefV8Value> /*object*/,
                            const CefV8ValueList& arguments,
                            CefRefPtr<CefV8Value>& retval,
                            CefString& exception) {
  CEF_REQUIRE_RENDERER_THREAD();
  const std::string function = name.ToString();
  if (function == "available") {
    // Gives false on other pages instead of throwing, so the script's announce() can simply return
    // there.
    retval = CefV8Value::CreateBool(GateOpen());
    return true;
  }
  if (function == "invoke")
    return Invoke(arguments, retval, exception);
  if (function == "attach")
    return Attach(arguments, exception);
  if (function == "listen") {
    // Needs an earlier attach from the same context, which maya.on makes first; without an entry
    // there is no dispatch function to deliver to.
    Attached* attached =
        GateOpen() ? Find(CefV8Context::GetCurrentContext()) : nullptr;
    if (!attached) {
      exception = kOnRefused;
      return true;
    }
    attached->listening = true;
    return true;
  }
  return false;
}

// The pointer leads into the vector: a later Attach or OnContextReleased may invalidate it, so
// don't hold it while page code runs. IsSame is needed because separate CefV8Context objects can
// stand for one context.
InvokeHandler::Attached* InvokeHandler::Find(CefRefPtr<CefV8Context> context) {
  for (size_t i = 0; i < attached_.size(); ++i) {
    if (attached_[i].context->IsSame(context))
      return &attached_[i];
  }
  return nullptr;
}

size_t InvokeHandler::ListenerCountForTesting() const {
  size_t count = 0;
  for (size_t i = 0; i < attached_.size(); ++i)
    count += attached_[i].listening ? 1 : 0;
  return count;
}

bool InvokeHandler::Attach(const CefV8ValueList& arguments,
                           CefString& exception) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefBrowser> browser = GateOpen() ? context->GetBrowser() : nullptr;
  if (!browser) {
    // The third argument only picks the wording of the refusal: "maya.on" gives kOnRefused,
    // anything else or none gives kInvokeRefused.
    const bool for_on = arguments.size() == 3 && arguments[2] &&
                        arguments[2]->IsString() &&
                        arguments[2]->GetStringValue().ToString() == "maya.on";
    exception = for_on ? kOnRefused : kInvokeRefused;
    return true;
  }
  if (arguments.size() < 2 || !arguments[0] || !arguments[0]->IsFunction() ||
      !arguments[1] || !arguments[1]->IsFunction()) {
    exception = "maya.invoke: bad native call";
    return true;
  }
  // A repeated attach keeps the first functions. With one entry per context, an event is not
  // dispatched twice to the same page.
  if (Find(context))
    return true;
  Attached attached;
  attached.context = context;
  attached.browser = browser;
  attached.settle = arguments[0];
  attached.dispatch = arguments[1];
  attached.listening = false;
  attached_.push_back(attached);
  return true;
}

namespace {

// The call table's invoke row, looked up once rather than per call.
const char* InvokeMessageName() {
  // Relies on the table having a row whose js_name is "invoke"; as the table stands, this yields
  // "MayaInvoke".
  static const char* const name =
      zarvel::FindBridgeCallByJsName("invoke")->message;
  return name;
}

}  // namespace

bool InvokeHandler::Invoke(const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>& retval,
                           CefString& exception) {
  // Checked on every call; having attached earlier is not enough.
  if (!GateOpen()) {
    exception = kInvokeRefused;
    return true;
  }
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  // Find(context) is part of the test because without an attached settle function the answer could
  // never reach the promise.
  if (arguments.size() != 2 || !arguments[0] || !arguments[0]->IsString() ||
      !arguments[1] || !arguments[1]->IsString() || !Find(context)) {
    exception = "maya.invoke: bad native call";
    return true;
  }
  const std::string json = arguments[1]->GetStringValue().ToString();
  // Counts UTF-8 bytes, not characters: 67108864 bytes still pass, one more is refused.
  if (json.size() > zarvel::kMaxJsonPayloadBytes) {
    exception = "maya.invoke: the arguments' JSON text is larger than 64 MiB";
    return true;
  }
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  CefRefPtr<CefFrame> frame = context->GetFrame();
  if (!browser || !frame) {
    exception = kInvokeRefused;
    return true;
  }
  const int request_id = NextRequestId();
  zarvel::InvokeCall call;
  call.request_id = request_id;
  call.name = arguments[0]->GetStringValue().ToString();
  call.json = json;
  call.frame_id = frame->GetIdentifier();
  // The call is recorded only once it was sent, so a failure leaves no entry waiting. The answer
  // cannot overtake the record, since it is handled on this same thread.
  if (!browser->SendProcessMessage(
          PID_BROWSER,
          zarvel::MakeMessage(InvokeMessageName(), call))) {
    exception = "maya.invoke: the call could not be sent";
    return true;
  }
  Pending entry;
  entry.context = context;
  entry.frame_id = frame->GetIdentifier();
  pending_[request_id] = entry;
  retval = CefV8Value::CreateInt(request_id);
  return true;
}

int InvokeHandler::NextRequestId() {
  // Unique among the pending calls of the process, so an answer can only
  // reach the call it was made for.
  do {
    // Ids run from 1 to INT_MAX and start over without overflowing. After 2147483647 comes 1; if 1
    // is still pending, the loop goes on to 2.
    last_request_id_ = last_request_id_ == INT_MAX ? 1 : last_request_id_ + 1;
  } while (pending_.count(last_request_id_));
  return last_request_id_;
}

// Drops the context's unanswered calls and its functions. The host is not told, so an answer may
// still arrive; Settle then finds no entry and ignores it.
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
  for (std::vector<Attached>::iterator it = attached_.begin();
       it != attached_.end();) {
    if (it->context->IsSame(context))
      it = attached_.erase(it);
    else
      ++it;
  }
}

// True means the message was ours, even when it could not be decoded and was dropped.
bool InvokeHandler::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefProcessMessage> message) {
  CEF_REQUIRE_RENDERER_THREAD();
  if (!message)
    return false;
  const std::string name = message->GetName().ToString();
  if (name == zarvel::kInvokeAnswerMessage) {
    zarvel::InvokeAnswer answer;
    if (zarvel::Decode(message->GetArgumentList(), &answer))
      Settle(answer);
    return true;
  }
  if (name == zarvel::kHostEventMessage) {
    zarvel::HostEvent event;
    if (browser && zarvel::Decode(message->GetArgumentList(), &event))
      Deliver(browser, event);
    return true;
  }
  return false;
}

// Answers are matched by id and frame. If id 7 waits for frame 3, an answer for 7 and frame 4 is
// ignored and the entry stays; the right answer removes it, so a duplicate finds nothing.
void InvokeHandler::Settle(const zarvel::InvokeAnswer& answer) {
  const int request_id = answer.request_id;
  std::map<int, Pending>::iterator found = pending_.find(request_id);
  if (found == pending_.end() || found->second.frame_id != answer.frame_id)
    return;
  // Out of the table before the page's code runs, which may call again.
  CefRefPtr<CefV8Context> context = found->second.context;
  pending_.erase(found);
  Attached* attached = Find(context);
  if (!attached || !context->IsValid())
    return;
  // Held by its own reference, because the page code it runs may lead to the entry behind
  // |attached| being erased.
  CefRefPtr<CefV8Value> settle = attached->settle;
  CefV8ValueList values;
  // The order must match the script's settle(id, ok, text, errorName).
  values.push_back(CefV8Value::CreateInt(request_id));
  values.push_back(CefV8Value::CreateBool(answer.ok));
  values.push_back(CefV8Value::CreateString(answer.text));
  values.push_back(CefV8Value::CreateString(answer.error_name));
  settle->ExecuteFunctionWithContext(context, nullptr, values);
}

void InvokeHandler::Deliver(CefRefPtr<CefBrowser> browser,
                            const zarvel::HostEvent& event) {
  // A copy: a handler may release contexts (or attach others) as it runs.
  const std::vector<Attached> attached = attached_;
  for (size_t i = 0; i < attached.size(); ++i) {
    const Attached& entry = attached[i];
    // Attaching through maya.invoke alone brings no events. IsValid is asked just before each
    // delivery, as an earlier handler in this loop may have ended a later context.
    if (!entry.listening || !entry.browser->IsSame(browser) ||
        !entry.context->IsValid()) {
      continue;
    }
    CefV8ValueList values;
    // The payload stays JSON text; the script's dispatch parses it, and only when the event has
    // handlers.
    values.push_back(CefV8Value::CreateString(event.name));
    values.push_back(CefV8Value::CreateString(event.json));
    entry.dispatch->ExecuteFunctionWithContext(entry.context, nullptr, values);
  }
}
