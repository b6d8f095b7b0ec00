// The native side of the "v8/maya_invoke" extension in a renderer process:
// sends maya.invoke calls to the browser process, keeps what is needed to
// settle each one, and delivers the answers and the host's events.
#ifndef ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_
#define ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_

#include <map>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

// One instance per renderer process. Execute serves
//   invoke(name, json, settle)  both script contexts (current and entered)
//                               on client pages, |json| at most
//                               kMaxJsonPayloadBytes: sends "MayaInvoke"
//                               and keeps |settle| under a new request id;
//                               otherwise throws
//   listen(dispatch)            same gate: the context's event dispatcher
//                               (the first one given counts)
//   available()                 whether the gate is open
// Entries are kept per script context and dropped when the context is
// released, so an answer for a frame that navigated or closed finds nothing
// and is ignored.
class InvokeHandler : public CefV8Handler {
 public:
  InvokeHandler();

  // Renderer thread.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  // Drops the context's pending calls and its event dispatcher.
  void OnContextReleased(CefRefPtr<CefV8Context> context);

  // Settles a call ("MayaInvokeResult") or delivers an event ("MayaEmit")
  // to every subscribed context of |browser|, in subscription order; true
  // for those two messages, false for any other.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefProcessMessage> message);

  // What is held now (for tests).
  size_t pending_count() const { return pending_.size(); }
  size_t listener_count() const { return listeners_.size(); }

 protected:
  ~InvokeHandler() override;

 private:
  struct Pending {
    CefRefPtr<CefV8Context> context;
    int64 frame_id;
    CefRefPtr<CefV8Value> settle;
  };
  struct Listener {
    CefRefPtr<CefV8Context> context;
    int browser_id;
    CefRefPtr<CefV8Value> dispatch;
  };

  bool Invoke(const CefV8ValueList& arguments, CefString& exception);
  bool Listen(const CefV8ValueList& arguments, CefString& exception);
  void Settle(CefRefPtr<CefListValue> arguments);
  void Deliver(CefRefPtr<CefBrowser> browser,
               CefRefPtr<CefListValue> arguments);
  int NextRequestId();

  std::map<int, Pending> pending_;
  std::vector<Listener> listeners_;
  int last_request_id_;

  IMPLEMENT_REFCOUNTING(InvokeHandler);
  DISALLOW_COPY_AND_ASSIGN(InvokeHandler);
};

#endif  // ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_
