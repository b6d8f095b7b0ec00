// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/host_actions.h"

#include "bridge/invoke_bridge.h"
#include "bridge/view_functions.h"
#include "common/host_thread.h"

namespace zarvel {
namespace host_actions {

void execute_maya_invoke(const PageCall<InvokeCall>& call) {
  ZARVEL_DCHECK_HOST_THREAD();
  // Nobody waits for the answer of a document that is gone: drop the call
  // before it costs the host anything.
  if (!FrameDocuments::Get().IsCurrent(call.browser->GetIdentifier(),
                                       call.frame_id, call.document)) {
    return;
  }
  InvokeAnswer answer;
  if (AnswerInvoke(call, call.view_functions.get(), &answer))
    SendInvokeAnswer(call.browser, answer);
}

}  // namespace host_actions
}  // namespace zarvel
