// Python first (through the GIL guard's header): Python.h must precede the
// standard headers.
#include "bridge/python_callbacks.h"

#include "bridge/host_release.h"

#include <QThread>

#include <utility>

#include "bridge/host_inbox.h"
#include "bridge/maya_bridge.h"

namespace zarvel {

void ReleaseOnHostThread(std::shared_ptr<void> held) {
  if (!held)
    return;
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  if (!bridge || !Py_IsInitialized()) {
    // Nobody can release it safely: it stays.
    static_cast<void>(new std::shared_ptr<void>(std::move(held)));
    return;
  }
  if (bridge->thread() == QThread::currentThread()) {
    GilGuard gil;
    held.reset();
    return;
  }
  // The queued work must be the only owner: a copy left on this thread
  // could be the last one.
  bridge->inbox().Post([held = std::move(held)]() mutable { held.reset(); },
                       HostInbox::Needs::kPython);
}

}  // namespace zarvel
