// Python's include order rule: the interpreter's headers before any other.
#include "bridge/python_compat.h"

#include "host/spare_view.h"

#include <chrono>
#include <future>
#include <memory>

#include "bridge/client_handler.h"
#include "bridge/page_event_target.h"
#include "bridge/view_functions.h"
#include "common/function_task.h"
#include "host/browser.h"
#include "host/native_window.h"
#include "include/wrapper/cef_helpers.h"

namespace zarvel {
namespace host {

namespace {

// UI thread only.
struct Spare {
  bool wanted = false;
  CefWindowHandle hidden_window = kNoWindow;
  CefRefPtr<CefBrowser> browser;
};

Spare& TheSpare() {
  static Spare* spare = new Spare();  // never destroyed: no exit-time order
  return *spare;
}

void MakeSpare() {
  CEF_REQUIRE_UI_THREAD();
  Spare& spare = TheSpare();
  if (!spare.wanted || spare.browser)
    return;
  if (!spare.hidden_window)
    spare.hidden_window = CreateHiddenWindow();
  if (!spare.hidden_window)
    return;
  const RECT rect = {0, 0, 1, 1};
  CefWindowInfo window_info;
  SetAsChildView(window_info, spare.hidden_window, rect);
  CefRefPtr<CefZarvelClientHandler> handler =
      NewViewHandler(new PageEventTarget(), nullptr);
  CefRefPtr<CefBrowser> browser = CefBrowserHost::CreateBrowserSync(
      window_info, handler.get(), CefString("about:blank"),
      CefBrowserSettings(), nullptr);
  if (!browser)
    return;
  spare.browser = browser;
}

void CloseSpare() {
  CEF_REQUIRE_UI_THREAD();
  Spare& spare = TheSpare();
  CefRefPtr<CefBrowser> browser = spare.browser;
  spare.browser = nullptr;
  if (browser) {
    if (CefRefPtr<CefBrowserHost> host = browser->GetHost())
      host->CloseBrowser(true);
  }
  if (spare.hidden_window) {
    DestroyWindow(spare.hidden_window);
    spare.hidden_window = kNoWindow;
  }
}

}  // namespace

bool KeepSpareView(bool keep) {
  return PostFunction(TID_UI, [keep]() {
    Spare& spare = TheSpare();
    spare.wanted = keep;
    if (keep)
      MakeSpare();
    else
      CloseSpare();
  });
}

CefRefPtr<CefBrowser> TakeSpareView(CefWindowHandle parent,
                                    const RECT& rect,
                                    scoped_refptr<PageEventTarget> page_events,
                                    scoped_refptr<ViewFunctions> view_functions,
                                    const std::string& url) {
  CEF_REQUIRE_UI_THREAD();
  Spare& spare = TheSpare();
  // Taken even while its blank page still loads: its renderer is under way.
  if (!spare.browser)
    return nullptr;
  CefRefPtr<CefBrowserHost> host = spare.browser->GetHost();
  const CefWindowHandle window = host ? host->GetWindowHandle() : kNoWindow;
  CefZarvelClientHandler* handler = ViewHandler(host);
  if (!window || !handler) {
    // It went on its own (its window with it): the next one replaces it.
    spare.browser = nullptr;
    return nullptr;
  }
  // A parent that is gone keeps the spare for the next one.
  if (!SetParent(window, parent))
    return nullptr;
  CefRefPtr<CefBrowser> browser = spare.browser;
  spare.browser = nullptr;
  SetWindowPos(window, kNoWindow, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, SWP_NOZORDER);
  // A view asked for at the blank page may keep the spare's own loads.
  const bool blank = url.empty() || url == "about:blank";
  handler->Adopt(page_events, view_functions, !blank);
  if (!blank) {
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame())
      frame->LoadURL(CefString(url));
  }
  return browser;
}

void ReplaceSpareSoon() {
  CEF_REQUIRE_UI_THREAD();
  // A task of its own: the view just made starts loading first.
  if (TheSpare().wanted)
    PostFunction(TID_UI, &MakeSpare);
}

void CloseSpareViewBeforeShutdown() {
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  if (!PostFunction(TID_UI, [closed]() {
        // A view made just before may have queued its replacement.
        TheSpare().wanted = false;
        CloseSpare();
        closed->set_value();
      }))
    return;
  // A UI thread that no longer runs tasks leaves it to the runtime's stop.
  done.wait_for(std::chrono::seconds(5));
}

}  // namespace host
}  // namespace zarvel
