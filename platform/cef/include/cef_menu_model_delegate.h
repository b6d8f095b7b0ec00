// Implemented by the client for menus it shows itself from a CefMenuModel
// it created. Called on the browser process UI thread.
#ifndef CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_
#define CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_
#pragma once

#include "include/cef_base.h"

class CefMenuModel;

class CefMenuModelDelegate : public virtual CefBaseRefCounted {
 public:
  virtual void ExecuteCommand(CefRefPtr<CefMenuModel> menu_model,
                              int command_id,
                              cef_event_flags_t event_flags) = 0;
  virtual void MouseOutsideMenu(CefRefPtr<CefMenuModel> menu_model,
                                const CefPoint& screen_point) {}
  virtual void UnhandledOpenSubmenu(CefRefPtr<CefMenuModel> menu_model,
                                    bool is_rtl) {}
  virtual void UnhandledCloseSubmenu(CefRefPtr<CefMenuModel> menu_model,
                                     bool is_rtl) {}
  virtual void MenuWillShow(CefRefPtr<CefMenuModel> menu_model) {}
  virtual void MenuClosed(CefRefPtr<CefMenuModel> menu_model) {}
  // Return true after changing |label| for display.
  virtual bool FormatLabel(CefRefPtr<CefMenuModel> menu_model,
                           CefString& label) {
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_MENU_MODEL_DELEGATE_H_
