// Implemented by the client to replace the runtime's file dialogs.
#ifndef CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
#define CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the runtime.
class CefFileDialogCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(int selected_accept_filter,
                        const std::vector<CefString>& file_paths) = 0;
  virtual void Cancel() = 0;
};

class CefDialogHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_file_dialog_mode_t FileDialogMode;

  // Return true and call |callback| to show a dialog of your own; false
  // shows the runtime's.
  virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser,
                            FileDialogMode mode,
                            const CefString& title,
                            const CefString& default_file_path,
                            const std::vector<CefString>& accept_filters,
                            int selected_accept_filter,
                            CefRefPtr<CefFileDialogCallback> callback) {
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_DIALOG_HANDLER_H_
