// Implemented by the client to handle downloads. The download-item family
// is not part of this layer, so the 3163 methods OnBeforeDownload and
// OnDownloadUpdated are not declared; the callbacks are.
#ifndef CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_
#define CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the runtime: where to save, and whether to ask the user.
class CefBeforeDownloadCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(const CefString& download_path, bool show_dialog) = 0;
};

// Implemented by the runtime: controls a running download.
class CefDownloadItemCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Cancel() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class CefDownloadHandler : public virtual CefBaseRefCounted {};

#endif  // CEF_INCLUDE_CEF_DOWNLOAD_HANDLER_H_
