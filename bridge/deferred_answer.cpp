// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/deferred_answer.h"

#include <string>

#include "bridge/invoke_bridge.h"
#include "common/host_thread.h"

namespace zarvel {

namespace bp = boost::python;

DeferredAnswer::DeferredAnswer()
    : attached_(false),
      settled_(false),
      answer_waiting_(false),
      frame_id_(0),
      request_id_(0) {}

DeferredAnswer::~DeferredAnswer() {
  // Only an attached call has a page to tell, and a cancelled one has nobody waiting, so neither
  // other case sends anything.
  if (attached_ && !settled_ && !cancelled()) {
    InvokeAnswer dropped;
    dropped.error_name = "Error";
    dropped.text = "maya.invoke: the host dropped its deferred answer";
    Settle(dropped);
  }
}

// Before Attach() there is no document to compare, so an unattached answer never counts as
// cancelled.
bool DeferredAnswer::cancelled() const {
  return attached_ && !FrameDocuments::Get().IsCurrent(
                          browser_->GetIdentifier(), frame_id_, document_);
}

bool DeferredAnswer::Settle(const InvokeAnswer& answer) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (settled_ || cancelled())
    return false;
  settled_ = true;
  // Without a call there is no browser or request id to send to. The answer is kept for Attach(),
  // and settled_ already refuses a second one.
  if (!attached_) {
    answer_waiting_ = true;
    waiting_ = answer;
    return true;
  }
  InvokeAnswer sent = answer;
  sent.request_id = request_id_;
  sent.frame_id = frame_id_;
  SendInvokeAnswer(browser_, sent);
  return true;
}

bool DeferredAnswer::Resolve(PyObject* value) {
  // Settle() checks this again, since converting the value may run Python code that settles this
  // object.
  if (settled_ || cancelled())
    return false;
  InvokeAnswer answer;
  if (!JsonFromPython(value, &answer.text))
    return false;  // the error stays set for the caller
  answer.ok = true;
  return Settle(answer);
}

bool DeferredAnswer::Reject(PyObject* error) {
  if (settled_ || cancelled())
    return false;
  InvokeAnswer answer;
  answer.error_name = "Error";
  if (PyExceptionInstance_Check(error)) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error)), error);
    TakeExceptionText(&answer.error_name, &answer.text);
  } else {
    const bp::handle<> text = py::Owned(PyObject_Str(error));
    if (!text)
      return false;
    // A plain Exception carries the text through the same helper; its type name is discarded, so
    // Reject("busy") sends "Error" and "busy".
    PyErr_SetObject(PyExc_Exception, text.get());
    std::string ignored;
    TakeExceptionText(&ignored, &answer.text);
  }
  return Settle(answer);
}

bool DeferredAnswer::Attach(const PageCall<InvokeCall>& call) {
  ZARVEL_DCHECK_HOST_THREAD();
  if (attached_)
    return false;
  attached_ = true;
  browser_ = call.browser;
  frame_id_ = call.frame_id;
  request_id_ = call.arguments.request_id;
  document_ = call.document;
  if (answer_waiting_) {
    answer_waiting_ = false;
    // Settle() refuses a settled answer, so the flag is cleared first. If the page has gone
    // meanwhile, nothing is sent and the flag stays false, but cancelled() keeps the destructor
    // quiet.
    settled_ = false;
    Settle(waiting_);
  }
  return true;
}

}  // namespace zarvel
