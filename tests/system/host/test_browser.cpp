// The Python-visible browser object, driven from C++ with fake runtime
// browsers on a running runtime: methods before and after the view exists,
// tasks that outlive the object, closing through the runtime's UI thread,
// and resizing real X11 windows.
//
// The object is compiled into the extension module only, so its source is
// built into this test directly.
#include "host/browser.cpp"     // NOLINT(build/include)
#include "host/spare_view.cpp"  // NOLINT(build/include)

#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_v8.h"
#include "support/fake_browser.h"

namespace {

using test_support::MakeTask;

// Runs |work| on the UI thread and waits; everything posted before it has
// run when this returns.
void RunOnUi(std::function<void()> work) {
  // Tasks on one runtime thread run in the order they were posted, so even an empty |work| serves
  // as a fence: the tests use it before looking at what a posted task did.
  test_support::RunOn(TID_UI, work);
}

// One runtime serves the whole program, because CEF cannot be initialized again after a shutdown
// in the same process.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CefSettings settings;
    settings.no_sandbox = 1;
    // The runtime then runs its UI thread itself. The test's thread is a different one and can
    // block on UI tasks without pumping a message loop.
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(0, nullptr), settings, nullptr,
                              nullptr));
  }
  void TearDown() override { CefShutdown(); }
};

::testing::Environment* const runtime_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

using zarvel_test::FakeFrame;

// Has no handlers; the tests only compare its address.
class FakeClient : public CefClient {
  IMPLEMENT_REFCOUNTING(FakeClient);
};

// |client| is a plain pointer that keeps nothing alive. It is meant for comparing with a client
// the test still holds.
struct DevToolsRequest {
  CefWindowHandle parent;
  CefClient* client;
  int x, y;
};

// Records the close and developer tools requests it gets and answers the rest with fixed values or
// nothing. Its window handle is the one it was made with: 0 in the basic fixture, a real window in
// the X11 tests.
class FakeHost : public CefBrowserHost {
 public:
  FakeHost(CefWindowHandle window, CefRefPtr<CefClient> client)
      : window_(window), client_(client) {}
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  // The two vectors grow together, so entry i of |close_on_ui| tells where the request in entry i
  // of |closes| was made. There is no lock: a test reads them after RunOnUi has waited for the
  // thread that writes them.
  void CloseBrowser(bool force_close) override {
    closes.push_back(force_close);
    close_on_ui.push_back(CefCurrentlyOn(TID_UI));
  }
  bool TryCloseBrowser() override { return false; }
  void SetFocus(bool) override {}
  CefWindowHandle GetWindowHandle() override { return window_; }
  CefWindowHandle GetOpenerWindowHandle() override { return 0; }
  bool HasView() override { return true; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  double GetZoomLevel() override { return 0; }
  void SetZoomLevel(double) override {}
  void RunFileDialog(FileDialogMode, const CefString&, const CefString&,
                     const std::vector<CefString>&, int,
                     CefRefPtr<CefRunFileDialogCallback>) override {}
  void StartDownload(const CefString&) override {}
  void Print() override {}
  void Find(int, const CefString&, bool, bool, bool) override {}
  void StopFinding(bool) override {}
  void ShowDevTools(const CefWindowInfo& info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings&,
                    const CefPoint& at) override {
    devtools.push_back({info.parent_window, client.get(), at.x, at.y});
  }
  void CloseDevTools() override {}
  bool HasDevTools() override { return false; }
  void SetMouseCursorChangeDisabled(bool) override {}
  bool IsMouseCursorChangeDisabled() override { return false; }
  void ReplaceMisspelling(const CefString&) override {}
  void AddWordToDictionary(const CefString&) override {}
  bool IsWindowRenderingDisabled() override { return false; }
  void WasResized() override {}
  void WasHidden(bool) override {}
  void NotifyScreenInfoChanged() override {}
  void SendFocusEvent(bool) override {}
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return 0; }
  void SetWindowlessFrameRate(int) override {}

  std::vector<bool> closes;
  std::vector<bool> close_on_ui;
  std::vector<DevToolsRequest> devtools;

 private:
  CefWindowHandle window_;
  CefRefPtr<CefClient> client_;
  IMPLEMENT_REFCOUNTING(FakeHost);
};

// Lets the tests pass smart pointers where the shared fake takes plain ones.
class FakeBrowser : public zarvel_test::FakeBrowser {
 public:
  FakeBrowser(int id, CefRefPtr<FakeHost> host, CefRefPtr<FakeFrame> frame)
      : zarvel_test::FakeBrowser(id, host.get(), frame.get()) {}
};

const char kPage[] = "client://internal/panel.html";

class BrowserObjectTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, so |client| must stay above |host|,
  // and |host| and |frame| above |browser|, which is made from them.
  BrowserObjectTest()
      : object(new CefZarvelBrowser()),
        client(new FakeClient()),
        host(new FakeHost(0, client)),
        frame(new FakeFrame(kPage)),
        browser(new FakeBrowser(4242, host, frame)) {
    // As Initialize does: the host's thread makes the bridge first.
    MayaBridgeSingleton::instance();
  }

  // Until this is called the object has no view, even though |browser| already exists. The view is
  // set directly on the test's thread, with no task involved.
  void MakeLive() { object->StateForTesting()->set_browser(browser.get()); }

  // Owned through a unique_ptr so that a test can delete the object while its tasks are still
  // queued.
  std::unique_ptr<CefZarvelBrowser> object;
  CefRefPtr<FakeClient> client;
  CefRefPtr<FakeHost> host;
  CefRefPtr<FakeFrame> frame;
  CefRefPtr<FakeBrowser> browser;
};

TEST_F(BrowserObjectTest, BeforeTheViewExistsMethodsDoNothing) {
  // Stored under the fake browser's id, so that an unregister that got through would remove it and
  // a register would replace it with "late".
  MayaBridgeSingleton::instance()->set_startup_code(4242, "kept");
  object->Close();
  object->Reload();
  object->ExecuteJavascript("x");
  object->ShowDevTools(0);
  object->UnregisterStartupCode();
  object->RegisterStartupCode("late");
  // Lets any task the calls may have posted run before the checks, so that a late effect is not
  // missed.
  RunOnUi([] {});
  std::string code;
  EXPECT_TRUE(MayaBridgeSingleton::instance()->get_startup_code(4242, code));
  EXPECT_EQ(code, "kept");
  // The bridge is a singleton that outlives the test, and the other tests use the id 4242 too.
  MayaBridgeSingleton::instance()->remove_startup_code(4242);
  EXPECT_EQ(browser->reloads, 0);
  EXPECT_TRUE(frame->runs.empty());
  EXPECT_TRUE(host->closes.empty());
  EXPECT_TRUE(host->devtools.empty());
}

TEST_F(BrowserObjectTest, LiveViewMethodsReachTheRuntime) {
  MakeLive();
  object->Reload();
  EXPECT_EQ(browser->reloads, 1);

  // 18 characters of script, the NUL and the 7 of "ignored" make 26. The script must end at the
  // NUL, and it is checked without a fence because the call reaches the frame before it returns.
  object->ExecuteJavascript(std::string("document.title='a'\0ignored", 26));
  ASSERT_EQ(frame->runs.size(), 1u);
  EXPECT_EQ(frame->runs[0].code, "document.title='a'");
  EXPECT_EQ(frame->runs[0].url, kPage);
  EXPECT_EQ(frame->runs[0].line, 0);

  object->ShowDevTools(-5);
  object->ShowDevTools(-5);
  // The second call is passed on as well; the first does not suppress it. The negative argument
  // still gives the point (0, 0).
  ASSERT_EQ(host->devtools.size(), 2u);
  EXPECT_EQ(host->devtools[0].client, client.get());
  EXPECT_EQ(host->devtools[0].x, 0);
  EXPECT_EQ(host->devtools[0].y, 0);
}

TEST_F(BrowserObjectTest, CloseGoesThroughTheRuntimeOnItsUiThread) {
  MakeLive();
  object->Close();
  RunOnUi([] {});
  // Exactly one request, and a forced one. Close was called on the test's thread, so the true in
  // |close_on_ui| shows that the request moved to the UI thread.
  EXPECT_EQ(host->closes, std::vector<bool>{true});
  EXPECT_EQ(host->close_on_ui, std::vector<bool>{true});
  // The reference stays: later calls still reach the browser.
  object->Reload();
  EXPECT_EQ(browser->reloads, 1);
}

TEST_F(BrowserObjectTest, StartupCodeIsStoredAndRemovedOnTheUiThread) {
  MakeLive();
  object->RegisterStartupCode("first();");
  object->RegisterStartupCode("second();");
  RunOnUi([] {});
  std::string code;
  ASSERT_TRUE(MayaBridgeSingleton::instance()->get_startup_code(4242, code));
  // There is one entry for each browser id, so the second registration replaces the first.
  EXPECT_EQ(code, "second();");
  object->UnregisterStartupCode();
  RunOnUi([] {});
  EXPECT_FALSE(MayaBridgeSingleton::instance()->get_startup_code(4242, code));
  object->UnregisterStartupCode();  // nothing stored: nothing happens
  RunOnUi([] {});
  EXPECT_FALSE(MayaBridgeSingleton::instance()->get_startup_code(4242, code));
}

TEST_F(BrowserObjectTest, RegisterAndUnregisterTakeEffectInCallOrder) {
  // The calls come while the UI thread is busy, so both are still pending
  // when the second is made; the later call must win either way.
  struct Row {
    std::vector<std::string> calls;  // "-" unregisters, anything else registers
    const char* stored;              // null: nothing stored
  };
  const Row rows[] = {
      {{"queued();", "-"}, nullptr},
      {{"-", "queued();"}, "queued();"},
      {{"a();", "-", "b();"}, "b();"},
      {{"a();", "b();", "-"}, nullptr},
  };
  MakeLive();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.calls));
    // The task posted here blocks the UI thread until |release| is set. A shared_future is used
    // because it can be copied into the task, which a plain future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(
        CefPostTask(TID_UI, MakeTask([released]() { released.wait(); })));
    // None of these calls can take effect on the blocked UI thread yet. For "a();", "-", "b();"
    // the three must later apply in that order and leave "b();".
    for (const std::string& call : row.calls) {
      if (call == "-")
        object->UnregisterStartupCode();
      else
        object->RegisterStartupCode(call);
    }
    // This has to come before RunOnUi, which would otherwise wait for ever behind the blocked
    // task.
    release.set_value();
    RunOnUi([] {});
    std::string code;
    const bool stored =
        MayaBridgeSingleton::instance()->get_startup_code(4242, code);
    EXPECT_EQ(stored, row.stored != nullptr);
    if (row.stored && stored) {
      EXPECT_EQ(code, row.stored);
    }
    // Starts the next row with nothing stored; the second row, for one, leaves "queued();" behind.
    MayaBridgeSingleton::instance()->remove_startup_code(4242);
  }
}

TEST_F(BrowserObjectTest, TasksOutliveTheObject) {
  // Hold the UI thread so the tasks are still queued when the object goes.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([released]() { released.wait(); })));
  // The state is counted separately from the object, so this reference and the one copied into the
  // task below keep it alive after the object is deleted.
  scoped_refptr<zarvel::host::BrowserState> state = object->StateForTesting();
  object->Resize(0, 0, 10, 10);
  object->RegisterStartupCode("orphan();");
  CefRefPtr<FakeBrowser> live = browser;
  // The view appears only after the object is gone.
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([state, live]() {
                            state->set_browser(live.get());
                          })));
  object.reset();
  // The UI thread is still blocked, so this returns without waiting for it, and the new object is
  // deleted at once while any work it queued there is still pending.
  object.reset(CefZarvelBrowser::CreateBrowserSync(0, "client://x/"));
  object.reset();
  // Gives up the test's own reference, so that what is left of the state is held by the queued
  // tasks alone when they run.
  state = nullptr;
  release.set_value();
  RunOnUi([] {});
  std::string code;
  // "orphan();" was registered while there was no view, and the view that appeared later must not
  // bring it back.
  EXPECT_FALSE(MayaBridgeSingleton::instance()->get_startup_code(4242, code));
}

// ---- real windows (needs an X display) ----

class X11Test : public BrowserObjectTest {
 protected:
  // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
  // which is why it checks |display_| first.
  void SetUp() override {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name)
      GTEST_SKIP() << "DISPLAY is not set; run under xvfb-run -a";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                  50, 50, 0, 0, 0);
    // Waits until the X server has handled the request, so the window exists before its id is used
    // over any other connection.
    XSync(display_, False);
  }
  void TearDown() override {
    if (display_) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
  }
  // The position is relative to the parent, here the root window, so it compares directly with
  // what was passed to Resize. The root, border and depth are results XGetGeometry insists on and
  // the tests ignore.
  void Geometry(int* x, int* y, unsigned* width, unsigned* height) {
    Window root;
    unsigned border, depth;
    XSync(display_, False);
    XGetGeometry(display_, window_, &root, x, y, width, height, &border,
                 &depth);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

TEST_F(X11Test, ResizeBeforeTheViewExistsTakesEffectOnceItDoes) {
  // The fixture's own host has window 0, so this test needs a host and a view around the real
  // window.
  CefRefPtr<FakeHost> window_host(new FakeHost(window_, client));
  CefRefPtr<FakeBrowser> view(new FakeBrowser(5, window_host, frame));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([released]() { released.wait(); })));
  scoped_refptr<zarvel::host::BrowserState> state = object->StateForTesting();
  // The queue order matters: first the blocking task, then this one, then whatever Resize posts.
  // Resize is called with no view, but by the time its task runs this one has set it.
  ASSERT_TRUE(CefPostTask(TID_UI, MakeTask([state, view]() {
                            state->set_browser(view.get());
                          })));
  object->Resize(7, 8, 120, 90);
  release.set_value();
  RunOnUi([] {});
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  Geometry(&x, &y, &width, &height);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(width, 120u);
  EXPECT_EQ(height, 90u);

  // With the view in place the call acts at once.
  object->Resize(1, 2, 30, 40);
  // Read with no RunOnUi in between, so a resize that was merely posted could be missed here.
  Geometry(&x, &y, &width, &height);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(width, 30u);
  EXPECT_EQ(height, 40u);
}

TEST_F(X11Test, ResizeOnTheUiThreadNeverPosts) {
  // On the UI thread with no view the call does nothing, and the window
  // keeps its size even after the view appears.
  RunOnUi([this] { object->Resize(9, 9, 200, 200); });
  CefRefPtr<FakeHost> window_host(new FakeHost(window_, client));
  object->StateForTesting()->set_browser(
      new FakeBrowser(6, window_host, frame));
  // Had the call left a resize pending, it would run before this returns and the window would no
  // longer have the 50 by 50 it got in SetUp.
  RunOnUi([] {});
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  Geometry(&x, &y, &width, &height);
  EXPECT_EQ(width, 50u);
  EXPECT_EQ(height, 50u);
}

}  // namespace
