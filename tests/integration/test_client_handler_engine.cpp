// The view's client on the real page engine: the context menu a user sees
// has exactly one entry, "Reload", and choosing it reloads the page, whose
// load start runs the startup code again. Needs an X display (skipped
// without one) and the project's helper executable.
#include "bridge/python_compat.h"

#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cef_zarvel_app.h"
#include "bridge/client_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_app.h"
#include "include/cef_browser.h"
#include "include/cef_task.h"
#include "include/testing/cef_engine_testing.h"
#include "schemes/scheme_registration.h"
#include "support/engine_x11.h"

namespace {

using test_support::RunOn;

using Clock = std::chrono::steady_clock;
const auto kWait = std::chrono::seconds(30);

bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kWait;
  while (Clock::now() < deadline) {
    if (condition())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The handler with counters around the hooks under test.
class ObservedHandler : public CefZarvelClientHandler {
 public:
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   TransitionType transition_type) override {
    ++load_starts;
    CefZarvelClientHandler::OnLoadStart(browser, frame, transition_type);
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                 int) override {
    if (frame && frame->IsMain())
      ++load_ends;
  }
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id, EventFlags event_flags) override {
    last_command = command_id;
    return CefZarvelClientHandler::OnContextMenuCommand(
        browser, frame, params, command_id, event_flags);
  }

  std::atomic<int> load_starts{0};
  std::atomic<int> load_ends{0};
  std::atomic<int> last_command{-1};
};

std::string g_folder;
bool g_started = false;

class EngineRuntime : public ::testing::Environment {
 public:
  void SetUp() override {
#ifdef ZARVEL_SUBPROCESS_PATH
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
      return;
    char folder_template[] = "/tmp/zarvel_handler_XXXXXX";
    g_folder = mkdtemp(folder_template);
    setenv("CEF_ZARVEL_INTERNAL", g_folder.c_str(), 1);
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    CefString(&settings.browser_subprocess_path) = ZARVEL_SUBPROCESS_PATH;
    g_started = CefInitialize(CefMainArgs(0, nullptr), settings,
                              new CefZarvelApp(), nullptr);
    if (g_started)
      RegisterSchemeHandlerFactories();
#endif
  }
  void TearDown() override {
    if (g_started)
      CefShutdown();
  }
};

::testing::Environment* const engine_runtime =
    ::testing::AddGlobalTestEnvironment(new EngineRuntime());

TEST(ClientHandlerOnTheEngine, ContextMenuIsOneReloadEntryThatReloads) {
  if (!g_started)
    GTEST_SKIP() << "needs DISPLAY (xvfb-run -a) and the helper executable";
  {
    std::ofstream page(g_folder + "/menu.html");
    page << "<!doctype html><body style='margin:0'>"
            "<p style='font-size:40px'>Right-click me</p></body>";
  }
  const unsigned long parent = engine_test::CreateHostWindow(0, 0, 400, 300);
  ASSERT_NE(parent, 0ul);
  CefRefPtr<ObservedHandler> handler(new ObservedHandler());
  CefRefPtr<CefBrowser> browser = RunOn(TID_UI, [&]() {
    CefWindowInfo info;
    info.SetAsChild(parent, CefRect(0, 0, 400, 300));
    return CefBrowserHost::CreateBrowserSync(
        info, handler.get(), "client://internal/menu.html",
        CefBrowserSettings(), nullptr);
  });
  ASSERT_TRUE(browser);
  ASSERT_TRUE(WaitFor([&]() { return handler->load_ends >= 1; }));
  const int starts_before = handler->load_starts;

  const engine_test::Geometry view =
      engine_test::GetGeometry(browser->GetHost()->GetWindowHandle());
  ASSERT_TRUE(view.mapped);
  ASSERT_TRUE(engine_test::Click(view.root_x + 200, view.root_y + 150, 3));
  std::vector<cef_layer::testing::ShownMenuItem> items;
  ASSERT_TRUE(WaitFor([&]() {
    items = cef_layer::testing::ShownContextMenuItems();
    return !items.empty() && items.front().width > 0;
  }));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Reload");

  ASSERT_TRUE(engine_test::Click(items[0].x + items[0].width / 2,
                                 items[0].y + items[0].height / 2, 1));
  ASSERT_TRUE(WaitFor([&]() { return handler->load_ends >= 2; }))
      << "choosing Reload did not reload the page";
  EXPECT_EQ(handler->last_command, 0);
  EXPECT_GT(handler->load_starts, starts_before);

  RunOn(TID_UI, [&]() {
    browser->GetHost()->CloseBrowser(true);
    return true;
  });
  browser = nullptr;
  engine_test::DestroyHostWindow(parent);
}

}  // namespace
