// An answer to one maya.invoke that the host gives later: an exposed
// function returns a DeferredAnswer (cef_zarvel.Deferred) and settles it
// when its work is done, so a long operation or a dialog does not keep the
// page waiting on the host's main thread.
#ifndef CEF_ZARVEL_BRIDGE_DEFERRED_ANSWER_H_
#define CEF_ZARVEL_BRIDGE_DEFERRED_ANSWER_H_

#include "app/common/bridge_protocol.h"
#include "bridge/host_actions.h"
#include "include/cef_browser.h"

// Python's object type, declared exactly as Python.h declares it.
struct _object;
typedef struct _object PyObject;

namespace zarvel {

// Made and used on the host's main thread with the interpreter lock held.
class DeferredAnswer {
 public:
  DeferredAnswer();
  // A call still unanswered when its object goes is rejected: the page
  // learns that no answer will come.
  ~DeferredAnswer();

  // Answers with |value|'s JSON text. False, with nothing sent, when the
  // answer was given already or the asking page is gone. Raises (a Python
  // error set, false returned) when json refuses the value; the answer
  // can still be given then.
  bool Resolve(PyObject* value);
  // Answers with an error: an exception's type name and text, or for any
  // other object "Error" and its text. False as for Resolve.
  bool Reject(PyObject* error);

  bool settled() const { return settled_; }
  // True once the page that asked has gone (navigated, reloaded, closed):
  // nobody waits for the answer any more.
  bool cancelled() const;

  // The host action, when a function returned this object: it answers
  // |call|. An answer given before is sent now. False when the object
  // already answers another call.
  bool Attach(const PageCall<InvokeCall>& call);

 private:
  bool Settle(const InvokeAnswer& answer);

  bool attached_;
  bool settled_;
  bool answer_waiting_;  // settled before it was attached
  InvokeAnswer waiting_;
  CefRefPtr<CefBrowser> browser_;
  int64 frame_id_;
  int request_id_;
  FrameDocuments::Mark document_;

  DISALLOW_COPY_AND_ASSIGN(DeferredAnswer);
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_DEFERRED_ANSWER_H_
