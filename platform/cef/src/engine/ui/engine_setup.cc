// GTK and WebKit, once per process, on the runtime's UI thread; custom
// schemes; and the data each new web process receives.
#include <X11/Xlib.h>
#include <ftw.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <vector>

#include "include/cef_command_line.h"
#include "include/cef_task.h"
#include "src/engine/engine_wire.h"
#include "src/engine/ui/ui_engine.h"
#include "src/runtime/runtime.h"
#include "src/scheme/custom_schemes.h"
#include "src/scheme/factory_registry.h"
#include "src/values/values_internal.h"

namespace cef_layer {
namespace engine {

namespace {

const char kWebExtensionFile[] = "libcef_layer_webext.so";
const char kWebExtensionFolder[] = "cef_layer_webext";

struct EngineState {
  bool tried = false;
  std::string error;
  WebKitWebContext* context = nullptr;
  std::set<std::string> schemes;  // handed to WebKit already
  std::vector<GSource*> gdk_sources;
  // The private data folder used when no cache path is set; removed when
  // the engine goes or the process exits.
  std::string scratch_folder;
};

EngineState& State() {
  static auto* state = new EngineState;
  return *state;
}

bool IsFile(const std::string& path) {
  return !path.empty() && access(path.c_str(), R_OK) == 0;
}

std::string DirName(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  std::string result = dir;
  g_free(dir);
  return result;
}

// The helper the real runtime would start: browser_subprocess_path, or
// else this very executable.
std::string HelperPath() {
  const CefSettings settings = runtime::GetSettings();
  std::string path = CefString(&settings.browser_subprocess_path).ToString();
  if (!path.empty())
    return path;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length > 0)
    return std::string(self, static_cast<size_t>(length));
  return std::string();
}

// The folder holding the extension module: CEF_LAYER_WEBEXT_DIR, else
// beside the helper, else the build tree's.
std::string WebExtensionDirectory() {
  const char* configured = g_getenv("CEF_LAYER_WEBEXT_DIR");
  if (configured && *configured)
    return configured;
  const std::string helper = HelperPath();
  if (!helper.empty()) {
    const std::string beside = DirName(helper) + "/" + kWebExtensionFolder;
    if (IsFile(beside + "/" + kWebExtensionFile))
      return beside;
  }
#ifdef CEF_LAYER_BUILD_WEBEXT_DIR
  return CEF_LAYER_BUILD_WEBEXT_DIR;
#else
  return std::string();
#endif
}

// A web process is about to start: give it the helper, its command line and
// the application's extra information, as the real runtime does when it
// launches a renderer.
void OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  const std::string helper = HelperPath();
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->SetProgram(helper);
  command_line->AppendSwitchWithValue("type", "renderer");
  CefRefPtr<CefApp> app = runtime::GetApplication();
  CefRefPtr<CefBrowserProcessHandler> handler =
      app ? app->GetBrowserProcessHandler() : nullptr;
  if (handler)
    handler->OnBeforeChildProcessLaunch(command_line);

  CefRefPtr<CefProcessMessage> carrier =
      CefProcessMessage::Create("extra_info");
  if (handler) {
    // The real runtime asks on its IO thread.
    CefRefPtr<CefListValue> extra = carrier->GetArgumentList();
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    if (runtime::PostFunction(
            TID_IO,
            [handler, extra, done]() {
              handler->OnRenderProcessThreadCreated(extra);
              done->set_value();
            },
            0)) {
      finished.wait_for(std::chrono::seconds(10));
    }
  }
  std::string extra_bytes;
  SerializeProcessMessage(carrier, &extra_bytes);

  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  GVariantBuilder switches;
  g_variant_builder_init(&switches, G_VARIANT_TYPE("as"));
  for (size_t i = 1; i < argv.size(); ++i)
    g_variant_builder_add(&switches, "s", argv[i].ToString().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(s@as@ay)", helper.c_str(),
                             g_variant_builder_end(&switches),
                             wire::BytesToVariant(extra_bytes)));
}

void RegisterScheme(WebKitWebContext* context,
                    const std::string& name,
                    const scheme::CustomSchemeInfo* info) {
  static const std::set<std::string> kBuiltIn = {"http",       "https", "file",
                                                 "about",      "data",  "blob",
                                                 "javascript", "ws",    "wss"};
  EngineState& state = State();
  if (name.empty() || kBuiltIn.count(name) || state.schemes.count(name))
    return;
  state.schemes.insert(name);
  webkit_web_context_register_uri_scheme(
      context, name.c_str(),
      [](WebKitURISchemeRequest* request, gpointer) {
        ServeSchemeRequest(request);
      },
      nullptr, nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(context);
  if (!info)
    return;
  if (info->is_secure)
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          name.c_str());
  if (info->is_cors_enabled)
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                name.c_str());
  if (info->is_local)
    webkit_security_manager_register_uri_scheme_as_local(security,
                                                         name.c_str());
  if (info->is_display_isolated)
    webkit_security_manager_register_uri_scheme_as_display_isolated(
        security, name.c_str());
}

// GDK ends the process on an X error that no error trap covers. A host may
// destroy its windows (and with them the browsers') while GTK still acts on
// them, at any time up to its exit, so one trap stays pushed on GDK's
// display for the life of the process: GDK then records every error on its
// own connection instead of ending the host. Traps GTK pushes itself nest
// inside and still see their own errors.
void TrapEveryXError() {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    gdk_x11_display_error_trap_push(display);
}

// GDK reads its X connection through one GLib source per display. Found
// right after GTK starts (the context holds few sources then) so that
// CefShutdown can take it away.
std::vector<GSource*> FindGdkEventSources() {
  GMainContext* context = g_main_context_default();
  GSource* probe = g_idle_source_new();
  const guint last = g_source_attach(probe, context);
  g_source_destroy(probe);
  g_source_unref(probe);
  std::vector<GSource*> found;
  for (guint id = 1; id < last; ++id) {
    GSource* source = g_main_context_find_source_by_id(context, id);
    const char* name = source ? g_source_get_name(source) : nullptr;
    if (name && g_str_has_prefix(name, "GDK X11 Event source"))
      found.push_back(g_source_ref(source));
  }
  return found;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveScratchFolder() {
  EngineState& engine = State();
  if (engine.scratch_folder.empty())
    return;
  nftw(engine.scratch_folder.c_str(), &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  engine.scratch_folder.clear();
}

const char kScratchPrefix[] = "cef_layer-";

// Removes the data folders of processes that no longer run: a process that
// crashed or was killed never removed its own, and WebKit's network process
// may still write into a folder after its owner removed it.
void RemoveStaleScratchFolders() {
  const gchar* tmp = g_get_tmp_dir();
  GDir* dir = g_dir_open(tmp, 0, nullptr);
  if (!dir)
    return;
  const size_t prefix = sizeof(kScratchPrefix) - 1;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (std::strncmp(name, kScratchPrefix, prefix) != 0)
      continue;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix, &end, 10);
    if (pid <= 0 || !end || *end != '-' || pid == getpid())
      continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    gchar* path = g_build_filename(tmp, name, nullptr);
    struct stat info;
    // Only our own folders.
    if (lstat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == getuid()) {
      nftw(path, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    g_free(path);
  }
  g_dir_close(dir);
}

// WebKit's ephemeral sessions keep the console API's messages from the
// page's console-message-sent signal, so the engine never runs ephemeral;
// without a cache path its data goes to a private folder (0700, named by
// the process id) that is removed at the end, and by a later start should
// anything be left, the nearest to the real runtime's memory-only data.
WebKitWebsiteDataManager* NewDataManager(const std::string& cache_path) {
  std::string folder = cache_path;
  if (folder.empty()) {
    RemoveStaleScratchFolders();
    GError* error = nullptr;
    const std::string pattern =
        std::string(kScratchPrefix) + std::to_string(getpid()) + "-XXXXXX";
    gchar* made = g_dir_make_tmp(pattern.c_str(), &error);
    if (!made) {
      std::fprintf(stderr,
                   "cef_layer: no private data folder (%s); the page "
                   "console's own messages will not reach the client\n",
                   error ? error->message : "unknown error");
      g_clear_error(&error);
      return webkit_website_data_manager_new_ephemeral();
    }
    folder = made;
    g_free(made);
    State().scratch_folder = folder;
    static const bool removed_at_exit = atexit(&RemoveScratchFolder) == 0;
    (void)removed_at_exit;
  }
  return webkit_website_data_manager_new("base-data-directory", folder.c_str(),
                                         "base-cache-directory", folder.c_str(),
                                         nullptr);
}

// Runs on the UI thread once CefShutdown has stopped its tasks. The thread
// lives on for WebKit (see KeepUiThreadAfterShutdown), so it is left with
// nothing that can reach X or a client: every view and window is destroyed,
// their web processes end, the last requests are flushed, and GDK's event
// source leaves the context, so no X event is read or handled again (the
// host destroying its windows at exit used to reach GTK from here while
// Xlib was being torn down).
void Quiesce() {
  DiscardAllBrowsers();
  EngineState& engine = State();
  if (engine.context) {
    // Without a context the shared network process has no user left.
    g_object_unref(engine.context);
    engine.context = nullptr;
  }
  RemoveScratchFolder();
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    XSync(gdk_x11_display_get_xdisplay(display), False);
  EngineState& state = State();
  for (GSource* source : state.gdk_sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  state.gdk_sources.clear();
}

}  // namespace

void StartEngineOnUiThread() {
  EnsureEngine(nullptr);
}

WebKitWebContext* EnsureEngine(std::string* error) {
  EngineState& state = State();
  if (!CefCurrentlyOn(TID_UI)) {
    if (error)
      *error = "the page engine runs on the runtime's UI thread only";
    return nullptr;
  }
  if (state.tried) {
    if (!state.context && error)
      *error = state.error;
    return state.context;
  }
  state.tried = true;
  // The host owns the process locale (number formats in its scripts).
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    state.error =
        "GTK cannot be initialised (is DISPLAY set to a running X server?)";
    if (error)
      *error = state.error;
    return nullptr;
  }
  TrapEveryXError();
  state.gdk_sources = FindGdkEventSources();
  if (state.gdk_sources.empty())
    std::fprintf(stderr, "cef_layer: GDK's event source was not found\n");
  // WebKit made this thread its main thread: its clean-up at thread and
  // process exit posts work here and waits for it, so the thread must
  // outlive CefShutdown.
  runtime::KeepUiThreadAfterShutdown(&Quiesce);
  const CefSettings settings = runtime::GetSettings();
  const std::string cache_path = CefString(&settings.cache_path).ToString();
  WebKitWebsiteDataManager* data_manager = NewDataManager(cache_path);
  state.context =
      webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(state.context,
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string extensions = WebExtensionDirectory();
  if (extensions.empty()) {
    std::fprintf(stderr,
                 "cef_layer: no web extension folder; pages run without the "
                 "renderer role\n");
  } else {
    webkit_web_context_set_web_extensions_directory(state.context,
                                                    extensions.c_str());
  }
  g_signal_connect(state.context, "initialize-web-extensions",
                   G_CALLBACK(&OnInitializeWebExtensions), nullptr);
  return state.context;
}

void EnsureSchemeFor(WebKitWebContext* context, const std::string& url) {
  for (const auto& info : scheme::GetCustomSchemes())
    RegisterScheme(context, info.name, &info);
  std::string name;
  if (scheme::FindFactory(url, &name))
    RegisterScheme(context, name, nullptr);
}

}  // namespace engine
}  // namespace cef_layer
