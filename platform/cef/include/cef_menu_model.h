// An ordered list of menu items (commands, check and radio items,
// separators, submenus). Items are addressed either by command id (the
// first item with that id) or by zero-based index. Setters return false and
// getters return -1 / empty / MENUITEMTYPE_NONE / NULL for an unknown id or
// an index out of range. Browser process UI thread.
#ifndef CEF_INCLUDE_CEF_MENU_MODEL_H_
#define CEF_INCLUDE_CEF_MENU_MODEL_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_menu_model_delegate.h"

class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  typedef cef_menu_item_type_t MenuItemType;

  // A new empty top-level menu whose commands go to |delegate|.
  static CefRefPtr<CefMenuModel> CreateMenuModel(
      CefRefPtr<CefMenuModelDelegate> delegate);

  virtual bool IsSubMenu() = 0;
  virtual bool Clear() = 0;
  virtual int GetCount() = 0;

  virtual bool AddSeparator() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool AddCheckItem(int command_id, const CefString& label) = 0;
  virtual bool AddRadioItem(int command_id,
                            const CefString& label,
                            int group_id) = 0;
  virtual CefRefPtr<CefMenuModel> AddSubMenu(int command_id,
                                             const CefString& label) = 0;

  // |index| may equal GetCount() (append).
  virtual bool InsertSeparatorAt(int index) = 0;
  virtual bool InsertItemAt(int index,
                            int command_id,
                            const CefString& label) = 0;
  virtual bool InsertCheckItemAt(int index,
                                 int command_id,
                                 const CefString& label) = 0;
  virtual bool InsertRadioItemAt(int index,
                                 int command_id,
                                 const CefString& label,
                                 int group_id) = 0;
  virtual CefRefPtr<CefMenuModel> InsertSubMenuAt(int index,
                                                  int command_id,
                                                  const CefString& label) = 0;

  virtual bool Remove(int command_id) = 0;
  virtual bool RemoveAt(int index) = 0;
  virtual int GetIndexOf(int command_id) = 0;
  virtual int GetCommandIdAt(int index) = 0;
  virtual bool SetCommandIdAt(int index, int command_id) = 0;

  virtual CefString GetLabel(int command_id) = 0;
  virtual CefString GetLabelAt(int index) = 0;
  virtual bool SetLabel(int command_id, const CefString& label) = 0;
  virtual bool SetLabelAt(int index, const CefString& label) = 0;

  virtual MenuItemType GetType(int command_id) = 0;
  virtual MenuItemType GetTypeAt(int index) = 0;

  virtual int GetGroupId(int command_id) = 0;
  virtual int GetGroupIdAt(int index) = 0;
  virtual bool SetGroupId(int command_id, int group_id) = 0;
  virtual bool SetGroupIdAt(int index, int group_id) = 0;

  virtual CefRefPtr<CefMenuModel> GetSubMenu(int command_id) = 0;
  virtual CefRefPtr<CefMenuModel> GetSubMenuAt(int index) = 0;

  virtual bool IsVisible(int command_id) = 0;
  virtual bool IsVisibleAt(int index) = 0;
  virtual bool SetVisible(int command_id, bool visible) = 0;
  virtual bool SetVisibleAt(int index, bool visible) = 0;

  virtual bool IsEnabled(int command_id) = 0;
  virtual bool IsEnabledAt(int index) = 0;
  virtual bool SetEnabled(int command_id, bool enabled) = 0;
  virtual bool SetEnabledAt(int index, bool enabled) = 0;

  virtual bool IsChecked(int command_id) = 0;
  virtual bool IsCheckedAt(int index) = 0;
  virtual bool SetChecked(int command_id, bool checked) = 0;
  virtual bool SetCheckedAt(int index, bool checked) = 0;

  virtual bool HasAccelerator(int command_id) = 0;
  virtual bool HasAcceleratorAt(int index) = 0;
  virtual bool SetAccelerator(int command_id,
                              int key_code,
                              bool shift_pressed,
                              bool ctrl_pressed,
                              bool alt_pressed) = 0;
  virtual bool SetAcceleratorAt(int index,
                                int key_code,
                                bool shift_pressed,
                                bool ctrl_pressed,
                                bool alt_pressed) = 0;
  virtual bool RemoveAccelerator(int command_id) = 0;
  virtual bool RemoveAcceleratorAt(int index) = 0;
  virtual bool GetAccelerator(int command_id,
                              int& key_code,
                              bool& shift_pressed,
                              bool& ctrl_pressed,
                              bool& alt_pressed) = 0;
  virtual bool GetAcceleratorAt(int index,
                                int& key_code,
                                bool& shift_pressed,
                                bool& ctrl_pressed,
                                bool& alt_pressed) = 0;

  // Colors of single items, 0 meaning "not set". Index -1 addresses the
  // menu's default for items without a color of their own.
  virtual bool SetColor(int command_id,
                        cef_menu_color_type_t color_type,
                        cef_color_t color) = 0;
  virtual bool SetColorAt(int index,
                          cef_menu_color_type_t color_type,
                          cef_color_t color) = 0;
  virtual bool GetColor(int command_id,
                        cef_menu_color_type_t color_type,
                        cef_color_t& color) = 0;
  virtual bool GetColorAt(int index,
                          cef_menu_color_type_t color_type,
                          cef_color_t& color) = 0;

  // Font description such as "Arial, Bold 12px"; empty for the system
  // font. Index -1 sets the menu's default.
  virtual bool SetFontList(int command_id, const CefString& font_list) = 0;
  virtual bool SetFontListAt(int index, const CefString& font_list) = 0;
};

#endif  // CEF_INCLUDE_CEF_MENU_MODEL_H_
