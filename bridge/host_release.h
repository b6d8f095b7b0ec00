// Python objects whose last owner may go on any thread.
#ifndef CEF_ZARVEL_BRIDGE_HOST_RELEASE_H_
#define CEF_ZARVEL_BRIDGE_HOST_RELEASE_H_

#include <memory>

namespace zarvel {

// Destroys |held| on the host's main thread with the interpreter lock held:
// at once when called there, otherwise queued behind the bridge's work
// (taking the lock on a runtime thread could deadlock with a host thread
// that waits for that thread). Kept for good when there is no interpreter
// or bridge left to release it. Any thread.
void ReleaseOnHostThread(std::shared_ptr<void> held);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_HOST_RELEASE_H_
