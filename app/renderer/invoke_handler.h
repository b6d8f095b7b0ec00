// The native side of the "v8/maya_invoke" extension in a renderer process:
// sends maya.invoke calls to the browser process, keeps what is needed to
// settle each one, and delivers the answers and the host's events.
#ifndef ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_
#define ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_

#include <map>
#include <vector>

#include "app/common/bridge_protocol.h"
#include "include/cef_browser.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"

// One instance per renderer process. Execute serves, when both script
// contexts (current and entered) belong to client pages (otherwise it
// throws):
//   attach(settle, dispatch[, caller])
//                             the context's two functions, kept until the
//                             context is released (the first pair counts);
//                             a refusal names |caller| ("maya.on" or, by
//                             default, "maya.invoke")
//   invoke(name, json)        |json| at most kMaxJsonPayloadBytes: sends
//                             "MayaInvoke" and returns the request id; the
//                             answer calls settle(id, ok, text, error_name)
//   listen()                  the context gets the host's events:
//                             dispatch(event, json)
//   available()               whether the gate is open (never throws)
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

  // Drops the context's functions and pending calls.
  void OnContextReleased(CefRefPtr<CefV8Context> context);

  // Settles a call ("MayaInvokeResult") or delivers an event ("MayaEmit")
  // to every listening context of |browser|, in the order they started to
  // listen; true for those two messages, false for any other.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefProcessMessage> message);

  // What is held now (for tests).
  size_t PendingCountForTesting() const { return pending_.size(); }
  size_t AttachedCountForTesting() const { return attached_.size(); }
  size_t ListenerCountForTesting() const;

 protected:
  ~InvokeHandler() override;

 private:
  struct Attached {
    CefRefPtr<CefV8Context> context;
    // Compared with IsSame: the identifier may not be known yet when a
    // page attaches during its first load.
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefV8Value> settle;
    CefRefPtr<CefV8Value> dispatch;
    bool listening;
  };
  struct Pending {
    CefRefPtr<CefV8Context> context;
    int64 frame_id;
  };

  Attached* Find(CefRefPtr<CefV8Context> context);
  bool Attach(const CefV8ValueList& arguments, CefString& exception);
  bool Invoke(const CefV8ValueList& arguments,
              CefRefPtr<CefV8Value>& retval,
              CefString& exception);
  void Settle(const zarvel::InvokeAnswer& answer);
  void Deliver(CefRefPtr<CefBrowser> browser, const zarvel::HostEvent& event);
  int NextRequestId();

  std::vector<Attached> attached_;
  std::map<int, Pending> pending_;
  int last_request_id_;

  IMPLEMENT_REFCOUNTING(InvokeHandler);
  DISALLOW_COPY_AND_ASSIGN(InvokeHandler);
};

#endif  // ZARVEL_APP_RENDERER_INVOKE_HANDLER_H_
