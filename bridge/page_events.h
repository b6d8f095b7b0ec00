// A view's page events (main-frame loads, console messages, its title, its
// developer tools opening and closing, its close) on
// their way from the runtime's UI thread to the Python handlers the host
// set (page_event_target.h), on the host's main thread.
#ifndef CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_
#define CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_

#include <string>

#include "include/base/cef_ref_counted.h"

namespace zarvel {

class PageEventTarget;

enum class PageEventKind {
  kLoadStart,
  kLoadEnd,
  kLoadError,
  kConsole,
  kTitle,     // the view's title changed
  kDevTools,  // its developer tools opened (number 1) or closed (0)
  kClosed
};

// One event; copies share the target.
struct PageEvent {
  PageEvent();
  PageEvent(const PageEvent& other);
  PageEvent& operator=(const PageEvent& other);
  ~PageEvent();

  scoped_refptr<PageEventTarget> target;
  PageEventKind kind;
  std::string text;    // the URL, console message or title (UTF-8)
  std::string source;  // console: the script's URL
  std::string level;   // console: debug, log, info, warning or error
  int number;          // HTTP status, error code, or console line
};

// Queues `event` for its target on the host's main thread, behind every
// page call queued before; any thread. False when the bridge does not exist
// (the runtime was never initialised) or there is no target.
bool PostPageEvent(const PageEvent& event);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_PAGE_EVENTS_H_
