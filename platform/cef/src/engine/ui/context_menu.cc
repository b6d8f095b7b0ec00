// WebKit's context menu, shown through the client's context-menu handler:
// the handler sees the menu as a CefMenuModel with real type flags, its
// model becomes the menu WebKit shows, and choosing an item calls
// OnContextMenuCommand before any default action.
#include <gtk/gtk.h>

#include <string>

#include "include/cef_context_menu_handler.h"
#include "src/browser/menu_model_impl.h"
#include "src/engine/engine_wire.h"
#include "src/engine/ui/ui_engine.h"

namespace cef_layer {
namespace engine {

namespace {

// Holds a snapshot of what was under the pointer. BrowserImpl::OnContextMenu fills the public
// fields before the handler first sees the object, and the getters return them or a fixed value.
// Menu bindings keep a reference to this same object, so a command chosen later gets the values
// gathered when the menu opened.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  int x = 0;
  int y = 0;
  // Kept as an int so that flags can be combined with |= without a cast; the getter casts back to
  // the enum. edit_flags works the same way.
  int type_flags = CM_TYPEFLAG_NONE;
  std::string link_url;
  std::string source_url;
  bool has_image = false;
  std::string title;
  std::string page_url;
  std::string frame_url;
  MediaType media_type = CM_MEDIATYPE_NONE;
  std::string selection;
  bool editable = false;
  int edit_flags = CM_EDITFLAG_NONE;

  int GetXCoord() override { return x; }
  int GetYCoord() override { return y; }
  TypeFlags GetTypeFlags() override {
    return static_cast<TypeFlags>(type_flags);
  }
  CefString GetLinkUrl() override { return link_url; }
  // There is only one link URL here, so the filtered and unfiltered getters give the same string.
  CefString GetUnfilteredLinkUrl() override { return link_url; }
  CefString GetSourceUrl() override { return source_url; }
  bool HasImageContents() override { return has_image; }
  CefString GetTitleText() override { return title; }
  CefString GetPageUrl() override { return page_url; }
  CefString GetFrameUrl() override { return frame_url; }
  CefString GetFrameCharset() override { return "UTF-8"; }
  MediaType GetMediaType() override { return media_type; }
  MediaStateFlags GetMediaStateFlags() override { return CM_MEDIAFLAG_NONE; }
  CefString GetSelectionText() override { return selection; }
  CefString GetMisspelledWord() override { return CefString(); }
  // No spelling data is gathered: the list is emptied and false returned, in line with the empty
  // misspelled word and the disabled spell check.
  bool GetDictionarySuggestions(std::vector<CefString>& suggestions) override {
    suggestions.clear();
    return false;
  }
  bool IsEditable() override { return editable; }
  bool IsSpellCheckEnabled() override { return false; }
  EditStateFlags GetEditStateFlags() override {
    return static_cast<EditStateFlags>(edit_flags);
  }
  bool IsCustomMenu() override { return false; }
  bool IsPepperMenu() override { return false; }

 private:
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// WebKit's stock items that have a CEF command.
struct StockCommand {
  WebKitContextMenuAction action;
  int command_id;
  const char* label;
};
// Rows are looked up by action, so their order here does not affect the order of the menu. A
// WebKit item with no row is left out of the model, and so out of the menu rebuilt from it.
const StockCommand kStockCommands[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, MENU_ID_BACK, "&Back"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, MENU_ID_FORWARD, "&Forward"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, MENU_ID_RELOAD, "Re&load"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, MENU_ID_STOPLOAD, "&Stop"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, MENU_ID_CUT, "Cu&t"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, MENU_ID_COPY, "&Copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, MENU_ID_PASTE, "&Paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, MENU_ID_DELETE, "&Delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, MENU_ID_SELECT_ALL, "Select &all"},
};

// "&Copy" -> "_Copy", "&&" -> "&", "_" -> "__" (GTK mnemonics).
std::string MnemonicLabel(const std::string& label) {
  std::string result;
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        result += '&';
        ++i;
      } else {
        result += '_';
      }
    } else if (c == '_') {
      result += "__";
    } else {
      result += c;
    }
  }
  return result;
}

// What one shown item needs when it is chosen.
struct ItemBinding {
  CefRefPtr<BrowserImpl> browser;
  CefRefPtr<CefContextMenuHandler> handler;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefContextMenuParams> params;
  // Zero in the prototype made by OnContextMenu; AppendModel and RunMenuCallback::Continue set the
  // real ID on their own copies.
  int command_id;
};

// Reached when the handler returns false from OnContextMenuCommand, from both WebKit's menu and
// the client's own. It accepts IDs that kStockCommands lacks, such as MENU_ID_RELOAD_NOCACHE,
// because a client can add items to the model or pass an ID to Continue.
void RunDefaultCommand(BrowserImpl* browser, int command_id) {
  WebKitWebView* view = browser->view();
  // The browser object can outlive its view, since bindings hold a reference to it; without a view
  // there is nothing to act on.
  if (!view)
    return;
  switch (command_id) {
    case MENU_ID_BACK:
      webkit_web_view_go_back(view);
      break;
    case MENU_ID_FORWARD:
      webkit_web_view_go_forward(view);
      break;
    case MENU_ID_RELOAD:
      webkit_web_view_reload(view);
      break;
    case MENU_ID_RELOAD_NOCACHE:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case MENU_ID_STOPLOAD:
      webkit_web_view_stop_loading(view);
      break;
    case MENU_ID_UNDO:
      webkit_web_view_execute_editing_command(view,
                                              WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MENU_ID_REDO:
      webkit_web_view_execute_editing_command(view,
                                              WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MENU_ID_CUT:
      webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MENU_ID_COPY:
      webkit_web_view_execute_editing_command(view,
                                              WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MENU_ID_PASTE:
      webkit_web_view_execute_editing_command(view,
                                              WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MENU_ID_DELETE:
      // Editing commands are passed by name, and WebKitGTK defines no constant for this one, hence
      // the literal.
      webkit_web_view_execute_editing_command(view, "Delete");
      break;
    case MENU_ID_SELECT_ALL:
      webkit_web_view_execute_editing_command(
          view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    default:
      break;  // the client's own commands have no default action
  }
}

// The binding is only borrowed here; the signal connection made in AppendModel owns it and frees
// it.
void OnItemActivated(GSimpleAction*, GVariant*, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  // A GAction activation carries no modifier keys, so the handler is given EVENTFLAG_NONE, unlike
  // the client-drawn menu, which passes its own flags to Continue.
  const bool handled = binding->handler->OnContextMenuCommand(
      binding->browser.get(), binding->frame, binding->params,
      binding->command_id, EVENTFLAG_NONE);
  if (!handled)
    RunDefaultCommand(binding->browser.get(), binding->command_id);
}

// Turns the model into WebKit items appended to menu in model order, calling itself for submenus.
// It reads the model as the client left it, so hidden items are skipped and changed labels, states
// and IDs take effect.
void AppendModel(WebKitContextMenu* menu,
                 CefRefPtr<CefMenuModel> model,
                 const ItemBinding& prototype) {
  const int count = model->GetCount();
  for (int i = 0; i < count; ++i) {
    if (!model->IsVisibleAt(i))
      continue;
    const cef_menu_item_type_t type = model->GetTypeAt(i);
    const std::string label = MnemonicLabel(model->GetLabelAt(i).ToString());
    WebKitContextMenuItem* item = nullptr;
    if (type == MENUITEMTYPE_SEPARATOR) {
      item = webkit_context_menu_item_new_separator();
    } else if (type == MENUITEMTYPE_SUBMENU) {
      WebKitContextMenu* submenu = webkit_context_menu_new();
      if (CefRefPtr<CefMenuModel> child = model->GetSubMenuAt(i))
        AppendModel(submenu, child, prototype);
      item = webkit_context_menu_item_new_with_submenu(label.c_str(), submenu);
    } else {
      const int command_id = model->GetCommandIdAt(i);
      // The name is built from the command ID, for example 100 gives "cef-command-100". Two items
      // with the same ID share a name but still have separate action objects and bindings.
      const std::string name = "cef-command-" + std::to_string(command_id);
      GSimpleAction* action = nullptr;
      // Check and radio items need an action with boolean state to be drawn as toggles. The new
      // action takes over the floating variant, so it is not released here.
      if (type == MENUITEMTYPE_CHECK || type == MENUITEMTYPE_RADIO) {
        action = g_simple_action_new_stateful(
            name.c_str(), nullptr,
            g_variant_new_boolean(model->IsCheckedAt(i)));
      } else {
        action = g_simple_action_new(name.c_str(), nullptr);
      }
      g_simple_action_set_enabled(action, model->IsEnabledAt(i));
      // Each item gets its own copy of the prototype. The closure notify below deletes it when the
      // signal handler goes away, so nothing else may free it.
      auto* binding = new ItemBinding(prototype);
      binding->command_id = command_id;
      g_signal_connect_data(
          action, "activate", G_CALLBACK(&OnItemActivated), binding,
          [](gpointer data, GClosure*) {
            delete static_cast<ItemBinding*>(data);
          },
          static_cast<GConnectFlags>(0));
      item = webkit_context_menu_item_new_from_gaction(G_ACTION(action),
                                                       label.c_str(), nullptr);
      // Drops the creation reference; the menu item holds its own, which keeps the action and its
      // binding alive as long as the item.
      g_object_unref(action);
    }
    webkit_context_menu_append(menu, item);
  }
}

// Runs a command the client chose from its own menu UI.
class RunMenuCallback : public CefRunContextMenuCallback {
 public:
  explicit RunMenuCallback(const ItemBinding& binding) : binding_(binding) {}
  void Continue(int command_id, EventFlags event_flags) override {
    // Works on a copy because the handler may call Cancel from inside the command, which clears
    // binding_.handler; the copy's references last until the default action has run.
    ItemBinding binding = binding_;
    binding.command_id = command_id;
    if (!binding.handler->OnContextMenuCommand(binding.browser.get(),
                                               binding.frame, binding.params,
                                               command_id, event_flags)) {
      RunDefaultCommand(binding.browser.get(), command_id);
    }
    // Choosing a command also ends the menu, so the dismissal is reported after the command,
    // through the same path as a plain cancel.
    Cancel();
  }
  void Cancel() override {
    if (binding_.handler)
      binding_.handler->OnContextMenuDismissed(binding_.browser.get(),
                                               binding_.frame);
    // Clearing the handler marks the menu as finished, so a later Cancel reports nothing.
    binding_.handler = nullptr;
  }

 private:
  ItemBinding binding_;
  IMPLEMENT_REFCOUNTING(RunMenuCallback);
};

}  // namespace

// Gathers the params, builds a model from WebKit's items, lets the handler change it, then either
// hands it to the client's own menu or rebuilds WebKit's from it. Returning true stops WebKit from
// showing its menu; returning false lets it show whatever menu now holds.
bool BrowserImpl::OnContextMenu(WebKitContextMenu* menu,
                                GdkEvent* event,
                                WebKitHitTestResult* hit) {
  CefRefPtr<CefContextMenuHandler> handler =
      client_ ? client_->GetContextMenuHandler() : nullptr;
  if (!handler)
    return false;  // WebKit's own menu

  CefRefPtr<ContextMenuParamsImpl> params = new ContextMenuParamsImpl();
  gdouble x = 0, y = 0;
  if (event && gdk_event_get_coords(event, &x, &y)) {
    params->x = static_cast<int>(x);
    params->y = static_cast<int>(y);
  }
  const char* page_uri = webkit_web_view_get_uri(view_);
  params->page_url = page_uri ? page_uri : "";
  // The main frame is the fallback: it stays in use when there is no user data, when the details
  // name the main frame, or when FrameById finds nothing.
  CefRefPtr<CefFrame> frame = main_frame_;
  if (GVariant* details = webkit_context_menu_get_user_data(menu)) {
    GVariantDict dict;
    g_variant_dict_init(&dict, details);
    guint64 frame_id = 0;
    // Defaults to TRUE, so details without this key are treated as coming from the main frame.
    gboolean is_main = TRUE;
    const char* frame_url = nullptr;
    const char* selection = nullptr;
    g_variant_dict_lookup(&dict, wire::kMenuIsMainFrame, "b", &is_main);
    if (g_variant_dict_lookup(&dict, wire::kMenuFrameId, "t", &frame_id) &&
        !is_main) {
      if (CefRefPtr<FrameImpl> found = FrameById(static_cast<int64>(frame_id)))
        frame = found;
      if (g_variant_dict_lookup(&dict, wire::kMenuFrameUrl, "&s", &frame_url))
        params->frame_url = frame_url;
    }
    // "&s" yields a pointer into the variant's data, so the text is copied into params before the
    // dictionary is cleared.
    if (g_variant_dict_lookup(&dict, wire::kMenuSelection, "&s", &selection))
      params->selection = selection;
    g_variant_dict_clear(&dict);
  }
  if (hit) {
    if (webkit_hit_test_result_context_is_link(hit)) {
      const char* link = webkit_hit_test_result_get_link_uri(hit);
      params->link_url = link ? link : "";
      const char* title = webkit_hit_test_result_get_link_title(hit);
      params->title = title ? title : "";
    }
    if (webkit_hit_test_result_context_is_image(hit)) {
      const char* image = webkit_hit_test_result_get_image_uri(hit);
      params->source_url = image ? image : "";
      params->has_image = true;
      params->media_type = CM_MEDIATYPE_IMAGE;
    } else if (webkit_hit_test_result_context_is_media(hit)) {
      const char* media = webkit_hit_test_result_get_media_uri(hit);
      params->source_url = media ? media : "";
      // WebKit's media context covers both audio and video elements, and both are reported as
      // video.
      params->media_type = CM_MEDIATYPE_VIDEO;
    }
    params->editable = webkit_hit_test_result_context_is_editable(hit);
    if (webkit_hit_test_result_context_is_selection(hit) &&
        params->selection.empty()) {
      // The space also makes the selection non-empty, which is what sets CM_TYPEFLAG_SELECTION
      // below.
      params->selection = " ";  // selected, text unknown (no renderer)
    }
  }
  // As Chromium: page, frame (a sub-frame), link, media, selection,
  // editable, each when it applies.
  int flags = CM_TYPEFLAG_NONE;
  if (!params->page_url.empty())
    flags |= CM_TYPEFLAG_PAGE;
  if (!params->frame_url.empty())
    flags |= CM_TYPEFLAG_FRAME;
  if (!params->link_url.empty())
    flags |= CM_TYPEFLAG_LINK;
  if (params->media_type != CM_MEDIATYPE_NONE)
    flags |= CM_TYPEFLAG_MEDIA;
  if (!params->selection.empty())
    flags |= CM_TYPEFLAG_SELECTION;
  if (params->editable)
    flags |= CM_TYPEFLAG_EDITABLE;
  params->type_flags = flags;

  // The model starts with WebKit's proposed items that have CEF commands.
  CefRefPtr<CefMenuModelImpl> model = new CefMenuModelImpl(nullptr, false);
  // Starting as true drops leading separators, and unmatched items leave it unchanged, so
  // separators around them collapse. For example, open link, separator, copy, separator, inspect
  // gives copy and one separator, which is trimmed after the loop.
  bool last_was_separator = true;
  for (GList* node = webkit_context_menu_get_items(menu); node;
       node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!last_was_separator)
        model->AddSeparator();
      last_was_separator = true;
      continue;
    }
    const WebKitContextMenuAction action =
        webkit_context_menu_item_get_stock_action(item);
    for (const StockCommand& stock : kStockCommands) {
      if (stock.action == action) {
        model->AddItem(stock.command_id, stock.label);
        last_was_separator = false;
        if (stock.command_id == MENU_ID_UNDO)
          params->edit_flags |= CM_EDITFLAG_CAN_UNDO;
        if (stock.command_id == MENU_ID_REDO)
          params->edit_flags |= CM_EDITFLAG_CAN_REDO;
        // Edit flags follow from the items WebKit proposed: a cut item in its menu sets
        // CM_EDITFLAG_CAN_CUT. They are complete before the handler is called.
        if (stock.command_id == MENU_ID_CUT)
          params->edit_flags |= CM_EDITFLAG_CAN_CUT;
        if (stock.command_id == MENU_ID_COPY)
          params->edit_flags |= CM_EDITFLAG_CAN_COPY;
        if (stock.command_id == MENU_ID_PASTE)
          params->edit_flags |= CM_EDITFLAG_CAN_PASTE;
        if (stock.command_id == MENU_ID_DELETE)
          params->edit_flags |= CM_EDITFLAG_CAN_DELETE;
        if (stock.command_id == MENU_ID_SELECT_ALL)
          params->edit_flags |= CM_EDITFLAG_CAN_SELECT_ALL;
        break;
      }
    }
  }
  // Runs of separators were already collapsed, so at most one can trail and a single removal is
  // enough.
  const int count = model->GetCount();
  if (count > 0 && model->GetTypeAt(count - 1) == MENUITEMTYPE_SEPARATOR)
    model->RemoveAt(count - 1);

  // The client may add, remove or change items here, so the steps below read the model afresh and
  // do not rely on the earlier count.
  handler->OnBeforeContextMenu(this, frame, params.get(), model.get());

  ItemBinding prototype{this, handler, frame, params.get(), 0};
  CefRefPtr<RunMenuCallback> callback = new RunMenuCallback(prototype);
  // When the client takes over, menu_handler_ is not set for this menu; its dismissal is reported
  // through the callback instead.
  if (handler->RunContextMenu(this, frame, params.get(), model.get(),
                              callback.get())) {
    return true;  // the client shows its own menu
  }
  // WebKit's items can be removed only now, after the loop above has read them; AppendModel then
  // fills the emptied menu.
  webkit_context_menu_remove_all(menu);
  if (model->GetCount() == 0)
    return true;  // an emptied model shows no menu
  AppendModel(menu, model.get(), prototype);
  // Remembered only when WebKit will show the menu, so that BrowserImpl::OnContextMenuDismissed
  // knows whom to tell and for which frame.
  menu_handler_ = handler;
  menu_frame_ = frame;
  return false;
}

// Swapping the members into locals clears them before the handler is called, so each shown menu is
// reported once, and a new menu opened from within that call can store its own handler and frame.
void BrowserImpl::OnContextMenuDismissed() {
  CefRefPtr<CefContextMenuHandler> handler;
  CefRefPtr<CefFrame> frame;
  handler.swap(menu_handler_);
  frame.swap(menu_frame_);
  if (handler)
    handler->OnContextMenuDismissed(this, frame);
}

}  // namespace engine
}  // namespace cef_layer
