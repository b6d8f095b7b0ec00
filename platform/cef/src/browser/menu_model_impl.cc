#include "src/browser/menu_model_impl.h"

#include <utility>

namespace {

// Separators carry this command id, so GetCommandIdAt reports -1 for them.
constexpr int kSeparatorId = -1;

bool ValidColorType(cef_menu_color_type_t color_type) {
  return color_type >= 0 && color_type < CEF_MENU_COLOR_COUNT;
}

bool Checkable(cef_menu_item_type_t type) {
  return type == MENUITEMTYPE_CHECK || type == MENUITEMTYPE_RADIO;
}

}  // namespace

// static
CefRefPtr<CefMenuModel> CefMenuModel::CreateMenuModel(
    CefRefPtr<CefMenuModelDelegate> delegate) {
  return new CefMenuModelImpl(delegate, false);
}

CefMenuModelImpl::CefMenuModelImpl(CefRefPtr<CefMenuModelDelegate> delegate,
                                   bool is_submenu)
    : delegate_(delegate), is_submenu_(is_submenu) {}

bool CefMenuModelImpl::ExecuteCommand(int command_id,
                                      cef_event_flags_t event_flags) {
  if (!delegate_)
    return false;
  delegate_->ExecuteCommand(this, command_id, event_flags);
  return true;
}

void CefMenuModelImpl::MenuWillShow() {
  if (delegate_)
    delegate_->MenuWillShow(this);
}

void CefMenuModelImpl::MenuClosed() {
  if (delegate_)
    delegate_->MenuClosed(this);
}

CefString CefMenuModelImpl::GetDisplayLabelAt(int index) {
  CefString label = GetLabelAt(index);
  if (delegate_ && ItemAt(index)) {
    CefString formatted = label;
    if (delegate_->FormatLabel(this, formatted))
      return formatted;
  }
  return label;
}

CefMenuModelImpl::Item* CefMenuModelImpl::ItemAt(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size()))
    return nullptr;
  return &items_[static_cast<size_t>(index)];
}

int CefMenuModelImpl::IndexOf(int command_id) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].type != MENUITEMTYPE_SEPARATOR &&
        items_[i].command_id == command_id)
      return static_cast<int>(i);
  }
  return -1;
}

bool CefMenuModelImpl::InsertAt(int index, Item item) {
  if (index < 0 || index > static_cast<int>(items_.size()))
    return false;
  items_.insert(items_.begin() + index, std::move(item));
  return true;
}

bool CefMenuModelImpl::IsSubMenu() {
  return is_submenu_;
}

bool CefMenuModelImpl::Clear() {
  items_.clear();
  return true;
}

int CefMenuModelImpl::GetCount() {
  return static_cast<int>(items_.size());
}

bool CefMenuModelImpl::AddSeparator() {
  return InsertSeparatorAt(GetCount());
}

bool CefMenuModelImpl::AddItem(int command_id, const CefString& label) {
  return InsertItemAt(GetCount(), command_id, label);
}

bool CefMenuModelImpl::AddCheckItem(int command_id, const CefString& label) {
  return InsertCheckItemAt(GetCount(), command_id, label);
}

bool CefMenuModelImpl::AddRadioItem(int command_id,
                                    const CefString& label,
                                    int group_id) {
  return InsertRadioItemAt(GetCount(), command_id, label, group_id);
}

CefRefPtr<CefMenuModel> CefMenuModelImpl::AddSubMenu(int command_id,
                                                     const CefString& label) {
  return InsertSubMenuAt(GetCount(), command_id, label);
}

bool CefMenuModelImpl::InsertSeparatorAt(int index) {
  Item item;
  item.type = MENUITEMTYPE_SEPARATOR;
  item.command_id = kSeparatorId;
  return InsertAt(index, std::move(item));
}

bool CefMenuModelImpl::InsertItemAt(int index,
                                    int command_id,
                                    const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_COMMAND;
  item.command_id = command_id;
  item.label = label;
  return InsertAt(index, std::move(item));
}

bool CefMenuModelImpl::InsertCheckItemAt(int index,
                                         int command_id,
                                         const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_CHECK;
  item.command_id = command_id;
  item.label = label;
  return InsertAt(index, std::move(item));
}

bool CefMenuModelImpl::InsertRadioItemAt(int index,
                                         int command_id,
                                         const CefString& label,
                                         int group_id) {
  Item item;
  item.type = MENUITEMTYPE_RADIO;
  item.command_id = command_id;
  item.label = label;
  item.group_id = group_id;
  return InsertAt(index, std::move(item));
}

CefRefPtr<CefMenuModel> CefMenuModelImpl::InsertSubMenuAt(
    int index,
    int command_id,
    const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_SUBMENU;
  item.command_id = command_id;
  item.label = label;
  // Submenus report their commands to the same delegate.
  item.submenu = new CefMenuModelImpl(delegate_, true);
  CefRefPtr<CefMenuModel> submenu = item.submenu.get();
  if (!InsertAt(index, std::move(item)))
    return nullptr;
  return submenu;
}

bool CefMenuModelImpl::Remove(int command_id) {
  return RemoveAt(IndexOf(command_id));
}

bool CefMenuModelImpl::RemoveAt(int index) {
  if (!ItemAt(index))
    return false;
  items_.erase(items_.begin() + index);
  return true;
}

int CefMenuModelImpl::GetIndexOf(int command_id) {
  return IndexOf(command_id);
}

int CefMenuModelImpl::GetCommandIdAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->command_id : -1;
}

bool CefMenuModelImpl::SetCommandIdAt(int index, int command_id) {
  Item* item = ItemAt(index);
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->command_id = command_id;
  return true;
}

CefString CefMenuModelImpl::GetLabel(int command_id) {
  return GetLabelAt(IndexOf(command_id));
}

CefString CefMenuModelImpl::GetLabelAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->label : CefString();
}

bool CefMenuModelImpl::SetLabel(int command_id, const CefString& label) {
  return SetLabelAt(IndexOf(command_id), label);
}

bool CefMenuModelImpl::SetLabelAt(int index, const CefString& label) {
  Item* item = ItemAt(index);
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->label = label;
  return true;
}

CefMenuModel::MenuItemType CefMenuModelImpl::GetType(int command_id) {
  return GetTypeAt(IndexOf(command_id));
}

CefMenuModel::MenuItemType CefMenuModelImpl::GetTypeAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->type : MENUITEMTYPE_NONE;
}

int CefMenuModelImpl::GetGroupId(int command_id) {
  return GetGroupIdAt(IndexOf(command_id));
}

int CefMenuModelImpl::GetGroupIdAt(int index) {
  Item* item = ItemAt(index);
  return item ? item->group_id : -1;
}

bool CefMenuModelImpl::SetGroupId(int command_id, int group_id) {
  return SetGroupIdAt(IndexOf(command_id), group_id);
}

bool CefMenuModelImpl::SetGroupIdAt(int index, int group_id) {
  Item* item = ItemAt(index);
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->group_id = group_id;
  return true;
}

CefRefPtr<CefMenuModel> CefMenuModelImpl::GetSubMenu(int command_id) {
  return GetSubMenuAt(IndexOf(command_id));
}

CefRefPtr<CefMenuModel> CefMenuModelImpl::GetSubMenuAt(int index) {
  Item* item = ItemAt(index);
  if (!item || !item->submenu)
    return nullptr;
  return item->submenu.get();
}

bool CefMenuModelImpl::IsVisible(int command_id) {
  return IsVisibleAt(IndexOf(command_id));
}

bool CefMenuModelImpl::IsVisibleAt(int index) {
  Item* item = ItemAt(index);
  return item && item->visible;
}

bool CefMenuModelImpl::SetVisible(int command_id, bool visible) {
  return SetVisibleAt(IndexOf(command_id), visible);
}

bool CefMenuModelImpl::SetVisibleAt(int index, bool visible) {
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->visible = visible;
  return true;
}

bool CefMenuModelImpl::IsEnabled(int command_id) {
  return IsEnabledAt(IndexOf(command_id));
}

bool CefMenuModelImpl::IsEnabledAt(int index) {
  Item* item = ItemAt(index);
  return item && item->enabled;
}

bool CefMenuModelImpl::SetEnabled(int command_id, bool enabled) {
  return SetEnabledAt(IndexOf(command_id), enabled);
}

bool CefMenuModelImpl::SetEnabledAt(int index, bool enabled) {
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->enabled = enabled;
  return true;
}

bool CefMenuModelImpl::IsChecked(int command_id) {
  return IsCheckedAt(IndexOf(command_id));
}

bool CefMenuModelImpl::IsCheckedAt(int index) {
  Item* item = ItemAt(index);
  return item && Checkable(item->type) && item->checked;
}

bool CefMenuModelImpl::SetChecked(int command_id, bool checked) {
  return SetCheckedOn(IndexOf(command_id), checked);
}

bool CefMenuModelImpl::SetCheckedAt(int index, bool checked) {
  return SetCheckedOn(index, checked);
}

bool CefMenuModelImpl::SetCheckedOn(int index, bool checked) {
  Item* item = ItemAt(index);
  if (!item || !Checkable(item->type))
    return false;
  // At most one radio item of a group is checked.
  if (checked && item->type == MENUITEMTYPE_RADIO) {
    for (Item& other : items_) {
      if (other.type == MENUITEMTYPE_RADIO && other.group_id == item->group_id)
        other.checked = false;
    }
  }
  item->checked = checked;
  return true;
}

bool CefMenuModelImpl::HasAccelerator(int command_id) {
  return HasAcceleratorAt(IndexOf(command_id));
}

bool CefMenuModelImpl::HasAcceleratorAt(int index) {
  Item* item = ItemAt(index);
  return item && item->has_accelerator;
}

bool CefMenuModelImpl::SetAccelerator(int command_id,
                                      int key_code,
                                      bool shift_pressed,
                                      bool ctrl_pressed,
                                      bool alt_pressed) {
  return SetAcceleratorAt(IndexOf(command_id), key_code, shift_pressed,
                          ctrl_pressed, alt_pressed);
}

bool CefMenuModelImpl::SetAcceleratorAt(int index,
                                        int key_code,
                                        bool shift_pressed,
                                        bool ctrl_pressed,
                                        bool alt_pressed) {
  Item* item = ItemAt(index);
  if (!item || item->type == MENUITEMTYPE_SEPARATOR)
    return false;
  item->has_accelerator = true;
  item->key_code = key_code;
  item->shift_pressed = shift_pressed;
  item->ctrl_pressed = ctrl_pressed;
  item->alt_pressed = alt_pressed;
  return true;
}

bool CefMenuModelImpl::RemoveAccelerator(int command_id) {
  return RemoveAcceleratorAt(IndexOf(command_id));
}

bool CefMenuModelImpl::RemoveAcceleratorAt(int index) {
  Item* item = ItemAt(index);
  if (!item || !item->has_accelerator)
    return false;
  item->has_accelerator = false;
  item->key_code = 0;
  item->shift_pressed = item->ctrl_pressed = item->alt_pressed = false;
  return true;
}

bool CefMenuModelImpl::GetAccelerator(int command_id,
                                      int& key_code,
                                      bool& shift_pressed,
                                      bool& ctrl_pressed,
                                      bool& alt_pressed) {
  return GetAcceleratorAt(IndexOf(command_id), key_code, shift_pressed,
                          ctrl_pressed, alt_pressed);
}

bool CefMenuModelImpl::GetAcceleratorAt(int index,
                                        int& key_code,
                                        bool& shift_pressed,
                                        bool& ctrl_pressed,
                                        bool& alt_pressed) {
  Item* item = ItemAt(index);
  if (!item || !item->has_accelerator)
    return false;
  key_code = item->key_code;
  shift_pressed = item->shift_pressed;
  ctrl_pressed = item->ctrl_pressed;
  alt_pressed = item->alt_pressed;
  return true;
}

bool CefMenuModelImpl::SetColor(int command_id,
                                cef_menu_color_type_t color_type,
                                cef_color_t color) {
  // Only index -1 means the default, so an unknown id must not map to it.
  int index = IndexOf(command_id);
  return index >= 0 && SetColorAt(index, color_type, color);
}

bool CefMenuModelImpl::SetColorAt(int index,
                                  cef_menu_color_type_t color_type,
                                  cef_color_t color) {
  if (!ValidColorType(color_type))
    return false;
  if (index == -1) {
    default_colors_[color_type] = color;
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->colors[color_type] = color;
  return true;
}

bool CefMenuModelImpl::GetColor(int command_id,
                                cef_menu_color_type_t color_type,
                                cef_color_t& color) {
  int index = IndexOf(command_id);
  return index >= 0 && GetColorAt(index, color_type, color);
}

bool CefMenuModelImpl::GetColorAt(int index,
                                  cef_menu_color_type_t color_type,
                                  cef_color_t& color) {
  if (!ValidColorType(color_type))
    return false;
  if (index == -1) {
    color = default_colors_[color_type];
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  color = item->colors[color_type];
  return true;
}

bool CefMenuModelImpl::SetFontList(int command_id, const CefString& font_list) {
  int index = IndexOf(command_id);
  return index >= 0 && SetFontListAt(index, font_list);
}

bool CefMenuModelImpl::SetFontListAt(int index, const CefString& font_list) {
  if (index == -1) {
    default_font_list_ = font_list;
    return true;
  }
  Item* item = ItemAt(index);
  if (!item)
    return false;
  item->font_list = font_list;
  return true;
}
