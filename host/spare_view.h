// A view made ahead of need. Starting a view's renderer process is most of
// what a new view costs; with a spare kept in a hidden window, the next
// browser object takes it (moved into its parent, loading its URL, even
// while the spare's blank page still loads) and the next spare starts at
// once, so a panel opened right after another is quick too. The price is
// one idle renderer process.
#ifndef CEF_ZARVEL_HOST_SPARE_VIEW_H_
#define CEF_ZARVEL_HOST_SPARE_VIEW_H_

#include <string>

#include <windows.h>

#include "include/base/cef_ref_counted.h"
#include "include/cef_browser.h"

namespace zarvel {
class PageEventTarget;
class ViewFunctions;

namespace host {

// Host's main thread: whether to keep a spare. Turned on, one is made at
// once; turned off, the spare closes. False when the runtime takes no
// tasks.
bool KeepSpareView(bool keep);

// UI thread. The spare, now a child of |parent| at |rect|, its page events
// and own functions handed to |page_events| and |view_functions|, loading
// |url| (staying on its blank page when |url| is empty or about:blank); null
// when there is no spare.
CefRefPtr<CefBrowser> TakeSpareView(
    CefWindowHandle parent,
    const RECT& rect,
    scoped_refptr<PageEventTarget> page_events,
    scoped_refptr<ViewFunctions> view_functions,
    const std::string& url);

// UI thread, after a view was made or taken: the next spare is made by a
// task of its own, if wanted and none is there.
void ReplaceSpareSoon();

// Host's main thread, before the runtime stops: closes the spare and its
// hidden window on the UI thread and waits for that (up to 5 s).
void CloseSpareViewBeforeShutdown();

}  // namespace host
}  // namespace zarvel

#endif  // CEF_ZARVEL_HOST_SPARE_VIEW_H_
