// The runtime's CefMenuModel: a plain ordered list of items. Besides the
// public interface it lets the runtime tell the delegate what happened to a
// menu it showed.
#ifndef CEF_SRC_BROWSER_MENU_MODEL_IMPL_H_
#define CEF_SRC_BROWSER_MENU_MODEL_IMPL_H_

#include <vector>

#include "include/cef_menu_model.h"

class CefMenuModelImpl : public CefMenuModel {
 public:
  // |delegate| may be null (e.g. the context menu's model, whose commands
  // go to the client's context-menu handler instead).
  CefMenuModelImpl(CefRefPtr<CefMenuModelDelegate> delegate, bool is_submenu);

  // Hands |command_id| to the delegate. False without a delegate.
  bool ExecuteCommand(int command_id, cef_event_flags_t event_flags);
  void MenuWillShow();
  void MenuClosed();
  // The label to show at |index|: the delegate may rewrite it.
  CefString GetDisplayLabelAt(int index);

  CefRefPtr<CefMenuModelDelegate> delegate() const { return delegate_; }

  // CefMenuModel:
  bool IsSubMenu() override;
  bool Clear() override;
  int GetCount() override;
  bool AddSeparator() override;
  bool AddItem(int command_id, const CefString& label) override;
  bool AddCheckItem(int command_id, const CefString& label) override;
  bool AddRadioItem(int command_id,
                    const CefString& label,
                    int group_id) override;
  CefRefPtr<CefMenuModel> AddSubMenu(int command_id,
                                     const CefString& label) override;
  bool InsertSeparatorAt(int index) override;
  bool InsertItemAt(int index, int command_id, const CefString& label) override;
  bool InsertCheckItemAt(int index,
                         int command_id,
                         const CefString& label) override;
  bool InsertRadioItemAt(int index,
                         int command_id,
                         const CefString& label,
                         int group_id) override;
  CefRefPtr<CefMenuModel> InsertSubMenuAt(int index,
                                          int command_id,
                                          const CefString& label) override;
  bool Remove(int command_id) override;
  bool RemoveAt(int index) override;
  int GetIndexOf(int command_id) override;
  int GetCommandIdAt(int index) override;
  bool SetCommandIdAt(int index, int command_id) override;
  CefString GetLabel(int command_id) override;
  CefString GetLabelAt(int index) override;
  bool SetLabel(int command_id, const CefString& label) override;
  bool SetLabelAt(int index, const CefString& label) override;
  MenuItemType GetType(int command_id) override;
  MenuItemType GetTypeAt(int index) override;
  int GetGroupId(int command_id) override;
  int GetGroupIdAt(int index) override;
  bool SetGroupId(int command_id, int group_id) override;
  bool SetGroupIdAt(int index, int group_id) override;
  CefRefPtr<CefMenuModel> GetSubMenu(int command_id) override;
  CefRefPtr<CefMenuModel> GetSubMenuAt(int index) override;
  bool IsVisible(int command_id) override;
  bool IsVisibleAt(int index) override;
  bool SetVisible(int command_id, bool visible) override;
  bool SetVisibleAt(int index, bool visible) override;
  bool IsEnabled(int command_id) override;
  bool IsEnabledAt(int index) override;
  bool SetEnabled(int command_id, bool enabled) override;
  bool SetEnabledAt(int index, bool enabled) override;
  bool IsChecked(int command_id) override;
  bool IsCheckedAt(int index) override;
  bool SetChecked(int command_id, bool checked) override;
  bool SetCheckedAt(int index, bool checked) override;
  bool HasAccelerator(int command_id) override;
  bool HasAcceleratorAt(int index) override;
  bool SetAccelerator(int command_id,
                      int key_code,
                      bool shift_pressed,
                      bool ctrl_pressed,
                      bool alt_pressed) override;
  bool SetAcceleratorAt(int index,
                        int key_code,
                        bool shift_pressed,
                        bool ctrl_pressed,
                        bool alt_pressed) override;
  bool RemoveAccelerator(int command_id) override;
  bool RemoveAcceleratorAt(int index) override;
  bool GetAccelerator(int command_id,
                      int& key_code,
                      bool& shift_pressed,
                      bool& ctrl_pressed,
                      bool& alt_pressed) override;
  bool GetAcceleratorAt(int index,
                        int& key_code,
                        bool& shift_pressed,
                        bool& ctrl_pressed,
                        bool& alt_pressed) override;
  bool SetColor(int command_id,
                cef_menu_color_type_t color_type,
                cef_color_t color) override;
  bool SetColorAt(int index,
                  cef_menu_color_type_t color_type,
                  cef_color_t color) override;
  bool GetColor(int command_id,
                cef_menu_color_type_t color_type,
                cef_color_t& color) override;
  bool GetColorAt(int index,
                  cef_menu_color_type_t color_type,
                  cef_color_t& color) override;
  bool SetFontList(int command_id, const CefString& font_list) override;
  bool SetFontListAt(int index, const CefString& font_list) override;

 private:
  struct Item {
    MenuItemType type = MENUITEMTYPE_NONE;
    int command_id = -1;
    CefString label;
    int group_id = -1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool has_accelerator = false;
    int key_code = 0;
    bool shift_pressed = false;
    bool ctrl_pressed = false;
    bool alt_pressed = false;
    cef_color_t colors[CEF_MENU_COLOR_COUNT] = {};
    CefString font_list;
    CefRefPtr<CefMenuModelImpl> submenu;
  };

  // Null when |index| is out of range.
  Item* ItemAt(int index);
  // Index of the first non-separator item with |command_id|, or -1.
  int IndexOf(int command_id) const;
  Item* ItemFor(int command_id) { return ItemAt(IndexOf(command_id)); }
  // |index| may be GetCount(); false when out of range.
  bool InsertAt(int index, Item item);
  bool SetCheckedOn(int index, bool checked);

  CefRefPtr<CefMenuModelDelegate> delegate_;
  const bool is_submenu_;
  std::vector<Item> items_;
  // Index -1 of the color and font setters.
  cef_color_t default_colors_[CEF_MENU_COLOR_COUNT] = {};
  CefString default_font_list_;

  IMPLEMENT_REFCOUNTING(CefMenuModelImpl);
};

#endif  // CEF_SRC_BROWSER_MENU_MODEL_IMPL_H_
