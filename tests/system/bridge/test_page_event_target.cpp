// A view's page events, from the client handler on a stand-in for the
// runtime's UI thread to the Python handlers on the host's main thread:
// only the view's own main frame, in order, and the handlers released by the
// view's close after what was queued before it.
#include "support/bridge_host.h"

#include <string>
#include <thread>

#include "bridge/client_handler.h"
#include "bridge/page_event_target.h"
#include "bridge/page_events.h"
#include "include/cef_v8.h"
#include "support/fake_browser.h"

namespace {

using bridge_test::BridgeHost;
using bridge_test::PythonInt;
using bridge_test::PythonRepr;
using bridge_test::RunPython;
using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;

::testing::Environment* const host_environment =
    ::testing::AddGlobalTestEnvironment(new bridge_test::BridgeHostEnvironment);

const char kUrl[] = "client://zarvel/tool.zarvel/index.html";

// The object __main__.<name> (borrowed; __main__ keeps it).
PyObject* MainObject(const char* name) {
  GilGuard gil;
  PyObject* main_module = PyImport_AddModule("__main__");
  return PyDict_GetItemString(PyModule_GetDict(main_module), name);
}

void SetHandlers(const scoped_refptr<zarvel::PageEventTarget>& target,
                 const char* load,
                 const char* console) {
  GilGuard gil;
  target->SetLoadHandler(MainObject(load));
  target->SetConsoleHandler(MainObject(console));
}

// Runs |work| on a thread of its own, as the runtime's UI thread would.
void OnOtherThread(const std::function<void()>& work) {
  std::thread thread(work);
  thread.join();
}

class PageEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = &BridgeHost::Get();
    RunPython(
        "import weakref\n"
        "events = []\n"
        "def on_load(*args):\n"
        "    events.append(('load',) + args + (zv_thread_ident(),))\n"
        "def on_console(*args):\n"
        "    events.append(('console',) + args + (zv_thread_ident(),))\n");
    target_ = new zarvel::PageEventTarget();
    handler_ = new CefZarvelClientHandler(target_);
    main_frame_ = new FakeFrame(kUrl, nullptr, true, 1);
    view_ = new FakeBrowser(7, main_frame_);
    tools_ = new FakeBrowser(8, new FakeFrame("inspector://", nullptr, true, 2));
    handler_->OnAfterCreated(view_);
    handler_->OnAfterCreated(tools_);  // developer tools come later
  }

  std::string MainIdent() {
    return std::to_string(host_->main_thread_ident());
  }

  BridgeHost* host_ = nullptr;
  scoped_refptr<zarvel::PageEventTarget> target_;
  CefRefPtr<CefZarvelClientHandler> handler_;
  CefRefPtr<FakeFrame> main_frame_;
  CefRefPtr<FakeBrowser> view_;
  CefRefPtr<FakeBrowser> tools_;
};

TEST_F(PageEvents, OnlyTheViewsMainFrameReachesTheHandlersInOrderOnMain) {
  SetHandlers(target_, "on_load", "on_console");
  CefRefPtr<FakeFrame> sub_frame =
      new FakeFrame("client://zarvel/tool.zarvel/sub.html", view_, false, 5);
  OnOtherThread([&] {
    handler_->OnLoadStart(view_, main_frame_, TT_EXPLICIT);
    handler_->OnLoadStart(view_, sub_frame, TT_AUTO_SUBFRAME);
    handler_->OnLoadEnd(view_, sub_frame, 200);
    handler_->OnLoadError(view_, sub_frame, ERR_FAILED, "x", "sub://");
    handler_->OnLoadStart(tools_, tools_->GetMainFrame(), TT_EXPLICIT);
    EXPECT_FALSE(handler_->OnConsoleMessage(tools_, "theirs", "inspector", 1));
    EXPECT_TRUE(handler_->OnConsoleMessage(view_, "m\xc3\xbc", "app.js", 3));
    handler_->OnLoadEnd(view_, main_frame_, 404);
    handler_->OnLoadError(view_, main_frame_, ERR_ABORTED, "aborted",
                          "client://zarvel/tool.zarvel/next.html");
  });
  host_->RunOnMain([] {});
  const std::string url = std::string("'") + kUrl + "'";
  // The runtime tells no level outside the page engine's call: "log".
  EXPECT_EQ(PythonRepr("events"),
            "[('load', 'start', " + url + ", 0, " + MainIdent() + "), " +
                "('console', 'log', " + zarvel_test::StrRepr("m\xc3\xbc") +
                ", 'app.js', 3, " + MainIdent() +
                "), ('load', 'end', " + url + ", 404, " + MainIdent() + "), " +
                "('load', 'error', "
                "'client://zarvel/tool.zarvel/next.html', -3, " +
                MainIdent() + ")]");
}

TEST_F(PageEvents, TheViewsCloseReleasesTheHandlersAfterWhatCameBefore) {
  RunPython(
      "class Handler(object):\n"
      "    def __call__(self, *args):\n"
      "        events.append(args[0])\n"
      "held = Handler()\n"
      "alive = weakref.ref(held)\n");
  SetHandlers(target_, "held", "held");
  RunPython("del held\n");
  OnOtherThread([&] {
    // The developer tools closing releases nothing.
    handler_->OnBeforeClose(tools_);
    handler_->OnLoadStart(view_, main_frame_, TT_EXPLICIT);
    handler_->OnBeforeClose(view_);
  });
  host_->RunOnMain([] {});
  EXPECT_EQ(PythonRepr("events"), "['start']");
  EXPECT_EQ(PythonRepr("alive() is None"), "True");
  // Handlers set after the close are not kept.
  RunPython("late = Handler()\nlate_alive = weakref.ref(late)\n");
  SetHandlers(target_, "late", "late");
  RunPython("del late\n");
  EXPECT_EQ(PythonRepr("late_alive() is None"), "True");
}

TEST_F(PageEvents, TitleAndDeveloperToolsReachTheirHandlersInOrder) {
  // The opening made in SetUp goes first, to no handler.
  host_->RunOnMain([] {});
  RunPython(
      "class Handler(object):\n"
      "    def __init__(self, kind):\n"
      "        self.kind = kind\n"
      "    def __call__(self, value):\n"
      "        events.append((self.kind, value))\n"
      "on_title, on_tools = Handler('title'), Handler('tools')\n"
      "alive = [weakref.ref(on_title), weakref.ref(on_tools)]\n");
  {
    GilGuard gil;
    target_->SetTitleHandler(MainObject("on_title"));
    target_->SetDevToolsHandler(MainObject("on_tools"));
  }
  RunPython("del on_title, on_tools\n");
  // Opened in a window of their own: not docked.
  EXPECT_TRUE(handler_->has_devtools());
  EXPECT_FALSE(handler_->devtools_docked());
  OnOtherThread([&] {
    handler_->OnTitleChange(tools_, "Web Inspector");  // not the view's
    handler_->OnTitleChange(view_, "Renamer \xc3\xa9");
    handler_->OnBeforeClose(tools_);
    handler_->ExpectDockedDevTools();
    handler_->OnAfterCreated(tools_);  // opened again, docked
  });
  EXPECT_TRUE(handler_->devtools_docked());
  EXPECT_FALSE(handler_->docking_devtools());
  OnOtherThread([&] { handler_->OnBeforeClose(view_); });
  host_->RunOnMain([] {});
  EXPECT_EQ(PythonRepr("events"),
            "[('title', " +
                zarvel_test::StrRepr("Renamer \xc3\xa9") +
                "), ('tools', False), ('tools', True)]");
  // The view's close releases them too.
  EXPECT_EQ(PythonRepr("[ref() is None for ref in alive]"), "[True, True]");
}

TEST_F(PageEvents, NoneRemovesAHandler) {
  SetHandlers(target_, "on_load", "on_console");
  {
    GilGuard gil;
    target_->SetLoadHandler(Py_None);
  }
  OnOtherThread(
      [&] { handler_->OnLoadEnd(view_, main_frame_, 200); });
  host_->RunOnMain([] {});
  EXPECT_EQ(PythonInt("len(events)"), 0);
}

// The target's last reference may go on a runtime thread, where the
// interpreter lock must not be taken: its handlers are released on the
// host's main thread instead, not kept for ever.
TEST_F(PageEvents, HandlersOfATargetDroppedElsewhereAreReleasedOnMain) {
  RunPython(
      "class Held(object):\n"
      "    def __call__(self, *args):\n"
      "        pass\n"
      "    def __del__(self):\n"
      "        events.append(zv_thread_ident())\n"
      "held = Held()\n"
      "held_alive = weakref.ref(held)\n");
  scoped_refptr<zarvel::PageEventTarget> target(new zarvel::PageEventTarget());
  SetHandlers(target, "held", "held");
  RunPython("del held\n");
  OnOtherThread([&target] { target = nullptr; });
  host_->RunOnMain([] {});
  EXPECT_EQ(PythonRepr("held_alive() is None"), "True");
  EXPECT_EQ(PythonRepr("events"), "[" + MainIdent() + "]");
}

}  // namespace
