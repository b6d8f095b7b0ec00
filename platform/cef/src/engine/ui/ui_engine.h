// The browser-process side of the page engine: WebKitGTK set up once per
// process on the runtime's UI thread, the browsers built on it, and the
// bridges from WebKit to the client's handlers. Everything named here runs
// on the UI thread unless said otherwise.
#ifndef CEF_LAYER_SRC_ENGINE_UI_UI_ENGINE_H_
#define CEF_LAYER_SRC_ENGINE_UI_UI_ENGINE_H_

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_v8.h"

namespace cef_layer {
namespace engine {

// Initialises GTK and the WebKit context on first use. Null, with |error|
// set, when that is impossible (no display, not on the UI thread).
WebKitWebContext* EnsureEngine(std::string* error);

// Makes WebKit send |url|'s scheme, and every custom scheme, to the
// layer's scheme handler factories (UI thread).
void EnsureSchemeFor(WebKitWebContext* context, const std::string& url);

// Answers a WebKit request for a custom scheme through the scheme handler
// factories (defined in scheme_bridge.cc).
void ServeSchemeRequest(WebKitURISchemeRequest* request);

class BrowserImpl;
class PageChannel;

// One frame as the browser process knows it. The main frame object stays
// the same for the life of the browser; sub-frames appear as the web
// process reports their documents.
class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, int64 id, bool is_main);

  void Update(int64 id, const std::string& url);
  void Invalidate();

  bool IsValid() override;
  void Undo() override;
  void Redo() override;
  void Cut() override;
  void Copy() override;
  void Paste() override;
  void Delete() override;
  void SelectAll() override;
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor> visitor) override;
  void GetText(CefRefPtr<CefStringVisitor> visitor) override;
  void LoadRequest(CefRefPtr<CefRequest> request) override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return is_main_; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override;
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) override {}

 private:
  void EditingCommand(const char* command);

  // Null once invalid (which also ends the browser <-> frame cycle).
  CefRefPtr<BrowserImpl> browser();

  std::mutex mutex_;
  CefRefPtr<BrowserImpl> browser_;
  int64 id_;
  const bool is_main_;
  CefString url_;  // converted once: asked for with every page call
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// A browser and its host in one object (GetHost returns this).
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // A browser showing |view| (a new view, or the inspector's view of
  // another browser when |devtools_of| is set).
  BrowserImpl(CefRefPtr<CefClient> client,
              const CefBrowserSettings& settings,
              BrowserImpl* devtools_of);

  // Creates the window and view and starts loading (UI thread).
  bool Create(WebKitWebContext* context,
              const CefWindowInfo& window_info,
              const std::string& url,
              std::string* error);
  // Adopts the inspector's view of the inspected browser (a plain WebKit
  // view base, not a WebKitWebView).
  void AdoptInspectorView(GtkWidget* view);
  // WebKit asks for the inspector's window: true when it was put into the
  // host's window as ShowDevTools' window information asked (a child).
  bool OpenDockedInspector(WebKitWebInspector* inspector);

  WebKitWebView* view() const { return view_; }
  static BrowserImpl* ForView(WebKitWebView* view);
  bool renderer_attached() const { return renderer_attached_; }
  // Sends a layer message to the page: through the channel the page was
  // given, or WebKit before it has one.
  void SendToPage(const char* name, GVariant* parameters);
  // Any thread. Sends |name| through the page's channel at once when it is
  // open and no send posted before still waits for the UI thread: true.
  // Else false, and |parameters| (not floating) stay the caller's.
  bool SendNow(const char* name, GVariant* parameters);
  // Any thread. Runs |send| on the UI thread, in order with SendNow.
  void PostSend(std::function<void()> send);
  // Delivers what the page's channel holds, so that a WebKit signal about
  // to be handled comes after what the page sent before it.
  void HearPage();
  CefRefPtr<FrameImpl> main_frame() const { return main_frame_; }
  CefRefPtr<FrameImpl> FrameById(int64 id);
  // The window went away: tell the client and forget the browser.
  void FinishClose();
  // The runtime is gone: destroys the view, its window and its inspector,
  // ends the web process, and forgets the browser without a word to the
  // client (UI thread, after CefShutdown).
  void Discard();

  // CefBrowser.
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override;
  void GoBack() override;
  bool CanGoForward() override;
  void GoForward() override;
  bool IsLoading() override;
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  bool IsPopup() override { return false; }
  bool HasDocument() override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost.
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  bool TryCloseBrowser() override;
  void SetFocus(bool focus) override;
  CefWindowHandle GetWindowHandle() override;
  CefWindowHandle GetOpenerWindowHandle() override { return 0; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override;
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void RunFileDialog(FileDialogMode mode,
                     const CefString& title,
                     const CefString& default_file_path,
                     const std::vector<CefString>& accept_filters,
                     int selected_accept_filter,
                     CefRefPtr<CefRunFileDialogCallback> callback) override;
  void StartDownload(const CefString& url) override;
  void Print() override {}
  void Find(int identifier,
            const CefString& searchText,
            bool forward,
            bool matchCase,
            bool findNext) override {}
  void StopFinding(bool clearSelection) override {}
  void ShowDevTools(const CefWindowInfo& windowInfo,
                    CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  bool HasDevTools() override;
  void SetMouseCursorChangeDisabled(bool disabled) override {}
  bool IsMouseCursorChangeDisabled() override { return false; }
  void ReplaceMisspelling(const CefString& word) override {}
  void AddWordToDictionary(const CefString& word) override {}
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override {}
  void SendFocusEvent(bool setFocus) override { SetFocus(setFocus); }
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return 0; }
  void SetWindowlessFrameRate(int frame_rate) override {}

  // Signal handlers (UI thread).
  void OnLoadChanged(WebKitLoadEvent event);
  bool OnLoadFailed(const char* uri, GError* error);
  bool OnUserMessage(WebKitUserMessage* message);
  // A layer message of the page, through WebKit or the channel; false for
  // a name it does not know.
  bool OnPageMessage(const char* name, GVariant* parameters);
  bool OnContextMenu(WebKitContextMenu* menu,
                     GdkEvent* event,
                     WebKitHitTestResult* hit);
  void OnContextMenuDismissed();
  void OnTitleChanged();

  // Navigations and the client's request handler (UI thread).
  // A navigation WebKit is about to start: asks the request handler's
  // OnBeforeBrowse and ignores the navigation when it says cancel.
  bool OnNavigationPolicy(WebKitNavigationPolicyDecision* decision);
  // |url| is about to be loaded by the host (CreateBrowser, LoadURL): its
  // navigation reaches OnBeforeBrowse as TT_EXPLICIT.
  void NoteHostLoad(const std::string& url);
  // True, once, when |url| is a navigation that OnBeforeBrowse let through
  // and whose document has not been requested yet.
  bool TakeAllowedNavigation(const std::string& url);
  // Whether a main-frame load has started and not yet committed.
  bool provisional() const;

 private:
  ~BrowserImpl() override;

  // Runs |function| on the UI thread (now when already there).
  void OnUi(std::function<void()> function);
  // The page's hello: a new channel, and the page's end of it to hand over
  // in the reply (null: none could be made; the page goes on through
  // WebKit).
  GUnixFDList* OpenChannel();
  // Closes the channel and forgets it.
  void DropChannel();
  void FinishClose(bool tell_client);
  void ConnectViewSignals();
  void SetUrl(const std::string& url);
  void UpdateWindowHandle();
  static void AdoptInspectorWhenShown(CefRefPtr<BrowserImpl> inspected,
                                      CefRefPtr<CefClient> client,
                                      const CefBrowserSettings& settings,
                                      int attempt);

  const int id_;
  CefRefPtr<CefClient> client_;
  CefBrowserSettings settings_;
  BrowserImpl* const devtools_of_;

  // UI thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* inspector_view_ = nullptr;  // devtools browsers only
  bool owns_window_ = false;
  bool closed_ = false;
  bool renderer_attached_ = false;
  // The view's end of the page's channel, from the page's hello on; set on
  // the UI thread under |send_mutex_|.
  std::shared_ptr<PageChannel> channel_;
  CefRefPtr<BrowserImpl> devtools_;
  // What the last ShowDevTools asked for: a child of |parent| at the
  // rectangle, or (parent 0) a window of their own.
  struct DevToolsRequest {
    unsigned long parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    CefRefPtr<CefClient> client;
    CefBrowserSettings settings;
  };
  DevToolsRequest devtools_request_;
  CefRefPtr<CefContextMenuHandler> menu_handler_;
  CefRefPtr<CefFrame> menu_frame_;
  int pending_menu_commands_ = 0;
  bool load_committed_ = false;  // the current main-frame load committed

  // Any thread.
  std::mutex send_mutex_;
  int posted_sends_ = 0;  // sends on their way to the UI thread
  mutable std::mutex mutex_;
  unsigned long xid_ = 0;
  bool loading_ = false;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  double zoom_level_ = 0;
  CefRefPtr<FrameImpl> main_frame_;
  std::map<int64, CefRefPtr<FrameImpl>> sub_frames_;
  // Host loads not yet decided, and allowed navigations not yet requested,
  // oldest first (a few at most: older ones are dropped).
  std::deque<std::string> host_loads_;
  std::deque<std::string> allowed_navigations_;
  // Between a main-frame load's start and its commit (or failure): the
  // view's URI is then the provisional one, not the frame's document.
  bool provisional_ = false;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Discards every browser still alive (UI thread, after CefShutdown).
void DiscardAllBrowsers();

// Browsers alive in this process, by identifier (any thread).
CefRefPtr<BrowserImpl> FindBrowser(int id);
std::vector<CefRefPtr<BrowserImpl>> AllBrowsers();

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_UI_UI_ENGINE_H_
