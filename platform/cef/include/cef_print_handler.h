// Implemented by the client to provide printing on Linux. The print-settings
// part of the 3163 interface (OnPrintSettings, OnPrintDialog and
// CefPrintDialogCallback) is not declared here.
#ifndef CEF_INCLUDE_CEF_PRINT_HANDLER_H_
#define CEF_INCLUDE_CEF_PRINT_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the runtime: resumes a print job once it has been handled.
class CefPrintJobCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
};

class CefPrintHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnPrintStart(CefRefPtr<CefBrowser> browser) = 0;
  // Return true to take over printing of |pdf_file_path|.
  virtual bool OnPrintJob(CefRefPtr<CefBrowser> browser,
                          const CefString& document_name,
                          const CefString& pdf_file_path,
                          CefRefPtr<CefPrintJobCallback> callback) = 0;
  virtual void OnPrintReset(CefRefPtr<CefBrowser> browser) = 0;
  // Paper size for printing to PDF; an empty size means the default.
  virtual CefSize GetPdfPaperSize(int device_units_per_inch) {
    return CefSize();
  }
};

#endif  // CEF_INCLUDE_CEF_PRINT_HANDLER_H_
