#include "bridge/page_events.h"

#include "bridge/host_inbox.h"
#include "bridge/maya_bridge.h"
#include "bridge/page_event_target.h"
#include "include/cef_task.h"

namespace zarvel {

PageEvent::PageEvent() : kind(PageEventKind::kClosed), number(0) {}
PageEvent::PageEvent(const PageEvent& other) = default;
PageEvent& PageEvent::operator=(const PageEvent& other) = default;
PageEvent::~PageEvent() {}

bool PostPageEvent(const PageEvent& event) {
  if (!event.target)
    return false;
  // A runtime thread never creates the bridge: null until Initialize made it.
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  if (!bridge)
    return false;
  bridge->inbox().Post([event]() { event.target->Deliver(event); },
                       HostInbox::Needs::kPython);
  return true;
}

}  // namespace zarvel
