// Which pages reach the host, on real pages: hostile http, file: and data:
// pages try to reach client: pages and their members (navigating the top
// page, navigating an iframe inside a tool page, a redirect, scripts,
// images, fetches and iframes), and tool pages keep reaching their own and
// other archives' content. http pages come from a loopback server run by
// the test; they report what they saw by requesting /report?<what>=<value>
// from it. Client pages report through maya.mel. Needs an X display
// (skipped without one) and the project's helper executable.
#include "bridge/python_compat.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/runtime_tasks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cef_zarvel_app.h"
#include "bridge/client_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "schemes/scheme_registration.h"
#include "support/engine_x11.h"
#include "system/schemes/test_schemes_fixtures.h"

namespace {

using test_support::RunOn;
using zarvel_scheme_tests::WriteBytes;
using zarvel_scheme_tests::WriteZip;
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;
// Upper limit for one wait. WaitUntil returns as soon as its condition holds, so only a failing
// case takes the full 30 s. It has to stay well above the 1.5 s after which NavigateAwayScript
// reports.
const auto kWait = std::chrono::seconds(30);

// What the pages told: maya.mel texts from client pages, report queries
// from the loopback server.
std::mutex g_mutex;
// Notified by Record after each new entry; g_mutex guards the three lists below.
std::condition_variable g_changed;
std::vector<std::string> g_mel;
// Query strings exactly as they arrive, still percent-encoded: a page reporting "http:" as stayed
// appears here as "stayed=http%3A".
std::vector<std::string> g_reports;
std::vector<std::string> g_errors;

// Takes g_mutex itself, which is not recursive, so it must not be called with the lock held. The
// server thread and browser callbacks both end up here.
void Record(std::vector<std::string>* list, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  list->push_back(text);
  g_changed.notify_all();
}

// Takes no lock: call it inside a WaitUntil condition or while holding g_mutex. The match is on
// the whole text, so "script=ran" does not count as "script=error".
bool Has(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& item : list) {
    if (item == text)
      return true;
  }
  return false;
}

// Run before each table row, so that an entry from the previous row cannot satisfy the next row's
// wait.
void ClearRecords() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mel.clear();
  g_reports.clear();
  g_errors.clear();
}

// Waits until |condition| holds (under the lock); false after kWait.
bool WaitUntil(const std::function<bool()>& condition) {
  // The condition is tested before the first sleep, so an entry recorded earlier counts too. It
  // runs with g_mutex held and may read the lists directly, but must not call Record or
  // ClearRecords.
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_changed.wait_for(lock, kWait, condition);
}

// A one-thread HTTP/1.0 server on 127.0.0.1: fixed pages, a redirect,
// and /report?<query>, recorded. Every response closes its connection.
class LoopbackServer {
 public:
  // The thread starts last, once the socket listens and port_ is known. Url gives a usable address
  // only after this has returned true. On failure the descriptor stays in fd_ for Stop to close.
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0)
      return false;
    // Zeroing leaves sin_port at 0, which makes the kernel choose a free port; getsockname below
    // reads back which one.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this]() { Serve(); });
    return true;
  }
  // The order matters: the thread must have ended before its listening socket is closed. Also
  // works when Start failed or was not called, as the thread is then not joinable and fd_ may be
  // -1.
  void Stop() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Can be called while the server runs; a second call for the same path replaces the page. If a
  // path has both a page and a redirect, Answer serves the page.
  void SetPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(pages_mutex_);
    pages_[path] = html;
  }
  void SetRedirect(const std::string& path, const std::string& location) {
    std::lock_guard<std::mutex> lock(pages_mutex_);
    redirects_[path] = location;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd poll_fd = {fd_, POLLIN, 0};
      // The 100 ms limit lets the loop look at stop_ again even when no browser connects.
      if (poll(&poll_fd, 1, 100) <= 0)
        continue;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0)
        continue;
      // Connections are answered one after another on this thread, so a slow client delays the
      // rest, by up to 2 s for each read it keeps waiting.
      Answer(client);
      close(client);
    }
  }
  void Answer(int client) {
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the request head, which may arrive in several pieces,
    // and gives up collecting at 64 KiB. A request body is not looked at.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd poll_fd = {client, POLLIN, 0};
      if (poll(&poll_fd, 1, 2000) <= 0)
        return;
      const ssize_t got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0)
        return;
      head.append(buffer, static_cast<size_t>(got));
    }
    // For "GET /report?stayed=http%3A HTTP/1.1" path_start is 4, target is
    // "/report?stayed=http%3A" and path is "/report". Without a '?', find gives npos and path is
    // the whole target.
    const size_t path_start = head.find(' ') + 1;
    const std::string target =
        head.substr(path_start, head.find(' ', path_start) - path_start);
    const std::string path = target.substr(0, target.find('?'));
    std::string response;
    if (path == "/report") {
      Record(&g_reports, target.substr(target.find('?') + 1));
      response = "HTTP/1.0 204 No Content\r\nAccess-Control-Allow-Origin: *"
                 "\r\n\r\n";
    } else {
      // Held while the page is copied into the response, and released before the sending starts.
      std::lock_guard<std::mutex> lock(pages_mutex_);
      auto page = pages_.find(path);
      auto redirect = redirects_.find(path);
      if (page != pages_.end()) {
        response = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
                   "Content-Length: " +
                   std::to_string(page->second.size()) + "\r\n\r\n" +
                   page->second;
      } else if (redirect != redirects_.end()) {
        // The location goes out unaltered, so it may name another scheme, as "/to-client" does
        // with its client: address.
        response = "HTTP/1.0 302 Found\r\nLocation: " + redirect->second +
                   "\r\nContent-Length: 0\r\n\r\n";
      } else {
        response = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      }
    }
    size_t sent = 0;
    // send may accept only part of the data, so the loop continues from the first unsent byte.
    // MSG_NOSIGNAL turns a connection closed by the browser into an error return; otherwise
    // SIGPIPE would end the test process.
    while (sent < response.size()) {
      const ssize_t wrote =
          send(client, response.data() + sent, response.size() - sent,
               MSG_NOSIGNAL);
      if (wrote <= 0)
        return;
      sent += static_cast<size_t>(wrote);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because Stop sets it on the test's thread while Serve reads it on its own.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards both maps, which tests fill while the server thread reads them.
  std::mutex pages_mutex_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, std::string> redirects_;
};

LoopbackServer g_server;
std::string g_folder;  // the internal folder; archives live in it too
// Becomes true only when the display, the server and CefInitialize all worked; otherwise each
// PageAccess test skips itself.
bool g_started = false;

// A 1x1 GIF.
const char kGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
    "D\x01\x00;";

// Script that reports |what| = |value| to the loopback server from any
// page (an image request needs no CORS).
std::string Report(const std::string& what, const std::string& value_js) {
  // value_js is a JavaScript expression, so literal text needs its own quotes: Report("script",
  // "'error'") requests /report?script=error. The generated code has no double quotes of its own,
  // which lets SubresourcePage put it in onload="..." attributes.
  return "new Image().src='" + g_server.Url("/report?") + what +
         "='+encodeURIComponent(" + value_js + ");";
}

// Tries to navigate to the bridge page, then says "stayed" if the page is
// still there 1.5 s later.
std::string NavigateAwayScript(const std::string& how) {
  // The text in how must end with its own semicolon, or be empty when markup does the navigating.
  // If the navigation succeeds, the old page and its timer are gone, so "stayed" is not reported.
  return "<script>" + how + "setTimeout(function(){" +
         Report("stayed", "location.protocol") + "},1500);</script>";
}

// The page every hostile navigation aims at: it calls the host at once.
const char kBridgePage[] =
    "<!doctype html><script>maya.mel('bridge:'+location.href)</script>";

// Client resources an http page tries to use: each outcome is reported.
std::string SubresourcePage() {
  // Script, image, style and fetch each report one outcome. The iframe has no handler: if its page
  // ran, it would show up as a "bridge:" call instead. Needs a started server, since the report
  // addresses contain its port.
  return "<!doctype html><body>"
         "<script src='client://internal/secret.js' onload=\"" +
         Report("script", "window.secretRan?'ran':'loaded'") +
         "\" onerror=\"" + Report("script", "'error'") +
         "\"></script>"
         "<img src='client://internal/pic.gif' onload=\"" +
         Report("image", "'loaded'") + "\" onerror=\"" +
         Report("image", "'error'") +
         "\">"
         "<link rel=stylesheet href='client://internal/style.css' onload=\"" +
         Report("style", "'loaded'") + "\" onerror=\"" +
         Report("style", "'error'") +
         "\">"
         "<iframe src='client://internal/bridge.html'></iframe>"
         "<script>fetch('client://internal/data.txt').then(function(r){"
         "return r.text()}).then(function(t){" +
         Report("fetch", "'read:'+t") + "},function(e){" +
         Report("fetch", "'error'") + "});</script></body>";
}

// The system's handler, with failed loads recorded as "error:<url>".
class RecordingHandler : public CefZarvelClientHandler {
 public:
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   ErrorCode error_code,
                   const CefString& error_text,
                   const CefString& failed_url) override {
    // The navigation tests accept this as an outcome, because a page replaced by an error page no
    // longer runs the timer that would report "stayed".
    Record(&g_errors, "error:" + failed_url.ToString());
  }
};

// Reads the lists without locking. Gives, for example, "mel: [tool] reports: [stayed=http%3A]
// errors:" for failure messages.
std::string Recorded() {
  std::string text = "mel:";
  for (const std::string& item : g_mel)
    text += " [" + item + "]";
  text += " reports:";
  for (const std::string& item : g_reports)
    text += " [" + item + "]";
  text += " errors:";
  for (const std::string& item : g_errors)
    text += " [" + item + "]";
  return text;
}

// Starts the engine once for the whole process, since CEF cannot be initialised again after a
// shutdown. An early return from SetUp leaves g_started false.
class EngineRuntime : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef ZARVEL_SUBPROCESS_PATH
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      return;
    // mkdtemp writes the final name over the X's, so it needs a modifiable array and not a string
    // literal.
    char folder_template[] = "/tmp/zarvel_access_XXXXXX";
    g_folder = mkdtemp(folder_template);
    setenv("CEF_ZARVEL_INTERNAL", g_folder.c_str(), 1);
    if (!g_server.Start())
      return;
    CefSettings settings;
    settings.no_sandbox = 1;
    // CEF then runs its UI thread itself, so the test's thread can block in WaitUntil while pages
    // go on working. Browser creation and closing therefore go through RunOn(TID_UI).
    settings.multi_threaded_message_loop = 1;
    // Without a path CEF would start this test binary again for its renderer and other child
    // processes.
    CefString(&settings.browser_subprocess_path) = ZARVEL_SUBPROCESS_PATH;
    g_started = CefInitialize(CefMainArgs(0, nullptr), settings,
                              new CefZarvelApp(), nullptr);
    // Scheme handler factories can only be registered once CefInitialize has succeeded.
    if (g_started)
      RegisterSchemeHandlerFactories();
#endif
  }
  // The engine goes first, because its pages may still use the server and the folder. The error
  // code keeps remove_all from throwing.
  void TearDown() override {
    if (g_started)
      CefShutdown();
    g_server.Stop();
    std::error_code ignored;
    if (!g_folder.empty())
      fs::remove_all(g_folder, ignored);
  }
};

::testing::Environment* const engine_runtime =
    ::testing::AddGlobalTestEnvironment(new EngineRuntime());

class PageAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_started)
      GTEST_SKIP() << "needs DISPLAY (xvfb-run -a) and the helper executable";
    ClearRecords();
    const fs::path folder = g_folder;
    WriteBytes(folder / "bridge.html", kBridgePage);
    WriteBytes(folder / "secret.js", "window.secretRan = true;");
    // The GIF contains zero bytes, the first after only seven characters, so the length is given
    // explicitly; the -1 drops the literal's terminator.
    WriteBytes(folder / "pic.gif", std::string(kGif, sizeof(kGif) - 1));
    WriteBytes(folder / "data.txt", "secret");
    WriteBytes(folder / "style.css", "body { color: red; }");
    parent_ = engine_test::CreateHostWindow(0, 0, 400, 300);
    ASSERT_NE(parent_, 0ul);
  }
  // Tests with several rows also call this themselves between rows. browser_ is cleared, but
  // parent_ keeps the destroyed window's id, so such a call must be followed at once by a new
  // CreateHostWindow.
  void TearDown() override {
    if (browser_) {
      RunOn(TID_UI, [&]() {
        browser_->GetHost()->CloseBrowser(true);
        return true;
      });
      browser_ = nullptr;
    }
    if (parent_)
      engine_test::DestroyHostWindow(parent_);
  }

  // Opens |url| in a new view with the system's client handler, whose
  // bridge calls are recorded.
  void Open(const std::string& url) {
    handler_ = new RecordingHandler();
    // Connected before the browser exists, so a call from the page's first script is not missed.
    // With no receiver object the lambda runs directly in the emitting thread, which is fine
    // because Record locks.
    QObject::connect(handler_->bridge_signals,
                     &MayaBridgeSignals::execute_maya_mel,
                     [](QString text) { Record(&g_mel, text.toStdString()); });
    const unsigned long parent = parent_;
    CefRefPtr<CefZarvelClientHandler> handler = handler_;
    // CreateBrowserSync must run on CEF's UI thread.
    browser_ = RunOn(TID_UI, [parent, handler, url]() {
      CefWindowInfo info;
      info.SetAsChild(parent, CefRect(0, 0, 400, 300));
      return CefBrowserHost::CreateBrowserSync(info, handler.get(), url,
                                               CefBrowserSettings(), nullptr);
    });
    ASSERT_TRUE(browser_);
  }

  // True when a bridge call came from a page other than a tool page the
  // test means to reach the host.
  static bool BridgeReached() {
    for (const std::string& text : g_mel) {
      if (text.compare(0, 7, "bridge:") == 0)
        return true;
    }
    return false;
  }

  unsigned long parent_ = 0;
  CefRefPtr<CefZarvelClientHandler> handler_;
  CefRefPtr<CefBrowser> browser_;
};

// --- hostile pages: none reaches a client page or member ------------------

TEST_F(PageAccess, NonClientTopPagesCannotNavigateToClientPages) {
  g_server.SetPage("/top.html",
                   NavigateAwayScript(
                       "location.href='client://internal/bridge.html';"));
  g_server.SetRedirect("/to-client", "client://internal/bridge.html");
  g_server.SetPage("/top-redirect.html",
                   NavigateAwayScript("location.href='/to-client';"));
  g_server.SetPage("/top-link.html",
                   "<a id=a href='client://internal/bridge.html'>x</a>" +
                       NavigateAwayScript(
                           "document.getElementById('a').click();"));
  g_server.SetPage("/top-form.html",
                   "<form id=f action='client://internal/bridge.html'></form>" +
                       NavigateAwayScript(
                           "document.getElementById('f').submit();"));
  // The tag does the navigating, so the script gets an empty how and only supplies the "stayed"
  // timer.
  g_server.SetPage("/top-refresh.html",
                   "<meta http-equiv=refresh "
                   "content='0;url=client://internal/bridge.html'>" +
                       NavigateAwayScript(""));
  const fs::path file_page = fs::path(g_folder) / "file_page.html";
  WriteBytes(file_page, NavigateAwayScript(
                            "location.href='client://internal/bridge.html';"));
  struct Row {
    const char* what;
    std::string url;
  };
  const Row rows[] = {
      {"http page setting location", g_server.Url("/top.html")},
      {"http page through a redirect", g_server.Url("/top-redirect.html")},
      {"http page clicking a link", g_server.Url("/top-link.html")},
      {"http page submitting a form", g_server.Url("/top-form.html")},
      {"http page with a meta refresh", g_server.Url("/top-refresh.html")},
      {"file page", "file://" + file_page.string()},
      {"data page",
       "data:text/html," +
           NavigateAwayScript(
               "location.href='client://internal/bridge.html';")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearRecords();
    Open(row.url);
    // Stays, or fails to load (WebKit's error page replaces the page).
    EXPECT_TRUE(WaitUntil([]() {
      // A refused page ends the wait with its report after about 1.5 s or with a load error; a
      // bridge call ends it at once, and the check below then fails.
      return BridgeReached() || !g_reports.empty() || !g_errors.empty();
    }));
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_FALSE(BridgeReached()) << "the page reached a client page; "
                                  << Recorded();
    // Gives each row a fresh view. The window created after the last row is destroyed by the
    // fixture's own TearDown.
    TearDown();
    parent_ = engine_test::CreateHostWindow(0, 0, 400, 300);
  }
}

TEST_F(PageAccess, HttpFrameInAToolPageCannotNavigateToClientPages) {
  g_server.SetPage("/frame.html",
                   NavigateAwayScript(
                       "location.href='client://internal/bridge.html';"));
  g_server.SetPage("/frame-top.html",
                   NavigateAwayScript(
                       "top.location.href='client://internal/bridge.html';"));
  for (const char* frame : {"/frame.html", "/frame-top.html"}) {
    SCOPED_TRACE(frame);
    ClearRecords();
    // Written anew for each frame, as the iframe address is part of the page. "tool" comes from
    // the outer page.
    WriteBytes(fs::path(g_folder) / "tool.html",
               "<!doctype html><script>maya.mel('tool')</script>"
               "<iframe src='" +
                   g_server.Url(frame) + "'></iframe>");
    Open("client://internal/tool.html");
    EXPECT_TRUE(WaitUntil([]() {
      return BridgeReached() || !g_reports.empty() || !g_errors.empty();
    }));
    std::lock_guard<std::mutex> lock(g_mutex);
    // Shows that bridge calls from this view are recorded, so a missing "bridge:" entry is not
    // just a silent recorder.
    EXPECT_TRUE(Has(g_mel, "tool"));
    EXPECT_FALSE(BridgeReached()) << "the frame reached a client page; "
                                  << Recorded();
    TearDown();
    parent_ = engine_test::CreateHostWindow(0, 0, 400, 300);
  }
}

TEST_F(PageAccess, HttpPagesGetNoClientScriptsImagesFetchesOrFrames) {
  g_server.SetPage("/subresources.html", SubresourcePage());
  Open(g_server.Url("/subresources.html"));
  // Four is one report each from script, image, style and fetch.
  ASSERT_TRUE(WaitUntil([]() { return g_reports.size() >= 4; }));
  // Give the iframe's page time to call the host, if it could.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::lock_guard<std::mutex> lock(g_mutex);
  SCOPED_TRACE(Recorded());
  EXPECT_TRUE(Has(g_reports, "script=error"));
  EXPECT_TRUE(Has(g_reports, "image=error"));
  EXPECT_TRUE(Has(g_reports, "fetch=error"));
  EXPECT_TRUE(Has(g_reports, "style=error"));
  EXPECT_FALSE(BridgeReached()) << "the client iframe reached the host";
}

// --- what keeps working ----------------------------------------------------

TEST_F(PageAccess, ToolPagesReachTheirOwnAndOtherArchivesContent) {
  // Two archives share the origin client://zarvel: a page of one reads a
  // member of the other, shows its image, runs its script, embeds and
  // finally navigates to its page.
  const std::string a = "client://zarvel/" + g_folder + "/a.zarvel";
  const std::string b = "client://zarvel/" + g_folder + "/b.zarvel";
  WriteZip(fs::path(g_folder) / "b.zarvel",
           {{"data.txt", "from b"},
            {"lib.js", "window.fromB = 'b-script';"},
            {"pic.gif", std::string(kGif, sizeof(kGif) - 1)},
            {"page.html", kBridgePage}});
  // lib.js loads before the inline script runs, so window.fromB is already set when it is sent as
  // "b-script". The move to b's page waits 300 ms after the fetch, giving the image and iframe
  // time to fire their load events first.
  WriteZip(fs::path(g_folder) / "a.zarvel",
           {{"index.html",
             "<!doctype html><body>"
             "<script src='" + b + "/lib.js'></script>"
             "<img id=i src='" + b + "/pic.gif' onload=\"maya.mel('img')\">"
             "<iframe src='client://internal/secret.js'"
             " onload=\"maya.mel('frame')\"></iframe>"
             "<script>maya.mel(window.fromB);"
             "fetch('" + b + "/data.txt').then(function(r){return r.text()})"
             ".then(function(t){maya.mel('fetch:'+t);"
             "setTimeout(function(){location.href='" + b + "/page.html'},300)"
             "});</script></body>"}});
  Open(a + "/index.html");
  // The navigation is the page's last step, so the other entries are checked only after it.
  EXPECT_TRUE(WaitUntil([]() { return BridgeReached(); }));
  std::lock_guard<std::mutex> lock(g_mutex);
  SCOPED_TRACE(Recorded());
  EXPECT_TRUE(Has(g_mel, "b-script"));
  EXPECT_TRUE(Has(g_mel, "img"));
  EXPECT_TRUE(Has(g_mel, "frame"));
  EXPECT_TRUE(Has(g_mel, "fetch:from b"));
  EXPECT_TRUE(Has(g_mel, "bridge:" + b + "/page.html"));
}

TEST_F(PageAccess, TheHostStillLoadsClientPagesOverAnyPage) {
  g_server.SetPage("/plain.html", "<!doctype html><p>plain</p>" +
                                      std::string("<script>") +
                                      Report("plain", "'shown'") +
                                      "</script>");
  struct Row {
    const char* what;
    std::string first;
  };
  WriteBytes(fs::path(g_folder) / "rich.html",
             "<!doctype html><script src='secret.js'></script>"
             "<img id=i src='pic.gif'><script>"
             "addEventListener('load',function(){maya.mel('rich:'+"
             "!!window.secretRan+','+(document.getElementById('i')"
             ".naturalWidth==1))})</script>");
  const Row rows[] = {
      {"over an http page", g_server.Url("/plain.html")},
      {"over about:blank", "about:blank"},
      {"over a client page", "client://internal/data.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClearRecords();
    Open(row.first);
    // Only the http page can report that it is shown. For the other rows the condition holds at
    // once, and the short sleep below is all the time they get.
    ASSERT_TRUE(WaitUntil([&]() {
      return row.first.compare(0, 4, "http") != 0 || !g_reports.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A tool page with its own script and image, over whatever was shown.
    browser_->GetMainFrame()->LoadURL("client://internal/rich.html");
    ASSERT_TRUE(WaitUntil([]() { return Has(g_mel, "rich:true,true"); }))
        << Recorded();
    browser_->GetMainFrame()->LoadURL("client://internal/bridge.html");
    ASSERT_TRUE(WaitUntil([]() { return BridgeReached(); }));
    {
      // Drops the first bridge call, so the wait after the reload needs a new one. The block ends
      // before that wait, which takes the same lock.
      std::lock_guard<std::mutex> lock(g_mutex);
      g_mel.clear();
    }
    // A reload by the host, too.
    browser_->Reload();
    ASSERT_TRUE(WaitUntil([]() { return BridgeReached(); }));
    TearDown();
    parent_ = engine_test::CreateHostWindow(0, 0, 400, 300);
  }
}

}  // namespace
