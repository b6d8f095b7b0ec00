// bridge/client_handler.h: the view's client: the one-entry context menu,
// the startup code at load start, which pages reach client: content and
// its emitter's thread, driven with fake browsers and frames and the
// layer's real messages, lists and menus (its bridge messages go to
// page_calls.h, tested there).
#include "bridge/python_compat.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bridge/client_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_browser.h"
#include "include/cef_menu_model.h"
#include "include/cef_process_message.h"
#include "include/cef_request.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"
#include "support/fake_browser.h"
#include "client_handler_fixture.h"
#include "runtime_suite.h"

namespace {

using client_handler_test::ClientHandlerTest;
using client_handler_test::Emissions;
using client_handler_test::kToolPage;
using client_handler_test::Record;
using client_handler_test::TextMessage;

using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;
using zarvel_test::ScriptRun;

// Only the type flags matter to the menu tests; the other getters give neutral answers so that the
// abstract interface can be instantiated.
class FakeParams : public CefContextMenuParams {
 public:
  // Takes an int because the tests combine several flags with |, which doesn't give a value of the
  // enum type.
  explicit FakeParams(int flags) : flags_(flags) {}
  int GetXCoord() override { return 0; }
  int GetYCoord() override { return 0; }
  TypeFlags GetTypeFlags() override { return static_cast<TypeFlags>(flags_); }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetUnfilteredLinkUrl() override { return CefString(); }
  CefString GetSourceUrl() override { return CefString(); }
  bool HasImageContents() override { return false; }
  CefString GetTitleText() override { return CefString(); }
  CefString GetPageUrl() override { return CefString(); }
  CefString GetFrameUrl() override { return CefString(); }
  CefString GetFrameCharset() override { return CefString(); }
  MediaType GetMediaType() override { return CM_MEDIATYPE_NONE; }
  MediaStateFlags GetMediaStateFlags() override {
    return CM_MEDIAFLAG_NONE;
  }
  CefString GetSelectionText() override { return CefString(); }
  CefString GetMisspelledWord() override { return CefString(); }
  bool GetDictionarySuggestions(std::vector<CefString>&) override {
    return false;
  }
  bool IsEditable() override { return false; }
  bool IsSpellCheckEnabled() override { return false; }
  EditStateFlags GetEditStateFlags() override { return CM_EDITFLAG_NONE; }
  bool IsCustomMenu() override { return false; }
  bool IsPepperMenu() override { return false; }

 private:
  int flags_;
  IMPLEMENT_REFCOUNTING(FakeParams);
};

// ---- handlers it gives the runtime ----

TEST_F(ClientHandlerTest, IsItsOwnMenuLoadDisplayAndRequestHandler) {
  // The handler has several interface bases, each at its own address inside the object. The cast
  // picks the matching base, so the comparison is between pointers to the same subobject.
  EXPECT_EQ(handler->GetContextMenuHandler().get(),
            static_cast<CefContextMenuHandler*>(handler.get()));
  EXPECT_EQ(handler->GetLoadHandler().get(),
            static_cast<CefLoadHandler*>(handler.get()));
  // It hears the close of its browsers, for the startup-code table.
  EXPECT_EQ(handler->GetLifeSpanHandler().get(),
            static_cast<CefLifeSpanHandler*>(handler.get()));
  // It hears the page's console, for the view's console handler.
  EXPECT_EQ(handler->GetDisplayHandler().get(),
            static_cast<CefDisplayHandler*>(handler.get()));
  // It decides which pages reach client: content.
  EXPECT_EQ(handler->GetRequestHandler().get(),
            static_cast<CefRequestHandler*>(handler.get()));
  // Returning no handler here leaves keyboard events to the runtime's default handling.
  EXPECT_FALSE(handler->GetKeyboardHandler());
}

// ---- which pages reach client: content ----

// A request as the runtime hands it to the request handler.
class FakeRequest : public CefRequest {
 public:
  // The three values the tests vary: target URL, transition and resource type. The transition is a
  // plain unsigned so that qualifier flags can be combined with a type. The setters do nothing, in
  // keeping with a read-only request.
  FakeRequest(const std::string& url, unsigned transition, ResourceType type)
      : url_(url), transition_(transition), type_(type) {}
  bool IsReadOnly() override { return true; }
  CefString GetURL() override { return url_; }
  void SetURL(const CefString&) override {}
  CefString GetMethod() override { return "GET"; }
  void SetMethod(const CefString&) override {}
  void SetReferrer(const CefString&, ReferrerPolicy) override {}
  CefString GetReferrerURL() override { return CefString(); }
  ReferrerPolicy GetReferrerPolicy() override {
    return REFERRER_POLICY_DEFAULT;
  }
  CefRefPtr<CefPostData> GetPostData() override { return nullptr; }
  void SetPostData(CefRefPtr<CefPostData>) override {}
  void GetHeaderMap(HeaderMap&) override {}
  void SetHeaderMap(const HeaderMap&) override {}
  void Set(const CefString&,
           const CefString&,
           CefRefPtr<CefPostData>,
           const HeaderMap&) override {}
  int GetFlags() override { return 0; }
  void SetFlags(int) override {}
  CefString GetFirstPartyForCookies() override { return CefString(); }
  void SetFirstPartyForCookies(const CefString&) override {}
  ResourceType GetResourceType() override { return type_; }
  TransitionType GetTransitionType() override {
    return static_cast<TransitionType>(transition_);
  }
  uint64 GetIdentifier() override { return 1; }

 private:
  std::string url_;
  unsigned transition_;
  ResourceType type_;
  IMPLEMENT_REFCOUNTING(FakeRequest);
};

// A sub-frame: its parent speaks for it while it shows no document.
class ChildFrame : public FakeFrame {
 public:
  // Keeps a counted reference to the parent, so a chain of frames built from temporaries lives as
  // long as its innermost frame.
  ChildFrame(const std::string& url, CefRefPtr<CefFrame> parent)
      : FakeFrame(url, nullptr, false, 2), parent_(parent) {}
  CefRefPtr<CefFrame> GetParent() override { return parent_; }

 private:
  CefRefPtr<CefFrame> parent_;
};

TEST_F(ClientHandlerTest, NewFramesAreJudgedByTheirParentsDocument) {
  const char kPanel[] = "client://internal/panel.html";
  struct Row {
    const char* parent_url;
    const char* frame_url;
    bool allowed;
  };
  // An empty URL, about:blank and about:srcdoc show no document of their own, so the parent
  // decides. A frame with a real document is judged by that document in both directions: http
  // inside a tool page is refused, and a client page inside http is allowed.
  const Row rows[] = {
      {kToolPage, "", true},
      {kToolPage, "about:blank", true},
      {kToolPage, "about:srcdoc", true},
      {kToolPage, "http://example.com/", false},
      {"http://example.com/", "", false},
      {"http://example.com/", "about:blank", false},
      {"about:blank", "about:blank", false},
      {"http://example.com/", kPanel, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.parent_url) + " > " + row.frame_url);
    CefRefPtr<CefFrame> child =
        new ChildFrame(row.frame_url, new FakeFrame(row.parent_url));
    // OnBeforeBrowse returns true to cancel a navigation, hence the negated expectation. The
    // resource check below must reach the same verdict for the same frame, but answers with an RV_
    // value.
    EXPECT_EQ(handler->OnBeforeBrowse(
                  browser, child,
                  new FakeRequest(kPanel, TT_AUTO_SUBFRAME, RT_SUB_FRAME),
                  false),
              !row.allowed);
    EXPECT_EQ(handler->OnBeforeResourceLoad(
                  browser, child,
                  new FakeRequest(kPanel, TT_LINK, RT_IMAGE), nullptr),
              row.allowed ? RV_CONTINUE : RV_CANCEL);
  }
  // Three levels of new frames inside a tool page.
  CefRefPtr<CefFrame> nested = new ChildFrame(
      "", new ChildFrame("about:blank", new FakeFrame(kToolPage)));
  // Neither of the two inner frames shows a document, so stopping at the direct parent,
  // about:blank, would refuse this. The search has to go on up to the tool page.
  EXPECT_FALSE(handler->OnBeforeBrowse(
      browser, nested, new FakeRequest(kPanel, TT_LINK, RT_SUB_FRAME), false));
}

TEST_F(ClientHandlerTest, OnlyTheHostAndClientPagesNavigateToClient) {
  const char kPanel[] = "client://internal/panel.html";
  struct Row {
    const char* frame_url;
    const char* target;
    // A type in the low bits with qualifier flags above it. The rows with TT_CHAIN_START_FLAG and
    // TT_FORWARD_BACK_FLAG show that the type can't be compared without looking at the flags: the
    // first leaves TT_EXPLICIT allowed, the second takes that away.
    unsigned transition;
    bool is_redirect;
    bool cancelled;
  };
  // Read a row as: shown document, target, transition, redirect, cancelled. The rule applies to
  // client: targets only. A redirect into them is cancelled even from a tool page with
  // TT_EXPLICIT; otherwise a load by the host or from a client page goes through.
  const Row rows[] = {
      // The host's loads: CreateBrowser's URL, LoadURL.
      {"about:blank", kPanel, TT_EXPLICIT, false, false},
      {"http://example.com/", kPanel, TT_EXPLICIT, false, false},
      {"", kPanel, TT_EXPLICIT | TT_CHAIN_START_FLAG, false, false},
      // A client page's own navigations.
      {kToolPage, kPanel, TT_LINK, false, false},
      {kToolPage, kPanel, TT_FORM_SUBMIT, false, false},
      {kPanel, kPanel, TT_RELOAD, false, false},
      {kPanel, kPanel, TT_LINK | TT_FORWARD_BACK_FLAG, false, false},
      // Anything else showing another document.
      {"http://example.com/", kPanel, TT_LINK, false, true},
      {"http://example.com/", kPanel, TT_AUTO_SUBFRAME, false, true},
      {"http://example.com/", kPanel, TT_MANUAL_SUBFRAME, false, true},
      {"http://example.com/", kPanel, TT_RELOAD, false, true},
      {"file:///tmp/a.html", kPanel, TT_FORM_SUBMIT, false, true},
      {"about:blank", kPanel, TT_LINK, false, true},
      // Back or forward keeps the entry's type, even TT_EXPLICIT.
      {"http://example.com/", kPanel, TT_EXPLICIT | TT_FORWARD_BACK_FLAG,
       false, true},
      // Redirects into client:, whoever started the load.
      {"http://example.com/", kPanel, TT_LINK | TT_SERVER_REDIRECT_FLAG, true,
       true},
      {kToolPage, kPanel, TT_EXPLICIT | TT_SERVER_REDIRECT_FLAG, true, true},
      // Every other target is left alone.
      {"http://example.com/", "https://example.org/", TT_LINK, false, false},
      {"about:blank", "data:text/html,x", TT_LINK, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.frame_url) + " -> " + row.target + " " +
                 std::to_string(row.transition));
    CefRefPtr<FakeFrame> from = new FakeFrame(row.frame_url);
    EXPECT_EQ(handler->OnBeforeBrowse(
                  browser, from,
                  new FakeRequest(row.target, row.transition, RT_MAIN_FRAME),
                  row.is_redirect),
              row.cancelled);
  }
  // No frame: nothing shown, only the host may navigate.
  EXPECT_TRUE(handler->OnBeforeBrowse(
      browser, nullptr, new FakeRequest(kPanel, TT_LINK, RT_MAIN_FRAME),
      false));
  // The same missing frame as above, but with the transition of a host load. Without a document to
  // judge by, the transition alone decides.
  EXPECT_FALSE(handler->OnBeforeBrowse(
      browser, nullptr, new FakeRequest(kPanel, TT_EXPLICIT, RT_MAIN_FRAME),
      false));
  // With no request there is no target to judge, and the answer is to cancel, even though the
  // frame is the fixture's own.
  EXPECT_TRUE(handler->OnBeforeBrowse(browser, frame, nullptr, false));
}

TEST_F(ClientHandlerTest, OnlyClientPagesLoadClientSubresources) {
  const char kScript[] = "client://internal/lib.js";
  struct Row {
    const char* frame_url;
    const char* target;
    CefRequest::ResourceType type;
    cef_return_value_t answer;
  };
  // The decision needs both URLs: a client: target is refused unless the frame shows a client
  // page, whatever the resource type, while an http target goes through. The two frame types at
  // the end continue even from an http page, since a refusal for them comes from OnBeforeBrowse.
  const Row rows[] = {
      {kToolPage, kScript, RT_SCRIPT, RV_CONTINUE},
      {kToolPage, "client://zarvel//o/Other.zarvel/a.png", RT_IMAGE,
       RV_CONTINUE},
      {"client://internal/p.html", kScript, RT_XHR, RV_CONTINUE},
      {"http://example.com/", kScript, RT_SCRIPT, RV_CANCEL},
      {"http://example.com/", kScript, RT_IMAGE, RV_CANCEL},
      {"http://example.com/", kScript, RT_XHR, RV_CANCEL},
      {"http://example.com/", kScript, RT_SUB_RESOURCE, RV_CANCEL},
      {"file:///tmp/a.html", kScript, RT_STYLESHEET, RV_CANCEL},
      {"about:blank", kScript, RT_MEDIA, RV_CANCEL},
      {"http://example.com/", "http://example.com/a.js", RT_SCRIPT,
       RV_CONTINUE},
      // A frame's own document was judged by OnBeforeBrowse.
      {"http://example.com/", kScript, RT_MAIN_FRAME, RV_CONTINUE},
      {"http://example.com/", kScript, RT_SUB_FRAME, RV_CONTINUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.frame_url) + " loads " + row.target);
    CefRefPtr<FakeFrame> from = new FakeFrame(row.frame_url);
    EXPECT_EQ(handler->OnBeforeResourceLoad(
                  browser, from, new FakeRequest(row.target, TT_LINK, row.type),
                  nullptr),
              row.answer);
  }
  // Without a frame nothing shows that a client page is asking, so a client: script is refused.
  EXPECT_EQ(handler->OnBeforeResourceLoad(
                browser, nullptr, new FakeRequest(kScript, TT_LINK, RT_SCRIPT),
                nullptr),
            RV_CANCEL);
}

// The handler is made and dropped on the same thread here, and its emitter must be gone by the
// time the last reference has been cleared, with no event loop run in between.
TEST(ClientHandlerLifetime, EmitterGoesWithTheHandler) {
  CefRefPtr<CefZarvelClientHandler> handler(new CefZarvelClientHandler());
  MayaBridgeSignals* sender = handler->bridge_signals;
  ASSERT_NE(sender, nullptr);
  // Without a QObject parent no other object deletes the emitter, so its lifetime rests with the
  // handler.
  EXPECT_EQ(sender->parent(), nullptr);
  bool destroyed = false;
  // Connected without a receiver, the lambda runs directly in the thread that deletes the emitter.
  // It may capture a local by reference because the deletion is expected before this scope ends.
  QObject::connect(sender, &QObject::destroyed,
                   [&destroyed]() { destroyed = true; });
  handler = nullptr;
  EXPECT_TRUE(destroyed);
}

// ---- context menu ----

std::vector<std::pair<int, std::string>> Items(CefRefPtr<CefMenuModel> model) {
  // Id and label of each entry in menu order. The separator is an entry as well, so a comparison
  // also notices one that was added or removed.
  std::vector<std::pair<int, std::string>> items;
  for (int i = 0; i < model->GetCount(); ++i) {
    items.push_back(
        {model->GetCommandIdAt(i), model->GetLabelAt(i).ToString()});
  }
  return items;
}

CefRefPtr<CefMenuModel> DefaultMenu() {
  // A real menu model with no delegate, since the tests only read its entries. It starts with four
  // entries, separator included, so both clearing and leaving alone can be told from the result.
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(MENU_ID_BACK, "Back");
  model->AddItem(MENU_ID_FORWARD, "Forward");
  model->AddSeparator();
  model->AddItem(MENU_ID_COPY, "Copy");
  return model;
}

TEST_F(ClientHandlerTest, PageOrFrameMenuBecomesOneReloadEntry) {
  // The page or frame bit is enough, whatever other bits come with it. A handler that compared the
  // whole value for equality would miss the combined rows.
  const int flags[] = {
      CM_TYPEFLAG_PAGE, CM_TYPEFLAG_FRAME,
      CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME,
      CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK | CM_TYPEFLAG_SELECTION,
      CM_TYPEFLAG_FRAME | CM_TYPEFLAG_EDITABLE,
  };
  for (int flag : flags) {
    CefRefPtr<CefMenuModel> model = DefaultMenu();
    handler->OnBeforeContextMenu(browser, frame, new FakeParams(flag), model);
    // The entry uses command id 0, the id that OnContextMenuCommand must recognise for the entry
    // to do anything.
    const std::vector<std::pair<int, std::string>> expected = {{0, "Reload"}};
    EXPECT_EQ(Items(model), expected) << "flags " << flag;
  }
}

TEST_F(ClientHandlerTest, OtherMenusKeepTheirEntries) {
  // None of these values has the page or frame bit, including the combined one, so the runtime's
  // default entries must stay as they were, in the same order.
  const int flags[] = {
      CM_TYPEFLAG_NONE, CM_TYPEFLAG_LINK, CM_TYPEFLAG_MEDIA,
      CM_TYPEFLAG_SELECTION, CM_TYPEFLAG_EDITABLE,
      CM_TYPEFLAG_LINK | CM_TYPEFLAG_SELECTION,
  };
  for (int flag : flags) {
    CefRefPtr<CefMenuModel> model = DefaultMenu();
    const std::vector<std::pair<int, std::string>> before = Items(model);
    handler->OnBeforeContextMenu(browser, frame, new FakeParams(flag), model);
    EXPECT_EQ(Items(model), before) << "flags " << flag;
  }
}

TEST_F(ClientHandlerTest, ReloadCommandReloadsOthersAreLeftToTheRuntime) {
  // True tells the runtime that the command has been handled; false, expected for the ids below,
  // lets it carry out its own action.
  EXPECT_TRUE(handler->OnContextMenuCommand(browser, frame,
                                            new FakeParams(CM_TYPEFLAG_PAGE),
                                            0, EVENTFLAG_NONE));
  EXPECT_EQ(browser->reloads, 1);
  // MENU_ID_RELOAD is among them: the runtime's own reload command is not the handler's entry with
  // id 0, and must not reload through the handler.
  const int others[] = {1, -1, MENU_ID_BACK, MENU_ID_COPY, MENU_ID_RELOAD,
                        MENU_ID_USER_FIRST};
  for (int id : others) {
    EXPECT_FALSE(handler->OnContextMenuCommand(
        browser, frame, new FakeParams(CM_TYPEFLAG_PAGE), id, EVENTFLAG_NONE))
        << id;
  }
  EXPECT_EQ(browser->reloads, 1);
}

// ---- startup code ----

class StartupCodeTest : public ClientHandlerTest {
 protected:
  void TearDown() override {
    // The fixture's browser has identifier 7. The code table belongs to the process-wide
    // singleton, so an entry left behind would run in later tests that use the same identifier.
    MayaBridgeSingleton::instance()->remove_startup_code(7);
  }
};

TEST_F(StartupCodeTest, NothingRunsWithoutCode) {
  // Starts from a known state whatever earlier tests did; removing code that was not set is
  // allowed.
  MayaBridgeSingleton::instance()->remove_startup_code(7);
  handler->OnLoadStart(browser, frame, TT_LINK);
  EXPECT_TRUE(frame->runs.empty());
}

// Four load starts, three runs: the first load, the sub-frame's load with the same code, and the
// reload with the replaced code. The last reload comes after the removal and adds nothing.
TEST_F(StartupCodeTest, EveryLoadStartRunsTheCurrentCodeInTheMainFrame) {
  MayaBridgeSingleton::instance()->set_startup_code(7, "window.a = 1;");
  // Another browser's code must not leak in.
  MayaBridgeSingleton::instance()->set_startup_code(8, "window.b = 2;");
  CefRefPtr<FakeFrame> sub_frame(new FakeFrame("client://internal/sub.html"));
  handler->OnLoadStart(browser, frame, TT_LINK);
  // The load of another frame triggers the code too, but it runs in the browser's main frame, so
  // frame gets a second run and sub_frame gets none.
  handler->OnLoadStart(browser, sub_frame, TT_AUTO_SUBFRAME);
  MayaBridgeSingleton::instance()->set_startup_code(7, "window.c = \"\xE2\x82\xAC\";");
  handler->OnLoadStart(browser, frame, TT_RELOAD);
  MayaBridgeSingleton::instance()->remove_startup_code(7);
  handler->OnLoadStart(browser, frame, TT_RELOAD);
  MayaBridgeSingleton::instance()->remove_startup_code(8);

  ASSERT_EQ(frame->runs.size(), 3u);
  EXPECT_EQ(frame->runs[0].code, "window.a = 1;");
  EXPECT_EQ(frame->runs[1].code, "window.a = 1;");
  EXPECT_EQ(frame->runs[2].code, "window.c = \"\xE2\x82\xAC\";");
  for (const ScriptRun& run : frame->runs) {
    EXPECT_EQ(run.url, kToolPage);
    EXPECT_EQ(run.line, 0);
  }
  EXPECT_TRUE(sub_frame->runs.empty());
}

TEST_F(StartupCodeTest, BrowserWithoutMainFrameRunsNothing) {
  // Code is set for identifier 11 on purpose: when nothing runs, the reason is the missing main
  // frame and not an empty table.
  MayaBridgeSingleton::instance()->set_startup_code(11, "x();");
  CefRefPtr<FakeBrowser> frameless(new FakeBrowser(11, nullptr));
  handler->OnLoadStart(frameless, frame, TT_LINK);
  handler->OnLoadStart(nullptr, frame, TT_LINK);
  MayaBridgeSingleton::instance()->remove_startup_code(11);
  // This frame was passed to both calls, so an empty list also shows that the handler doesn't fall
  // back to the loading frame when there is no main frame or no browser.
  EXPECT_TRUE(frame->runs.empty());
}

// Closing must remove the entry by the browser's identifier alone. The entry for 8 has to survive
// with its text intact, and is removed by hand because TearDown only clears 7.
TEST_F(StartupCodeTest, CloseForgetsOnlyTheClosedBrowsersCode) {
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  singleton->set_startup_code(7, "mine();");
  singleton->set_startup_code(8, "other();");
  handler->OnBeforeClose(browser);
  handler->OnBeforeClose(nullptr);  // nothing to forget
  std::string code;
  EXPECT_FALSE(singleton->get_startup_code(7, code));
  ASSERT_TRUE(singleton->get_startup_code(8, code));
  EXPECT_EQ(code, "other();");
  singleton->remove_startup_code(8);
  // A browser with the same identifier later starts with nothing.
  handler->OnLoadStart(browser, frame, TT_LINK);
  EXPECT_TRUE(frame->runs.empty());
}

// ---- its emitter's thread on a running runtime ----

using runtime_suite::RunOnUi;
class ClientHandlerThreads : public runtime_suite::RuntimeSuite {};

// A QObject belongs to the thread that created it, so the emitter made in the UI task has to be
// deleted there. Dropping the handler on the test's thread must therefore move the deletion to the
// UI thread and not perform it on the spot.
TEST_F(ClientHandlerThreads, EmitterIsDeletedOnTheUiThreadWhoeverDropsTheHandler) {
  // The handler is made on the UI thread, as the creation task makes it; the
  // host (here the test's thread) drops the last reference.
  CefRefPtr<CefZarvelClientHandler> handler = test_support::RunOn(TID_UI, [] {
    return CefRefPtr<CefZarvelClientHandler>(new CefZarvelClientHandler());
  });
  ASSERT_TRUE(handler);
  // Shared with the lambda, so the promise stays valid if the test gives up waiting and returns
  // before the emitter is deleted.
  auto deleted_on_ui = std::make_shared<std::promise<bool>>();
  std::future<bool> deleted = deleted_on_ui->get_future();
  // Direct: Qt calls this on the deleting thread.
  MayaBridgeSignals* emitter = handler->bridge_signals;
  // Must be connected before the handler is dropped: after that the raw emitter pointer may dangle
  // at any moment. A queued connection would not do, since it reports the receiver's thread and
  // not the deleting one.
  QObject::connect(
      emitter, &QObject::destroyed, emitter,
      [deleted_on_ui]() {
        deleted_on_ui->set_value(CefCurrentlyOn(TID_UI));
      },
      Qt::DirectConnection);
  handler = nullptr;
  // An empty task that waits for the UI thread, which gives a deletion posted just before it the
  // chance to run first.
  RunOnUi([] {});
  // The time limit turns a deletion that doesn't happen into a failed assertion; calling get()
  // straight away would block for ever.
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  EXPECT_TRUE(deleted.get());
}

}  // namespace
