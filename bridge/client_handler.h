// The runtime's client of every browser view and of its developer tools:
// the browser-process end of the page bridge, the one-entry context menu,
// the startup JavaScript run at each load start, and which pages reach
// client: content.
#ifndef CEF_ZARVEL_BRIDGE_CLIENT_HANDLER_H_
#define CEF_ZARVEL_BRIDGE_CLIENT_HANDLER_H_

#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_display_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_request_handler.h"

class MayaBridgeSignals;

namespace zarvel {
class PageEventTarget;
class ViewFunctions;
}

class CefZarvelClientHandler : public CefClient,
                               public CefContextMenuHandler,
                               public CefDisplayHandler,
                               public CefLifeSpanHandler,
                               public CefLoadHandler,
                               public CefRequestHandler {
 public:
  // Command id of the menu's only entry, "Reload".
  static const int kReloadCommandId = 0;

  // Creates the view's signal emitter, owned by the handler, with no Qt
  // parent; it belongs to the thread that constructs the handler, and it is
  // deleted on that thread whichever thread drops the last reference (see
  // the destructor).
  CefZarvelClientHandler();
  // The same, handing the view's page events (main-frame loads, console
  // messages) to |page_events|, the Python handlers of the view's object.
  // |view_functions| (null: none) are the functions the view exposed of its
  // own; they are released when the view closes.
  explicit CefZarvelClientHandler(
      scoped_refptr<zarvel::PageEventTarget> page_events);
  CefZarvelClientHandler(scoped_refptr<zarvel::PageEventTarget> page_events,
                         scoped_refptr<zarvel::ViewFunctions> view_functions);

  // Any thread: the runtime asks for the handlers wherever it needs them.
  // CefClient:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override;
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override;
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  CefRefPtr<CefRequestHandler> GetRequestHandler() override;

  // UI thread members.
  // CefClient:
  // Re-emits each message of the page bridge's call table
  // (app/common/bridge_protocol.h) as its signal on |bridge_signals| and
  // returns true for it; any other name gives false. A bridge message from a
  // browser whose main frame does not show a page of a privileged route
  // (schemes/client_routes.h), or whose arguments do not follow the call's
  // shape, is dropped: nothing is emitted, and true keeps the runtime from
  // passing it on.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefContextMenuHandler:
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id,
                            EventFlags event_flags) override;

  // CefDisplayHandler: queues the message, with its level where the runtime
  // tells it (bridge/console_level.h), to the view's console handler or the
  // logger "cef_zarvel.page" on the host's main thread; true (the message is
  // taken) when queued.
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser,
                        const CefString& message,
                        const CefString& source,
                        int line) override;

  // CefDisplayHandler: the view's title goes to its title handler on the
  // host's main thread; its developer tools' titles go nowhere.
  void OnTitleChange(CefRefPtr<CefBrowser> browser,
                     const CefString& title) override;

  // CefLifeSpanHandler: the first browser created with this handler is the
  // view; later ones (its developer tools) get no page events of their own,
  // but their opening and closing go to the view's developer-tools handler.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // CefLifeSpanHandler: forgets the closed browser's startup code, so the
  // table holds only browsers that still exist, and releases the view's
  // Python handlers after the events queued before the close.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler: runs the browser's startup code, if any, in the main
  // frame at every load start (main frame and sub-frames alike).
  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override;
  // The main frame's "start" (above), "end" and "error" go to the view's
  // load handler on the host's main thread; sub-frames' are not reported.
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode errorCode,
                   const CefString& errorText,
                   const CefString& failedUrl) override;

  // CefRequestHandler: which pages reach client: content
  // (schemes/page_access.h).
  // A frame that shows no document or about:blank (a new sub-frame) is
  // judged by its parent's document.
  // UI thread. Cancels (true) a navigation to a client: URL that the host
  // did not start (transition TT_EXPLICIT, not back/forward) and whose
  // frame does not show a client page, and every redirect to one.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  // IO thread. Cancels a client: subresource (anything but a frame's own
  // navigation, which OnBeforeBrowse judged) whose frame does not show a
  // client page.
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override;

  // UI thread. The window of the view's developer tools once the runtime
  // has made them (no window before and after); whether they were opened
  // docked (a child window of the host's); and whether a docked opening is
  // under way (noted by the caller before it asks the runtime).
  bool has_devtools() const { return devtools_id_ != 0; }
  CefWindowHandle devtools_window() const { return devtools_window_; }
  bool devtools_docked() const { return devtools_docked_; }
  bool docking_devtools() const { return docking_devtools_; }
  void ExpectDockedDevTools() { docking_devtools_ = true; }

  // UI thread. Hands the view to a new owner (a view made ahead of need,
  // taken by the next browser object): its page events and own functions
  // go to |page_events| and |view_functions| from now on. With
  // |skip_blank|, the main frame's about:blank loads (the page it was kept
  // on, maybe still loading) are not reported, nor run its startup code,
  // until another page starts loading.
  void Adopt(scoped_refptr<zarvel::PageEventTarget> page_events,
             scoped_refptr<zarvel::ViewFunctions> view_functions,
             bool skip_blank);

  // The view's emitter; the browser object connects it to the singleton.
  // It emits on the UI thread; Qt queues each call to the host's main
  // thread, where the singleton lives.
  MayaBridgeSignals* const bridge_signals;

 protected:
  // Only the reference count deletes the handler. The emitter goes on its
  // own thread: at once when that is this thread; through a task when it
  // is the runtime's UI thread; with deleteLater() for another Qt thread.
  ~CefZarvelClientHandler() override;

 private:
  // Whether the handler (and so its emitter) was made on the runtime's UI
  // thread.
  const bool made_on_ui_thread_;
  // UI thread: whether |browser| is the view (see OnAfterCreated).
  bool IsTheView(CefRefPtr<CefBrowser> browser) const;
  static bool IsBlank(CefRefPtr<CefFrame> frame);
  // To the view's developer-tools handler.
  void PostDevToolsEvent(bool open);
  int view_browser_id_ = 0;
  // Not the browser itself: it holds this handler.
  int devtools_id_ = 0;
  CefWindowHandle devtools_window_ = kNullWindowHandle;
  bool devtools_docked_ = false;
  bool docking_devtools_ = false;
  // UI thread: the view's Python handlers (never null) and own functions.
  scoped_refptr<zarvel::PageEventTarget> page_events_;
  scoped_refptr<zarvel::ViewFunctions> view_functions_;
  bool skipping_blank_ = false;

  IMPLEMENT_REFCOUNTING(CefZarvelClientHandler);
  DISALLOW_COPY_AND_ASSIGN(CefZarvelClientHandler);
};

#endif  // CEF_ZARVEL_BRIDGE_CLIENT_HANDLER_H_
