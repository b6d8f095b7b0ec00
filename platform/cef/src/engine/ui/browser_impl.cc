#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>

#include "include/cef_display_handler.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_load_handler.h"
#include "include/cef_request_context.h"
#include "include/cef_request_handler.h"
#include "include/cef_task.h"
#include "include/layer/console_level.h"
#include "src/engine/engine_wire.h"
#include "src/engine/page_channel.h"
#include "src/engine/ui/ui_engine.h"
#include "src/request/request_impl.h"
#include "src/runtime/runtime.h"
#include "src/values/values_internal.h"

namespace cef_layer {
namespace engine {

namespace {

std::atomic<int> g_next_browser_id{1};

// The level of the console message being handed to a display handler.
thread_local const char* g_console_level = nullptr;

struct Registry {
  std::mutex mutex;
  std::map<int, CefRefPtr<BrowserImpl>> browsers;
};

Registry& GetRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

}  // namespace

}  // namespace engine

const char* CurrentConsoleMessageLevel() {
  return engine::g_console_level;
}

namespace engine {

static void OnInspectorClosed(WebKitWebInspector*, gpointer data);

namespace {

GQuark ViewQuark() {
  return g_quark_from_static_string("cef-layer-browser");
}

// CEF's zoom levels are steps of 20% on a logarithmic scale.
double ZoomFactorFromLevel(double level) {
  return std::pow(1.2, level);
}

unsigned long XidOf(GtkWidget* widget) {
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  return window && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}

Display* XDisplayOf(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  return GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// X11 resource ids have their top three bits clear; a larger handle would be
// truncated on the wire and could name some other window.
constexpr unsigned long kMaxResourceId = 0x1FFFFFFFul;

bool WindowExists(unsigned long window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!window || window > kMaxResourceId || !display ||
      !GDK_IS_X11_DISPLAY(display)) {
    return false;
  }
  // A missing window fails the request; the error itself is dropped on
  // this connection.
  XWindowAttributes attributes;
  return XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), window,
                              &attributes) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// FrameImpl

FrameImpl::FrameImpl(BrowserImpl* browser, int64 id, bool is_main)
    : browser_(browser), id_(id), is_main_(is_main) {}

void FrameImpl::Update(int64 id, const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (id != 0)
    id_ = id;
  url_ = url;
}

void FrameImpl::Invalidate() {
  CefRefPtr<BrowserImpl> released;
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = false;
  released.swap(browser_);
}

CefRefPtr<BrowserImpl> FrameImpl::browser() {
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_;
}

bool FrameImpl::IsValid() {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

int64 FrameImpl::GetIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  return id_;
}

CefString FrameImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  return browser().get();
}

CefRefPtr<CefFrame> FrameImpl::GetParent() {
  // WebKit does not tell a frame's parent; sub-frames report the main one.
  CefRefPtr<BrowserImpl> owner = browser();
  return is_main_ || !owner ? nullptr : owner->GetMainFrame();
}

void FrameImpl::EditingCommand(const char* command) {
  CefRefPtr<BrowserImpl> browser = this->browser();
  if (!browser)
    return;
  std::string name = command;
  runtime::PostFunction(
      TID_UI,
      [browser, name]() {
        BrowserImpl* impl = browser.get();
        if (impl->view())
          webkit_web_view_execute_editing_command(impl->view(), name.c_str());
      },
      0);
}

void FrameImpl::Undo() {
  EditingCommand(WEBKIT_EDITING_COMMAND_UNDO);
}
void FrameImpl::Redo() {
  EditingCommand(WEBKIT_EDITING_COMMAND_REDO);
}
void FrameImpl::Cut() {
  EditingCommand(WEBKIT_EDITING_COMMAND_CUT);
}
void FrameImpl::Copy() {
  EditingCommand(WEBKIT_EDITING_COMMAND_COPY);
}
void FrameImpl::Paste() {
  EditingCommand(WEBKIT_EDITING_COMMAND_PASTE);
}
void FrameImpl::Delete() {
  EditingCommand("Delete");
}
void FrameImpl::SelectAll() {
  EditingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void FrameImpl::GetSource(CefRefPtr<CefStringVisitor> visitor) {
  if (!visitor)
    return;
  // Read through script; the visitor hears on the UI thread.
  CefRefPtr<BrowserImpl> browser = this->browser();
  if (!browser) {
    visitor->Visit(CefString());
    return;
  }
  runtime::PostFunction(
      TID_UI,
      [browser, visitor]() {
        BrowserImpl* impl = browser.get();
        if (!impl->view()) {
          visitor->Visit(CefString());
          return;
        }
        auto* held = new CefRefPtr<CefStringVisitor>(visitor);
        webkit_web_view_evaluate_javascript(
            impl->view(), "document.documentElement.outerHTML", -1, nullptr,
            nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* target = static_cast<CefRefPtr<CefStringVisitor>*>(data);
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                  WEBKIT_WEB_VIEW(source), result, nullptr);
              std::string text;
              if (value) {
                gchar* string = jsc_value_to_string(value);
                text = string ? string : "";
                g_free(string);
                g_object_unref(value);
              }
              (*target)->Visit(text);
              delete target;
            },
            held);
      },
      0);
}

void FrameImpl::GetText(CefRefPtr<CefStringVisitor> visitor) {
  GetSource(visitor);
}

void FrameImpl::LoadRequest(CefRefPtr<CefRequest> request) {
  if (request)
    LoadURL(request->GetURL());
}

void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<BrowserImpl> browser = this->browser();
  if (!browser)
    return;
  const std::string target = url.ToString();
  if (!is_main_) {
    gchar* quoted = g_strescape(target.c_str(), nullptr);
    ExecuteJavaScript(std::string("window.location.href=\"") + quoted + "\";",
                      "", 1);
    g_free(quoted);
    return;
  }
  runtime::PostFunction(
      TID_UI,
      [browser, target]() {
        BrowserImpl* impl = browser.get();
        if (!impl->view())
          return;
        EnsureSchemeFor(webkit_web_view_get_context(impl->view()), target);
        impl->NoteHostLoad(target);
        webkit_web_view_load_uri(impl->view(), target.c_str());
      },
      0);
}

void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  CefRefPtr<BrowserImpl> browser = this->browser();
  if (!browser)
    return;
  const std::string html = string_val.ToString();
  const std::string base = url.ToString();
  runtime::PostFunction(
      TID_UI,
      [browser, html, base]() {
        BrowserImpl* impl = browser.get();
        if (impl->view()) {
          webkit_web_view_load_html(impl->view(), html.c_str(),
                                    base.empty() ? nullptr : base.c_str());
        }
      },
      0);
}

void FrameImpl::ExecuteJavaScript(const CefString& code,
                                  const CefString& script_url,
                                  int start_line) {
  CefRefPtr<BrowserImpl> browser = this->browser();
  if (!browser)
    return;
  CefRefPtr<FrameImpl> self(this);
  const std::string source = code.ToString();
  const std::string url = script_url.ToString();
  auto message = [self, source, url, start_line]() {
    return g_variant_ref_sink(g_variant_new(
        wire::kExecuteJavaScriptType,
        static_cast<guint64>(self->GetIdentifier()), source.c_str(),
        url.c_str(), static_cast<gint32>(start_line)));
  };
  // Thread-safe like the real runtime: straight to the page's renderer when
  // it can be, else from the UI thread.
  if (IsValid()) {
    GVariant* now = message();
    const bool sent = browser->SendNow(wire::kExecuteJavaScript, now);
    g_variant_unref(now);
    if (sent)
      return;
  }
  browser->PostSend([browser, self, source, url, message]() {
    BrowserImpl* impl = browser.get();
    if (!impl->view() || !self->IsValid())
      return;
    if (impl->renderer_attached()) {
      // The renderer runs it in the frame's current document.
      GVariant* later = message();
      impl->SendToPage(wire::kExecuteJavaScript, later);
      g_variant_unref(later);
    } else if (self->IsMain()) {
      webkit_web_view_evaluate_javascript(
          impl->view(), source.c_str(), static_cast<gssize>(source.size()),
          nullptr, url.empty() ? nullptr : url.c_str(), nullptr, nullptr,
          nullptr);
    }
  });
}

// ---------------------------------------------------------------------------
// BrowserImpl

BrowserImpl::BrowserImpl(CefRefPtr<CefClient> client,
                         const CefBrowserSettings& settings,
                         BrowserImpl* devtools_of)
    : id_(g_next_browser_id++),
      client_(client),
      settings_(settings),
      devtools_of_(devtools_of) {
  main_frame_ = new FrameImpl(this, 0, true);
}

BrowserImpl::~BrowserImpl() {
  // A delivery in progress may still hold the channel: it must stop.
  if (channel_)
    channel_->Close();
}

void BrowserImpl::SendToPage(const char* name, GVariant* parameters) {
  if (channel_ && channel_->open()) {
    channel_->Send(name, parameters);
    return;
  }
  if (view_) {
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(name, parameters), nullptr, nullptr,
        nullptr);
  } else if (parameters) {
    g_variant_unref(g_variant_ref_sink(parameters));
  }
}

bool BrowserImpl::SendNow(const char* name, GVariant* parameters) {
  std::lock_guard<std::mutex> lock(send_mutex_);
  return posted_sends_ == 0 && channel_ && channel_->open() &&
         channel_->Send(name, parameters);
}

void BrowserImpl::PostSend(std::function<void()> send) {
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    ++posted_sends_;
  }
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self, send]() {
    send();
    std::lock_guard<std::mutex> lock(self->send_mutex_);
    --self->posted_sends_;
  });
}

GUnixFDList* BrowserImpl::OpenChannel() {
  int ours = -1;
  int theirs = -1;
  if (!PageChannel::MakePair(&ours, &theirs))
    return nullptr;
  GUnixFDList* fds = g_unix_fd_list_new();
  const bool handed = g_unix_fd_list_append(fds, theirs, nullptr) >= 0;
  close(theirs);  // the list holds its own copy
  if (!handed) {
    g_object_unref(fds);
    close(ours);
    return nullptr;
  }
  BrowserImpl* owner = this;
  // Closed by FinishClose and the destructor, before |owner| goes.
  std::shared_ptr<PageChannel> channel = PageChannel::Open(
      ours, [owner](const char* name, GVariant* parameters) {
        if (!owner->closed_)
          owner->OnPageMessage(name, parameters);
      });
  std::lock_guard<std::mutex> lock(send_mutex_);
  channel_ = std::move(channel);
  return fds;
}

void BrowserImpl::DropChannel() {
  if (!channel_)
    return;
  channel_->Close();
  std::lock_guard<std::mutex> lock(send_mutex_);
  channel_ = nullptr;
}

void BrowserImpl::HearPage() {
  if (channel_)
    channel_->Drain();
}

BrowserImpl* BrowserImpl::ForView(WebKitWebView* view) {
  // After CefShutdown the views' signals reach no browser, so no client
  // hears from a view any more.
  if (!view || !runtime::IsRunning())
    return nullptr;
  return static_cast<BrowserImpl*>(
      g_object_get_qdata(G_OBJECT(view), ViewQuark()));
}

void BrowserImpl::OnUi(std::function<void()> function) {
  if (CefCurrentlyOn(TID_UI))
    function();
  else
    runtime::PostFunction(TID_UI, std::move(function), 0);
}

namespace {

// The browser of |view| once it has heard what its page's channel holds:
// a signal of WebKit's comes after what the page sent through the channel
// before it.
BrowserImpl* HeardBrowser(WebKitWebView* view) {
  CefRefPtr<BrowserImpl> browser = BrowserImpl::ForView(view);
  if (!browser)
    return nullptr;
  browser->HearPage();
  // Hearing may have closed it.
  return BrowserImpl::ForView(view);
}

void OnLoadChangedSignal(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (BrowserImpl* browser = HeardBrowser(view))
    browser->OnLoadChanged(event);
}

gboolean OnLoadFailedSignal(WebKitWebView* view,
                            WebKitLoadEvent,
                            gchar* uri,
                            GError* error,
                            gpointer) {
  BrowserImpl* browser = HeardBrowser(view);
  return browser && browser->OnLoadFailed(uri, error);
}

gboolean OnUserMessageSignal(WebKitWebView* view,
                             WebKitUserMessage* message,
                             gpointer) {
  BrowserImpl* browser = HeardBrowser(view);
  return browser && browser->OnUserMessage(message);
}

gboolean OnContextMenuSignal(WebKitWebView* view,
                             WebKitContextMenu* menu,
                             GdkEvent* event,
                             WebKitHitTestResult* hit,
                             gpointer) {
  BrowserImpl* browser = HeardBrowser(view);
  return browser && browser->OnContextMenu(menu, event, hit);
}

void OnContextMenuDismissedSignal(WebKitWebView* view, gpointer) {
  if (BrowserImpl* browser = BrowserImpl::ForView(view))
    browser->OnContextMenuDismissed();
}

void OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  // The main frame's URL is kept by load-changed; this catches in-page
  // navigations (history.pushState, fragments). During a load the URI is
  // the provisional one (and its redirects), which is not yet the frame's
  // document: the request handler judges navigations by that document.
  BrowserImpl* browser = BrowserImpl::ForView(view);
  const char* uri = webkit_web_view_get_uri(view);
  if (browser && uri && !browser->provisional())
    browser->main_frame()->Update(0, uri);
}

gboolean OnDecidePolicySignal(WebKitWebView* view,
                              WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type,
                              gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  BrowserImpl* browser = BrowserImpl::ForView(view);
  return browser && browser->OnNavigationPolicy(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

void OnWindowDestroyed(GtkWidget*, gpointer data) {
  static_cast<BrowserImpl*>(data)->FinishClose();
}

void OnTitleSignal(WebKitWebView* view, GParamSpec*, gpointer) {
  if (BrowserImpl* browser = HeardBrowser(view))
    browser->OnTitleChanged();
}

}  // namespace

void BrowserImpl::ConnectViewSignals() {
  g_object_set_qdata(G_OBJECT(view_), ViewQuark(), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChangedSignal),
                   nullptr);
  g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailedSignal),
                   nullptr);
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(OnUserMessageSignal), nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenuSignal),
                   nullptr);
  g_signal_connect(view_, "context-menu-dismissed",
                   G_CALLBACK(OnContextMenuDismissedSignal), nullptr);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(OnUriChanged), nullptr);
  g_signal_connect(view_, "notify::title", G_CALLBACK(OnTitleSignal), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicySignal),
                   nullptr);
}

bool BrowserImpl::Create(WebKitWebContext* context,
                         const CefWindowInfo& window_info,
                         const std::string& url,
                         std::string* error) {
  const unsigned long parent = window_info.parent_window;
  // As a native child window cannot be made inside a window that is not
  // there, nothing is created (rather than a stray top-level window).
  if (parent && !WindowExists(parent)) {
    if (error)
      *error = "the parent window does not exist";
    return false;
  }
  // A child keeps the host's rectangle even when it is empty (X windows are
  // at least 1x1); other windows get a usable default size.
  const int fallback_width = parent ? 1 : 800;
  const int fallback_height = parent ? 1 : 600;
  const int width = window_info.width > 0 ? window_info.width : fallback_width;
  const int height =
      window_info.height > 0 ? window_info.height : fallback_height;
  WebKitSettings* settings = webkit_settings_new();
  if (settings_.javascript == STATE_DISABLED)
    webkit_settings_set_enable_javascript(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                       context, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  owns_window_ = true;
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    xid_ = XidOf(window_);
  }
  Display* display = XDisplayOf(window_);
  if (parent && display) {
    // A child of the host's native window at the requested rectangle.
    XReparentWindow(display, xid_, parent, window_info.x, window_info.y);
    XMoveResizeWindow(display, xid_, window_info.x, window_info.y,
                      static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
  } else {
    gtk_window_move(GTK_WINDOW(window_), window_info.x, window_info.y);
  }
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  gtk_widget_show_all(window_);
  if (parent && display) {
    // GTK may place a top-level on mapping; the host's rectangle wins.
    XMoveResizeWindow(display, xid_, window_info.x, window_info.y,
                      static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display);
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(OnWindowDestroyed), this);
  ConnectViewSignals();
  {
    std::lock_guard<std::mutex> lock(GetRegistry().mutex);
    GetRegistry().browsers[id_] = this;
  }
  const std::string target = url.empty() ? "about:blank" : url;
  EnsureSchemeFor(context, target);
  main_frame_->Update(0, target);
  NoteHostLoad(target);
  webkit_web_view_load_uri(view_, target.c_str());
  return true;
}

void BrowserImpl::UpdateWindowHandle() {
  std::lock_guard<std::mutex> lock(mutex_);
  xid_ = closed_ ? 0 : XidOf(window_);
}

namespace {

void OnInspectorWindowRealized(GtkWidget*, gpointer data) {
  static_cast<BrowserImpl*>(data)->WasResized();
}

}  // namespace

void BrowserImpl::AdoptInspectorView(GtkWidget* view) {
  inspector_view_ = GTK_WIDGET(g_object_ref(view));
  window_ = gtk_widget_get_toplevel(view);
  owns_window_ = false;
  if (gtk_widget_get_realized(window_)) {
    UpdateWindowHandle();
  } else {
    g_signal_connect_after(window_, "realize",
                           G_CALLBACK(&OnInspectorWindowRealized), this);
  }
  {
    std::lock_guard<std::mutex> lock(GetRegistry().mutex);
    GetRegistry().browsers[id_] = this;
  }
}

void BrowserImpl::FinishClose() {
  FinishClose(true);
}

void BrowserImpl::FinishClose(bool tell_client) {
  if (closed_)
    return;
  closed_ = true;
  CefRefPtr<BrowserImpl> self(this);  // the registry's reference goes below
  DropChannel();
  if (devtools_)
    CloseDevTools();
  if (view_) {
    // The inspector may outlive us a little: it must not call back.
    g_signal_handlers_disconnect_matched(webkit_web_view_get_inspector(view_),
                                         G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                         nullptr, this);
    g_signal_handlers_disconnect_matched(view_, G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, this);
    g_object_set_qdata(G_OBJECT(view_), ViewQuark(), nullptr);
    g_object_unref(view_);
    view_ = nullptr;
  }
  // An inspector's window belongs to WebKit and may be gone already.
  if (window_ && owns_window_)
    g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, this);
  window_ = nullptr;
  if (inspector_view_) {
    g_object_unref(inspector_view_);
    inspector_view_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    xid_ = 0;
    main_frame_->Invalidate();
    for (auto& entry : sub_frames_)
      entry.second->Invalidate();
  }
  if (client_ && tell_client) {
    if (CefRefPtr<CefLifeSpanHandler> handler = client_->GetLifeSpanHandler())
      handler->OnBeforeClose(this);
  }
  std::lock_guard<std::mutex> lock(GetRegistry().mutex);
  GetRegistry().browsers.erase(id_);
}

void BrowserImpl::Discard() {
  if (closed_)
    return;
  // The inspector first: its view and window belong to WebKit.
  if (CefRefPtr<BrowserImpl> devtools = devtools_) {
    devtools_ = nullptr;
    devtools->Discard();
  }
  GtkWidget* window = owns_window_ ? window_ : nullptr;
  if (window)
    g_object_ref(window);
  if (view_) {
    if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_)) {
      g_signal_handlers_disconnect_by_func(
          inspector, reinterpret_cast<gpointer>(&OnInspectorClosed), this);
    }
    // Its web process ends now rather than whenever WebKit gets to it.
    webkit_web_view_terminate_web_process(view_);
  }
  FinishClose(false);
  if (window) {
    gtk_widget_destroy(window);
    g_object_unref(window);
  }
}

void DiscardAllBrowsers() {
  // Inspected browsers take their inspectors along; the rest go one by one.
  for (auto& browser : AllBrowsers())
    browser->Discard();
}

void BrowserImpl::SetUrl(const std::string& url) {
  main_frame_->Update(0, url);
}

CefRefPtr<FrameImpl> BrowserImpl::FrameById(int64 id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (main_frame_->GetIdentifier() == id)
    return main_frame_;
  auto it = sub_frames_.find(id);
  return it == sub_frames_.end() ? nullptr : it->second;
}

void BrowserImpl::OnLoadChanged(WebKitLoadEvent event) {
  CefRefPtr<CefLoadHandler> handler =
      client_ ? client_->GetLoadHandler() : nullptr;
  const bool back = webkit_web_view_can_go_back(view_);
  const bool forward = webkit_web_view_can_go_forward(view_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    can_go_back_ = back;
    can_go_forward_ = forward;
    if (event == WEBKIT_LOAD_STARTED)
      loading_ = true;
    if (event == WEBKIT_LOAD_STARTED)
      provisional_ = true;
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
      provisional_ = false;
    if (event == WEBKIT_LOAD_FINISHED)
      loading_ = false;
  }
  // A load that fails before it commits ends with OnLoadError alone, as in
  // the real runtime; WebKit still finishes it.
  if (event == WEBKIT_LOAD_STARTED)
    load_committed_ = false;
  if (event == WEBKIT_LOAD_COMMITTED)
    load_committed_ = true;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (handler)
        handler->OnLoadingStateChange(this, true, back, forward);
      break;
    case WEBKIT_LOAD_COMMITTED: {
      const char* uri = webkit_web_view_get_uri(view_);
      SetUrl(uri ? uri : "");
      {
        // A new main document: its sub-frames are gone.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : sub_frames_)
          entry.second->Invalidate();
        sub_frames_.clear();
      }
      if (handler)
        handler->OnLoadStart(this, main_frame_, TT_EXPLICIT);
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      int status = 0;
      if (WebKitWebResource* resource =
              webkit_web_view_get_main_resource(view_)) {
        if (WebKitURIResponse* response =
                webkit_web_resource_get_response(resource))
          status =
              static_cast<int>(webkit_uri_response_get_status_code(response));
      }
      if (handler) {
        if (load_committed_)
          handler->OnLoadEnd(this, main_frame_, status);
        handler->OnLoadingStateChange(this, false, back, forward);
      }
      break;
    }
    default:
      break;
  }
}

bool BrowserImpl::OnLoadFailed(const char* uri, GError* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    provisional_ = false;
  }
  CefRefPtr<CefLoadHandler> handler =
      client_ ? client_->GetLoadHandler() : nullptr;
  if (handler) {
    const bool cancelled =
        error && g_error_matches(error, WEBKIT_NETWORK_ERROR,
                                 WEBKIT_NETWORK_ERROR_CANCELLED);
    handler->OnLoadError(this, main_frame_,
                         cancelled ? ERR_ABORTED : ERR_FAILED,
                         error ? error->message : "", uri ? uri : "");
  }
  return false;  // WebKit shows its error page
}

bool BrowserImpl::OnUserMessage(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, wire::kPageHello) == 0) {
    renderer_attached_ = true;
    // A page anew (its web process replaced): what the old one sent first.
    if (channel_) {
      channel_->Drain();
      if (closed_)
        return true;
      DropChannel();
    }
    GUnixFDList* fds = OpenChannel();
    GVariant* id = g_variant_new(wire::kBrowserIdType, static_cast<gint32>(id_));
    // Without a channel the page goes on through WebKit.
    webkit_user_message_send_reply(
        message, fds ? webkit_user_message_new_with_fd_list(wire::kPageHello,
                                                            id, fds)
                     : webkit_user_message_new(wire::kPageHello, id));
    if (fds)
      g_object_unref(fds);
    return true;
  }
  if (g_strcmp0(name, wire::kChannelResume) == 0) {
    if (channel_ && parameters &&
        g_variant_is_of_type(parameters,
                             G_VARIANT_TYPE(wire::kChannelResumeType))) {
      guint32 number = 0;
      g_variant_get(parameters, wire::kChannelResumeType, &number);
      channel_->Resume(number);
    }
    return true;
  }
  return OnPageMessage(name, parameters);
}

bool BrowserImpl::OnPageMessage(const char* name, GVariant* parameters) {
  if (g_strcmp0(name, wire::kProcessMessages) == 0) {
    // One by one, in send order; a client that closes the browser from its
    // callback hears nothing more of the batch.
    CefRefPtr<BrowserImpl> self(this);
    const bool whole = wire::ForEachMessage(
        parameters, [self](CefRefPtr<CefProcessMessage> received) {
          if (self->closed_)
            return false;
          if (self->client_)
            self->client_->OnProcessMessageReceived(self.get(), PID_RENDERER,
                                                    received);
          InvalidateProcessMessage(received);
          return true;
        });
    if (!whole)
      std::fprintf(stderr, "cef_layer: malformed process messages dropped\n");
    return true;
  }
  if (g_strcmp0(name, wire::kConsoleMessage) == 0) {
    if (!parameters ||
        !g_variant_is_of_type(parameters,
                              G_VARIANT_TYPE(wire::kConsoleMessageType)))
      return true;
    const char* level = nullptr;
    const char* text = nullptr;
    const char* source = nullptr;
    guint32 line = 0;
    g_variant_get(parameters, "(&s&s&su)", &level, &text, &source, &line);
    CefRefPtr<CefDisplayHandler> handler =
        client_ && !closed_ ? client_->GetDisplayHandler() : nullptr;
    if (handler) {
      const char* outer = g_console_level;
      g_console_level = level;
      handler->OnConsoleMessage(this, text, source, static_cast<int>(line));
      g_console_level = outer;
    }
    return true;
  }
  if (g_strcmp0(name, wire::kFrameCommitted) == 0 && parameters &&
      g_variant_is_of_type(parameters,
                           G_VARIANT_TYPE(wire::kFrameCommittedType))) {
    guint64 frame_id = 0;
    guint64 parent_id = 0;
    gboolean is_main = FALSE;
    const char* url = nullptr;
    g_variant_get(parameters, "(ttb&s)", &frame_id, &parent_id, &is_main, &url);
    if (is_main) {
      // The main frame's load events come from WebKit's view itself.
      std::lock_guard<std::mutex> lock(mutex_);
      main_frame_->Update(static_cast<int64>(frame_id),
                          main_frame_->GetURL().ToString());
      return true;
    }
    CefRefPtr<FrameImpl> frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto& slot = sub_frames_[static_cast<int64>(frame_id)];
      if (!slot)
        slot = new FrameImpl(this, static_cast<int64>(frame_id), false);
      slot->Update(0, url);
      frame = slot;
    }
    if (CefRefPtr<CefLoadHandler> handler =
            client_ ? client_->GetLoadHandler() : nullptr) {
      handler->OnLoadStart(this, frame, TT_AUTO_SUBFRAME);
    }
    return true;
  }
  return false;
}

void BrowserImpl::OnTitleChanged() {
  CefRefPtr<CefDisplayHandler> handler =
      client_ && !closed_ ? client_->GetDisplayHandler() : nullptr;
  const gchar* title = view_ ? webkit_web_view_get_title(view_) : nullptr;
  if (handler)
    handler->OnTitleChange(this, CefString(title ? title : ""));
}

namespace {

// How many host loads and allowed navigations a browser remembers.
const size_t kRememberedNavigations = 8;

void Remember(std::deque<std::string>* list, const std::string& url) {
  list->push_back(url);
  while (list->size() > kRememberedNavigations)
    list->pop_front();
}

// |url| as WebKit spells a request's URI (percent-encoding and an empty
// path made canonical), so a host's URL matches its navigation.
std::string CanonicalUri(const std::string& url) {
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed)
    return url;
  gchar* text = g_uri_to_string(parsed);
  std::string canonical = text ? text : url;
  g_free(text);
  g_uri_unref(parsed);
  return canonical;
}

// Whether WebKit hands requests for |url| to the layer (a custom scheme)
// rather than loading it itself.
bool ServedBySchemeFactories(const std::string& url) {
  static const char* const kEngineSchemes[] = {
      "http", "https", "file", "about", "data", "blob", "javascript"};
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme)
    return false;
  bool custom = true;
  for (const char* engine_scheme : kEngineSchemes) {
    if (g_ascii_strcasecmp(scheme, engine_scheme) == 0)
      custom = false;
  }
  g_free(scheme);
  return custom;
}

// Takes the entry equal to |url| out of |list| (with the older entries,
// which were never decided); false when there is none.
bool Take(std::deque<std::string>* list, const std::string& url) {
  const std::string wanted = CanonicalUri(url);
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (*it == url || CanonicalUri(*it) == wanted) {
      list->erase(list->begin(), it + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

void BrowserImpl::NoteHostLoad(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  Remember(&host_loads_, url);
}

bool BrowserImpl::TakeAllowedNavigation(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Take(&allowed_navigations_, url);
}

bool BrowserImpl::provisional() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return provisional_;
}

bool BrowserImpl::OnNavigationPolicy(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  if (!action)
    return false;
  WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
  const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : "";
  const std::string url = uri ? uri : "";
  const bool is_redirect = webkit_navigation_action_is_redirect(action);
  const WebKitNavigationType type =
      webkit_navigation_action_get_navigation_type(action);
  bool host_load = false;
  if (!is_redirect && type == WEBKIT_NAVIGATION_TYPE_OTHER) {
    std::lock_guard<std::mutex> lock(mutex_);
    host_load = Take(&host_loads_, url);
  }
  // CEF's transition types: only the host's own loads are TT_EXPLICIT.
  unsigned transition = TT_LINK;
  if (host_load) {
    transition = TT_EXPLICIT;
  } else if (type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
             type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
    transition = TT_FORM_SUBMIT;
  } else if (type == WEBKIT_NAVIGATION_TYPE_RELOAD) {
    transition = TT_RELOAD;
  } else if (type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
    transition = TT_LINK | TT_FORWARD_BACK_FLAG;
  }
  if (is_redirect)
    transition |= TT_SERVER_REDIRECT_FLAG;

  CefRefPtr<CefRequestHandler> handler =
      client_ ? client_->GetRequestHandler() : nullptr;
  if (handler) {
    CefRefPtr<RequestImpl> request = new RequestImpl();
    CefRequest::HeaderMap headers;
    if (SoupMessageHeaders* soup_headers =
            uri_request ? webkit_uri_request_get_http_headers(uri_request)
                        : nullptr) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, soup_headers);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&iter, &name, &value))
        headers.emplace(name, value);
    }
    const char* method =
        uri_request ? webkit_uri_request_get_http_method(uri_request) : nullptr;
    request->Set(url, method ? method : "GET", nullptr, headers);
    request->SetFirstPartyForCookies(main_frame_->GetURL());
    request->SetResourceType(RT_MAIN_FRAME);
    request->SetTransitionType(
        static_cast<CefRequest::TransitionType>(transition));
    request->SetIdentifier(RequestImpl::NextIdentifier());
    request->SetReadOnly(true);
    // WebKitGTK does not say which frame navigates: the main frame stands
    // for all. The engine keeps other documents from displaying client
    // pages in their frames (the scheme is display-isolated).
    if (handler->OnBeforeBrowse(this, main_frame_, request.get(),
                                is_redirect)) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
      return true;
    }
  }
  // Only custom-scheme documents come back through ServeSchemeRequest.
  if (ServedBySchemeFactories(url)) {
    std::lock_guard<std::mutex> lock(mutex_);
    Remember(&allowed_navigations_, url);
  }
  return false;
}

bool BrowserImpl::CanGoBack() {
  std::lock_guard<std::mutex> lock(mutex_);
  return can_go_back_;
}

bool BrowserImpl::CanGoForward() {
  std::lock_guard<std::mutex> lock(mutex_);
  return can_go_forward_;
}

bool BrowserImpl::IsLoading() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loading_;
}

void BrowserImpl::GoBack() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (self->view_)
      webkit_web_view_go_back(self->view_);
  });
}

void BrowserImpl::GoForward() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (self->view_)
      webkit_web_view_go_forward(self->view_);
  });
}

void BrowserImpl::Reload() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (self->view_)
      webkit_web_view_reload(self->view_);
  });
}

void BrowserImpl::ReloadIgnoreCache() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (self->view_)
      webkit_web_view_reload_bypass_cache(self->view_);
  });
}

void BrowserImpl::StopLoad() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (self->view_)
      webkit_web_view_stop_loading(self->view_);
  });
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

bool BrowserImpl::HasDocument() {
  return !main_frame_->GetURL().empty();
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  return main_frame_;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  return FrameById(identifier);
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) {
  return name.empty() ? main_frame_ : nullptr;
}

size_t BrowserImpl::GetFrameCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return 1 + sub_frames_.size();
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifiers.clear();
  identifiers.push_back(main_frame_->GetIdentifier());
  for (auto& entry : sub_frames_)
    identifiers.push_back(entry.first);
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  names.assign(GetFrameCount(), CefString());
}

bool BrowserImpl::SendProcessMessage(CefProcessId target_process,
                                     CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_RENDERER || !message)
    return false;
  // Serialised now, so later changes by the sender do not travel. The
  // system sends nothing this way, so each message goes as a batch of one.
  wire::MessageBatch batch;
  if (!batch.Append(message))
    return false;
  GVariant* bytes = g_variant_ref_sink(batch.Release());
  if (SendNow(wire::kProcessMessages, bytes)) {
    g_variant_unref(bytes);
    return true;
  }
  CefRefPtr<BrowserImpl> self(this);
  PostSend([self, bytes]() {
    if (self->view_)
      self->SendToPage(wire::kProcessMessages, bytes);
    g_variant_unref(bytes);
  });
  return true;
}

void BrowserImpl::CloseBrowser(bool force_close) {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self, force_close]() {
    if (self->closed_)
      return;
    if (self->devtools_of_) {
      self->devtools_of_->CloseDevTools();
      return;
    }
    if (!force_close && self->client_) {
      CefRefPtr<CefLifeSpanHandler> handler =
          self->client_->GetLifeSpanHandler();
      // True: the client closes the host window itself, and the browser
      // closes with it.
      if (handler && handler->DoClose(self.get()))
        return;
    }
    if (self->window_ && self->owns_window_) {
      // The host may have destroyed its window (and ours) already.
      GdkDisplay* display = gtk_widget_get_display(self->window_);
      gdk_x11_display_error_trap_push(display);
      gtk_widget_destroy(self->window_);  // "destroy" finishes the close
      gdk_x11_display_error_trap_pop_ignored(display);
    } else {
      self->FinishClose();
    }
  });
}

bool BrowserImpl::TryCloseBrowser() {
  CloseBrowser(false);
  return true;
}

void BrowserImpl::SetFocus(bool focus) {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self, focus]() {
    if (self->view_ && focus)
      gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  });
}

CefWindowHandle BrowserImpl::GetWindowHandle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return xid_;
}

CefRefPtr<CefRequestContext> BrowserImpl::GetRequestContext() {
  return CefRequestContext::GetGlobalContext();
}

double BrowserImpl::GetZoomLevel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return zoom_level_;
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    zoom_level_ = zoomLevel;
  }
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self, zoomLevel]() {
    if (self->view_)
      webkit_web_view_set_zoom_level(self->view_,
                                     ZoomFactorFromLevel(zoomLevel));
  });
}

void BrowserImpl::RunFileDialog(FileDialogMode mode,
                                const CefString& title,
                                const CefString& default_file_path,
                                const std::vector<CefString>& accept_filters,
                                int selected_accept_filter,
                                CefRefPtr<CefRunFileDialogCallback> callback) {
  // No native dialogs in this layer: reported as cancelled.
  if (callback) {
    runtime::PostFunction(
        TID_UI,
        [callback]() {
          callback->OnFileDialogDismissed(0, std::vector<CefString>());
        },
        0);
  }
}

void BrowserImpl::StartDownload(const CefString& url) {
  CefRefPtr<BrowserImpl> self(this);
  const std::string target = url.ToString();
  OnUi([self, target]() {
    if (self->view_)
      webkit_web_view_download_uri(self->view_, target.c_str());
  });
}

void OnInspectorClosed(WebKitWebInspector*, gpointer data) {
  auto* inspected = static_cast<BrowserImpl*>(data);
  inspected->CloseDevTools();
}

gboolean OnInspectorOpenWindow(WebKitWebInspector* inspector, gpointer data) {
  return static_cast<BrowserImpl*>(data)->OpenDockedInspector(inspector);
}

void OnDockedInspectorWindowDestroyed(GtkWidget*, gpointer data) {
  // The host's window went, and ours inside it.
  static_cast<BrowserImpl*>(data)->CloseDevTools();
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings,
                               const CefPoint& inspect_element_at) {
  CefRefPtr<BrowserImpl> self(this);
  DevToolsRequest request;
  request.parent = windowInfo.parent_window;
  request.x = windowInfo.x;
  request.y = windowInfo.y;
  request.width = windowInfo.width;
  request.height = windowInfo.height;
  request.client = client;
  request.settings = settings;
  OnUi([self, request]() {
    if (!self->view_ || self->devtools_of_)
      return;
    if (self->devtools_) {
      if (WebKitWebInspector* inspector =
              webkit_web_view_get_inspector(self->view_)) {
        webkit_web_inspector_show(inspector);
      }
      return;
    }
    // Like a view, a child is never made in a window that is not there.
    if (request.parent && !WindowExists(request.parent))
      return;
    self->devtools_request_ = request;
    WebKitSettings* view_settings = webkit_web_view_get_settings(self->view_);
    webkit_settings_set_enable_developer_extras(view_settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(self->view_);
    g_signal_handlers_disconnect_matched(inspector, G_SIGNAL_MATCH_DATA, 0, 0,
                                         nullptr, nullptr, self.get());
    g_signal_connect(inspector, "closed", G_CALLBACK(&OnInspectorClosed),
                     self.get());
    g_signal_connect(inspector, "open-window",
                     G_CALLBACK(&OnInspectorOpenWindow), self.get());
    webkit_web_inspector_show(inspector);
    // Docked into the view, the inspector would share the host's panel
    // (often too small to use); it gets a window of its own, as the real
    // runtime's developer tools do, or the host's child window.
    if (webkit_web_inspector_is_attached(inspector))
      webkit_web_inspector_detach(inspector);
    if (!self->devtools_)
      AdoptInspectorWhenShown(self, request.client, request.settings, 0);
  });
}

bool BrowserImpl::OpenDockedInspector(WebKitWebInspector* inspector) {
  const DevToolsRequest request = devtools_request_;
  WebKitWebViewBase* view = webkit_web_inspector_get_web_view(inspector);
  if (!request.parent || !view || devtools_ || closed_)
    return false;  // WebKit's own window
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  const int width = request.width > 0 ? request.width : 1;
  const int height = request.height > 0 ? request.height : 1;
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_realize(window);
  Display* display = XDisplayOf(window);
  const unsigned long xid = XidOf(window);
  if (display && xid) {
    gdk_x11_display_error_trap_push(gtk_widget_get_display(window));
    XReparentWindow(display, xid, request.parent, request.x, request.y);
    XMoveResizeWindow(display, xid, request.x, request.y,
                      static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    gdk_x11_display_error_trap_pop_ignored(gtk_widget_get_display(window));
  }
  gtk_widget_show_all(window);
  if (display && xid) {
    // GTK may place a top-level on mapping; the host's rectangle wins.
    XMoveResizeWindow(display, xid, request.x, request.y,
                      static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XFlush(display);
  }
  CefRefPtr<BrowserImpl> devtools =
      new BrowserImpl(request.client, request.settings, this);
  devtools->AdoptInspectorView(GTK_WIDGET(view));
  devtools->owns_window_ = true;
  g_signal_connect(window, "destroy",
                   G_CALLBACK(&OnDockedInspectorWindowDestroyed), this);
  devtools_ = devtools;
  if (request.client) {
    if (CefRefPtr<CefLifeSpanHandler> handler =
            request.client->GetLifeSpanHandler())
      handler->OnAfterCreated(devtools.get());
  }
  return true;
}

void BrowserImpl::AdoptInspectorWhenShown(CefRefPtr<BrowserImpl> inspected,
                                          CefRefPtr<CefClient> client,
                                          const CefBrowserSettings& settings,
                                          int attempt) {
  // WebKit puts the inspector's view into its own window a little later;
  // the client hears of the browser once that window exists.
  const int kMaxAttempts = 500;  // 10 s
  if (!inspected->view_ || inspected->closed_ || inspected->devtools_)
    return;
  WebKitWebInspector* inspector =
      webkit_web_view_get_inspector(inspected->view_);
  WebKitWebViewBase* view =
      inspector ? webkit_web_inspector_get_web_view(inspector) : nullptr;
  GtkWidget* toplevel =
      view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  // Still attached inside the inspected view's own window (WebKit may
  // attach it first, before the detach above takes effect): not its window
  // yet, and a docked request is adopted by OpenDockedInspector instead.
  if (!toplevel || !GTK_IS_WINDOW(toplevel) ||
      !gtk_widget_get_realized(toplevel) || toplevel == inspected->window_) {
    if (attempt >= kMaxAttempts) {
      std::fprintf(stderr, "cef_layer: the inspector did not open\n");
      return;
    }
    auto copied = std::make_shared<CefBrowserSettings>(settings);
    runtime::PostFunction(
        TID_UI,
        [inspected, client, copied, attempt]() {
          AdoptInspectorWhenShown(inspected, client, *copied, attempt + 1);
        },
        20);
    return;
  }
  CefRefPtr<BrowserImpl> devtools =
      new BrowserImpl(client, settings, inspected.get());
  devtools->AdoptInspectorView(GTK_WIDGET(view));
  inspected->devtools_ = devtools;
  if (client) {
    if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
      handler->OnAfterCreated(devtools.get());
  }
}

void BrowserImpl::CloseDevTools() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    CefRefPtr<BrowserImpl> devtools = self->devtools_;
    if (!devtools)
      return;
    self->devtools_ = nullptr;
    // A docked inspector's window is ours; WebKit's own window is WebKit's.
    GtkWidget* docked_window = devtools->owns_window_ ? devtools->window_
                                                      : nullptr;
    if (docked_window) {
      g_object_ref(docked_window);
      g_signal_handlers_disconnect_by_func(
          docked_window,
          reinterpret_cast<gpointer>(&OnDockedInspectorWindowDestroyed),
          self.get());
    }
    if (self->view_) {
      if (WebKitWebInspector* inspector =
              webkit_web_view_get_inspector(self->view_)) {
        g_signal_handlers_disconnect_by_func(
            inspector, reinterpret_cast<gpointer>(&OnInspectorClosed),
            self.get());
        webkit_web_inspector_close(inspector);
      }
    }
    devtools->FinishClose();
    if (docked_window) {
      // The host may have destroyed its window (and ours) already.
      GdkDisplay* display = gtk_widget_get_display(docked_window);
      gdk_x11_display_error_trap_push(display);
      gtk_widget_destroy(docked_window);
      gdk_x11_display_error_trap_pop_ignored(display);
      g_object_unref(docked_window);
    }
  });
}

bool BrowserImpl::HasDevTools() {
  if (CefCurrentlyOn(TID_UI))
    return devtools_ != nullptr;
  // Read on the UI thread, where it changes.
  auto result = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = result->get_future();
  CefRefPtr<BrowserImpl> self(this);
  if (!runtime::PostFunction(
          TID_UI,
          [self, result]() { result->set_value(self->devtools_ != nullptr); },
          0)) {
    return false;
  }
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    return false;
  return answer.get();
}

void BrowserImpl::WasResized() {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self]() {
    if (!self->window_)
      return;
    self->UpdateWindowHandle();
    if (!self->owns_window_)
      return;
    Display* display = XDisplayOf(self->window_);
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (display && self->xid_ &&
        XGetGeometry(display, self->xid_, &root, &x, &y, &width, &height,
                     &border, &depth)) {
      gtk_window_resize(GTK_WINDOW(self->window_), static_cast<int>(width),
                        static_cast<int>(height));
    }
  });
}

void BrowserImpl::WasHidden(bool hidden) {
  CefRefPtr<BrowserImpl> self(this);
  OnUi([self, hidden]() {
    if (!self->window_ || !self->owns_window_)
      return;
    if (hidden)
      gtk_widget_hide(self->window_);
    else
      gtk_widget_show(self->window_);
  });
}

CefRefPtr<BrowserImpl> FindBrowser(int id) {
  std::lock_guard<std::mutex> lock(GetRegistry().mutex);
  auto it = GetRegistry().browsers.find(id);
  return it == GetRegistry().browsers.end() ? nullptr : it->second;
}

std::vector<CefRefPtr<BrowserImpl>> AllBrowsers() {
  std::lock_guard<std::mutex> lock(GetRegistry().mutex);
  std::vector<CefRefPtr<BrowserImpl>> result;
  for (auto& entry : GetRegistry().browsers)
    result.push_back(entry.second);
  return result;
}

}  // namespace engine
}  // namespace cef_layer
