// The browser-side and renderer-side CEF declarations: the signatures the
// system relies on, the runtime's menu model and the placeholders for
// browser creation and the global request context.
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_browser.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_client.h"
#include "include/cef_context_menu_handler.h"
#include "include/cef_menu_model.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_request_context.h"
#include "include/cef_resource_bundle_handler.h"
#include "src/browser/menu_model_impl.h"

namespace {

// ---- Signatures the system's sources are written against ----

static_assert(
    std::is_same<decltype(&CefClient::OnProcessMessageReceived),
                 bool (CefClient::*)(CefRefPtr<CefBrowser>, CefProcessId,
                                     CefRefPtr<CefProcessMessage>)>::value,
    "CefClient::OnProcessMessageReceived has no frame parameter");
// Comparing the type of the member pointer is exact: another parameter, a changed return type or a
// const qualifier makes is_same false and stops the build. Taking the address without a cast also
// fails if the method gains an overload.
static_assert(
    std::is_same<decltype(&CefRenderProcessHandler::OnProcessMessageReceived),
                 bool (CefRenderProcessHandler::*)(
                     CefRefPtr<CefBrowser>, CefProcessId,
                     CefRefPtr<CefProcessMessage>)>::value,
    "CefRenderProcessHandler::OnProcessMessageReceived has no frame "
    "parameter");
// The expected type is a plain function pointer, not a pointer to member, so this also pins the
// function as static. The last parameter is the request context, which callers in the tests pass
// as null.
static_assert(
    std::is_same<decltype(&CefBrowserHost::CreateBrowserSync),
                 CefRefPtr<CefBrowser> (*)(const CefWindowInfo&,
                                           CefRefPtr<CefClient>,
                                           const CefString&,
                                           const CefBrowserSettings&,
                                           CefRefPtr<CefRequestContext>)>::
        value,
    "CreateBrowserSync takes five arguments");
// Same parameter list as CreateBrowserSync, but the result is a bool: a caller of this variant
// learns whether the request was accepted and gets no browser object back.
static_assert(
    std::is_same<decltype(&CefBrowserHost::CreateBrowser),
                 bool (*)(const CefWindowInfo&, CefRefPtr<CefClient>,
                          const CefString&, const CefBrowserSettings&,
                          CefRefPtr<CefRequestContext>)>::value,
    "CreateBrowser takes five arguments");
static_assert(
    std::is_same<decltype(&CefBrowserHost::ShowDevTools),
                 void (CefBrowserHost::*)(const CefWindowInfo&,
                                          CefRefPtr<CefClient>,
                                          const CefBrowserSettings&,
                                          const CefPoint&)>::value,
    "ShowDevTools takes four arguments");
static_assert(std::is_same<decltype(&CefBrowserHost::GetWindowHandle),
                           CefWindowHandle (CefBrowserHost::*)()>::value,
              "GetWindowHandle returns the native handle");
static_assert(
    std::is_same<decltype(&CefFrame::ExecuteJavaScript),
                 void (CefFrame::*)(const CefString&, const CefString&,
                                    int)>::value,
    "ExecuteJavaScript(code, script_url, start_line)");
// A narrower or platform-dependent integer type would fail here even where its values happen to
// fit.
static_assert(std::is_same<decltype(&CefFrame::GetIdentifier),
                           int64 (CefFrame::*)()>::value,
              "frame identifiers are 64-bit");
static_assert(
    std::is_same<decltype(&CefLoadHandler::OnLoadStart),
                 void (CefLoadHandler::*)(CefRefPtr<CefBrowser>,
                                          CefRefPtr<CefFrame>,
                                          CefLoadHandler::TransitionType)>::
        value,
    "OnLoadStart(browser, frame, transition_type)");
static_assert(
    std::is_same<decltype(&CefContextMenuHandler::OnContextMenuCommand),
                 bool (CefContextMenuHandler::*)(
                     CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                     CefRefPtr<CefContextMenuParams>, int,
                     CefContextMenuHandler::EventFlags)>::value,
    "OnContextMenuCommand(browser, frame, params, command_id, flags)");
// is_same demands an alias. A separate enum nested in the class would fail even with identical
// enumerators, because values of the two types could not be exchanged without casts.
static_assert(std::is_same<CefContextMenuParams::TypeFlags,
                           cef_context_menu_type_flags_t>::value,
              "TypeFlags names the C enum");
static_assert(std::is_same<CefMenuModel::MenuItemType,
                           cef_menu_item_type_t>::value,
              "MenuItemType names the C enum");
static_assert(std::is_same<CefRenderProcessHandler::NavigationType,
                           cef_navigation_type_t>::value,
              "NavigationType names the C enum");
static_assert(std::is_same<CefLoadHandler::ErrorCode, cef_errorcode_t>::value,
              "ErrorCode names the C enum");

// Runtime objects are reached only through their interfaces.
static_assert(std::is_abstract<CefBrowser>::value, "runtime implements it");
// A class counts as abstract while at least one pure virtual method remains, so giving defaults to
// some methods keeps this true, and giving one to the last of them breaks it.
static_assert(std::is_abstract<CefBrowserHost>::value, "runtime implements it");
static_assert(std::is_abstract<CefFrame>::value, "runtime implements it");
static_assert(std::is_abstract<CefMenuModel>::value, "runtime implements it");
static_assert(std::is_abstract<CefContextMenuParams>::value,
              "runtime implements it");
static_assert(std::is_abstract<CefRequestContext>::value,
              "runtime implements it");
// The resource bundle handler has no defaults in 3163.
static_assert(std::is_abstract<CefResourceBundleHandler>::value,
              "client must implement every method");

// The six values are successive powers of two, so flags can be combined in one integer and tested
// apart: a link inside a frame is 2 + 4 = 6. Renumbering one would change the meaning of such a
// mask.
static_assert(CM_TYPEFLAG_PAGE == 1 && CM_TYPEFLAG_FRAME == 2 &&
                  CM_TYPEFLAG_LINK == 4 && CM_TYPEFLAG_MEDIA == 8 &&
                  CM_TYPEFLAG_SELECTION == 16 && CM_TYPEFLAG_EDITABLE == 32,
              "context menu type flags");
// The numeric values are pinned, not just the names. An enumerator inserted ahead of TID_IO, for
// instance, would shift it from 6 to 7 and stop the build here.
static_assert(TID_UI == 0 && TID_IO == 6 && TID_RENDERER == 7, "thread ids");
static_assert(PID_BROWSER == 0 && PID_RENDERER == 1, "process ids");

// ---- Clients that override only what they need ----

// Overrides nothing but the message entry point; `override` proves the
// three-parameter signature.
class MessageOnlyClient : public CefClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // This is a counted reference, so the browser stays alive until the next message replaces it
    // or the client itself is destroyed.
    last_browser = browser;
    last_source = source_process;
    // A null message is recorded as an empty name instead of being dereferenced.
    last_name = message ? message->GetName().ToString() : std::string();
    return true;
  }

  CefRefPtr<CefBrowser> last_browser;
  CefProcessId last_source = PID_BROWSER;
  std::string last_name;

 private:
  IMPLEMENT_REFCOUNTING(MessageOnlyClient);
};

// ---- CefMenuModel ----

std::vector<int> Ids(CefRefPtr<CefMenuModel> model) {
  // Flattens the menu to its command ids, so that a single comparison checks count, order and
  // identity together. A separator shows up as -1.
  std::vector<int> ids;
  for (int i = 0; i < model->GetCount(); ++i)
    ids.push_back(model->GetCommandIdAt(i));
  return ids;
}

// Covers the four kinds of item that can be appended directly, each read back by position and in
// part by command id, then the return to an empty menu.
TEST(CefMenuModel, AddKeepsOrderAndClearEmpties) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  ASSERT_TRUE(model);
  EXPECT_FALSE(model->IsSubMenu());
  EXPECT_EQ(model->GetCount(), 0);

  EXPECT_TRUE(model->AddItem(MENU_ID_BACK, "Back"));
  EXPECT_TRUE(model->AddSeparator());
  EXPECT_TRUE(model->AddCheckItem(MENU_ID_USER_FIRST, "Check"));
  // The last argument is the radio group, read back below through the command id. It is
  // independent of the item's position, which is 3.
  EXPECT_TRUE(model->AddRadioItem(MENU_ID_USER_FIRST + 1, "Radio", 4));

  EXPECT_EQ(Ids(model), (std::vector<int>{MENU_ID_BACK, -1,
                                          MENU_ID_USER_FIRST,
                                          MENU_ID_USER_FIRST + 1}));
  // Expected state by position. The separator has an empty label, yet like the others it starts
  // visible and enabled.
  struct Row {
    int index;
    cef_menu_item_type_t type;
    const char* label;
  } rows[] = {
      {0, MENUITEMTYPE_COMMAND, "Back"},
      {1, MENUITEMTYPE_SEPARATOR, ""},
      {2, MENUITEMTYPE_CHECK, "Check"},
      {3, MENUITEMTYPE_RADIO, "Radio"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(model->GetTypeAt(row.index), row.type);
    EXPECT_EQ(model->GetLabelAt(row.index).ToString(), row.label);
    EXPECT_TRUE(model->IsVisibleAt(row.index));
    EXPECT_TRUE(model->IsEnabledAt(row.index));
  }
  EXPECT_EQ(model->GetGroupId(MENU_ID_USER_FIRST + 1), 4);
  EXPECT_EQ(model->GetLabel(MENU_ID_USER_FIRST).ToString(), "Check");
  EXPECT_EQ(model->GetIndexOf(MENU_ID_USER_FIRST + 1), 3);

  EXPECT_TRUE(model->Clear());
  EXPECT_EQ(model->GetCount(), 0);
  // After clearing, an id that used to sit at index 0 is reported as -1, the same answer as for an
  // id that was never added.
  EXPECT_EQ(model->GetIndexOf(MENU_ID_BACK), -1);
}

// Failure is reported through return values: -1, an empty string, MENUITEMTYPE_NONE, a null
// submenu or false. The menu has one item throughout, so 0 is its one valid index.
TEST(CefMenuModel, OutOfRangeAndUnknownIdsFailQuietly) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(10, "Ten");
  // The values lie on both sides of the valid range. 1 equals the count, which is the first index
  // past the end; -1 matters because the color and font setters accept it while the methods below
  // do not.
  for (int index : {-2, -1, 1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(model->GetCommandIdAt(index), -1);
    EXPECT_TRUE(model->GetLabelAt(index).empty());
    EXPECT_EQ(model->GetTypeAt(index), MENUITEMTYPE_NONE);
    EXPECT_EQ(model->GetGroupIdAt(index), -1);
    EXPECT_FALSE(model->GetSubMenuAt(index));
    EXPECT_FALSE(model->IsVisibleAt(index));
    EXPECT_FALSE(model->IsEnabledAt(index));
    EXPECT_FALSE(model->SetLabelAt(index, "x"));
    EXPECT_FALSE(model->SetEnabledAt(index, false));
    EXPECT_FALSE(model->SetCommandIdAt(index, 5));
    EXPECT_FALSE(model->RemoveAt(index));
  }
  // Inserting is allowed up to and including the end only.
  EXPECT_FALSE(model->InsertItemAt(-1, 11, "x"));
  // With one item the accepted insert positions are 0 and 1, so 2 is the first one past the end.
  // Positions 5 and 3 below are refused for the same reason.
  EXPECT_FALSE(model->InsertItemAt(2, 11, "x"));
  EXPECT_FALSE(model->InsertSeparatorAt(5));
  EXPECT_FALSE(model->InsertSubMenuAt(3, 12, "sub"));

  EXPECT_EQ(model->GetIndexOf(99), -1);
  EXPECT_TRUE(model->GetLabel(99).empty());
  EXPECT_EQ(model->GetType(99), MENUITEMTYPE_NONE);
  EXPECT_FALSE(model->Remove(99));
  EXPECT_FALSE(model->SetLabel(99, "x"));
  EXPECT_FALSE(model->SetVisible(99, false));
  int key = 0;
  bool shift = false, ctrl = false, alt = false;
  EXPECT_FALSE(model->GetAccelerator(99, key, shift, ctrl, alt));
  // Starts at a value other than 0 so that the check after the call shows a failed lookup leaves
  // the caller's variable untouched.
  cef_color_t color = 1;
  EXPECT_FALSE(model->GetColor(99, CEF_MENU_COLOR_TEXT, color));
  EXPECT_EQ(color, 1u);

  // Nothing above changed the menu.
  EXPECT_EQ(Ids(model), std::vector<int>{10});
  // The ids alone would not reveal a stray label change, so the label is compared as well.
  EXPECT_EQ(model->GetLabelAt(0).ToString(), "Ten");
}

// Starting from ids 1, 3, inserting at 1 gives 1, 2, 3, and inserting at 0 gives 0, 1, 2, 3. The
// count is then 4, so position 4 appends. Ids equal indices at that point, which makes later
// shifts easy to see.
TEST(CefMenuModel, InsertAndRemoveShiftIndices) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(1, "one");
  model->AddItem(3, "three");
  EXPECT_TRUE(model->InsertItemAt(1, 2, "two"));
  EXPECT_TRUE(model->InsertItemAt(0, 0, "zero"));
  EXPECT_TRUE(model->InsertItemAt(4, 4, "four"));  // at the end
  EXPECT_EQ(Ids(model), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(model->GetLabelAt(2).ToString(), "two");

  // Remove takes a command id and RemoveAt an index. Taking out id 2 moves id 3 from index 3 to
  // index 2.
  EXPECT_TRUE(model->Remove(2));
  EXPECT_EQ(Ids(model), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(model->GetIndexOf(3), 2);
  EXPECT_TRUE(model->RemoveAt(0));
  EXPECT_EQ(Ids(model), (std::vector<int>{1, 3, 4}));
  EXPECT_FALSE(model->Remove(2));

  // Changing the id keeps the item in place: index 0 now answers to 10, and the old id 1 is no
  // longer found.
  EXPECT_TRUE(model->SetCommandIdAt(0, 10));
  EXPECT_EQ(model->GetIndexOf(10), 0);
  EXPECT_EQ(model->GetIndexOf(1), -1);
}

// Ids need not be unique. Lookups by id stop at the lowest index, so the second item can be
// reached by index alone until the first one is removed.
TEST(CefMenuModel, DuplicateIdsAddressTheFirstItem) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(5, "first");
  model->AddItem(5, "second");
  EXPECT_EQ(model->GetIndexOf(5), 0);
  EXPECT_TRUE(model->SetLabel(5, "renamed"));
  EXPECT_EQ(model->GetLabelAt(0).ToString(), "renamed");
  EXPECT_EQ(model->GetLabelAt(1).ToString(), "second");
  EXPECT_TRUE(model->Remove(5));
  EXPECT_EQ(model->GetLabel(5).ToString(), "second");
}

TEST(CefMenuModel, SeparatorsAreNotAddressedById) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddSeparator();
  model->AddItem(1, "one");
  // A separator reports -1 as its command id, but searching for -1 must not find it. If ids were
  // compared without regard to type, this would return 0, the separator's index.
  EXPECT_EQ(model->GetIndexOf(-1), -1);
  EXPECT_FALSE(model->Remove(-1));
  // A separator refuses a label and a command id even at a valid index, so it cannot be turned
  // into an addressable item.
  EXPECT_FALSE(model->SetLabelAt(0, "sep"));
  EXPECT_FALSE(model->SetCommandIdAt(0, 2));
  EXPECT_EQ(model->GetCount(), 2);
}

// Ids and indices differ by one here: id 1 is at index 0 and id 2 at index 1. Calls ending in At
// take the index, so SetVisibleAt(1, false) hides id 2 and leaves id 1 visible.
TEST(CefMenuModel, StateFlags) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(1, "cmd");
  model->AddCheckItem(2, "check");

  EXPECT_TRUE(model->SetEnabled(1, false));
  EXPECT_FALSE(model->IsEnabled(1));
  EXPECT_TRUE(model->IsEnabled(2));
  EXPECT_TRUE(model->SetVisibleAt(1, false));
  EXPECT_FALSE(model->IsVisible(2));
  EXPECT_TRUE(model->IsVisible(1));

  // Only check and radio items can be checked.
  EXPECT_FALSE(model->SetChecked(1, true));
  EXPECT_FALSE(model->IsChecked(1));
  EXPECT_TRUE(model->SetChecked(2, true));
  EXPECT_TRUE(model->IsCheckedAt(1));
  EXPECT_TRUE(model->SetCheckedAt(1, false));
  EXPECT_FALSE(model->IsChecked(2));
}

TEST(CefMenuModel, RadioGroupsKeepOneChecked) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddRadioItem(1, "a", 7);
  model->AddRadioItem(2, "b", 7);
  model->AddRadioItem(3, "other group", 8);
  // The item in group 8 is checked first, so the two checks in group 7 that follow would expose a
  // reset that ignores group boundaries.
  EXPECT_TRUE(model->SetChecked(3, true));
  EXPECT_TRUE(model->SetChecked(1, true));
  EXPECT_TRUE(model->SetChecked(2, true));
  EXPECT_FALSE(model->IsChecked(1));
  EXPECT_TRUE(model->IsChecked(2));
  EXPECT_TRUE(model->IsChecked(3));

  // Moving an item to another group takes it out of the first.
  EXPECT_TRUE(model->SetGroupId(2, 8));
  // Item 2 was checked when it moved to group 8. Checking item 1 now clears others in group 7
  // alone, so item 2 keeps its check.
  EXPECT_TRUE(model->SetChecked(1, true));
  EXPECT_TRUE(model->IsChecked(2));
}

TEST(CefMenuModel, AcceleratorsColorsAndFonts) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(1, "cmd");
  EXPECT_FALSE(model->HasAccelerator(1));
  // Removing an accelerator that was never set reports false, although the item itself exists.
  EXPECT_FALSE(model->RemoveAccelerator(1));
  EXPECT_TRUE(model->SetAccelerator(1, 'R', false, true, false));
  int key = 0;
  // Each flag starts as the opposite of what is expected, so the checks pass only if the call
  // writes all three.
  bool shift = true, ctrl = false, alt = true;
  EXPECT_TRUE(model->GetAcceleratorAt(0, key, shift, ctrl, alt));
  EXPECT_EQ(key, 'R');
  EXPECT_FALSE(shift);
  EXPECT_TRUE(ctrl);
  EXPECT_FALSE(alt);
  EXPECT_TRUE(model->RemoveAccelerator(1));
  EXPECT_FALSE(model->HasAcceleratorAt(0));

  // A known item with no color set counts as success and writes 0 over the 123. An unknown id
  // fails instead and leaves the variable alone.
  cef_color_t color = 123;
  EXPECT_TRUE(model->GetColor(1, CEF_MENU_COLOR_TEXT, color));
  EXPECT_EQ(color, 0u);  // not set
  EXPECT_TRUE(model->SetColor(1, CEF_MENU_COLOR_TEXT, 0xFF112233));
  // For colors, index -1 is a slot of its own, not an error: the value stored here is read back
  // below while item 0 keeps 0xFF112233.
  EXPECT_TRUE(model->SetColorAt(-1, CEF_MENU_COLOR_TEXT, 0xFF445566));
  EXPECT_TRUE(model->GetColorAt(0, CEF_MENU_COLOR_TEXT, color));
  EXPECT_EQ(color, 0xFF112233u);
  EXPECT_TRUE(model->GetColorAt(-1, CEF_MENU_COLOR_TEXT, color));
  EXPECT_EQ(color, 0xFF445566u);
  // CEF_MENU_COLOR_COUNT marks the end of the color types and is refused as a type. The next call
  // shows that -1 is special as an index but not as a command id.
  EXPECT_FALSE(model->SetColorAt(0, CEF_MENU_COLOR_COUNT, 1));
  EXPECT_FALSE(model->SetColor(-1, CEF_MENU_COLOR_TEXT, 1));

  EXPECT_TRUE(model->SetFontList(1, "Arial, 14px"));
  EXPECT_TRUE(model->SetFontListAt(-1, ""));
  // The menu has one item, so index 1 is past the end, whereas -1 just above is accepted, even
  // with an empty font list.
  EXPECT_FALSE(model->SetFontListAt(1, "Arial, 14px"));
}

// Records what reaches the delegate, so that a test can tell which menu a command came from. It
// holds a counted reference to the last such menu until that is overwritten or cleared.
class RecordingDelegate : public CefMenuModelDelegate {
 public:
  void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model, int command_id,
                      cef_event_flags_t event_flags) override {
    executed.push_back(command_id);
    last_model = menu_model;
    last_flags = event_flags;
  }
  void MenuClosed(CefRefPtr<CefMenuModel> menu_model) override { ++closed; }
  bool FormatLabel(CefRefPtr<CefMenuModel> menu_model,
                   CefString& label) override {
    // The brackets make a formatted label differ from the stored one. Returning true reports that
    // the label was changed.
    label = "[" + label.ToString() + "]";
    return true;
  }

  std::vector<int> executed;
  CefRefPtr<CefMenuModel> last_model;
  cef_event_flags_t last_flags = EVENTFLAG_NONE;
  int closed = 0;

 private:
  IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

// A submenu is created by its parent and given no delegate explicitly, so a command executed on it
// can reach the recorder only through the one passed to the top menu.
TEST(CefMenuModel, SubmenusShareTheDelegate) {
  CefRefPtr<RecordingDelegate> delegate = new RecordingDelegate();
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(delegate.get());
  model->AddItem(1, "top");
  CefRefPtr<CefMenuModel> sub = model->AddSubMenu(2, "More");
  ASSERT_TRUE(sub);
  EXPECT_TRUE(sub->IsSubMenu());
  EXPECT_EQ(model->GetTypeAt(1), MENUITEMTYPE_SUBMENU);
  // Compares pointers: the parent hands out the same object that AddSubMenu returned, which is why
  // the item added to it afterwards is visible through the parent.
  EXPECT_EQ(model->GetSubMenu(2).get(), sub.get());
  EXPECT_FALSE(model->GetSubMenu(1));
  sub->AddItem(3, "deep");
  EXPECT_EQ(model->GetSubMenuAt(1)->GetLabelAt(0).ToString(), "deep");

  // ExecuteCommand, MenuClosed and GetDisplayLabelAt are called on the implementation class.
  // static_cast does no runtime check, so this relies on the factory and AddSubMenu both returning
  // CefMenuModelImpl objects.
  auto* top_impl = static_cast<CefMenuModelImpl*>(model.get());
  auto* sub_impl = static_cast<CefMenuModelImpl*>(sub.get());
  EXPECT_TRUE(top_impl->ExecuteCommand(1, EVENTFLAG_SHIFT_DOWN));
  EXPECT_TRUE(sub_impl->ExecuteCommand(3, EVENTFLAG_NONE));
  EXPECT_EQ(delegate->executed, (std::vector<int>{1, 3}));
  // The last command was 3, run on the submenu, so the delegate must have been handed the submenu
  // and not its parent.
  EXPECT_EQ(delegate->last_model.get(), sub.get());
  top_impl->MenuClosed();
  EXPECT_EQ(delegate->closed, 1);
  EXPECT_EQ(top_impl->GetDisplayLabelAt(0).ToString(), "[top]");
  // An index past the end gives an empty string, not "[]", so the delegate's formatting does not
  // show for a missing item.
  EXPECT_TRUE(top_impl->GetDisplayLabelAt(5).empty());

  // Removing the submenu item leaves the caller's reference usable.
  EXPECT_TRUE(model->Remove(2));
  EXPECT_EQ(sub->GetCount(), 1);
  // The recorder still refers to the submenu from command 3. Clearing it ends that reference
  // before the menus and the delegate go out of scope.
  delegate->last_model = nullptr;
}

TEST(CefMenuModel, WithoutDelegateCommandsAreNotExecuted) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::CreateMenuModel(nullptr);
  model->AddItem(1, "x");
  auto* impl = static_cast<CefMenuModelImpl*>(model.get());
  // With no delegate to receive it, the command reports false even though item 1 exists and is
  // enabled; the display label falls back to the stored text.
  EXPECT_FALSE(impl->ExecuteCommand(1, EVENTFLAG_NONE));
  EXPECT_EQ(impl->GetDisplayLabelAt(0).ToString(), "x");
}

// ---- Placeholders until a page engine exists ----

TEST(CefBrowserHostCreation, FailsWithoutAPageEngine) {
  // Both creation calls must fail by their return value, false and null, with otherwise ordinary
  // arguments.
  CefWindowInfo info;
  info.SetAsChild(0, CefRect(0, 0, 320, 200));
  CefBrowserSettings settings;
  CefRefPtr<CefClient> client = new MessageOnlyClient();
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, client, "about:blank",
                                             settings, nullptr));
  EXPECT_FALSE(CefBrowserHost::CreateBrowserSync(info, client, "about:blank",
                                                 settings, nullptr));
  // The local pointer must be the sole owner again. A failed creation that kept the client would
  // leave a second reference and leak it.
  EXPECT_TRUE(client->HasOneRef());
}

class CountingCompletion : public CefCompletionCallback {
 public:
  void OnComplete() override { ++calls; }
  int calls = 0;

 private:
  IMPLEMENT_REFCOUNTING(CountingCompletion);
};

// The global context exists but holds no preferences: lookups come back empty, and a write fails
// with a message that names the preference.
TEST(CefRequestContextGlobal, OneGlobalContextWithoutPreferences) {
  CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->IsGlobal());
  // A second request for the global context must count as the same one. Comparing with null is
  // allowed and gives false.
  EXPECT_TRUE(context->IsSame(CefRequestContext::GetGlobalContext()));
  EXPECT_TRUE(context->IsSharingWith(context));
  EXPECT_FALSE(context->IsSame(nullptr));

  EXPECT_FALSE(context->HasPreference("browser.enable_spellchecking"));
  EXPECT_FALSE(context->GetPreference("browser.enable_spellchecking"));
  CefString error;
  EXPECT_FALSE(context->SetPreference("browser.enable_spellchecking",
                                      CefValue::Create(), error));
  EXPECT_NE(error.ToString().find("browser.enable_spellchecking"),
            std::string::npos);
  // Passing true asks for default values too, so a size of 0 means that there are no defaults
  // either.
  CefRefPtr<CefDictionaryValue> all = context->GetAllPreferences(true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->GetSize(), 0u);

  // The list starts with an entry so that the emptiness check shows a failed lookup clears old
  // results instead of leaving them for the caller to mistake for addresses.
  std::vector<CefString> ips = {"stale"};
  EXPECT_EQ(context->ResolveHostCached("http://example.test", ips),
            ERR_NAME_NOT_RESOLVED);
  EXPECT_TRUE(ips.empty());

  CefRefPtr<CountingCompletion> done = new CountingCompletion();
  context->CloseAllConnections(done.get());
  context->ClearCertificateExceptions(done.get());
  context->CloseAllConnections(nullptr);
  // Two of the three calls passed a callback, so the count is 2, and the null one is tolerated.
  // Nothing waits or runs a message loop before this check, so completion has to be reported
  // before each call returns.
  EXPECT_EQ(done->calls, 2);
}

}  // namespace
